#pragma once
// Receive framing and the packet log of the RBT-001 terminal.
//
// RbtFramer cuts the bytes the terminal receives, chunk by chunk, into
// RBT-001 packets: 0x02, type, opcode, data length (two bytes, low byte
// first), checksum, data, end byte; 7 + length bytes in all. Bytes before a
// 0x02 are dropped; the checksum and end byte are never examined. A packet
// that has not fully arrived waits in the buffer for the next chunk.
//
// One call frames at most kMaxPacketsPerCall packets, so a flood cannot hold
// up the event loop; what is left stays in the buffer and is framed by the
// next call (the next chunk, or frameMore() when morePending() says a
// complete packet is waiting). No packet is ever dropped.

#include <QByteArray>
#include <QList>
#include <memory>
#include <optional>

namespace RbtTerm {

class RbtFramer {
public:
    static constexpr int kMaxPacketsPerCall = 101;

    // Appends a chunk and returns the packets it completes, as hex text
    // (two upper-case digits per byte), oldest first.
    QList<QByteArray> SetReceiveData(const QByteArray &chunk);
    // Frames further packets already in the buffer (no new bytes).
    QList<QByteArray> frameMore();
    // True when the buffer already holds a complete packet, which a call of
    // frameMore() would return.
    bool morePending() const;

    // The bytes not yet framed (empty, or beginning with 0x02).
    QByteArray buffer() const;
    // Forgets the buffer.
    void clear();

private:
    QList<QByteArray> frame();
    void resync();
    qsizetype held() const { return mBuf.size() - mHead; }
    // The whole length of the packet at mHead, once its header is held.
    qsizetype packetLength() const;

    QByteArray mBuf;
    qsizetype mHead = 0; // bytes before mHead are already framed or dropped
};

// The log's type name of a packet, by the third and fourth characters of its
// hex text: "52" "REQ", "43" "CFM", "69" "IND", "72" "RES", else empty.
QByteArray typeName(const QByteArray &hex);

// The background of a log row by its type name, as 0xRRGGBB; none for a name
// that is not one of the four (the list's own background stays).
std::optional<quint32> rowColour(const QByteArray &typeName);

// The packet log: every request sent and every packet received, numbered
// from 1. Clearing empties it and the numbering starts again; the framer's
// buffer is not part of it.
//
// The log holds every packet for as long as the window is open, so rows are
// kept compactly: a received packet as its bytes (its hex text is made when
// asked for), packed one after another in large blocks, with a 16-byte index
// entry per row. A row whose text is not plain upper-case hex (a request
// typed in lower case, or with characters that are no hex digits) keeps its
// text as it is.
class RbtPacketLog {
public:
    struct Row {
        QByteArray number; // decimal, row index + 1
        QByteArray type;   // typeName() of the packet
        QByteArray hex;    // the packet as hex text
    };
    RbtPacketLog();
    ~RbtPacketLog();

    // Adds a packet's row (RbtTermWindow::SetCmdLst) and returns it.
    Row SetCmdLst(const QByteArray &hex);
    void clear();
    qsizetype size() const;
    Row row(qsizetype i) const;
    // The packet of row i as hex text, as it was logged.
    QByteArray hex(qsizetype i) const;
    // The type name of row i ("REQ", "CFM", "IND", "RES" or empty).
    QByteArray type(qsizetype i) const;

    // Memory held: the packets' own bytes (bytes, or text for rows kept as
    // text) and everything else (index entries and unused block space).
    qsizetype packetBytes() const;
    qsizetype overheadBytes() const;

private:
    struct Store;
    std::unique_ptr<Store> d;
};

} // namespace RbtTerm
