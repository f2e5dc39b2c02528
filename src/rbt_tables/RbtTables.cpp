// The RBT-001 reference tables: the four text resources and the loader that
// turns them into command records, opcode lines and status texts.

#include "rbt_tables/RbtModule.h"

#include "app/Conversions.h"
#include "app/Resources.h"

#include <QFile>

namespace {

// One cached text resource: read at the first call only, never retried.
struct TextResource {
    const char *fileName;
    QByteArray permaText;
    bool loaded = false;

    const QByteArray &text()
    {
        if (!loaded) {
            loaded = true;
            const QString folder = kt::resourcesFolder();
            if (!folder.isEmpty()) {
                QFile f(folder + QLatin1Char('/') + QLatin1String(fileName));
                if (f.open(QIODevice::ReadOnly)) {
                    QByteArray all = f.readAll();
                    if (f.error() == QFileDevice::NoError)
                        permaText = std::move(all);
                }
            }
        }
        return permaText;
    }
    void reset()
    {
        permaText.clear();
        loaded = false;
    }
};

TextResource gCmdRef2 {"RbtCmdRef2.txt", {}, false};
TextResource gOpcode {"RbtOpcode.txt", {}, false};
TextResource gGenericErrors {"RbtGenericErrorCodes.txt", {}, false};
TextResource gAclErrors {"RbtACLErrorCodes.txt", {}, false};

const QByteArray kSeparator("//////////COMMAND//////////\r");
const QByteArray kNoteLine("Note:\r");
const QByteArray kAbove("to the request above.");
// The generic status codes the RBT-001 window shows (0 to 56).
constexpr qsizetype kGenericCodes = 57;

// The text cut at every occurrence of sep (pieces may be empty).
QList<QByteArray> splitAt(const QByteArray &text, const QByteArray &sep)
{
    QList<QByteArray> pieces;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(sep, from);
        if (at < 0)
            break;
        pieces.append(text.mid(from, at - from));
        from = at + sep.size();
    }
    pieces.append(text.mid(from));
    return pieces;
}

// The line without the first occurrence of its label.
QByteArray withoutLabel(const QByteArray &line, const QByteArray &label)
{
    const qsizetype at = line.indexOf(label);
    if (at < 0)
        return line;
    QByteArray out = line;
    out.remove(at, label.size());
    return out;
}

// The opcode of the first opcode line that holds the name; -1 when none does.
// An empty name is in no line.
qint32 lookUpOpcode(const QByteArray &name)
{
    if (name.isEmpty())
        return -1;
    for (const QByteArray &line : std::as_const(RbtModule::gRbtOpc)) {
        if (!line.contains(name))
            continue;
        const QList<QByteArray> fields = line.split(' ');
        QByteArray hex = fields.size() > 1 ? fields.at(1) : QByteArray();
        hex.replace("(0x", QByteArray());
        hex.replace(")", QByteArray());
        const qint32 opcode = Conv::toInt32(QByteArray("&h") + hex);
        if (opcode >= 0)
            return opcode;
    }
    return -1;
}

} // namespace

QByteArray RbtCmdRef2() { return gCmdRef2.text(); }
QByteArray RbtOpcode() { return gOpcode.text(); }
QByteArray RbtGenericErrorCodes() { return gGenericErrors.text(); }
QByteArray RbtACLErrorCodes() { return gAclErrors.text(); }

namespace RbtModule {

QList<std::shared_ptr<RbtCmdClass>> gRbtCmd {nullptr};
QList<QByteArray> gRbtOpc;
QList<QByteArray> gRbtGnrErr;

qint32 RbtTypeStrToVal(const QByteArray &text)
{
    if (text == "REQ")
        return 0x52;
    if (text == "CFM")
        return 0x43;
    if (text == "IND")
        return 0x69;
    if (text == "RES")
        return 0x72;
    return 0;
}

void RbtCmdLoad2()
{
    if (gRbtCmd.size() >= 2)
        return;
    if (gRbtCmd.isEmpty())
        gRbtCmd.append(nullptr);

    const QList<QByteArray> blocks = splitAt(RbtCmdRef2(), kSeparator);
    gRbtOpc = RbtOpcode().split('\r');

    for (const QByteArray &block : blocks) {
        if (block.isEmpty())
            continue;
        auto record = std::make_shared<RbtCmdClass>();
        const QList<QByteArray> lines = block.split('\r');
        // Lines are taken by position; a short block reads its missing lines as empty.
        auto line = [&lines](qsizetype n) { return n < lines.size() ? lines.at(n) : QByteArray(); };
        record->mDescription = withoutLabel(line(0), "Description:");
        record->mType = RbtTypeStrToVal(withoutLabel(line(1), "Type:"));
        record->mName = withoutLabel(line(2), "Opcode:");
        record->mLength = withoutLabel(line(3), "Length:");
        record->mData = withoutLabel(line(4), "Data:");
        const QList<QByteArray> noteFields = splitAt(block, kNoteLine);
        record->mNote = noteFields.size() > 1 ? noteFields.at(1) : QByteArray();
        record->mOpcode = lookUpOpcode(record->mName);
        // The first record has none above it and keeps its own text.
        if (record->mDescription == kAbove && gRbtCmd.size() > 1 && gRbtCmd.last())
            record->mDescription = gRbtCmd.last()->mDescription;
        gRbtCmd.append(std::move(record));
    }

    gRbtGnrErr = RbtGenericErrorCodes().split('\r');
    // Codes the table lacks read as empty texts.
    while (gRbtGnrErr.size() < kGenericCodes)
        gRbtGnrErr.append(QByteArray());
}

QByteArray GenericErrorText(qsizetype code)
{
    if (code < 0 || code >= gRbtGnrErr.size())
        return {};
    return gRbtGnrErr.at(code);
}

void resetTablesForTesting()
{
    gCmdRef2.reset();
    gOpcode.reset();
    gGenericErrors.reset();
    gAclErrors.reset();
    gRbtCmd = {nullptr};
    gRbtOpc.clear();
    gRbtGnrErr.clear();
}

} // namespace RbtModule
