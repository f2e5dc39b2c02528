#pragma once
// Field layouts of RBT-001 packet data, by packet type and command name.
//
// A layout lists the fields of one command's data in display order: where each
// field lies (in bytes from the first data byte), the label its line carries
// and the decoder that shows it. Counts read from the data size or place later
// fields. Running a layout over a packet's data text gives the decoded text:
// every displayed field's lines, one after the other. The layouts are tables
// (RbtLayouts.cpp); nothing here is written command by command.

#include <QByteArray>
#include <QList>
#include <optional>

namespace RbtTerm {

// How a field is shown.
enum class Show : quint8 {
    None, // not shown: a count, or bytes passed over
    // label, data text, position, count
    ValStr,
    Hex,
    Str,
    // label, data text, position
    Bool,
    // data text, position
    Status,
    SecurityMode,
    // the data text from the field's first byte to its end
    ScanMode,
    PowerSaveModeChanged,
    AclErrorCode,
    RfTestMode,
    // the inquiry duration line, written by the layout itself
    Duration,
    // the field read as a little-endian number
    LinkPolicy,
    Baudrate,
    Portsettings,
    FlowControl,
    PortStatus,
    ReleaseReason,
    EntryStatus,
    LinkTimeout,
    ParityBit,
    StopBit,
    OperationMode,
    PortsToOpen,
    ForceMasterRole,
    EventFilter,
    LinkLatency,
    SdpRecord,
    Authentication,
    Encryption,
    TestMode,
    Inquiry,
    Rssi,
    // a run of records, each laid out by the field's record layout
    Records,
};

// A count read from the data, named as the layouts name it.
enum class Var : quint8 { None, L, M, N };

// Where a field lies, in bytes: from `from` (plus the count `fromPlus`), for
// `bytes` bytes (times the count `sizeBy` when one is named), or to the end.
struct Span {
    int from = 0;
    Var fromPlus = Var::None;
    int bytes = 1;
    Var sizeBy = Var::None;
    bool toEnd = false;
};

struct Layout;

struct Field {
    const char *label = nullptr; // nullptr: the decoder writes its own wording
    Span span;
    Show show = Show::None;
    Var count = Var::None;          // the field is also read as this count
    const Layout *record = nullptr; // for Show::Records: the layout of one record
};

struct Layout {
    QList<QByteArray> names; // the commands that share this layout
    QList<Field> fields;
};

// The layouts of a packet type (0x52 request, 0x43 confirm, 0x69 indication),
// in the order they are tried; empty for any other type.
const QList<Layout> &layoutsOf(qint32 type);

// The layout for a command of a packet type, or nullptr when it has none.
const Layout *findLayout(qint32 type, const QByteArray &name);

// Runs a layout over a data text.
QByteArray decodeFields(const Layout &layout, const QByteArray &data);

// The decoded text of a command's data, or nothing when the command has no
// layout (the data is then shown as it stands).
std::optional<QByteArray> decodeData(qint32 type, const QByteArray &name, const QByteArray &data);

} // namespace RbtTerm
