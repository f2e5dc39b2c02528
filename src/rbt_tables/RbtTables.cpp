// The RBT-001 reference tables: the four text resources and the loader that
// turns them into command records, opcode lines and status texts.

#include "rbt_tables/RbtModule.h"

#include "app/Conversions.h"
#include "app/FileRead.h"
#include "app/Resources.h"

#include <QHash>

#include <vector>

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
            // Only a regular file of a sane size is read: anything else reads
            // as a missing file.
            const QString folder = kt::resourcesFolder();
            if (!folder.isEmpty()) {
                kt::FileReadResult file = kt::readRegularFile(folder + QLatin1Char('/') + QLatin1String(fileName));
                if (file.isRead())
                    permaText = std::move(file.bytes);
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
// The most status lines kept: one for each value of a byte.
constexpr qsizetype kStatusLines = 256;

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

// The opcode an opcode line gives: its second blank-separated field without
// "(0x" and ")", read as hex (0 when it is no number; negative above 0x7FFFFFFF).
qint32 lineOpcode(const QByteArray &line)
{
    const qsizetype blank = line.indexOf(' ');
    QByteArray hex;
    if (blank >= 0) {
        const qsizetype next = line.indexOf(' ', blank + 1);
        hex = line.mid(blank + 1, next < 0 ? -1 : next - blank - 1);
    }
    hex.replace("(0x", QByteArray());
    hex.replace(")", QByteArray());
    return Conv::toInt32(QByteArray("&h") + hex);
}

// For each name, the opcode of the first line of the opcode table that
// contains it (anywhere in the line) and gives an opcode of 0 or more.
//
// All names are searched at once in one pass over the table (Aho-Corasick):
// the names make a tree of their letters, held in a hash from (node, byte)
// to node, and each line is walked through it. A line is parsed for its
// opcode only when some name not yet placed is found in it. The time is that
// of the table's text plus the names', whatever their number.
class OpcodeSearch {
public:
    static constexpr quint32 kNone = 0xFFFFFFFF;

    explicit OpcodeSearch(const QList<QByteArray> &names)
    {
        qsizetype letters = 0;
        for (const QByteArray &n : names)
            letters += n.size();
        mSlots = 16;
        while (mSlots < 2 * (letters + 1))
            mSlots *= 2;
        mKeys.assign(size_t(mSlots), 0);
        mValues.assign(size_t(mSlots), 0);
        newNode();
        for (qsizetype id = 0; id < names.size(); ++id) {
            quint32 node = 0;
            for (const char c : names.at(id)) {
                quint32 next = child(node, uchar(c));
                if (next == kNone) {
                    next = newNode();
                    setChild(node, uchar(c), next);
                    mChildren[node].push_back(uchar(c));
                }
                node = next;
            }
            mName[node] = qint32(id);
        }
        linkFailures();
        mOpcode.assign(size_t(names.size()), -1);
        mPlaced.assign(size_t(names.size()), false);
    }

    // Walks the table's lines (the text cut at CR) from the first.
    void search(const QByteArray &table)
    {
        quint32 state = 0;
        qsizetype lineStart = 0;
        const qsizetype n = table.size();
        for (qsizetype i = 0; i <= n; ++i) {
            if (i == n || table.at(i) == '\r') {
                state = 0;
                lineStart = i + 1;
                continue;
            }
            state = step(state, uchar(table.at(i)));
            quint32 hit = mName[state] >= 0 ? state : mDict[state];
            hit = firstUnplaced(hit);
            if (hit == kNone)
                continue;
            // Some name still looking for its line is in this one.
            qsizetype end = table.indexOf('\r', i);
            if (end < 0)
                end = n;
            const qint32 opcode = lineOpcode(table.mid(lineStart, end - lineStart));
            if (opcode < 0) {
                // This line gives no opcode to any name: on to the next.
                i = end - 1;
                continue;
            }
            for (; hit != kNone; hit = firstUnplaced(mDict[hit])) {
                const qint32 id = mName[hit];
                mOpcode[size_t(id)] = opcode;
                mPlaced[size_t(id)] = true;
            }
        }
    }

    qint32 opcode(qsizetype id) const { return mOpcode[size_t(id)]; }

private:
    quint32 newNode()
    {
        mFail.push_back(0);
        mDict.push_back(kNone);
        mName.push_back(-1);
        mChildren.emplace_back();
        return quint32(mFail.size() - 1);
    }
    static quint64 key(quint32 node, uchar c) { return (quint64(node) << 8 | c) + 1; }
    size_t slotOf(quint64 k) const { return size_t((k * 0x9E3779B97F4A7C15ULL) >> 20) & size_t(mSlots - 1); }
    quint32 child(quint32 node, uchar c) const
    {
        const quint64 k = key(node, c);
        for (size_t s = slotOf(k);; s = (s + 1) & size_t(mSlots - 1)) {
            if (mKeys[s] == k)
                return mValues[s];
            if (mKeys[s] == 0)
                return kNone;
        }
    }
    void setChild(quint32 node, uchar c, quint32 next)
    {
        const quint64 k = key(node, c);
        size_t s = slotOf(k);
        while (mKeys[s] != 0)
            s = (s + 1) & size_t(mSlots - 1);
        mKeys[s] = k;
        mValues[s] = next;
    }
    quint32 step(quint32 state, uchar c) const
    {
        for (;;) {
            const quint32 next = child(state, c);
            if (next != kNone)
                return next;
            if (state == 0)
                return 0;
            state = mFail[state];
        }
    }
    // Breadth first: each node's failure link is the longest proper suffix of
    // its text that is in the tree; its dictionary link the longest such
    // suffix that is a whole name.
    void linkFailures()
    {
        std::vector<quint32> queue;
        queue.reserve(mFail.size());
        for (const uchar c : mChildren[0]) {
            const quint32 v = child(0, c);
            mFail[v] = 0;
            queue.push_back(v);
        }
        for (size_t head = 0; head < queue.size(); ++head) {
            const quint32 u = queue[head];
            for (const uchar c : mChildren[u]) {
                const quint32 v = child(u, c);
                const quint32 f = step(mFail[u], c);
                mFail[v] = f;
                mDict[v] = mName[f] >= 0 ? f : mDict[f];
                queue.push_back(v);
            }
        }
        mChildren.clear();
        mChildren.shrink_to_fit();
    }
    // The first node on the dictionary chain from `node` whose name has no
    // line yet; placed names are cut out of the chain as they are passed.
    quint32 firstUnplaced(quint32 node)
    {
        quint32 found = node;
        while (found != kNone && mPlaced[size_t(mName[found])])
            found = mDict[found];
        while (node != kNone && node != found) {
            const quint32 next = mDict[node];
            mDict[node] = found;
            node = next;
        }
        return found;
    }

    qsizetype mSlots = 0;
    std::vector<quint64> mKeys;
    std::vector<quint32> mValues;
    std::vector<quint32> mFail;
    std::vector<quint32> mDict;
    std::vector<qint32> mName;
    std::vector<std::vector<uchar>> mChildren;
    std::vector<qint32> mOpcode;
    std::vector<bool> mPlaced;
};

// The opcodes of the records' names (an empty name gets none, and a name
// longer than every line is in none). Names are searched in batches of a
// bounded number of letters, so the search tree stays small.
void lookUpOpcodes(const QList<std::shared_ptr<RbtCmdClass>> &records, qsizetype from, const QByteArray &table)
{
    qsizetype longestLine = 0;
    for (qsizetype start = 0; start < table.size();) {
        qsizetype end = table.indexOf('\r', start);
        if (end < 0)
            end = table.size();
        longestLine = qMax(longestLine, end - start);
        start = end + 1;
    }
    QHash<QByteArray, qsizetype> ids;
    QList<QByteArray> names;
    for (qsizetype i = from; i < records.size(); ++i) {
        const QByteArray &name = records.at(i)->mName;
        if (!name.isEmpty() && name.size() <= longestLine && !ids.contains(name)) {
            ids.insert(name, names.size());
            names.append(name);
        }
    }
    constexpr qsizetype kBatchLetters = 1 << 20;
    QHash<QByteArray, qint32> opcodes;
    for (qsizetype first = 0; first < names.size();) {
        qsizetype last = first, letters = 0;
        while (last < names.size() && (last == first || letters + names.at(last).size() <= kBatchLetters))
            letters += names.at(last++).size();
        const QList<QByteArray> batch = names.mid(first, last - first);
        OpcodeSearch search(batch);
        search.search(table);
        for (qsizetype k = 0; k < batch.size(); ++k)
            opcodes.insert(batch.at(k), search.opcode(k));
        first = last;
    }
    for (qsizetype i = from; i < records.size(); ++i)
        records.at(i)->mOpcode = opcodes.value(records.at(i)->mName, -1);
}

} // namespace

QByteArray RbtCmdRef2() { return gCmdRef2.text(); }
QByteArray RbtOpcode() { return gOpcode.text(); }
QByteArray RbtGenericErrorCodes() { return gGenericErrors.text(); }
QByteArray RbtACLErrorCodes() { return gAclErrors.text(); }

namespace RbtModule {

QList<std::shared_ptr<RbtCmdClass>> gRbtCmd {nullptr};
kt::PackedByteList gRbtOpc;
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
    const QByteArray opcodeTable = RbtOpcode();
    gRbtOpc = kt::PackedByteList::split(opcodeTable, '\r');
    const qsizetype firstNew = gRbtCmd.size();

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
        // The first record has none above it and keeps its own text.
        if (record->mDescription == kAbove && gRbtCmd.size() > 1 && gRbtCmd.last())
            record->mDescription = gRbtCmd.last()->mDescription;
        gRbtCmd.append(std::move(record));
    }
    lookUpOpcodes(gRbtCmd, firstNew, opcodeTable);

    // A status code is one byte: lines past the 256th can never be shown.
    gRbtGnrErr.clear();
    const QByteArray generic = RbtGenericErrorCodes();
    for (qsizetype from = 0; gRbtGnrErr.size() < kStatusLines;) {
        const qsizetype at = generic.indexOf('\r', from);
        gRbtGnrErr.append(generic.mid(from, at < 0 ? -1 : at - from));
        if (at < 0)
            break;
        from = at + 1;
    }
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
