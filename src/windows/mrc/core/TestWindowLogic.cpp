/*
 * Widget-free helpers behind the MR-C3024 command-test window. Fixed tables (move groups, base
 * captions, memory rows, templates) are built once on first call and returned by reference.
 * Parsers turn a MOVE line, a base-prefixed field or the Data field's hex into values, and
 * formatters build the reply's hex dump, the calculator's conversions and the port line. Number
 * text is read through Conv after a "&b", "&o" or "&h" prefix chosen from a caption, and bytes
 * become hex text through Module1.
 */
#include "windows/mrc/core/TestWindowLogic.h"

#include "base/Conversions.h"
#include "app/Module1.h"
#include "prefs/TerminalPreferClass.h"

namespace TestWindowLogic {

const QList<MoveGroup> &moveGroups()
{
    // Each entry is name, first motor, motor count; "MOVE G6C" covers motors 12 to 17.
    static const QList<MoveGroup> groups = {
        {"MOVE G8A", 0, 8},  {"MOVE G8B", 8, 8},  {"MOVE G8C", 16, 8}, {"MOVE G8D", 24, 8},
        {"MOVE G6A", 0, 6},  {"MOVE G6B", 6, 6},  {"MOVE G6C", 12, 6}, {"MOVE G6D", 18, 6},
        {"MOVE G6E", 24, 6}, {"MOVE G12", 0, 12}, {"MOVE G16", 0, 16}, {"MOVE G24", 0, 24},
    };
    return groups;
}

std::optional<MoveLine> readMoveLine(const QByteArray &line)
{
    const qsizetype comma = line.indexOf(',');
    // Without a comma both name and values are the whole line; "MOVE G8A,1,2" gives name "MOVE
    // G8A" and values "1,2".
    const QByteArray name = comma < 0 ? line : line.left(comma);
    const QByteArray values = comma < 0 ? line : line.mid(comma + 1);
    for (const MoveGroup &g : moveGroups())
        if (name == g.name)
            return MoveLine{g.first, g.count, values};
    return std::nullopt;
}

const QStringList &baseCaptions()
{
    static const QStringList c = {"Bin", "Oct", "Dec", "Hex"};
    return c;
}

const QStringList &baseMenuRows()
{
    static const QStringList r = {"Binary", "Octal", "Decimal", "Hexadecimal"};
    return r;
}

QString captionForRow(int row, const QString &current)
{
    // Any row outside 0..3, such as -1, keeps the current caption.
    return row >= 0 && row < baseCaptions().size() ? baseCaptions().at(row) : current;
}

QByteArray basePrefix(const QString &caption)
{
    if (caption == QLatin1String("Bin"))
        return "&b";
    if (caption == QLatin1String("Oct"))
        return "&o";
    if (caption == QLatin1String("Hex"))
        return "&h";
    // "Dec" and any unknown caption add no prefix, so the text is read as decimal.
    return QByteArray();
}

qint32 readField(const QString &text, const QString &caption)
{
    // The prefix is joined to the text before conversion: caption "Hex" with "1F" is read as
    // "&h1F".
    return Conv::toInt32(QByteArrayView(basePrefix(caption) + text.toLatin1()));
}

const QStringList &memoryRows()
{
    static const QStringList r = {"External EEPROM", "Internal EEPROM", "SRAM"};
    return r;
}

int firstMotorGroup(bool g8)
{
    // The runs are 0..2 with G8 and 4..7 without, matching isLastMotorGroup's ends.
    return g8 ? 0 : 4;
}

bool isLastMotorGroup(int group)
{
    return group == 2 || group == 7;
}

const QStringList &templateRows()
{
    // Empty rows are separators and give empty data; "Reset FC" has no " = ", so choosing it also
    // gives empty data.
    static const QStringList rows = {
        "Extrnal EEPROM Read = F2 Lo Hi 00",
        "Internal EEPROM Read = B3 Lo Hi 00",
        "SRAM Read = F7 Lo Hi 00",
        "Extrnal EEPROM write = F4 0B Lo Hi Da Da",
        "Internal EEPROM write = B4 4B Lo Hi Da Da",
        "SRAM write = F8 Lo Hi Da",
        "",
        "PTP SET OFF = B1 00",
        "PTP SET ON = B1 01",
        "SERVO ON = E7 No",
        "SERVO OF = E8 No",
        "SPEED = E9 Sp",
        "SPEED = B2 Sp",
        "",
        "Motor read = D2 No 00",
        "Motor G6A read = D7 00 00 00 00 00 00 ",
        "Motor G6B read = D8 00 00 00 00 00 00 ",
        "Motor G6C read = D9 00 00 00 00 00 00 ",
        "Motor G6D read = DA 00 00 00 00 00 00 ",
        "Motor G6E read = DB 00 00 00 00 00 00 ",
        "Motor Gxx move(write) = EB No Nm An An An An An An",
        "Motor move(write) = E6 No An",
        "",
        "PORT IN = E0 No 00",
        "BYTE IN = E1 No 00",
        "AD IN = E2 No 00",
        "PORT OUT = E3 No Bi",
        "BYTE OUT = E4 No By",
        "PWM = E5 No Va",
        "",
        "Stop = FA",
        "Run = FB",
        "Reset FC",
    };
    return rows;
}

QString templateData(const QString &row)
{
    static const QString sep = QStringLiteral(" = ");
    const qsizetype at = row.indexOf(sep);
    if (at < 0)
        return QString();
    // "SPEED = E9 Sp" gives "E9 Sp"; a second " = " ends the data there.
    const QString rest = row.mid(at + sep.size());
    const qsizetype second = rest.indexOf(sep);
    return second < 0 ? rest : rest.left(second);
}

std::optional<QByteArray> dataBytes(const QString &text)
{
    QByteArray digits;
    for (QChar ch : text) {
        // Only space, CR and LF are skipped; a tab or comma makes the line unsendable.
        if (ch == u' ' || ch == u'\r' || ch == u'\n')
            continue;
        // Non-ASCII is rejected first so the char cast cannot truncate a wide character into
        // something that looks like a hex digit.
        if (ch.unicode() > 0x7F || Conv::hexDigit(char(ch.unicode())) < 0)
            return std::nullopt;
        digits.append(char(ch.unicode()));
    }
    return Module1::HexStrToAscStr(digits);
}

QByteArray hexDump(const QByteArray &bytes, int perLine, int perGroup, const QByteArray &lineStart,
                   const QByteArray &lineEnd, const QByteArray &spacer, const QByteArray &filler)
{
    // Clamping to 1 keeps the modulo operations below from dividing by zero.
    perLine = qMax(1, perLine);
    perGroup = qMax(1, perGroup);
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const qsizetype col = i % perLine;
        // With 8 to a line in groups of 4, byte 4 gets spacer plus filler (two blanks), and byte 8
        // gets lineEnd then lineStart.
        if (col == 0) {
            if (i > 0)
                out += lineEnd;
            out += lineStart;
        } else {
            out += spacer;
            if (col % perGroup == 0)
                out += filler;
        }
        out += Module1::HexStr(bytes.mid(i, 1));
    }
    return out;
}

QByteArray resultDump(const QByteArray &bytes, const QByteArray &eom)
{
    // The CR leads the dump and also joins its lines: ten bytes 00..09 give CR "00 01 02 03  04 05
    // 06 07" CR "08 09".
    return eom + hexDump(bytes, 8, 4, QByteArray(), eom, " ", " ");
}

QString decToHex(const QString &dec)
{
    const qint32 v = Conv::toInt32(QStringView(dec));
    // Only the low byte is kept: "300" is 300 & 0xFF = 44, shown as "2C".
    return QString::fromLatin1(Module1::HexStr(QByteArray(1, char(v & 0xFF))));
}

QString hexToDec(const QString &hex)
{
    // "FF" becomes "&hFF" and then 255.
    const QString text = QStringLiteral("&h") + hex;
    return QString::fromLatin1(Conv::decimal(Conv::toInt32(QStringView(text))));
}

QString portLine(const TerminalPreferClass *pref)
{
    // Connect types other than 1 and 2 add no suffix.
    if (!pref || !pref->mPortInfo)
        return QString();
    QString text = QString::fromLatin1(pref->mPortInfo->mName);
    if (pref->mConnectType == 1)
        text += QStringLiteral(" / Wirelessly");
    else if (pref->mConnectType == 2)
        text += QStringLiteral(" / BlueSMiRF");
    return text;
}

} // namespace TestWindowLogic
