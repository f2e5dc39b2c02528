/*
 * Turns the hex data text of an RBT-001 packet into decoded lines, driven by tables rather than
 * code written per command. Each packet type has a table of layouts; each layout names the
 * commands it serves and lists fields built from the span and field helpers. decodeData finds the
 * first layout in the type's table that names the command. runFields then walks its fields in
 * order, storing counts in slots L, M and N that later fields use to place or size themselves, and
 * passes each shown field's position to a decoder. Record runs call runFields again, each record
 * starting where the one before it ended.
 */
#include "windows/rbt/core/RbtLayouts.h"

#include "rbt_tables/RbtModule.h"
#include "windows/rbt/core/RbtDecoders.h"

#include <algorithm>
#include <array>

// The tables below are laid out by hand, one field a line.
// clang-format off
namespace RbtTerm {

namespace {

// --- Building blocks for the tables below --------------------------------------

constexpr Var L = Var::L;
// L, M and N are slots 1 to 3 of the count array runFields keeps; slot 0 (Var::None) is never
// written, and reading None gives 0.
constexpr Var M = Var::M;
constexpr Var N = Var::N;

// Byte k.
constexpr Span at(int k) { return Span {k, Var::None, 1, Var::None, false}; }
// Bytes a to b.
constexpr Span bytes(int a, int b) { return Span {a, Var::None, b - a + 1, Var::None, false}; }
// `times` x count bytes from byte `from` (+ count `plus`).
constexpr Span sized(Var count, int from, int times = 1, Var plus = Var::None)
{
    // The arguments come in a different order from Span's members: sized(M, 2, 1, L) starts at
    // byte 2 + L and runs 1 × M bytes, so with L = 3 and M = 4 it covers bytes 5 to 8.
    return Span {from, plus, times, count, false};
}
// Byte `from` + count.
constexpr Span after(int from, Var plus) { return Span {from, plus, 1, Var::None, false}; }
// From byte k to the end of the data.
constexpr Span toEnd(int k) { return Span {k, Var::None, 0, Var::None, true}; }

// Unlabelled form, for kinds whose decoder writes its own wording or takes no label, such as
// Status and the numeric kinds.
Field show(Show how, Span span) { return Field {nullptr, span, how, Var::None, nullptr}; }
Field show(const char *label, Show how, Span span) { return Field {label, span, how, Var::None, nullptr}; }
// A field shown and also read as a count.
Field showCount(const char *label, Show how, Span span, Var count)
{
    // The value goes both to the output and to the count slot, so a length can be displayed and
    // still size the field after it.
    return Field {label, span, how, count, nullptr};
}
// A field read only as a count.
Field count(Var v, Span span) { return Field {nullptr, span, Show::None, v, nullptr}; }
// Bytes passed over.
Field skip(Span span) { return Field {nullptr, span, Show::None, Var::None, nullptr}; }
// N records from byte `from`, one after the other.
Field records(Var n, int from, const Layout &record)
{
    // The span's size (n bytes) is not what this field covers: runFields takes the count as the
    // number of records and measures each record by its own layout.
    return Field {nullptr, sized(n, from), Show::Records, Var::None, &record};
}

// Shorthands for the labelled kinds; the position and width come entirely from the span.
Field ValStr(const char *label, Span s) { return show(label, Show::ValStr, s); }
Field Hex(const char *label, Span s) { return show(label, Show::Hex, s); }
Field Str(const char *label, Span s) { return show(label, Show::Str, s); }
// The one-byte span only sets where the layout ends; RbtGetStatus is given the position alone.
Field Status(int k) { return show(Show::Status, at(k)); }
Field LocalPort(int k) { return ValStr("Local RFCOMM port", at(k)); }
// Six bytes from `from` shown as hex, e.g. BDA(1) covers bytes 1 to 6.
Field BDA(int from) { return Hex("BDA", bytes(from, from + 5)); }

// --- Requests ------------------------------------------------------------------------

const QList<Layout> &requestLayouts()
{
    // Built once, on the first call, as a function-local static. Each entry lists the request
    // commands that share one data format; findLayout takes the first entry naming a command, so a
    // name listed twice would only ever use its earlier entry.
    static const QList<Layout> t = {
        {{"GAP_INQUIRY"}, {
            show("Duration of inquiry: ", Show::Duration, at(0)),
            ValStr("Maximum number of responses", at(1)),
            show(Show::Inquiry, at(2))}},
        {{"GAP_WRITE_LOCAL_NAME", "GAP_SET_FIXED_PIN"}, {
            count(L, at(0)),
            Str("Name", sized(L, 1))}},
        {{"GAP_GET_PIN"}, {
            BDA(0),
            count(L, at(6)),
            Str("Name", sized(L, 7))}},
        {{"GAP_SET_SCANMODE"}, {
            show(Show::ScanMode, bytes(0, 1))}},
        {{"GAP_SET_SECURITY_MODE"}, {
            show(Show::SecurityMode, at(0))}},
        {{"GAP_REMOVE_PAIRING", "GAP_EXIT_SNIFF_MODE", "GAP_EXIT_PARK_MODE", "GAP_GET_LINK_POLICY"}, {
            BDA(0)}},
        {{"GAP_ENTER_SNIFF_MODE"}, {
            BDA(0),
            ValStr("Sniff Maximun Interval", bytes(6, 7)),
            ValStr("Sniff Minimum Interval", bytes(8, 9)),
            ValStr("Sniff Attempt", bytes(10, 11)),
            ValStr("Sniff Timeout", bytes(12, 13))}},
        {{"GAP_ENTER_PARK_MODE"}, {
            BDA(0),
            ValStr("Beacon Maximum Interval", bytes(6, 7)),
            ValStr("Beacon Minimum Interval", bytes(8, 9))}},
        {{"GAP_ENTER_HOLD_MODE"}, {
            BDA(0),
            ValStr("Hold Maximum Interval", bytes(6, 7)),
            ValStr("Hold Minimum Interval", bytes(8, 9))}},
        {{"GAP_SET_LINK_POLICY"}, {
            BDA(0),
            show(Show::LinkPolicy, bytes(6, 7))}},
        {{"SPP_SET_PORT_CONFIG"}, {
            LocalPort(0),
            show(Show::Baudrate, at(1)),
            show(Show::Portsettings, at(2)),
            show(Show::FlowControl, at(3)),
            Str("Xon Char", at(4)),
            Str("Xoff Char", at(5))}},
        {{"SPP_GET_PORT_CONFIG", "SPP_GET_PORT_STATUS", "SPP_PORT_OVERRUN_ERROR", "SPP_PORT_PARITY_ERROR",
          "SPP_PORT_FRAMING_ERROR", "SPP_RELEASE_LINK", "SPP_TRANSPARENT_MODE"}, {
            LocalPort(0)}},
        {{"SPP_PORT_SET_DTR", "SPP_PORT_SET_RTS"}, {
            LocalPort(0),
            show("Status", Show::Bool, at(1))}},
        {{"SPP_PORT_BREAK"}, {
            LocalPort(0),
            ValStr("Break Length", bytes(1, 2))}},
        {{"SPP_ESTABLISH_LINK"}, {
            LocalPort(0),
            BDA(1),
            ValStr("Remote RFCOMM port", at(7))}},
        {{"SPP_SEND_DATA"}, {
            Status(0),
            LocalPort(1),
            count(L, bytes(2, 3)),
            Str("Payload Data", sized(L, 4))}},
        {{"SPP_CONNECT_DEFAULT_CON", "SPP_GET_LIST_DEFAULT_CON", "SPP_DELETE_DEFAULT_CON"}, {
            ValStr("Index", at(0))}},
        {{"SPP_STORE_DEFAULT_CON"}, {
            ValStr("Index", at(0)),
            LocalPort(1),
            ValStr("Remote RFCOMM port", at(2)),
            Hex("Remote BDA", bytes(3, 8)),
            ValStr("Transparent Mode", at(9))}},
        {{"SPP_SET_LINK_TIMEOUT"}, {
            BDA(0),
            show(Show::LinkTimeout, bytes(6, 7))}},
        {{"SPP_GET_LINK_TIMEOUT", "SDAP_CONNECT", "READ_RSSI", "GAP_REMOTE_DEVICE_NAME"}, {
            BDA(0)}},
        {{"SDAP_SERVICE_BROWSE"}, {
            ValStr("Browse GroupID", bytes(0, 1))}},
        {{"SDAP_SERVICE_SEARCH"}, {
            showCount("Search Pattern Length", Show::ValStr, at(0), L),
            Hex("SearchPattern", sized(L, 1)),
            showCount("Attributes Pattern Length", Show::ValStr, after(1, L), M),
            Hex("Search Pattern", sized(M, 2, 1, L))}},
        {{"SDAP_SERVICE_REQUEST"}, {
            showCount("Search Pattern Length", Show::ValStr, at(0), L),
            Hex("Search Pattern", sized(L, 1, 2))}},
        {{"SDAP_ATTRIBUTE_REQUEST"}, {
            Hex("Handle", bytes(0, 3)),
            showCount("Attributes Length", Show::ValStr, at(4), L),
            Hex("Search Pattern", sized(L, 5, 2))}},
        {{"CHANGE_NVS_UART_SPEED"}, {
            show(Show::Baudrate, at(0))}},
        {{"CHANGE_UART_SETTINGS"}, {
            show(Show::ParityBit, at(0)),
            show(Show::StopBit, at(1))}},
        {{"SET_PORTS_TO_OPEN"}, {
            show(Show::PortsToOpen, bytes(0, 3))}},
        {{"STORE_CLASS_OF_DEVICE"}, {
            Hex("Class of Device", bytes(0, 2))}},
        {{"FORCE_MASTER_ROLE"}, {
            show(Show::ForceMasterRole, at(0))}},
        {{"SET_DEFAULT_LINK_POLICY"}, {
            show(Show::LinkPolicy, bytes(0, 1))}},
        {{"SET_EVENT_FILTER"}, {
            show(Show::EventFilter, at(0))}},
        {{"SET_DEFAULT_LINK_TIMEOUT"}, {
            show(Show::LinkTimeout, bytes(0, 1))}},
        {{"SET_DEFAULT_LINK_LATENCY"}, {
            show(Show::LinkLatency, bytes(0, 1))}},
        {{"ENABLE_SDP_RECORD"}, {
            show(Show::SdpRecord, at(0)),
            ValStr("Identifier", at(1))}},
        {{"STORE_SDP_RECORD"}, {
            LocalPort(0),
            show(Show::Authentication, at(1)),
            show(Show::Encryption, at(2)),
            count(L, bytes(3, 4)),
            Hex("SDP Record", sized(L, 5))}},
        {{"TEST_MODE"}, {
            show(Show::TestMode, at(0))}},
        {{"RF_TEST_MODE"}, {
            show(Show::RfTestMode, toEnd(0))}},
        {{"READ_NVS"}, {
            Hex("Address", bytes(0, 1)),
            ValStr("Length", at(2))}},
        {{"WRITE_NVS"}, {
            Hex("Address", bytes(0, 1)),
            count(L, at(2)),
            Hex("Data", sized(L, 3))}},
    };
    // The table lasts until the program ends, so pointers that findLayout returns into it stay
    // valid.
    return t;
}

// --- Indications ---------------------------------------------------------------------

const QList<Layout> &indicationLayouts()
{
    // Indication layouts, looked up the same way: the first entry naming the command wins.
    static const QList<Layout> t = {
        {{"GAP_GET_PIN"}, {
            BDA(0)}},
        {{"GAP_DEVICE_FOUND"}, {
            BDA(0),
            Hex("Class of the found device", bytes(6, 8))}},
        {{"GAP_SET_SCANMODE", "TL_ENABLED"}, {
            Status(0)}},
        {{"GAP_POWER_SAVE_MODE_CHANGED"}, {
            Status(0),
            BDA(1),
            show(Show::PowerSaveModeChanged, toEnd(7))}},
        {{"GAP_ACL_ESTABLISHED", "GAP_ACL_TERMINATED"}, {
            BDA(0),
            show(Show::AclErrorCode, toEnd(6))}},
        {{"SPP_PORT_CONFIG_CHANGED"}, {
            LocalPort(0),
            show(Show::Baudrate, at(1)),
            show(Show::Portsettings, at(2)),
            show(Show::FlowControl, at(3)),
            Str("Xon Char", at(4)),
            Str("Xoff Char", at(5))}},
        {{"SPP_PORT_STATUS_CHANGED"}, {
            LocalPort(0),
            show(Show::PortStatus, at(1)),
            ValStr("Break Length", bytes(2, 3))}},
        {{"SPP_LINK_ESTABLISHED"}, {
            Status(0),
            BDA(1),
            LocalPort(7),
            ValStr("Remote RFCOMM port", at(8))}},
        {{"SPP_INCOMING_LINK_ESTABLISHED"}, {
            BDA(0),
            LocalPort(6)}},
        {{"SPP_LINK_RELEASED"}, {
            show(Show::ReleaseReason, at(0)),
            skip(bytes(1, 5)),
            LocalPort(6)}},
        {{"SPP_INCOMING_DATA"}, {
            LocalPort(0),
            count(L, bytes(1, 2)),
            Str("Payload Data", sized(L, 3))}},
        {{"SPP_TRANSPARENT_MODE"}, {
            Status(0),
            LocalPort(1)}},
        {{"DEVICE_READY"}, {
            count(L, at(0)),
            Str("version", sized(L, 1))}},
    };
    return t;
}

// --- Confirms ------------------------------------------------------------------------

// One paired device: its address.
const Layout kPairedDevice {{}, {
    BDA(0)}};

// One service record of a service browse; the next record follows its name.
const Layout kServiceRecord {{}, {
    ValStr("Browse GroupID", bytes(0, 1)),
    ValStr("ServiceID", bytes(2, 3)),
    ValStr("RFCOMM port#", at(4)),
    count(L, at(5)),
    Str("Service Name", sized(L, 6))}};

// The closing entry serves every confirm whose data is just the status byte. LIST_PAIRED_DEVICES
// and SDAP_SERVICE_BROWSE hold pointers to the record layouts above, which are namespace-scope
// objects and so last as long as this table.
const QList<Layout> &confirmLayouts()
{
    static const QList<Layout> t = {
        {{"GAP_REMOTE_DEVICE_NAME"}, {
            Status(0),
            BDA(1),
            count(L, at(7)),
            Str("Name", sized(L, 8))}},
        {{"GAP_READ_LOCAL_NAME", "GAP_GET_FIXED_PIN"}, {
            Status(0),
            count(L, at(1)),
            Str("Name", sized(L, 2))}},
        {{"GAP_READ_LOCAL_BDA", "SPP_SET_LINK_TIMEOUT"}, {
            Status(0),
            BDA(1)}},
        {{"GAP_GET_SECURITY_MODE"}, {
            Status(0),
            show(Show::SecurityMode, at(1))}},
        {{"LIST_PAIRED_DEVICES"}, {
            Status(0),
            count(N, at(1)),
            records(N, 2, kPairedDevice)}},
        {{"GAP_GET_LINK_POLICY"}, {
            Status(0),
            show(Show::LinkPolicy, bytes(1, 2))}},
        {{"SPP_SET_PORT_CONFIG", "SPP_PORT_SET_DTR", "SPP_PORT_SET_RTS", "SPP_PORT_BREAK",
          "SPP_PORT_OVERRUN_ERROR", "SPP_PORT_PARITY_ERROR", "SPP_PORT_FRAMING_ERROR",
          "SPP_ESTABLISH_LINK", "SPP_RELEASE_LINK", "SPP_SEND_DATA", "SPP_TRANSPARENT_MODE"}, {
            Status(0),
            LocalPort(1)}},
        {{"SPP_GET_PORT_CONFIG"}, {
            Status(0),
            LocalPort(1),
            show(Show::Baudrate, at(2)),
            show(Show::Portsettings, at(3)),
            show(Show::FlowControl, at(4)),
            Hex("Xon Char", at(5)),
            Hex("Xoff Char", at(6))}},
        {{"SPP_GET_PORT_STATUS"}, {
            Status(0),
            LocalPort(1),
            show(Show::PortStatus, at(2)),
            ValStr("Break Length", bytes(3, 4))}},
        {{"SPP_GET_LIST_DEFAULT_CON"}, {
            ValStr("Index", at(0)),
            show(Show::EntryStatus, at(1)),
            Hex("Remote BDA", bytes(2, 7)),
            LocalPort(8),
            ValStr("Remote RFCOMM port", at(9))}},
        {{"SPP_DELETE_DEFAULT_CON"}, {
            ValStr("Index", at(0)),
            Status(1)}},
        {{"SPP_GET_LINK_TIMEOUT"}, {
            Status(0),
            BDA(1),
            show(Show::LinkTimeout, bytes(7, 8))}},
        {{"SDAP_SERVICE_BROWSE"}, {
            Status(0),
            count(N, at(1)),
            records(N, 2, kServiceRecord)}},
        {{"SDAP_SERVICE_SEARCH"}, {
            Status(0),
            count(L, bytes(1, 2)),
            Hex("Result", sized(L, 3))}},
        {{"SDAP_SERVICE_REQUEST"}, {
            Status(0),
            count(L, at(1)),
            Hex("Result", sized(L, 2, 4))}},
        {{"SDAP_ATTRIBUTE_REQUEST"}, {
            Status(0),
            count(L, bytes(1, 2)),
            skip(at(3)),
            Hex("Result", sized(L, 4))}},
        {{"READ_OPERATION_MODE"}, {
            Status(0),
            show(Show::OperationMode, at(1))}},
        {{"GET_PORTS_TO_OPEN"}, {
            Status(0),
            show(Show::PortsToOpen, bytes(1, 4))}},
        {{"GET_DEFAULT_LINK_POLICY"}, {
            show(Show::LinkPolicy, bytes(0, 1))}},
        {{"GET_EVENT_FILTER"}, {
            show(Show::EventFilter, at(0))}},
        {{"GET_DEFAULT_LINK_TIMEOUT"}, {
            show(Show::LinkTimeout, bytes(0, 1))}},
        {{"GET_DEFAULT_LINK_LATENCY"}, {
            show(Show::LinkLatency, bytes(0, 1))}},
        {{"ENABLE_SDP_RECORD", "STORE_SDP_RECORD"}, {
            Status(0),
            ValStr("Identifier", at(1))}},
        {{"READ_RSSI"}, {
            Status(0),
            show(Show::Rssi, at(1))}},
        {{"READ_NVS"}, {
            Status(0),
            Hex("Address", bytes(1, 2)),
            count(L, at(3)),
            Hex("Data", sized(L, 4))}},
        {{"WRITE_NVS"}, {
            Status(0),
            Hex("Address", bytes(1, 2)),
            ValStr("Length", at(3))}},
        {{"GAP_INQUIRY", "GAP_WRITE_LOCAL_NAME", "GAP_SET_SCANMODE", "GAP_SET_FIXED_PIN", "GAP_GET_PIN",
          "GAP_SET_SECURITY_MODE", "GAP_REMOVE_PAIRING", "GAP_ENTER_SNIFF_MODE", "GAP_EXIT_SNIFF_MODE",
          "GAP_ENTER_HOLD_MODE", "GAP_SET_LINK_POLICY", "DISABLE_TL", "SPP_CONNECT_DEFAULT_CON",
          "SPP_STORE_DEFAULT_CON", "SDAP_CONNECT", "SDAP_DISCONNECT", "CHANGE_NVS_UART_SPEED",
          "CHANGE_UART_SETTINGS", "RESTORE_FACTORY_SETTINGS", "STORE_CLASS_OF_DEVICE", "FORCE_MASTER_ROLE",
          "SET_DEFAULT_LINK_POLICY", "SET_EVENT_FILTER", "SET_DEFAULT_LINK_TIMEOUT",
          "SET_DEFAULT_LINK_LATENCY", "DELETE_SDP_RECORDS", "TEST_MODE", "RF_TEST_MODE"}, {
            Status(0)}},
    };
    return t;
}

// --- Running a layout ------------------------------------------------------------------

// The inquiry duration: the byte in units of 1.28 s, two decimals.
QByteArray duration(const char *label, qint32 value)
{
    // 1.28 s per unit counted in hundredths, 128 per unit: a byte of 3 gives 384, shown as 3.84.
    const qint64 hundredths = qint64(value) * 128;
    QByteArray digits = QByteArray::number(hundredths / 100) + '.';
    const qint64 frac = hundredths % 100;
    // A remainder below 10 needs a leading zero: 25 gives 3200, whole part 32, remainder 0, so the
    // text becomes "32." + "0" + "0", that is 32.00s.
    if (frac < 10)
        digits += '0';
    digits += QByteArray::number(frac);
    return label + digits + "s" + kEOW;
}

// Maps the numeric kinds, each read as one number, to their decoders. Every kind that runFields
// does not handle itself has a case here; a Show value added without one falls to default and
// shows nothing.
QByteArray showValue(Show how, qint32 v)
{
    switch (how) {
    case Show::LinkPolicy: return RbtResLINKPOLICY(v);
    case Show::Baudrate: return RbtResBaudrate(v);
    case Show::Portsettings: return RbtResPortsettings(v);
    case Show::FlowControl: return RbtResFlowControl(v);
    case Show::PortStatus: return RbtResPortStatus(v);
    case Show::ReleaseReason: return RbtResRFCOMMReleaseReasons(v);
    case Show::EntryStatus: return RbtResEntryStatus(v);
    case Show::LinkTimeout: return RbtResLinkTimeout(v);
    case Show::ParityBit: return RbtResParityBit(v);
    case Show::StopBit: return RbtResStopBit(v);
    case Show::OperationMode: return RbtResOPERATIONMODE(v);
    case Show::PortsToOpen: return RbtResPORTSTOOPEN(v);
    case Show::ForceMasterRole: return RbtResForceMasterRole(v);
    case Show::EventFilter: return RbtResEventFilter(v);
    case Show::LinkLatency: return RbtResLinkLatency(v);
    case Show::SdpRecord: return RbtResSdpRecode(v);
    case Show::Authentication: return RbtResAuthentication(v);
    case Show::Encryption: return RbtResEncryption(v);
    case Show::TestMode: return RbtResTestMode(v);
    case Show::Inquiry: return RbtResInquiry(v);
    case Show::Rssi: return RbtResRSSI(v);
    default: return QByteArray();
    }
}

// Runs the fields of a layout whose byte 0 is byte `base` of the data.
// `end` receives the byte after the furthest field, as the layout sizes it
// (where the next record begins), whether or not the data reaches that far.
QByteArray runFields(const Layout &layout, const QByteArray &data, qint64 base, qint64 &end)
{
    // Counts read so far, by Var.
    std::array<qint64, 4> vars {0, 0, 0, 0};
    // A None offset or size count reads as 0. A count not yet read in this call is also 0, since
    // vars starts zeroed and is local to each call, so each record of a Records run reads its own
    // L.
    auto var = [&vars](Var v) { return v == Var::None ? qint64(0) : vars[size_t(v)]; };
    // Bytes in the data text, an odd last digit counting as a byte: 7 characters give 4 bytes.
    const qint64 dataBytes = (data.size() + 1) / 2;

    QByteArray out;
    // A layout with no fields ends where it starts.
    end = base;
    for (const Field &f : layout.fields) {
        // Byte offset of the field within the whole data; base is nonzero only inside a record.
        const qint64 from = base + f.span.from + var(f.span.fromPlus);
        // A toEnd field runs from `from` to the last byte, or is empty when from is already past
        // it; any other field is bytes × count, e.g. sized(L, 4) with L = 5 is 5 bytes.
        qint64 size = f.span.toEnd ? std::max<qint64>(0, dataBytes - from)
                                   : f.span.bytes * (f.span.sizeBy == Var::None ? 1 : var(f.span.sizeBy));
        // Keeps size from going below zero, so a negative product never shrinks end or the
        // character count.
        size = std::max<qint64>(0, size);
        // A Records field's span only holds the record count, so its end is set after the records
        // have run instead.
        if (f.show != Show::Records)
            end = std::max(end, from + size);

        // Positions and counts in characters; a field far beyond the data is
        // clamped so it stays past the end (and so empty).
        const qint64 limit = qint64(data.size()) + 2;
        // Character positions are 1-based, two per byte: byte 4 starts at character 9, and 5 bytes
        // are 10 characters.
        const qint32 pos = qint32(std::min(2 * from + 1, limit));
        const qint32 chars = qint32(std::min(2 * size, limit));
        const QByteArray text = fieldText(data, pos, chars);
        const QByteArray label(f.label ? f.label : "");

        // Stored before later fields are placed: in SPP_SEND_DATA, bytes 2 and 3 set L, and the
        // payload then takes L bytes from byte 4.
        if (f.count != Var::None)
            vars[size_t(f.count)] = RbtModule::HexToVal(text);

        switch (f.show) {
        case Show::None:
            break;
        // These decoders get the whole data text with the field's position and width, not a slice
        // of it.
        case Show::ValStr: out += RbtResValStr(label, data, pos, chars); break;
        case Show::Hex: out += RbtResHex(label, data, pos, chars); break;
        case Show::Str: out += RbtResStr(label, data, pos, chars); break;
        case Show::Bool: out += RbtResBool(label, data, pos); break;
        case Show::Status: out += RbtGetStatus(data, pos); break;
        case Show::SecurityMode: out += RbtResSecurityMode(data, pos); break;
        // These decoders get the data text from the field's first character to the end of the
        // data, whatever the span's size; mid takes a 0-based index, hence pos - 1.
        case Show::ScanMode: out += RbtResSCANMODE(data.mid(pos - 1)); break;
        case Show::PowerSaveModeChanged: out += RbtResPOWERSAVEMODECHANGED(data.mid(pos - 1)); break;
        case Show::AclErrorCode: out += RbtResACLErrorCode(data.mid(pos - 1)); break;
        case Show::RfTestMode: out += RbtResRfTestMode(data.mid(pos - 1)); break;
        // Written here rather than by a decoder, using the table's own label as its wording.
        case Show::Duration: out += duration(f.label, RbtModule::HexToVal(text)); break;
        case Show::Records: {
            // The record count was read by an earlier field; each record
            // starts where the one before it ends.
            qint64 s = from;
            // A zero count runs no record and leaves s at from.
            const qint64 records = var(f.span.sizeBy);
            for (qint64 k = 0; k < records; ++k) {
                qint64 recordEnd = s;
                // Each record runs with its own base and fresh counts, and recordEnd comes back as
                // the byte after its furthest field. For example, a service record whose name has
                // L = 4 spans 6 + 4 = 10 bytes, so with the first record at byte 2, the second
                // starts at byte 12.
                out += runFields(*f.record, data, s, recordEnd);
                s = recordEnd;
            }
            // end takes the byte after the last record, so an enclosing record run starts its next
            // record there.
            end = std::max(end, s);
            break;
        }
        // The remaining kinds are read as one number and passed to showValue.
        default: out += showValue(f.show, RbtModule::HexToVal(text)); break;
        }
    }
    return out;
}

} // namespace

// An unknown type gets an empty table, so findLayout finds nothing and decodeData returns nullopt.
const QList<Layout> &layoutsOf(qint32 type)
{
    // Static, so the reference returned for an unknown type stays valid after the call.
    static const QList<Layout> none;
    switch (type) {
    case 0x52: return requestLayouts();
    case 0x43: return confirmLayouts();
    case 0x69: return indicationLayouts();
    default: return none;
    }
}

// Linear search in table order; names compare as exact bytes, so letter case must match the table.
const Layout *findLayout(qint32 type, const QByteArray &name)
{
    for (const Layout &layout : layoutsOf(type)) {
        if (layout.names.contains(name))
            return &layout;
    }
    return nullptr;
}

// Starts at byte 0 of the data and drops the end position, which only record runs use.
QByteArray decodeFields(const Layout &layout, const QByteArray &data)
{
    qint64 end = 0;
    return runFields(layout, data, 0, end);
}

std::optional<QByteArray> decodeData(qint32 type, const QByteArray &name, const QByteArray &data)
{
    const Layout *layout = findLayout(type, name);
    // With no layout the caller gets nullopt rather than an empty text, so it can tell "no layout"
    // from a layout that shows nothing.
    if (!layout)
        return std::nullopt;
    return decodeFields(*layout, data);
}

} // namespace RbtTerm
// clang-format on
