#include "windows/rbt/core/RbtFramer.h"

#include "rbt_tables/RbtModule.h"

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

QByteArray typeName(const QByteArray &hex)
{
    const QByteArray code = hex.mid(2, 2);
    if (code == "52")
        return "REQ";
    if (code == "43")
        return "CFM";
    if (code == "69")
        return "IND";
    if (code == "72")
        return "RES";
    return QByteArray();
}

std::optional<quint32> rowColour(const QByteArray &typeName)
{
    if (typeName == "REQ")
        return 0xF8FFC9;
    if (typeName == "CFM")
        return 0xDDFFF6;
    if (typeName == "IND")
        return 0xD3FFD8;
    if (typeName == "RES")
        return 0xFFE5F0;
    return std::nullopt;
}

const RbtPacketLog::Row &RbtPacketLog::SetCmdLst(const QByteArray &hex)
{
    mRows.append(Row {QByteArray::number(mRows.size() + 1), typeName(hex), hex});
    return mRows.last();
}

} // namespace RbtTerm
