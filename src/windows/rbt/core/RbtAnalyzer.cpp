/*
 * Explains one logged packet. Its type and opcode, read from the hex text, pick a command from the
 * table. The header fields and the data, run through decodeData, then fill an Analysis.
 */
#include "windows/rbt/core/RbtAnalyzer.h"

#include "rbt_tables/RbtModule.h"
#include "windows/rbt/core/RbtDecoders.h"
#include "windows/rbt/core/RbtLayouts.h"

namespace RbtTerm {

std::shared_ptr<RbtCmdClass> findCommand(const QList<std::shared_ptr<RbtCmdClass>> &commands, qint32 type,
                                         qint32 opcode)
{
    // Index 0 is skipped and null entries are passed over. When several commands share a type and
    // opcode, the lowest index wins.
    for (qsizetype i = 1; i < commands.size(); ++i) {
        const std::shared_ptr<RbtCmdClass> &c = commands.at(i);
        if (c && c->mType == type && c->mOpcode == opcode)
            return c;
    }
    return nullptr;
}

std::optional<Analysis> AnalizeRbtPacket(const QByteArray &hex, const QList<std::shared_ptr<RbtCmdClass>> &commands)
{
    if (hex.isEmpty())
        return std::nullopt;
    // Character positions from 1: type 3-4, opcode 5-6, length 7-10,
    // checksum 11-12, data from 13.
    const qint32 type = RbtModule::HexToVal(fieldText(hex, 3, 2));
    const qint32 opcode = RbtModule::HexToVal(fieldText(hex, 5, 2));
    const std::shared_ptr<RbtCmdClass> cmd = findCommand(commands, type, opcode);
    if (!cmd)
        return std::nullopt;

    Analysis a;
    // cmd->mType equals type here, because findCommand matched on it; an unlisted type leaves
    // packetType empty.
    switch (cmd->mType) {
    case 0x52:
        a.packetType = QByteArray("Request (0x52)");
        break;
    case 0x43:
        a.packetType = QByteArray("Confirm (0x43)");
        break;
    case 0x69:
        a.packetType = QByteArray("Indication (0x69)");
        break;
    case 0x72:
        a.packetType = QByteArray("Response (0x72)");
        break;
    default:
        break;
    }
    a.opcode = cmd->mName;
    const qint32 length = RbtModule::HexToVal(fieldText(hex, 7, 4));
    a.dataLength = QByteArray::number(length);
    a.checksum = "0x" + fieldText(hex, 11, 2);
    a.note = cmd->mDescription + kEOW + cmd->mNote;
    // The length field counts bytes and each byte is two hex characters, so a length of 3 takes
    // characters 13-18; a shorter text yields only what is there.
    const QByteArray data = fieldText(hex, 13, 2 * length);
    // When no decoder handles this type and name, the raw data text is shown as it stands.
    a.packetData = decodeData(cmd->mType, cmd->mName, data).value_or(data);
    return a;
}

std::optional<Analysis> AnalizeRbtPacket(const QByteArray &hex)
{
    // Uses the globally loaded command table.
    return AnalizeRbtPacket(hex, RbtModule::gRbtCmd);
}

} // namespace RbtTerm
