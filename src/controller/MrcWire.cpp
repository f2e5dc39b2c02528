/*
 * Holds the MR-C3024 command table and the builders of the link's requests. Raw request bytes are
 * split into commands by looking up each command byte in the table, and the reply lengths of those
 * commands are summed to know how many bytes to wait for. A builder that refuses its arguments
 * returns an empty Request, so callers test bytes.isEmpty() before sending. Otherwise the Request
 * carries the reply length its bytes will draw.
 */
#include "controller/MrcWire.h"

#include "base/Conversions.h"

namespace MrcWire {

namespace {

// Motors are numbered 0 to 31; move() refuses a first motor, or a run of motors, beyond this.
constexpr int kMotorCount = 32;

const QList<Command> kCommands = {
    {0xF2, 4, 1}, {0xB3, 4, 1}, {0xF7, 4, 1}, {0xF4, 6, 0}, {0xB4, 6, 0}, {0xF8, 4, 0}, {0xB1, 2, 0},
    {0xE7, 2, 0}, {0xE8, 2, 0}, {0xE9, 2, 0}, {0xB2, 2, 0}, {0xD2, 3, 1}, {0xD7, 7, 6}, {0xD8, 7, 6},
    {0xD9, 7, 6}, {0xDA, 7, 6}, {0xDB, 7, 6}, {0xEB, 0, 0}, {0xE6, 3, 0}, {0xE0, 3, 1}, {0xE1, 3, 1},
    {0xE2, 3, 1}, {0xE3, 3, 0}, {0xE4, 3, 0}, {0xE5, 3, 0}, {0xFA, 1, 0}, {0xFB, 1, 0}, {0xFC, 1, 0},
};

// Indexed by the window's group number; entry 3 has count 0, so motorGroup() refuses group 3.
const MotorGroup kGroups[] = {
    {0, 8, 0},    {8, 8, 0},     {16, 8, 0},    {0, 0, 0},     {0, 6, 0xD7},
    {6, 6, 0xD8}, {12, 6, 0xD9}, {18, 6, 0xDA}, {24, 6, 0xDB},
};

quint8 memoryCode(Memory m)
{
    switch (m) {
    case Memory::ExternalEEPROM:
        return 0xF2;
    case Memory::InternalEEPROM:
        return 0xB3;
    case Memory::SRAM:
        break;
    }
    return 0xF7;
}

} // namespace

const QList<Command> &commands()
{
    return kCommands;
}

const Command *find(quint8 code)
{
    for (const Command &c : kCommands)
        if (c.code == code)
            return &c;
    return nullptr;
}

QList<Part> parts(const QByteArray &bytes)
{
    QList<Part> out;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const Command *c = find(quint8(bytes.at(i)));
        qsizetype len = c ? c->requestLength : 0;
        // Worked example: EB 00 03 a1 a2 a3 has count byte 3, so len = 3 + 3 = 6. With fewer than
        // three bytes left the count byte is unreadable, len stays 0 and the rest becomes an
        // unknown part.
        if (c && len == 0 && i + 2 < bytes.size()) // EB first n angles...
            len = 3 + quint8(bytes.at(i + 2));
        if (!c || len == 0 || i + len > bytes.size()) {
            out.append(Part{int(bytes.size()), -1});
            break;
        }
        i += len;
        out.append(Part{int(i), c->replyLength});
    }
    return out;
}

int expectedReply(const QByteArray &bytes)
{
    int total = 0;
    for (const Part &p : parts(bytes)) {
        if (p.reply < 0)
            return -1;
        total += p.reply;
    }
    return total;
}

Request memoryRead(Memory memory, qint32 start, qint32 length)
{
    Request r;
    if (start < 0 || start >= kAddressCount || length < 1)
        return r;
    // Example: start 0xFFF0 and length 100 give n = min(100, 1024, 0x10000 - 0xFFF0) = 16, so 16
    // four-byte reads (64 bytes) and a 16-byte reply.
    const qint32 n = qMin(qMin(length, kMaxReadLength), kAddressCount - start);
    const char code = char(memoryCode(memory));
    r.bytes.reserve(n * 4);
    for (qint32 a = start; a < start + n; ++a) {
        r.bytes.append(code);
        r.bytes.append(char(a & 0xFF));
        r.bytes.append(char((a >> 8) & 0xFF));
        r.bytes.append('\0');
    }
    r.replyLength = n;
    return r;
}

const MotorGroup *motorGroup(qint32 group)
{
    if (group < 0 || group >= qint32(std::size(kGroups)) || kGroups[group].count == 0)
        return nullptr;
    return &kGroups[group];
}

Request groupRead(qint32 group)
{
    Request r;
    const MotorGroup *g = motorGroup(group);
    if (!g)
        return r;
    // A six-motor group is one seven-byte request answered with six positions. An eight-motor
    // group is eight three-byte D2 reads (24 bytes) answered with eight bytes.
    if (g->groupCode) {
        r.bytes = QByteArray(7, '\0');
        r.bytes[0] = char(g->groupCode);
    } else {
        for (int m = g->first; m < g->first + g->count; ++m) {
            r.bytes.append(char(0xD2));
            r.bytes.append(char(m));
            r.bytes.append('\0');
        }
    }
    r.replyLength = g->count;
    return r;
}

Request move(qint32 first, qint32 count, const QByteArray &values)
{
    Request r;
    if (first < 0 || count < 1 || first >= kMotorCount)
        return r;
    QByteArray angles;
    for (const QByteArray &field : values.split(',')) {
        // Values past the first `count` are ignored without being checked.
        if (angles.size() >= count)
            break;
        const QByteArray v = field.trimmed();
        // A value is a number as the program reads numbers ("&h" and the
        // other prefixes included); text with no digit is no value.
        bool digit = false;
        for (char ch : v)
            digit = digit || Conv::hexDigit(ch) >= 0;
        // A leading '-' is refused here, as is any value whose first character is not '&', '+' or
        // a decimal digit.
        if (v.isEmpty() || !(v.at(0) == '&' || v.at(0) == '+' || (v.at(0) >= '0' && v.at(0) <= '9')) || !digit)
            return Request();
        const qint64 a = Conv::toInt64(v);
        if (a < 0 || a > 255)
            return Request();
        angles.append(char(a));
    }
    // Checked against the angles actually parsed: first 30 with three values is refused (33 > 32),
    // while first 30 with two values passes.
    if (angles.isEmpty() || first + angles.size() > kMotorCount)
        return Request();
    r.bytes.append(char(0xEB));
    r.bytes.append(char(first));
    r.bytes.append(char(angles.size()));
    r.bytes.append(angles);
    return r;
}

} // namespace MrcWire
