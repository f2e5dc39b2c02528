#pragma once
// The bytes the controller link sends to the MR-C3024 and what it waits for
// in return: one table of command bytes, each with the length of its request
// and of the controller's reply, and the builders of the link's commands.
//
// Every request is a command byte followed by its arguments; addresses go
// low byte first. A read asks for one byte (memories, single motors, inputs)
// or one group of six motor positions; writes, moves and control commands
// get no reply. A memory read of n bytes is n one-byte reads of consecutive
// addresses, sent back to back; the reply is the n bytes in order.
//
//   code  request                   reply  what
//   F2    F2 lo hi 00               1      external EEPROM read
//   B3    B3 lo hi 00               1      internal EEPROM read
//   F7    F7 lo hi 00               1      SRAM read
//   F4    F4 0B lo hi da da         0      external EEPROM write
//   B4    B4 4B lo hi da da         0      internal EEPROM write
//   F8    F8 lo hi da               0      SRAM write
//   B1    B1 on                     0      PTP off (00) / on (01)
//   E7    E7 no                     0      servo on
//   E8    E8 no                     0      servo off
//   E9    E9 sp                     0      speed
//   B2    B2 sp                     0      speed
//   D2    D2 no 00                  1      one motor's position
//   D7-DB D7 00 00 00 00 00 00      6      positions of G6A (D7) .. G6E (DB)
//   EB    EB first n a1 .. an       0      move n motors from `first`
//   E6    E6 no an                  0      move one motor
//   E0    E0 no 00                  1      port in
//   E1    E1 no 00                  1      byte in
//   E2    E2 no 00                  1      AD in
//   E3    E3 no bi                  0      port out
//   E4    E4 no by                  0      byte out
//   E5    E5 no va                  0      PWM
//   FA    FA                        0      stop
//   FB    FB                        0      run
//   FC    FC                        0      reset

#include <QByteArray>
#include <QList>

namespace MrcWire {

struct Command {
    quint8 code;
    // Bytes of the request, command byte included; 0 for EB, whose length
    // is 3 + its count byte.
    int requestLength;
    // Bytes the controller answers with.
    int replyLength;
};

// The table above, in that order.
const QList<Command> &commands();
// The entry of a command byte, nullptr for a byte that starts no command.
const Command *find(quint8 code);

// The commands raw request bytes hold, in order: where each ends in the
// bytes and how long its reply is. Bytes that are not a whole command of the
// table end the list with one part to the end of the bytes, reply -1
// (unknown).
struct Part {
    int end;
    int reply;
};
QList<Part> parts(const QByteArray &bytes);

// The reply length of raw request bytes: the sum over the commands they
// hold when every command is known and whole, -1 otherwise (the reply then
// ends after a quiet gap).
int expectedReply(const QByteArray &bytes);

enum class Memory { ExternalEEPROM, InternalEEPROM, SRAM };

// Addresses run from 0 to 0xFFFF; one read asks for at most kMaxReadLength
// bytes.
constexpr qint32 kAddressCount = 0x10000;
constexpr qint32 kMaxReadLength = 1024;

struct Request {
    QByteArray bytes; // empty: nothing to send, the command is refused
    int replyLength = 0;
};

// A block read: refused for a start outside the address range or a length
// below 1; a block running past the last address or longer than
// kMaxReadLength is cut there.
Request memoryRead(Memory memory, qint32 start, qint32 length);

// Motor groups as the window numbers them: 0 to 2 are eight motors each
// (G8A, G8B, G8C), read one motor at a time (D2); 4 to 8 are six motors
// each (G6A to G6E), read by their group command (D7 to DB). Others are
// refused.
struct MotorGroup {
    int first;
    int count;
    quint8 groupCode; // 0: read motor by motor
};
const MotorGroup *motorGroup(qint32 group);
Request groupRead(qint32 group);

// A move of `count` motors from `first`, the angles given as the values
// text of a MOVE line: numbers separated by commas, blanks around them
// allowed ("190,  10, 75"). The first `count` values are used (fewer move
// fewer motors). Refused when a value is no number or outside 0 to 255,
// when no value is given, or when the motors are outside 0 to 31.
Request move(qint32 first, qint32 count, const QByteArray &values);

} // namespace MrcWire
