#include "windows/rbt/core/RbtFramer.h"

#include "base/Conversions.h"
#include "rbt_tables/RbtModule.h"

#include <cstring>
#include <deque>
#include <vector>

namespace RbtTerm {

namespace {

constexpr char kStart = 0x02;
// Start, type, opcode, two length bytes, checksum and end byte.
constexpr qsizetype kHeaderAndEnd = 7;

} // namespace

QList<QByteArray> RbtFramer::SetReceiveData(const QByteArray &chunk)
{
    mBuf.append(chunk);
    return frame();
}

QList<QByteArray> RbtFramer::frameMore()
{
    return frame();
}

qsizetype RbtFramer::packetLength() const
{
    return kHeaderAndEnd + quint8(mBuf.at(mHead + 3)) + 256 * qsizetype(quint8(mBuf.at(mHead + 4)));
}

void RbtFramer::resync()
{
    const qsizetype start = mBuf.indexOf(kStart, mHead);
    mHead = start < 0 ? mBuf.size() : start;
}

QList<QByteArray> RbtFramer::frame()
{
    QList<QByteArray> packets;
    resync();
    while (packets.size() < kMaxPacketsPerCall && held() >= kHeaderAndEnd) {
        const qsizetype length = packetLength();
        if (held() < length)
            break; // incomplete: waits for the next chunk
        packets.append(RbtModule::StrToHex(mBuf.mid(mHead, length)));
        mHead += length;
        resync();
    }
    // Drop what is framed once it is worth the copy (a long backlog is framed
    // over several calls without copying the rest each time).
    if (mHead == mBuf.size()) {
        mBuf.clear();
        mHead = 0;
    } else if (mHead > 4096 && mHead * 2 > mBuf.size()) {
        mBuf.remove(0, mHead);
        mHead = 0;
    }
    return packets;
}

bool RbtFramer::morePending() const
{
    if (held() < kHeaderAndEnd)
        return false;
    // After a call the buffer begins with 0x02.
    return held() >= packetLength();
}

QByteArray RbtFramer::buffer() const
{
    return mBuf.mid(mHead);
}

void RbtFramer::clear()
{
    mBuf.clear();
    mHead = 0;
}

namespace {

// The packet types by the code of their second byte, with the log's name and
// row colour of each. A row keeps its type as 1 + the index here (0: none).
struct PacketType {
    const char *code;
    const char *name;
    quint32 colour;
};
constexpr PacketType kTypes[] = {
    {"52", "REQ", 0xF8FFC9},
    {"43", "CFM", 0xDDFFF6},
    {"69", "IND", 0xD3FFD8},
    {"72", "RES", 0xFFE5F0},
};

const PacketType *typeNamed(const QByteArray &name)
{
    for (const PacketType &t : kTypes)
        if (name == t.name)
            return &t;
    return nullptr;
}

} // namespace

QByteArray typeName(const QByteArray &hex)
{
    const QByteArray code = hex.mid(2, 2);
    for (const PacketType &t : kTypes)
        if (code == t.code)
            return t.name;
    return QByteArray();
}

std::optional<quint32> rowColour(const QByteArray &typeName)
{
    if (const PacketType *t = typeNamed(typeName))
        return t->colour;
    return std::nullopt;
}

// --- the packet log ----------------------------------------------------------------

namespace {

// The type kept per row: 1 + its index in kTypes, 0 for none.
quint8 typeCodeOfName(const QByteArray &name)
{
    const PacketType *t = typeNamed(name);
    return t ? quint8(t - kTypes + 1) : 0;
}

QByteArray typeNameOfCode(quint8 code)
{
    return code >= 1 && code <= std::size(kTypes) ? QByteArray(kTypes[code - 1].name) : QByteArray();
}

// Plain upper-case hex of whole bytes: the text comes back exactly from the
// bytes (StrToHex), so only the bytes need keeping.
bool isPlainHex(const QByteArray &hex)
{
    if (hex.size() % 2 != 0)
        return false;
    for (char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

} // namespace

struct RbtPacketLog::Store {
    // Rows are packed into blocks of this size; a row larger than a quarter
    // of it gets a block of its own, so a block never wastes more than that.
    static constexpr qsizetype kBlock = 256 * 1024;

    struct Entry {
        quint32 block;
        quint32 offset;
        quint32 length;
        quint8 type; // typeCodeOfName()
        bool text;   // the row keeps its text, not bytes
    };
    // A deque grows by small pieces: no doubling of a large array.
    std::deque<Entry> entries;
    std::vector<QByteArray> blocks;
    qsizetype open = -1; // the block new small rows go into
    qsizetype held = 0;  // bytes of all rows

    char *place(qsizetype length, quint32 &block, quint32 &offset)
    {
        if (length > kBlock / 4) {
            blocks.emplace_back(length, Qt::Uninitialized);
            block = quint32(blocks.size() - 1);
            offset = 0;
            return blocks.back().data();
        }
        if (open < 0 || blocks[open].size() + length > kBlock) {
            QByteArray b;
            b.reserve(kBlock);
            blocks.push_back(b);
            open = qsizetype(blocks.size() - 1);
        }
        QByteArray &b = blocks[open];
        block = quint32(open);
        offset = quint32(b.size());
        b.resize(b.size() + length); // within the reserved capacity: no copy
        return b.data() + offset;
    }
};

RbtPacketLog::RbtPacketLog()
    : d(std::make_unique<Store>())
{}
RbtPacketLog::~RbtPacketLog() = default;

RbtPacketLog::Row RbtPacketLog::SetCmdLst(const QByteArray &hex)
{
    Store::Entry e{};
    e.type = typeCodeOfName(typeName(hex));
    e.text = !isPlainHex(hex);
    const qsizetype length = e.text ? hex.size() : hex.size() / 2;
    e.length = quint32(length);
    char *out = d->place(length, e.block, e.offset);
    if (e.text) {
        memcpy(out, hex.constData(), size_t(length));
    } else {
        for (qsizetype i = 0; i < length; ++i)
            out[i] = char(Conv::hexDigit(hex[2 * i]) << 4 | Conv::hexDigit(hex[2 * i + 1]));
    }
    d->held += length;
    d->entries.push_back(e);
    return Row{QByteArray::number(qsizetype(d->entries.size())), typeNameOfCode(e.type), hex};
}

void RbtPacketLog::clear()
{
    d = std::make_unique<Store>();
}

qsizetype RbtPacketLog::size() const
{
    return qsizetype(d->entries.size());
}

QByteArray RbtPacketLog::hex(qsizetype i) const
{
    const Store::Entry &e = d->entries.at(size_t(i));
    const QByteArray stored = QByteArray::fromRawData(d->blocks[e.block].constData() + e.offset, e.length);
    return e.text ? QByteArray(stored.constData(), stored.size()) : RbtModule::StrToHex(stored);
}

QByteArray RbtPacketLog::type(qsizetype i) const
{
    return typeNameOfCode(d->entries.at(size_t(i)).type);
}

RbtPacketLog::Row RbtPacketLog::row(qsizetype i) const
{
    return Row{QByteArray::number(i + 1), type(i), hex(i)};
}

qsizetype RbtPacketLog::packetBytes() const
{
    return d->held;
}

qsizetype RbtPacketLog::overheadBytes() const
{
    qsizetype blocks = 0;
    for (const QByteArray &b : d->blocks)
        blocks += b.capacity();
    // std::deque keeps its elements in 512-byte pieces plus a map of them.
    const qsizetype entries = qsizetype(d->entries.size() * sizeof(Store::Entry)) + 512
        + qsizetype((d->entries.size() * sizeof(Store::Entry) / 512 + 1) * sizeof(void *));
    return blocks - d->held + entries + qsizetype(d->blocks.capacity() * sizeof(QByteArray));
}

} // namespace RbtTerm
