// The RBT-001 field decoders, each over its listed values and an unlisted one.
#include <QtTest>

#include "base/Resources.h"
#include "rbt_tables/RbtModule.h"
#include "windows/rbt/core/RbtDecoders.h"

#include <QTemporaryDir>

using namespace RbtTerm;

namespace {

// Lines joined with CR LF after each.
QByteArray lines(std::initializer_list<const char *> ls)
{
    // Every entry, the last one included, gets a trailing CR LF, and an empty entry adds a bare CR
    // LF; the link policy rows depend on this for the blank line that closes their list.
    QByteArray out;
    for (const char *l : ls)
        out += QByteArray(l) + "\r\n";
    return out;
}

// A bare CR LF, which is what many decoders return for a value they have no text for.
const QByteArray kEnd("\r\n");

} // namespace

// Each private slot is one Qt Test case; a slot with a _data partner runs once for each row that
// the partner adds.
class TestRbtDecoders : public QObject {
    Q_OBJECT
private slots:
    void decoders_data();
    void decoders();
    void status();
    void aclTable_data();
    void aclTable();
    void aclTableFromResources();
};

void TestRbtDecoders::decoders_data()
{
    QTest::addColumn<QByteArray>("actual");
    QTest::addColumn<QByteArray>("expected");
    // The decoder is called here, while the rows are built, so decoders() only compares two
    // finished byte arrays; a decoder that crashes fails during data setup rather than in a named
    // row.
    auto row = [](const char *name, const QByteArray &actual, const QByteArray &expected) {
        QTest::newRow(name) << actual << expected;
    };

    // Labelled fields.
    row("ValStr 0A00", RbtResValStr("Length", "0A00", 1, 4), "Length : 100\r\n");
    // The position counts hex characters from 1 and the count is in characters; each byte prints
    // as its decimal value with no separator, so 00FF01 from position 3 for 4 gives FF and 01,
    // that is 255 and 1, "2551", while 0A00 above gives 10 and 0, "100".
    row("ValStr FF01", RbtResValStr("X", "00FF01", 3, 4), "X : 2551\r\n");
    // A zero count, or a start past the end, leaves the label with nothing after it; a range that
    // runs past the end reads only what exists, so 0A0B from 3 for 4 gives 0B, which is 11.
    row("ValStr count 0", RbtResValStr("Length", "0A00", 1, 0), "Length : \r\n");
    row("ValStr past the end", RbtResValStr("L", "0A", 3, 2), "L : \r\n");
    row("ValStr partly past the end", RbtResValStr("L", "0A0B", 3, 4), "L : 11\r\n");
    // Characters that are not hex read as 0 rather than giving an empty field.
    row("ValStr no hex", RbtResValStr("L", "ZZ", 1, 2), "L : 0\r\n");
    row("Hex keeps case", RbtResHex("BDA", "aabbCCDDeeff", 1, 12), "BDA : aabbCCDDeeff\r\n");
    row("Hex empty", RbtResHex("BDA", "", 1, 12), "BDA : \r\n");
    // Each byte becomes one Latin-1 character, and the label is followed directly by the colon,
    // whereas ValStr and Hex put a blank before it; a zero or negative count gives no characters.
    row("Str", RbtResStr("Name", "524F424F54", 1, 10), "Name: ROBOT\r\n");
    row("Str Latin-1", RbtResStr("Name", "41E9", 1, 4), QByteArray("Name: A\xE9\r\n"));
    row("Str count 0", RbtResStr("Name", "41", 1, 0), "Name: \r\n");
    row("Str count negative", RbtResStr("Name", "41", 1, -2), "Name: \r\n");
    // The byte at the position is read, any nonzero byte is True, and empty input reads as False.
    row("Bool 00", RbtResBool("Status", "0000", 3), "Status: False\r\n");
    row("Bool 01", RbtResBool("Status", "0001", 3), "Status: True\r\n");
    row("Bool FF", RbtResBool("Status", "FF", 1), "Status: True\r\n");
    row("Bool empty", RbtResBool("Status", "", 1), "Status: False\r\n");

    // Security mode (a byte at a position).
    row("SecurityMode 01", RbtResSecurityMode("0001", 3), "0x01 Security mode 1\r\n");
    // One byte is read at the position, as in the row above, where 0001 from position 3 gives 01;
    // 0x83 has a text of its own, and 00 is unlisted and gives kEnd.
    row("SecurityMode 02", RbtResSecurityMode("02", 1), "0x02 Security mode 2\r\n");
    row("SecurityMode 03", RbtResSecurityMode("03", 1), "0x03 Security mode 3\r\n");
    row("SecurityMode 83", RbtResSecurityMode("83", 1), "0x83 Security mode 3 with link level encryption\r\n");
    row("SecurityMode 00", RbtResSecurityMode("00", 1), kEnd);

    // Scan mode.
    row("SCANMODE 0000", RbtResSCANMODE("0000"),
        lines({"Connectability: 0x00 = Not connectable", "Discoverability: 0x00 = Non discoverable"}));
    // The first byte is connectability and the second is discoverability, and each gets a line of
    // its own.
    row("SCANMODE 0101", RbtResSCANMODE("0101"),
        lines({"Connectability: 0x01 = Connectable", "Discoverability: 0x01 = General discoverable"}));
    row("SCANMODE 8183", RbtResSCANMODE("8183"),
        lines({"Connectability: 0x81 = Connectable using Interlaced Scanning",
               "Discoverability: 0x83 = Automatic limited discoverable mode using Interlaced Scanning"}));
    row("SCANMODE x02", RbtResSCANMODE("0102"),
        lines({"Connectability: 0x01 = Connectable", "Discoverability: 0x02 = Limited discoverable"}));
    row("SCANMODE x03", RbtResSCANMODE("0103"),
        lines({"Connectability: 0x01 = Connectable", "Discoverability: 0x03 = Automatic limited discoverable mode"}));
    row("SCANMODE x81", RbtResSCANMODE("0181"),
        lines({"Connectability: 0x01 = Connectable",
               "Discoverability: 0x81 = General discoverable using Interlaced Scanning"}));
    row("SCANMODE x82", RbtResSCANMODE("0182"),
        lines({"Connectability: 0x01 = Connectable",
               "Discoverability: 0x82 = Limited discoverable using Interlaced Scanning"}));
    // Neither 02 as connectability nor 04 as discoverability is listed, so each line keeps its
    // label with nothing after it.
    row("SCANMODE 0204 unlisted", RbtResSCANMODE("0204"), lines({"Connectability: ", "Discoverability: "}));

    // Link policy.
    row("LINKPOLICY 0", RbtResLINKPOLICY(0), "Link Policy: \r\n");
    // Bits 1, 2, 4 and 8 name master-slave, hold, sniff and park, so 5 (1 + 4) gives master-slave
    // and sniff; when any named bit is set, each text ends in CR LF and one more CR LF closes the
    // list.
    row("LINKPOLICY 5", RbtResLINKPOLICY(5),
        lines({"Link Policy: Master-slave switch allowed", "Sniff mode allowed", ""}));
    row("LINKPOLICY 15", RbtResLINKPOLICY(15),
        lines({"Link Policy: Master-slave switch allowed", "Hold mode allowed", "Sniff mode allowed",
               "Park mode allowed", ""}));
    row("LINKPOLICY 2", RbtResLINKPOLICY(2), lines({"Link Policy: Hold mode allowed", ""}));
    row("LINKPOLICY 8", RbtResLINKPOLICY(8), lines({"Link Policy: Park mode allowed", ""}));
    // 16 sets no named bit, so it prints like 0: the label and a single CR LF.
    row("LINKPOLICY 16 unnamed bit", RbtResLINKPOLICY(16), "Link Policy: \r\n");

    // Power save mode.
    row("POWERSAVE 00", RbtResPOWERSAVEMODECHANGED("00FF"), lines({"0x00 = Active mode (Left power save mode)"}));
    // Only the first byte counts, as 00FF in the row above shows; empty input reads as 00, and 04
    // is unlisted and gives kEnd.
    row("POWERSAVE 01", RbtResPOWERSAVEMODECHANGED("01"), lines({"0x01 = Hold mode (Hold mode entered)"}));
    row("POWERSAVE 02", RbtResPOWERSAVEMODECHANGED("02"), lines({"0x02 = Sniff mode (Sniff mode entered)"}));
    row("POWERSAVE 03", RbtResPOWERSAVEMODECHANGED("03"), lines({"0x03 = Park mode (Park mode entered)"}));
    row("POWERSAVE 04", RbtResPOWERSAVEMODECHANGED("04"), kEnd);
    row("POWERSAVE empty", RbtResPOWERSAVEMODECHANGED(""), lines({"0x00 = Active mode (Left power save mode)"}));

    // Baud rate.
    const char *bauds[] = {"2400", "4800", "7200", "9600", "19200", "38400", "57600", "115200", "230400"};
    // Values 0 to 8 index the nine rates in order; note that there is no blank after the colon.
    for (int v = 0; v < 9; ++v) {
        QTest::addRow("Baudrate %d", v) << RbtResBaudrate(v) << QByteArray("Baudrate :") + bauds[v] + " baud\r\n";
    }
    // 9 is past the list, so only the label is printed.
    row("Baudrate 9", RbtResBaudrate(9), "Baudrate :\r\n");

    // Port settings.
    row("Portsettings 3", RbtResPortsettings(3),
        lines({"Data Bits: 8 bits", "Stop Bits: 1", "Parity: No parity", "ParityType: ODD"}));
    // The low two bits give the data bits (5 plus the value), bit 2 gives stop bits 1 or 1.5, bit
    // 3 gives parity, and bits 4 and 5 give the parity type (0 ODD, 1 EVEN, 2 MARK, 3 SPACE); 27
    // is binary 011011, which gives 8 bits, 1, parity and EVEN.
    row("Portsettings 27", RbtResPortsettings(27),
        lines({"Data Bits: 8 bits", "Stop Bits: 1", "Parity: parity", "ParityType: EVEN"}));
    row("Portsettings 60", RbtResPortsettings(60),
        lines({"Data Bits: 5 bits", "Stop Bits: 1.5", "Parity: parity", "ParityType: SPACE"}));
    row("Portsettings 0x21", RbtResPortsettings(0x21),
        lines({"Data Bits: 6 bits", "Stop Bits: 1", "Parity: No parity", "ParityType: MARK"}));
    row("Portsettings 0x06", RbtResPortsettings(0x06),
        lines({"Data Bits: 7 bits", "Stop Bits: 1.5", "Parity: No parity", "ParityType: ODD"}));

    // Flow control.
    row("FlowControl 0", RbtResFlowControl(0),
        lines({"Xon/Xoff On Input: Disable", "Xon/Xoff On Output: Disable", "RTR On Input: Disable",
               "RTR On Output: Disable", "RTC On Input: Disable", "RTC On Output: Disable"}));
    // Bits 0 to 5 map to the six lines in order, and bit 6 (64) is ignored; 0x22 sets bits 1 and
    // 5, which are Xon/Xoff on output and RTC on output.
    row("FlowControl 63", RbtResFlowControl(63),
        lines({"Xon/Xoff On Input: Enable", "Xon/Xoff On Output: Enable", "RTR On Input: Enable",
               "RTR On Output: Enable", "RTC On Input: Enable", "RTC On Output: Enable"}));
    row("FlowControl 64", RbtResFlowControl(64),
        lines({"Xon/Xoff On Input: Disable", "Xon/Xoff On Output: Disable", "RTR On Input: Disable",
               "RTR On Output: Disable", "RTC On Input: Disable", "RTC On Output: Disable"}));
    row("FlowControl 0x22", RbtResFlowControl(0x22),
        lines({"Xon/Xoff On Input: Disable", "Xon/Xoff On Output: Enable", "RTR On Input: Disable",
               "RTR On Output: Disable", "RTC On Input: Disable", "RTC On Output: Enable"}));

    // Port status.
    row("PortStatus 0", RbtResPortStatus(0), "");
    // Bits 0 to 7 name DTR, RTS, DSR, CTS 0, Overrun, Parity, Framing and DLC, so 9 (bits 0 and 3)
    // gives DTR and CTS 0; 0 and 256 set none of these and give an empty result with no CR LF at
    // all.
    row("PortStatus 9", RbtResPortStatus(9), lines({"DTR", "CTS 0"}));
    row("PortStatus 255", RbtResPortStatus(255),
        lines({"DTR", "RTS", "DSR", "CTS 0", "Overrun Error", "Parity Error", "Framing Error", "DLC established"}));
    row("PortStatus 256", RbtResPortStatus(256), "");

    // Release reasons.
    row("Reason 0", RbtResRFCOMMReleaseReasons(0),
        lines({"Reason: 0x00 RFCR_DLC_DISC_LOCAL_DEVICE The local device has disconnected the DLC."}));
    row("Reason 1", RbtResRFCOMMReleaseReasons(1),
        lines({"Reason: 0x01 RFCR_DLC_DISC_REMOTE_DEVICE The remote device has disconnected the DLC."}));
    row("Reason 2", RbtResRFCOMMReleaseReasons(2),
        lines({"Reason: 0x02 RFCR_DLC_DISC_ACL_FAILURE ACL link failure/ link supervision timeout."}));
    row("Reason 3", RbtResRFCOMMReleaseReasons(3),
        lines({"Reason: 0x03 RFCR_DLC_DISC_LOWER_LAYER Lower layer (e.g. L2CAP) has disconnected the DLC."}));
    // Only reasons 0 to 3 have texts; 4 leaves the label alone.
    row("Reason 4", RbtResRFCOMMReleaseReasons(4), "Reason: \r\n");

    // Entry status.
    row("EntryStatus 0", RbtResEntryStatus(0), lines({"Entry is not stored", "Command mode"}));
    // Bit 0 chooses stored or not stored and bit 1 chooses command or transparent mode, and both
    // lines are always printed.
    row("EntryStatus 1", RbtResEntryStatus(1), lines({"Entry is stored", "Command mode"}));
    row("EntryStatus 2", RbtResEntryStatus(2), lines({"Entry is not stored", "Transparent mode"}));
    row("EntryStatus 3", RbtResEntryStatus(3), lines({"Entry is stored", "Transparent mode"}));

    // Link timeout.
    row("LinkTimeout 0", RbtResLinkTimeout(0),
        lines({"Link Timeout: 0x0000: No link supervision timeout (the timer is disabled)"}));
    // 0 has its own text, 1 to 399 print the bare number, and 400 upward add the range text before
    // the number, up to 65535, the top of 16 bits.
    row("LinkTimeout 1", RbtResLinkTimeout(1), "Link Timeout: 1\r\n");
    row("LinkTimeout 399", RbtResLinkTimeout(399), "Link Timeout: 399\r\n");
    row("LinkTimeout 400", RbtResLinkTimeout(400), "Link Timeout: Valid timeout range (in slots) 400\r\n");
    row("LinkTimeout 32000", RbtResLinkTimeout(32000), "Link Timeout: Valid timeout range (in slots) 32000\r\n");
    row("LinkTimeout 65535", RbtResLinkTimeout(65535), "Link Timeout: Valid timeout range (in slots) 65535\r\n");

    // Parity and stop bits.
    row("ParityBit 0", RbtResParityBit(0), "Partity Bit: 0x00 None\r\n");
    // Only 0 to 2 are listed; 3 leaves the label alone.
    row("ParityBit 1", RbtResParityBit(1), "Partity Bit: 0x01 Even\r\n");
    row("ParityBit 2", RbtResParityBit(2), "Partity Bit: 0x02 Odd\r\n");
    row("ParityBit 3", RbtResParityBit(3), "Partity Bit: \r\n");
    // Only 0 and 1 are listed; 2 leaves the label alone.
    row("StopBit 0", RbtResStopBit(0), "StopBit: 0x00 One Stop bit\r\n");
    row("StopBit 1", RbtResStopBit(1), "StopBit: 0x01 Two Stop bits\r\n");
    row("StopBit 2", RbtResStopBit(2), "StopBit: \r\n");

    // Operation mode and inquiry mode: two texts, no unlisted value.
    row("OPERATIONMODE 0", RbtResOPERATIONMODE(0), "0x00 Automatic Operation OFF\r\n");
    // Any nonzero value gives the ON text, still shown as 0x01, as the row for 2 shows.
    row("OPERATIONMODE 1", RbtResOPERATIONMODE(1), "0x01 Automatic Operation ON\r\n");
    row("OPERATIONMODE 2", RbtResOPERATIONMODE(2), "0x01 Automatic Operation ON\r\n");
    row("Inquiry 0", RbtResInquiry(0), "Mode: General Inquiry\r\n");
    // Any nonzero value gives the limited text, and that text carries no "Mode:" label.
    row("Inquiry 1", RbtResInquiry(1), "Limited Inquiry\r\n");
    row("Inquiry 2", RbtResInquiry(2), "Limited Inquiry\r\n");

    // Ports to open.
    row("PORTSTOOPEN 0", RbtResPORTSTOOPEN(0), "PORTS_TO_OPEN: \r\n");
    // Bit n names port n + 1, and each port, the last one too, is followed by ", "; 5 sets bits 0
    // and 2, which gives ports 1 and 3.
    row("PORTSTOOPEN 1", RbtResPORTSTOOPEN(1), "PORTS_TO_OPEN: 1, \r\n");
    row("PORTSTOOPEN 5", RbtResPORTSTOOPEN(5), "PORTS_TO_OPEN: 1, 3, \r\n");
    row("PORTSTOOPEN bit 29", RbtResPORTSTOOPEN(1 << 29), "PORTS_TO_OPEN: 30, \r\n");
    // Only bits 0 to 29 count, and bits 30 and 31 are ignored, so -1 (all bits set) lists ports 1
    // to 30.
    row("PORTSTOOPEN bits 30 31", RbtResPORTSTOOPEN(qint32(0xC0000000)), "PORTS_TO_OPEN: \r\n");
    row("PORTSTOOPEN all", RbtResPORTSTOOPEN(-1),
        "PORTS_TO_OPEN: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, "
        "25, 26, 27, 28, 29, 30, \r\n");

    // Role, filter, latency.
    row("Role 0", RbtResForceMasterRole(0), "Role: 0x00 Don't care about role\r\n");
    row("Role 1", RbtResForceMasterRole(1), "Role: 0x01 Force master role at connection setup\r\n");
    row("Role 2", RbtResForceMasterRole(2), "Role: \r\n");
    // Filters 0 to 3 are listed; 4 leaves the label alone.
    row("Filter 0", RbtResEventFilter(0), "Filter: 0x00: All events reported\r\n");
    row("Filter 1", RbtResEventFilter(1), "Filter: 0x01: No ACL Link Indicators (default)\r\n");
    row("Filter 2", RbtResEventFilter(2),
        "Filter: 0x02: No events reported, UART break still generated and detected.\r\n");
    row("Filter 3", RbtResEventFilter(3),
        "Filter: 0x03: No events generated, UART break not generated or detected.\r\n");
    row("Filter 4", RbtResEventFilter(4), "Filter: \r\n");
    row("LinkLatency 0", RbtResLinkLatency(0), "Link Latency: 0x0000: No link latency requirement (default)\r\n");
    // These ranges differ from the link timeout: 0 has its own text, 2 to 400 get the range text
    // with no blank before the number, and 1 and 401 print the bare number.
    row("LinkLatency 1", RbtResLinkLatency(1), "Link Latency: 1\r\n");
    row("LinkLatency 2", RbtResLinkLatency(2), "Link Latency: Valid timeout range (in slots)2\r\n");
    row("LinkLatency 400", RbtResLinkLatency(400), "Link Latency: Valid timeout range (in slots)400\r\n");
    row("LinkLatency 401", RbtResLinkLatency(401), "Link Latency: 401\r\n");

    // SDP record, authentication, encryption.
    row("SdpRecode 0", RbtResSdpRecode(0), "State: 0x00 Disable the record.\r\n");
    row("SdpRecode 1", RbtResSdpRecode(1), "State: 0x01 Enable the record.\r\n");
    row("SdpRecode 2", RbtResSdpRecode(2), "State: \r\n");
    // Authentication lists only 0x00, 0x02, 0x20 and 0x22, and encryption below lists only 0x00,
    // 0x04, 0x40 and 0x44; a value outside these, such as 0x01 here, leaves the label alone.
    row("Authentication 00", RbtResAuthentication(0x00), "Authentication: 0x00 No authentication requirements.\r\n");
    row("Authentication 02", RbtResAuthentication(0x02),
        "Authentication: 0x02 Authentication is only required for this profile for incoming connections.\r\n");
    row("Authentication 20", RbtResAuthentication(0x20),
        "Authentication: 0x20 Authentication is only required for this profile for outgoing connections.\r\n");
    row("Authentication 22", RbtResAuthentication(0x22),
        "Authentication: 0x22 Authentication is required for this profile for connections in both directions.\r\n");
    row("Authentication 01", RbtResAuthentication(0x01), "Authentication: \r\n");
    row("Encryption 00", RbtResEncryption(0x00), "Encryption: 0x00 No encryption requirements.\r\n");
    row("Encryption 04", RbtResEncryption(0x04),
        "Encryption: 0x04 Encryption is only required for this profile for incoming connections.\r\n");
    row("Encryption 40", RbtResEncryption(0x40),
        "Encryption: 0x40 Encryption is only required for this profile for outgoing connections.\r\n");
    row("Encryption 44", RbtResEncryption(0x44),
        "Encryption: 0x44 Encryption is required for this profile for connections in both directions.\r\n");
    row("Encryption 02", RbtResEncryption(0x02), "Encryption: \r\n");

    // Test mode and RSSI.
    row("TestMode 0", RbtResTestMode(0), "Test Mode: \r\n");
    // Here 0 is unlisted and leaves the label alone, while 1 and 2 have texts.
    row("TestMode 1", RbtResTestMode(1), "Test Mode: 0x01 Enable Bluetooth test mode\r\n");
    row("TestMode 2", RbtResTestMode(2), "Test Mode: 0x02 Enable local loopback mode\r\n");
    // Only 0, 1 and 255 are listed.
    row("RSSI 0", RbtResRSSI(0), "RSSI: 0x00: Good\r\n");
    row("RSSI 1", RbtResRSSI(1), "RSSI: 0x01: Too High\r\n");
    row("RSSI 255", RbtResRSSI(255), "RSSI: 0xFF: Too Low\r\n");
    row("RSSI 2", RbtResRSSI(2), "RSSI: \r\n");

    // RF test mode.
    row("RfTestMode burst",
        RbtResRfTestMode("01000002"
                         "0102030405060708"
                         "AA"
                         "01"),
        lines({"Test Scenario: 0x01: Burst transmit, take payload from this command", "Channel: 2402MHz",
               "Modulation Control:2: Bluetooth DH1 packet with defined payload",
               "Modulation Pattern : 0102030405060708", "Modulation Payload : AA",
               "Options:1: Whitening is enabled for transmit."}));
    // The input is one byte each of scenario and channel, a third byte that no line shows, then
    // one byte of modulation control, eight bytes of pattern, one byte of payload and one byte of
    // options; channel 00 gives 2402MHz, but 0x4F (79) drops the Channel line altogether.
    row("RfTestMode channel 79",
        RbtResRfTestMode("014F0002"
                         "0102030405060708"
                         "AA"
                         "01"),
        lines({"Test Scenario: 0x01: Burst transmit, take payload from this command",
               "Modulation Control:2: Bluetooth DH1 packet with defined payload",
               "Modulation Pattern : 0102030405060708", "Modulation Payload : AA",
               "Options:1: Whitening is enabled for transmit."}));
    // Empty input reads every byte field as zero and leaves the pattern and the payload empty.
    row("RfTestMode empty", RbtResRfTestMode(""),
        lines({"Test Scenario: 0x00: Stop transmit", "Channel: 2402MHz", "Modulation Control:0: No modulation",
               "Modulation Pattern : ", "Modulation Payload : ", "Options:0: Whitening is disabled for transmit."}));
    // The input stops after two pattern bytes, so the pattern shows what is there and the payload
    // is empty; channel 0xFF gives the hopping text.
    row("RfTestMode short pattern", RbtResRfTestMode("05FF000F0102"),
        lines({"Test Scenario: 0x05: continuos receive at fixed channel",
               "Channel: (0xFF): Hopping in connection state",
               "Modulation Control:15: Bluetooth DH5 packet (339 bytes)", "Modulation Pattern : 0102",
               "Modulation Payload : ", "Options:0: Whitening is disabled for transmit."}));
    // Scenario 06, modulation 0x10 and options 02 are unlisted, so they leave their labels alone;
    // channel 0x4E (78) gives 2480MHz, as 2402 plus 78.
    row("RfTestMode unlisted",
        RbtResRfTestMode("064E0010"
                         "0000000000000000"
                         "00"
                         "02"),
        lines({"Test Scenario: ", "Channel: 2480MHz", "Modulation Control:", "Modulation Pattern : 0000000000000000",
               "Modulation Payload : 00", "Options:"}));
    // The index in this list is the scenario code.
    const char *scenarios[] = {
        "0x00: Stop transmit",
        "0x01: Burst transmit, take payload from this command",
        "0x02: Burst transmit, use PRBS-9 sequence",
        "0x03: Continuos transmit, sends all-1 if ModulationPayload is nonzero, otherwise all-0",
        "0x04: Hopping receive",
        "0x05: continuos receive at fixed channel",
    };
    for (int v = 0; v < 6; ++v) {
        // Only the scenario byte is passed, as 00 to 05, and the text before the first CR is kept,
        // which is the Test Scenario line.
        QTest::addRow("RfTestMode scenario %d", v)
            << RbtResRfTestMode(QByteArray::number(v).rightJustified(2, '0')).split('\r').first()
            << QByteArray("Test Scenario: ") + scenarios[v];
    }
    const char *modulations[] = {
        "0: No modulation",
        "1: Access code only (68 us TX data every 1250 us)",
        "2: Bluetooth DH1 packet with defined payload",
        "3: Bluetooth DM1 packet (17 bytes)",
        "4: Bluetooth DH1 packet (27 bytes)",
        "5: Invalid",
        "6: Invalid",
        "7: Bluetooth HV3 packet (30 bytes)",
        "8: Invalid",
        "9: Bluetooth AUX1 packet (29 bytes)",
        "10: Bluetooth DM3 packet (121 bytes)",
        "11: Bluetooth DH3 packet (183 bytes)",
        "12: Invalid",
        "13: Invalid",
        "14: Bluetooth DM5 packet (224 bytes)",
        "15: Bluetooth DH5 packet (339 bytes)",
    };
    for (int v = 0; v < 16; ++v) {
        // Scenario, channel and the third byte are 00, and the modulation is v in two upper-case
        // hex digits, so 10 becomes 0A.
        const QByteArray data = "000000" + QByteArray::number(v, 16).rightJustified(2, '0').toUpper();
        // Splitting on LF keeps each line's CR, so the expected text ends in '\r'; index 2 is the
        // modulation line because channel 00 keeps the Channel line at index 1.
        QTest::addRow("RfTestMode modulation %d", v)
            << RbtResRfTestMode(data).split('\n').at(2) << QByteArray("Modulation Control:") + modulations[v] + '\r';
    }
}

void TestRbtDecoders::decoders()
{
    QFETCH(QByteArray, actual);
    QTEST(actual, "expected");
}

void TestRbtDecoders::status()
{
    // There are 57 texts, for codes 0x00 to 0x38.
    QList<QByteArray> table;
    for (int k = 0; k <= 56; ++k)
        table += "text " + QByteArray::number(k);
    // The byte at the position picks the text, so 0038 from 3 gives 0x38, that is 56, the last
    // one; 0x39 and above, here 39 and FF, give kEnd, and empty input reads as 0.
    QCOMPARE(RbtGetStatus("00", 1, table), QByteArray("Status: text 0\r\n"));
    QCOMPARE(RbtGetStatus("0038", 3, table), QByteArray("Status: text 56\r\n"));
    QCOMPARE(RbtGetStatus("39", 1, table), kEnd);
    QCOMPARE(RbtGetStatus("FF", 1, table), kEnd);
    QCOMPARE(RbtGetStatus("", 1, table), QByteArray("Status: text 0\r\n"));

    // An empty text is shown as the table holds it, after the label.
    QCOMPARE(RbtGetStatus("03", 1, {"a", "b", "c", ""}), QByteArray("Status: \r\n"));
    // 0x39 gives kEnd even with a four-line table, so the cutoff is a fixed code and does not
    // depend on the table's length.
    QCOMPARE(RbtGetStatus("39", 1, {"a", "b", "c", ""}), kEnd);

    // A short table: codes it has no line for show the label alone (as an
    // empty line of the table does), never a read past its end.
    const QList<QByteArray> shortTable{"ok", "bad"};
    QCOMPARE(RbtGetStatus("01", 1, shortTable), QByteArray("Status: bad\r\n"));
    QCOMPARE(RbtGetStatus("02", 1, shortTable), QByteArray("Status: \r\n"));
    // 0x38 is still within the fixed range, so a table with no line for it gives the label alone
    // rather than kEnd.
    QCOMPARE(RbtGetStatus("38", 1, shortTable), QByteArray("Status: \r\n"));
    QCOMPARE(RbtGetStatus("39", 1, shortTable), kEnd);
    QCOMPARE(RbtGetStatus("00", 1, {}), QByteArray("Status: \r\n"));

    // The loaded table.
    const QList<QByteArray> saved = RbtModule::gRbtGnrErr;
    RbtModule::gRbtGnrErr = table;
    QCOMPARE(RbtGetStatus("0A", 1), QByteArray("Status: text 10\r\n"));
    RbtModule::gRbtGnrErr.clear();
    // With the table cleared, 0x0A is within range but has no line, so only the label is printed.
    QCOMPARE(RbtGetStatus("0A", 1), QByteArray("Status: \r\n"));
    RbtModule::gRbtGnrErr = saved;
}

void TestRbtDecoders::aclTable_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    // Lines are separated by CR alone, and the first line is a heading that is never matched, even
    // though its key 05 looks like a code.
    const QByteArray t = "0x05 heading line is never searched\r"
                         "0x00 Success.\r"
                         "0x13 Remote user terminated connection.\r"
                         "0x13 A later line with the same key.\r"
                         "0X16 Connection terminated by local host.\r"
                         "22 Key without prefix.\r"
                         "0x0a Key in lower case.\r"
                         "\n0x0B Line that begins with LF.\r"
                         "0x3 Key of one digit.\r"
                         "0x123 Key of three digits.\r"
                         "0x40";
    QTest::newRow("first line only") << t << QByteArray("05") << kEnd;
    // Only the first two characters of the code are looked up, so 0011 finds 0x00; the output is
    // "ACL Error: " followed by the whole matched line.
    QTest::newRow("00") << t << QByteArray("0011") << QByteArray("ACL Error: 0x00 Success.\r\n");
    // When two lines share a key, the earlier line wins.
    QTest::newRow("earlier of two") << t << QByteArray("13")
                                    << QByteArray("ACL Error: 0x13 Remote user terminated connection.\r\n");
    // A 0x or 0X prefix on the key is optional and is dropped before comparing.
    QTest::newRow("capital prefix") << t << QByteArray("16")
                                    << QByteArray("ACL Error: 0X16 Connection terminated by local host.\r\n");
    QTest::newRow("no prefix") << t << QByteArray("22") << QByteArray("ACL Error: 22 Key without prefix.\r\n");
    // The comparison is exact and case-sensitive: 0A does not find 0x0a, but 0a does.
    QTest::newRow("lower-case key, exact equality") << t << QByteArray("0A") << kEnd;
    QTest::newRow("lower-case key, lower-case code")
        << t << QByteArray("0a") << QByteArray("ACL Error: 0x0a Key in lower case.\r\n");
    // The LF stays at the front of that line's key, so the key never equals a code.
    QTest::newRow("line after LF never matches") << t << QByteArray("0B") << kEnd;
    // Keys are compared whole, with no padding or trimming: 3 does not match 03, and 12 does not
    // find 123.
    QTest::newRow("one-digit key") << t << QByteArray("03") << kEnd;
    QTest::newRow("three-digit key") << t << QByteArray("12") << kEnd;
    // A line with no blank is its own key, and the whole line is printed.
    QTest::newRow("line without blank") << t << QByteArray("40") << QByteArray("ACL Error: 0x40\r\n");
    QTest::newRow("unknown") << t << QByteArray("77") << kEnd;
    // An empty code only matches a line whose key is empty, and this table has none.
    QTest::newRow("no digits, no empty line") << t << QByteArray() << kEnd;
    // The trailing CR leaves an empty last line, and that line's empty key matches the empty code.
    QTest::newRow("no digits, table ends with CR")
        << QByteArray("head\r0x00 ok\r") << QByteArray() << QByteArray("ACL Error: \r\n");
    // With nothing past the heading, or with no lines at all, every code gives kEnd.
    QTest::newRow("empty table") << QByteArray() << QByteArray("00") << kEnd;
    QTest::newRow("heading only") << QByteArray("0x00 heading") << QByteArray("00") << kEnd;
}

void TestRbtDecoders::aclTable()
{
    QFETCH(QByteArray, table);
    QFETCH(QByteArray, text);
    QTEST(RbtResACLErrorCode(text, table), "expected");
}

void TestRbtDecoders::aclTableFromResources()
{
    // The decoder reads the table file of the resources folder once.
    QTemporaryDir dir;
    // The decoder looks for this file name in the resources folder, and the file uses the same
    // layout as the inline tables: CR-separated lines after a heading line.
    QFile f(dir.filePath("RbtACLErrorCodes.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("Code Text\r0x08 Connection timeout.\r");
    f.close();
    // This points the resources folder at the temporary folder and drops any cached tables, so the
    // next lookup loads the file.
    kt::setResourcesFolderForTesting(dir.path());
    RbtModule::resetTablesForTesting();
    QCOMPARE(RbtResACLErrorCode("08"), QByteArray("ACL Error: 0x08 Connection timeout.\r\n"));
    QVERIFY(QFile::remove(dir.filePath("RbtACLErrorCodes.txt")));
    // The file is gone, yet the answer is unchanged, because the table stays in memory after its
    // first load.
    QCOMPARE(RbtResACLErrorCode("08"), QByteArray("ACL Error: 0x08 Connection timeout.\r\n"));

    // A missing table: every code gives the empty line.
    RbtModule::resetTablesForTesting();
    // After another reset the file cannot be loaded, so the table is empty and every code gives
    // kEnd.
    QCOMPARE(RbtResACLErrorCode("08"), kEnd);
    // This passes an empty path and resets once more, so neither the temporary folder, which
    // QTemporaryDir deletes at the end of this scope, nor a table cached from it outlives this
    // test.
    kt::setResourcesFolderForTesting(QString());
    RbtModule::resetTablesForTesting();
}

// This runs the test object under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestRbtDecoders)
#include "tst_rbt_decoders.moc"
