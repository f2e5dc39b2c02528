#pragma once
// One RBT-001 command of the command reference table. Records are made by
// RbtModule::RbtCmdLoad2 and never changed afterwards.

#include <QByteArray>

class RbtCmdClass {
public:
    // Packet type: 0x52 REQ, 0x43 CFM, 0x69 IND, 0x72 RES, 0 anything else.
    qint32 mType = 0;
    // Command name, e.g. "GAP_INQUIRY".
    QByteArray mName;
    // Opcode from the opcode table; -1 when the name is in none of its lines.
    qint32 mOpcode = -1;
    // Data length, as text.
    QByteArray mLength;
    // Not set by the loader.
    qint32 mChecksum = 0;
    QByteArray mDescription;
    // Example data, as text.
    QByteArray mData;
    // The note, line ends included.
    QByteArray mNote;
};
