/*
 * Holds the panel's two constant tables, each built once on first use. The first holds commands,
 * each tying a button (array name and index) to its caption, the text it sends, a help tag, and
 * the value controls whose texts follow that text. The second holds popup row lists, keyed the
 * same way by control name and index. find() and findPopup() scan for the first exact match and
 * return a pointer into the static list. line() turns a command and the texts read from its
 * controls into the bytes to send.
 */
#include "windows/bluesmirf/core/BlueSMiRFCommands.h"

#include "app/Module1.h"
#include "base/InputText.h"

namespace BlueSMiRFCommands {

namespace {

// U+FF06 FULLWIDTH AMPERSAND: shown on the "&" buttons; a plain "&" would be
// a mnemonic mark on a button.
const QString kWideAmp = QStringLiteral("\uFF06");

const QString kNonDiscoverable = QStringLiteral(
    "Causes device to be non-discoverable and non-connectable (temporarily)");
const QString kKill = QStringLiteral("Kill (disconnect)");
const QString kInquiry = QStringLiteral("Performs an inquiry scan");
const QString kExtended = QStringLiteral("Display extended settings");

// A command with no value controls; lineEnd false leaves Module1::gEOW off, which only the "$$$"
// entry uses.
Command bare(const char *array, int index, const QString &caption, const QByteArray &text, const QString &help,
             bool lineEnd = true)
{
    return {array, index, caption, text, help, {}, lineEnd};
}

// Caption and sent text are the same string, e.g. "SU," both labels the button and starts the
// line.
Command withValue(const char *array, int index, const char *caption, const QString &help, ValuePart part)
{
    return {array, index, QString::fromLatin1(caption), QByteArray(caption), help, {part}, true};
}

Command act(int index, const char *caption, const QString &help)
{
    return bare("ActBB", index, QString::fromLatin1(caption), caption, help);
}

// The action's field shares its button's index, e.g. ActBB 15 reads ActEF 15 after "C{,".
Command actWithField(int index, const char *caption, const QString &help)
{
    return withValue("ActBB", index, caption, help, {"ActEF", index, Take::Whole});
}

// Set popups are read under Take::BeforeColon and set fields under Take::Whole, each from the
// control with the button's index.
Command setWithPopup(int index, const char *caption, const char *help)
{
    return withValue("SetBB", index, caption, QString::fromLatin1(help), {"SetCmdPM", index, Take::BeforeColon});
}

Command setWithField(int index, const char *caption, const char *help)
{
    return withValue("SetBB", index, caption, QString::fromLatin1(help), {"SetEF", index, Take::Whole});
}

Command get(int index, const char *caption, const QString &help)
{
    return bare("GetBB", index, QString::fromLatin1(caption), caption, help);
}

QList<Command> makeCommands()
{
    // find() returns the first entry with a given array and index, so a later entry with the same
    // key would never be used.
    QList<Command> c;
    // Command mode and actions.
    c << bare("ActBB", 0, QStringLiteral("$$$"), "$$$", QStringLiteral("Enter Command mode"), false)
      << act(1, "---", QStringLiteral("Exit Command mode")) << act(2, "K", kKill) << act(3, "Q", kNonDiscoverable)
      << bare("ActBB", 4, kWideAmp, "&", kNonDiscoverable) << act(5, "Z", kNonDiscoverable)
      << act(6, "F,1", QStringLiteral("Go to FAST data mode, ends configuration immediately"))
      << act(7, "R,1", QStringLiteral("Forces a complete reboot of the device (similar to a power cycle) \r"))
      << act(8, "H", QStringLiteral("Help")) << withValue("ActBB", 9, "P,", kKill, {"AcPPM", -1, Take::Whole})
      << withValue("ActBB", 10, "T,", kKill, {"AcTPM", -1, Take::BeforeColon}) << actWithField(11, "I", kInquiry)
      << actWithField(12, "IN", kInquiry) << actWithField(13, "IR", kInquiry) << actWithField(14, "IS", kInquiry)
      << actWithField(15, "C{,", QStringLiteral("Connect"))
      << actWithField(16, "CT", QStringLiteral("Connect with TIMER"));

    // Set commands: each reads the value control of its own index.
    c << setWithPopup(0, "S7,", "7 bit data mode") << setWithPopup(1, "SA,", "Authentication")
      << setWithPopup(2, "SB,", "Send BREAK") << setWithField(3, "SC,", "Service Class (hex word)")
      << setWithField(4, "SD,", "Device Class (hex word)") << setWithPopup(5, "SE,", "Encription")
      << setWithPopup(6, "SF,", "Set Factory Defaults")
      << setWithField(7, "SI,", "Inquiry Scan Window. (hex word, min=0012, max=1000, default=0200)")
      << setWithField(8, "SJ,", "Page Scan Window. (hex word, min=0012, max=1000, default=0200)")
      << setWithPopup(9, "SL,", "Parity") << setWithPopup(10, "SM,", "Mode")
      << setWithField(11, "SN,", "Friendly Name of the device. (max=16 characters)")
      << setWithField(12, "SO,", "Extended Status String (max=8 characters)")
      << setWithField(13, "SP,", "Security Pin code. (max=16 charchters)")
      << setWithField(14, "SR,", "Remote Address. (6bytes)")
      << setWithField(15, "SS,", "Service Name (1 to 16 charcters)")
      << setWithField(16, "ST,",
                      "Config Timer (0=no remote config, 1-252=Seconds, 253=Local only, 254=REMOTE only, "
                      "255=Local/Remote , default=60)")
      << setWithPopup(17, "SU,", "Baudrate")
      << setWithField(18, "SW,", "Enable low power SNIFF mode. (default=0 :disabled, 0050 * 0.625 = 50 millisec)")
      << setWithPopup(19, "SX,", "Bonding enabled")
      << setWithField(20, "SZ,", "Raw Baudrate (decimal, Baudrate * 0.004096)")
      << setWithPopup(21, "S~,", "Profile to use") << setWithField(22, "S$,", "Configuration detect");

    // Get commands.
    c << get(0, "D", QStringLiteral("Display basic settings")) << get(1, "E", kExtended) << get(2, "M", QString())
      << get(3, "O", kExtended) << withValue("GetBB", 4, "G", kExtended, {"PopupMenu13", -1, Take::BeforeColon})
      << get(5, "GB", QStringLiteral("Bluetooth address"))
      << get(6, "GK", QStringLiteral("Current connection status. (1=connected or 0)"))
      << bare("GetBB", 7, QStringLiteral("G") + kWideAmp, "G&", QStringLiteral("PIO Pins"))
      << get(8, "V", QStringLiteral("Software release version"));

    // The temporary UART change: baud rate as shown, then the parity letter.
    c << Command{"ChgBB",
                 -1,
                 QStringLiteral("U,"),
                 "U,",
                 QStringLiteral("Temporary Uart Change"),
                 {{"ChgPM", 0, Take::Whole}, {"ChgPM", 1, Take::BeforeColon}},
                 true};
    return c;
}

// Row lists as stored, rows separated by CR.
const char *const kDisableEnable = "0: disable\r1: enable";
// ChgPM 0 reads these rows whole, so a choice such as "19.2" is sent as those characters; SetCmdPM
// 17 reads the same rows through Take::BeforeColon.
const char *const kBaudRates = "1200\r2400\r4800\r9600\r19.2\r38.4\r57.6\r115K\r230K\r460K\r921K";
const char *const kParity = "N: None\rE: Even\rO: Odd";
// The setting letters of "G"; this list was stored with a line end after its
// last row.
const char *const kSettingLetters =
    "7: 7 bit data mode.\rA: Authentication.\rB: Send BREAK..\rC: Service Class.\rD: Device Class.\r"
    "E: Encription.\rF: Set Factory Defaults.\rI: Inquiry Scan Window.\rJ: Page Scan Window.\rL: Parity.\r"
    "M: Mode.\rN: Friendly Name of the device.\rO: Extended Status String.\rP: Security Pin code.\r"
    "R: Remote Address.\rS: Service Name.\rT: Config Timer.\rU: Baudrate.\rW: Enable low power SNIFF mode.\r"
    "X: Bonding enabled.\rZ: Raw Baudrate.\r~: Profile to use.\r$: Configuration detect.\r";

// initialRow indexes the rows after splitting; it is handed to the popup as its design list index.
PopupRows popup(const char *control, int index, const char *stored, int initialRow)
{
    return {control, index, storedRows(QString::fromLatin1(stored)), initialRow};
}

QList<PopupRows> makePopups()
{
    QList<PopupRows> p;
    // Keys here must match kControls rows exactly: makeControls fills a popup only when findPopup
    // finds its name and index.
    p << popup("SetCmdPM", 0, kDisableEnable, 1) << popup("SetCmdPM", 1, kDisableEnable, 1)
      << popup("SetCmdPM", 2, "1: 37ms\r2: 18.5ms\r3: 12ms\r4: 9ms\r5: 7ms\r6: 6ms", 1)
      << popup("SetCmdPM", 5, kDisableEnable, 1) << popup("SetCmdPM", 6, kDisableEnable, 1)
      << popup("SetCmdPM", 9, kParity, 0) << popup("SetCmdPM", 10, "0: slave\r1: master\r2: trigger\r3: auto", 0)
      << popup("SetCmdPM", 17, kBaudRates, 0) << popup("SetCmdPM", 19, kDisableEnable, 1)
      << popup("SetCmdPM", 21, "0: SPP\r1: DUNDCE\r2: DUN DTE\r3: MDM", 1)
      << popup("PopupMenu10", -1, "Z: Erase any stored address\rI: Write the last address", 0)
      << popup("PopupMenu11", -1, "60: default\r253: Local only\r254: REMOTE only\r255: Local/Remote", 0)
      << popup("PopupMenu13", -1, kSettingLetters, 1) << popup("ChgPM", 0, kBaudRates, 0)
      << popup("ChgPM", 1, kParity, 0) << popup("AcPPM", -1, "CRLF\rCR\rLF", 0)
      << popup("AcTPM", -1, kDisableEnable, 1);
    return p;
}

} // namespace

// A function-local static, built on the first call (initialization is thread-safe in C++11 and
// later) and never rebuilt, so pointers returned by find() stay valid for the rest of the run.
const QList<Command> &commands()
{
    static const QList<Command> table = makeCommands();
    return table;
}

// A linear scan of the 50 entries; an unknown array or index gives nullptr.
const Command *find(const QString &array, int index)
{
    for (const Command &c : commands())
        if (array == QLatin1String(c.array) && index == c.index)
            return &c;
    return nullptr;
}

// Trace for the "U," command with texts "9600" and "N: None": "U," + "9600" + "," +
// InputText::rowValue("N: None"), then Module1::gEOW since lineEnd is true.
QByteArray line(const Command &command, const QStringList &valueTexts)
{
    QByteArray out = command.text;
    for (qsizetype i = 0; i < command.values.size(); ++i) {
        if (i > 0)
            out += ',';
        // QStringList::value gives an empty string when fewer texts than value parts are passed,
        // so such a part adds nothing beyond its separating comma.
        const QString text = valueTexts.value(i);
        out += (command.values.at(i).take == Take::BeforeColon ? InputText::rowValue(text) : text).toLatin1();
    }
    if (command.lineEnd)
        out += Module1::gEOW;
    return out;
}

// No line end is added here; the text goes out as typed.
QByteArray freeTextLine(const QString &text)
{
    return text.toLatin1();
}

QStringList storedRows(const QString &stored)
{
    QString s = stored;
    // CRLF is replaced before lone LF, so each CRLF becomes one separator rather than two.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    s.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    // An empty stored string yields no rows rather than one empty row.
    if (s.isEmpty())
        return {};
    // Example: kSettingLetters ends with CR, so the split gives 24 items, the last one empty;
    // dropping it leaves 23 rows.
    QStringList rows = s.split(QLatin1Char('\r'));
    // A line end after the last row ends that row; it starts no new one.
    if (rows.last().isEmpty())
        rows.removeLast();
    return rows;
}

const QList<PopupRows> &popups()
{
    // Built once like commands(), so pointers from findPopup stay valid.
    static const QList<PopupRows> table = makePopups();
    return table;
}

// Keyed by control name and index; the first match wins, and an unknown key gives nullptr, leaving
// the popup without rows.
const PopupRows *findPopup(const QString &control, int index)
{
    for (const PopupRows &p : popups())
        if (control == QLatin1String(p.control) && index == p.index)
            return &p;
    return nullptr;
}

} // namespace BlueSMiRFCommands
