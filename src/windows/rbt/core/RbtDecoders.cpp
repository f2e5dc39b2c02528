/*
 * Turns fields of a packet's hex data text into display lines. fieldText cuts a field out by its
 * 1-based character position and byteAt reads one byte from it. Each decoder then formats a
 * labelled field, looks a value up in an inline table through lookup, labelled or unlabelled, or
 * tests single bits. Tables are initializer lists scanned in order, and a value they lack gives
 * empty text. The status and ACL decoders read RbtModule::gRbtGnrErr and RbtACLErrorCodes() unless
 * a table is passed in.
 */
#include "windows/rbt/core/RbtDecoders.h"

#include "base/Conversions.h"
#include "rbt_tables/RbtModule.h"

#include <initializer_list>
#include <utility>

// The tables below are laid out by hand, one value a line.
// clang-format off
namespace RbtTerm {

namespace {

using Entry = std::pair<qint32, const char *>;

// The text of value in a value table; empty when the table lacks it.
QByteArray lookup(qint32 value, std::initializer_list<Entry> table)
{
    // Linear scan in table order, so lookup(0x81, the scan table) stops at the 0x81 entry.
    for (const Entry &e : table) {
        if (e.first == value)
            return QByteArray(e.second);
    }
    return QByteArray();
}

// label, then the value's text (nothing for a value the table lacks), CR LF.
QByteArray labelled(const char *label, qint32 value, std::initializer_list<Entry> table)
{
    // The label is kept even for an unknown value, so RbtResBaudrate(9) gives "Baudrate :" and CR
    // LF.
    return QByteArray(label) + lookup(value, table) + kEOW;
}

// The value's text and CR LF; CR LF alone for a value the table lacks.
QByteArray unlabelled(qint32 value, std::initializer_list<Entry> table)
{
    return lookup(value, table) + kEOW;
}

bool bit(qint32 value, int k)
{
    // The value is tested as unsigned, so shifts up to bit 31 are defined; bit(0x14, 2) is true
    // and bit(0x14, 0) is false.
    return (quint32(value) & (quint32(1) << k)) > 0;
}

} // namespace

QByteArray fieldText(const QByteArray &data, qint32 pos, qint32 count)
{
    // A count of zero or less gives empty text whatever the position.
    if (count <= 0)
        return QByteArray();
    // Characters before the first one do not exist: a field starting at 0 or
    // below keeps only what lies from character 1 on.
    qint64 start = qint64(pos) - 1;
    qint64 end = start + count;
    if (start < 0)
        start = 0;
    if (end > data.size())
        end = data.size();
    if (start >= end)
        return QByteArray();
    return data.mid(qsizetype(start), qsizetype(end - start));
}

qint32 byteAt(const QByteArray &data, qint32 pos)
{
    // Reads the two characters at pos, so "FF" gives 255; the mask holds the result to 0-255.
    return RbtModule::HexToVal(fieldText(data, pos, 2)) & 0xFF;
}

// --- Labelled fields ----------------------------------------------------------

QByteArray RbtResValStr(const QByteArray &label, const QByteArray &data, qint32 pos, qint32 count)
{
    return label + " : " + RbtModule::HexToValStr(fieldText(data, pos, count)) + kEOW;
}

QByteArray RbtResHex(const QByteArray &label, const QByteArray &data, qint32 pos, qint32 count)
{
    return label + " : " + fieldText(data, pos, count) + kEOW;
}

QByteArray RbtResStr(const QByteArray &label, const QByteArray &data, qint32 pos, qint32 count)
{
    // The separator here is ": ", unlike the " : " of RbtResValStr and RbtResHex.
    return label + ": " + RbtModule::HexToStr(fieldText(data, pos, count)) + kEOW;
}

QByteArray RbtResBool(const QByteArray &label, const QByteArray &data, qint32 pos)
{
    // Any non-zero byte reads as true, so "02" gives ": True".
    return label + (byteAt(data, pos) > 0 ? ": True" : ": False") + kEOW;
}

// --- Bytes at a position -----------------------------------------------------------

QByteArray RbtGetStatus(const QByteArray &data, qint32 pos, const QList<QByteArray> &statusTexts)
{
    const qint32 v = byteAt(data, pos);
    // Codes 0 to 56 get the status line with the table's text as it stands,
    // an empty one included; a code the table has no line for (a short or
    // missing status file) shows the label with nothing after it.
    if (v > 56)
        return kEOW;
    return "Status: " + statusTexts.value(v) + kEOW;
}

QByteArray RbtGetStatus(const QByteArray &data, qint32 pos)
{
    return RbtGetStatus(data, pos, RbtModule::gRbtGnrErr);
}

QByteArray RbtResSecurityMode(const QByteArray &data, qint32 pos)
{
    // Unlabelled, so a mode not listed, such as 0x04, yields CR LF alone.
    return unlabelled(byteAt(data, pos), {
        {0x01, "0x01 Security mode 1"},
        {0x02, "0x02 Security mode 2"},
        {0x03, "0x03 Security mode 3"},
        {0x83, "0x83 Security mode 3 with link level encryption"},
    });
}

// --- Texts that begin with the field ----------------------------------------------

QByteArray RbtResSCANMODE(const QByteArray &text)
{
    // The first byte (characters 1-2) and the second byte (characters 3-4) each get their own
    // labelled line.
    return labelled("Connectability: ", byteAt(text, 1), {
               {0x00, "0x00 = Not connectable"},
               {0x01, "0x01 = Connectable"},
               {0x81, "0x81 = Connectable using Interlaced Scanning"},
           })
        + labelled("Discoverability: ", byteAt(text, 3), {
               {0x00, "0x00 = Non discoverable"},
               {0x01, "0x01 = General discoverable"},
               {0x02, "0x02 = Limited discoverable"},
               {0x03, "0x03 = Automatic limited discoverable mode"},
               {0x81, "0x81 = General discoverable using Interlaced Scanning"},
               {0x82, "0x82 = Limited discoverable using Interlaced Scanning"},
               {0x83, "0x83 = Automatic limited discoverable mode using Interlaced Scanning"},
           });
}

QByteArray RbtResPOWERSAVEMODECHANGED(const QByteArray &text)
{
    // A value of 4 or above gives a bare CR LF.
    return unlabelled(byteAt(text, 1), {
        {0, "0x00 = Active mode (Left power save mode)"},
        {1, "0x01 = Hold mode (Hold mode entered)"},
        {2, "0x02 = Sniff mode (Sniff mode entered)"},
        {3, "0x03 = Park mode (Park mode entered)"},
    });
}

QByteArray RbtResACLErrorCode(const QByteArray &text, const QByteArray &aclTable)
{
    // The key is taken as it stands, with no case change or prefix removal.
    const QByteArray key = text.left(2);
    // The table is split at CR only.
    const QList<QByteArray> lines = aclTable.split('\r');
    // The table's first line is its heading and never describes a code.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        // A line without a blank is taken whole as its key word.
        const qsizetype blank = line.indexOf(' ');
        QByteArray word = blank < 0 ? line : line.left(blank);
        // The prefix is removed as every hex prefix is ("0X" too); the key is
        // compared exactly, as every text equality of the program is.
        const qsizetype prefix = word.toLower().indexOf("0x");
        if (prefix >= 0)
            word.remove(prefix, 2);
        if (word == key)
            return "ACL Error: " + line + kEOW;
    }
    return kEOW;
}

QByteArray RbtResACLErrorCode(const QByteArray &text)
{
    return RbtResACLErrorCode(text, RbtACLErrorCodes());
}

QByteArray RbtResRfTestMode(const QByteArray &data)
{
    // Byte n of the request is characters 2n - 1 and 2n.
    auto byteN = [&data](int n) { return byteAt(data, 2 * n - 1); };
    QByteArray out = labelled("Test Scenario: ", byteN(1), {
        {0, "0x00: Stop transmit"},
        {1, "0x01: Burst transmit, take payload from this command"},
        {2, "0x02: Burst transmit, use PRBS-9 sequence"},
        {3, "0x03: Continuos transmit, sends all-1 if ModulationPayload is nonzero, otherwise all-0"},
        {4, "0x04: Hopping receive"},
        {5, "0x05: continuos receive at fixed channel"},
    });
    const qint32 channel = byteN(2);
    // Channel 0 to 78 maps to 2402 to 2480 MHz, so 0x27 (39) gives "2441MHz". Values 79 to 254 add
    // no channel line.
    if (channel <= 78)
        out += "Channel: " + Conv::decimal(2402 + channel) + "MHz" + kEOW;
    else if (channel == 255)
        out += "Channel: (0xFF): Hopping in connection state" + kEOW;
    out += labelled("Modulation Control:", byteN(4), {
        {0, "0: No modulation"},
        {1, "1: Access code only (68 us TX data every 1250 us)"},
        {2, "2: Bluetooth DH1 packet with defined payload"},
        {3, "3: Bluetooth DM1 packet (17 bytes)"},
        {4, "4: Bluetooth DH1 packet (27 bytes)"},
        {5, "5: Invalid"},
        {6, "6: Invalid"},
        {7, "7: Bluetooth HV3 packet (30 bytes)"},
        {8, "8: Invalid"},
        {9, "9: Bluetooth AUX1 packet (29 bytes)"},
        {10, "10: Bluetooth DM3 packet (121 bytes)"},
        {11, "11: Bluetooth DH3 packet (183 bytes)"},
        {12, "12: Invalid"},
        {13, "13: Invalid"},
        {14, "14: Bluetooth DM5 packet (224 bytes)"},
        {15, "15: Bluetooth DH5 packet (339 bytes)"},
    });
    // The pattern is characters 9-24 (bytes 5-12) and the payload is characters 25-26 (byte 13).
    out += RbtResHex("Modulation Pattern", data, 9, 16);
    out += RbtResHex("Modulation Payload", data, 25, 2);
    out += labelled("Options:", byteN(14), {
        {0, "0: Whitening is disabled for transmit."},
        {1, "1: Whitening is enabled for transmit."},
    });
    return out;
}

// --- Values ------------------------------------------------------------------------

QByteArray RbtResLINKPOLICY(qint32 value)
{
    static const char *const modes[] = {
        "Master-slave switch allowed",
        "Hold mode allowed",
        "Sniff mode allowed",
        "Park mode allowed",
    };
    QByteArray out = "Link Policy: ";
    // Only bits 0-3 are read and each set bit adds its own line. Value 5 gives the master-slave
    // and sniff lines, then the final CR LF; value 0 leaves just "Link Policy: " and CR LF.
    for (int k = 0; k < 4; ++k) {
        if (bit(value, k))
            out += modes[k] + kEOW;
    }
    return out + kEOW;
}

QByteArray RbtResBaudrate(qint32 value)
{
    return labelled("Baudrate :", value, {
        {0, "2400 baud"},
        {1, "4800 baud"},
        {2, "7200 baud"},
        {3, "9600 baud"},
        {4, "19200 baud"},
        {5, "38400 baud"},
        {6, "57600 baud"},
        {7, "115200 baud"},
        {8, "230400 baud"},
    });
}

QByteArray RbtResPortsettings(qint32 value)
{
    static const char *const parityTypes[] = {"ODD", "EVEN", "MARK", "SPACE"};
    const quint32 v = quint32(value);
    // For 0x1B, bits 0-1 give 3 + 5 = 8 data bits, bit 2 clear gives "1" stop bit, bit 3 set gives
    // "parity", and (0x1B >> 4) & 3 = 1 gives "EVEN".
    return "Data Bits: " + Conv::decimal((v & 3) + 5) + " bits" + kEOW
        + "Stop Bits: " + (bit(value, 2) ? "1.5" : "1") + kEOW
        + "Parity: " + (bit(value, 3) ? "parity" : "No parity") + kEOW
        + "ParityType: " + parityTypes[(v >> 4) & 3] + kEOW;
}

QByteArray RbtResFlowControl(qint32 value)
{
    static const char *const labels[] = {
        "Xon/Xoff On Input: ",
        "Xon/Xoff On Output: ",
        "RTR On Input: ",
        "RTR On Output: ",
        "RTC On Input: ",
        "RTC On Output: ",
    };
    QByteArray out;
    // Every one of the six bits gets a line, Enable or Disable; bits 6 and up are ignored.
    for (int k = 0; k < 6; ++k)
        out += labels[k] + QByteArray(bit(value, k) ? "Enable" : "Disable") + kEOW;
    return out;
}

QByteArray RbtResPortStatus(qint32 value)
{
    static const char *const lines[] = {
        "DTR", "RTS", "DSR", "CTS 0",
        "Overrun Error", "Parity Error", "Framing Error", "DLC established",
    };
    QByteArray out;
    // Value 0 gives empty text, not even CR LF.
    for (int k = 0; k < 8; ++k) {
        if (bit(value, k))
            out += lines[k] + kEOW;
    }
    return out;
}

QByteArray RbtResRFCOMMReleaseReasons(qint32 value)
{
    return labelled("Reason: ", value, {
        {0, "0x00 RFCR_DLC_DISC_LOCAL_DEVICE The local device has disconnected the DLC."},
        {1, "0x01 RFCR_DLC_DISC_REMOTE_DEVICE The remote device has disconnected the DLC."},
        {2, "0x02 RFCR_DLC_DISC_ACL_FAILURE ACL link failure/ link supervision timeout."},
        {3, "0x03 RFCR_DLC_DISC_LOWER_LAYER Lower layer (e.g. L2CAP) has disconnected the DLC."},
    });
}

QByteArray RbtResEntryStatus(qint32 value)
{
    return QByteArray(bit(value, 0) ? "Entry is stored" : "Entry is not stored") + kEOW
        + QByteArray(bit(value, 1) ? "Transparent mode" : "Command mode") + kEOW;
}

QByteArray RbtResLinkTimeout(qint32 value)
{
    // 0 has its own text, 400 to 65535 get the range text, and anything else, 1-399 or negatives
    // included, shows plain decimal.
    if (value == 0)
        return "Link Timeout: 0x0000: No link supervision timeout (the timer is disabled)" + kEOW;
    if (value >= 400 && value <= 65535)
        return "Link Timeout: Valid timeout range (in slots) " + Conv::decimal(value) + kEOW;
    return "Link Timeout: " + Conv::decimal(value) + kEOW;
}

QByteArray RbtResParityBit(qint32 value)
{
    return labelled("Partity Bit: ", value, {
        {0, "0x00 None"},
        {1, "0x01 Even"},
        {2, "0x02 Odd"},
    });
}

QByteArray RbtResStopBit(qint32 value)
{
    return labelled("StopBit: ", value, {
        {0, "0x00 One Stop bit"},
        {1, "0x01 Two Stop bits"},
    });
}

QByteArray RbtResOPERATIONMODE(qint32 value)
{
    // Any non-zero value gives the ON text.
    return QByteArray(value == 0 ? "0x00 Automatic Operation OFF" : "0x01 Automatic Operation ON") + kEOW;
}

QByteArray RbtResPORTSTOOPEN(qint32 value)
{
    QByteArray out = "PORTS_TO_OPEN: ";
    // Bits 0-29 map to ports 1-30, so value 5 gives "PORTS_TO_OPEN: 1, 3, " followed by CR LF,
    // trailing comma kept.
    for (int k = 0; k <= 29; ++k) {
        if (bit(value, k))
            out += Conv::decimal(k + 1) + ", ";
    }
    return out + kEOW;
}

QByteArray RbtResForceMasterRole(qint32 value)
{
    return labelled("Role: ", value, {
        {0, "0x00 Don't care about role"},
        {1, "0x01 Force master role at connection setup"},
    });
}

QByteArray RbtResEventFilter(qint32 value)
{
    return labelled("Filter: ", value, {
        {0, "0x00: All events reported"},
        {1, "0x01: No ACL Link Indicators (default)"},
        {2, "0x02: No events reported, UART break still generated and detected."},
        {3, "0x03: No events generated, UART break not generated or detected."},
    });
}

QByteArray RbtResLinkLatency(qint32 value)
{
    if (value == 0)
        return "Link Latency: 0x0000: No link latency requirement (default)" + kEOW;
    // 0 has its own text and 2 to 400 get the range text; 1 shows as "Link Latency: 1".
    if (value >= 2 && value <= 400)
        return "Link Latency: Valid timeout range (in slots)" + Conv::decimal(value) + kEOW;
    return "Link Latency: " + Conv::decimal(value) + kEOW;
}

QByteArray RbtResSdpRecode(qint32 value)
{
    return labelled("State: ", value, {
        {0, "0x00 Disable the record."},
        {1, "0x01 Enable the record."},
    });
}

QByteArray RbtResAuthentication(qint32 value)
{
    // Only the four listed combinations have text; 0x06, for instance, gives the label and CR LF.
    return labelled("Authentication: ", value, {
        {0x00, "0x00 No authentication requirements."},
        {0x02, "0x02 Authentication is only required for this profile for incoming connections."},
        {0x20, "0x20 Authentication is only required for this profile for outgoing connections."},
        {0x22, "0x22 Authentication is required for this profile for connections in both directions."},
    });
}

QByteArray RbtResEncryption(qint32 value)
{
    return labelled("Encryption: ", value, {
        {0x00, "0x00 No encryption requirements."},
        {0x04, "0x04 Encryption is only required for this profile for incoming connections."},
        {0x40, "0x40 Encryption is only required for this profile for outgoing connections."},
        {0x44, "0x44 Encryption is required for this profile for connections in both directions."},
    });
}

QByteArray RbtResTestMode(qint32 value)
{
    return labelled("Test Mode: ", value, {
        {1, "0x01 Enable Bluetooth test mode"},
        {2, "0x02 Enable local loopback mode"},
    });
}

QByteArray RbtResInquiry(qint32 value)
{
    // 0 selects the general-inquiry line; any other value gives the limited one.
    return QByteArray(value == 0 ? "Mode: General Inquiry" : "Limited Inquiry") + kEOW;
}

QByteArray RbtResRSSI(qint32 value)
{
    // Values other than 0, 1 and 255 show the label alone.
    return labelled("RSSI: ", value, {
        {0, "0x00: Good"},
        {1, "0x01: Too High"},
        {255, "0xFF: Too Low"},
    });
}

} // namespace RbtTerm
// clang-format on
