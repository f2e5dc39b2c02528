#pragma once
// The packet analyser: explains one logged RBT-001 packet from its hex text
// and the command table.

#include "rbt_tables/RbtCmdClass.h"

#include <QByteArray>
#include <QList>
#include <memory>
#include <optional>

namespace RbtTerm {

// The six result texts of one analysis.
struct Analysis {
    // "Request (0x52)", "Confirm (0x43)", "Indication (0x69)" or
    // "Response (0x72)"; nothing for a record of another type (the type
    // label then keeps its text).
    std::optional<QByteArray> packetType;
    QByteArray opcode;     // the command's name
    QByteArray dataLength; // the length field in decimal
    QByteArray checksum;   // "0x" + the checksum digits as logged
    QByteArray note;       // description, CR LF, note
    QByteArray packetData; // the decoded data, or the data as hex text
};

// Analyses a packet's hex text (as the log holds it) against the loaded
// command table (RbtModule::gRbtCmd). Nothing when the text is empty or no
// command has the packet's type and opcode: the screen stays as it is.
std::optional<Analysis> AnalizeRbtPacket(const QByteArray &hex);
// The same against a given command table (element 0 is never looked at).
std::optional<Analysis> AnalizeRbtPacket(const QByteArray &hex, const QList<std::shared_ptr<RbtCmdClass>> &commands);

// The first command (from index 1) of the given type and opcode, or nullptr.
std::shared_ptr<RbtCmdClass> findCommand(const QList<std::shared_ptr<RbtCmdClass>> &commands, qint32 type,
                                         qint32 opcode);

} // namespace RbtTerm
