// The RBT-001 reference tables: the four text resources and the loader that
// turns them into command records, opcode lines and status texts.

#include "rbt_tables/RbtModule.h"

#include "base/Conversions.h"
#include "base/FileRead.h"
#include "base/Resources.h"


#include <array>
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

TextResource gCmdRef2{"RbtCmdRef2.txt", {}, false};
TextResource gOpcode{"RbtOpcode.txt", {}, false};
TextResource gGenericErrors{"RbtGenericErrorCodes.txt", {}, false};
TextResource gAclErrors{"RbtACLErrorCodes.txt", {}, false};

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
// the names make a tree of their letters, and each line is walked through it.
// A node's first child is the node made right after it (names are added
// letter by letter), so most steps read the next element of the node arrays;
// the root's children are in a table of 256, and any further child is looked
// up in a hash from (node, letter) to node. A line is parsed for its opcode
// only when some name not yet placed is found in it. The time is that of the
// table's text plus the names', whatever their number.
class OpcodeSearch {
public:
    static constexpr quint32 kNone = 0xFFFFFFFF;
    // A node's mark: no name ends there, a name ends there and has no line
    // yet, or (0 or more) the opcode its line gave.
    static constexpr qint32 kNoName = -2;
    static constexpr qint32 kUnplaced = -1;

    explicit OpcodeSearch(const QList<QByteArray> &names)
    {
        qsizetype letters = 0;
        for (const QByteArray &n : names)
            letters += n.size();
        mRoot.fill(kNone);
        mKeys.assign(mSlots, 0);
        mValues.assign(mSlots, 0);
        mFail.reserve(size_t(letters + 1));
        mDict.reserve(size_t(letters + 1));
        mName.reserve(size_t(letters + 1));
        mParent.reserve(size_t(letters + 1));
        mLetter.reserve(size_t(letters + 1));
        mHashed.reserve(size_t(letters + 1));
        newNode(kNone, 0);
        mEnd.reserve(size_t(names.size()));
        for (const QByteArray &name : names) {
            quint32 node = 0;
            for (const char c : name) {
                quint32 next = child(node, uchar(c));
                if (next == kNone)
                    next = addChild(node, uchar(c));
                node = next;
            }
            if (mName[node] == kNoName)
                mName[node] = kUnplaced;
            mEnd.push_back(node);
        }
        linkFailures();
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
            quint32 hit = mName[state] != kNoName ? state : mDict[state];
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
            for (; hit != kNone; hit = firstUnplaced(mDict[hit]))
                mName[hit] = opcode;
        }
    }

    // The opcode found for names[id]; -1 when no line gives it one.
    qint32 opcode(qsizetype id) const
    {
        const qint32 mark = mName[mEnd[size_t(id)]];
        return mark >= 0 ? mark : -1;
    }

private:
    quint32 newNode(quint32 parent, uchar letter)
    {
        mFail.push_back(0);
        mDict.push_back(kNone);
        mName.push_back(kNoName);
        mParent.push_back(parent);
        mLetter.push_back(letter);
        mHashed.push_back(false);
        return quint32(mFail.size() - 1);
    }
    quint32 addChild(quint32 node, uchar c)
    {
        const bool follows = quint32(mFail.size()) == node + 1;
        const quint32 next = newNode(node, c);
        if (node == 0) {
            mRoot[c] = next;
        } else if (!follows) {
            // Not the node made right after its parent: kept in the hash.
            mHashed[node] = true;
            setChild(node, c, next);
        }
        return next;
    }
    static quint64 key(quint32 node, uchar c) { return (quint64(node) << 8 | c) + 1; }
    // Multiplicative hashing: the top bits of the product.
    size_t slotOf(quint64 k) const { return size_t((k * 0x9E3779B97F4A7C15ULL) >> mShift); }
    quint32 child(quint32 node, uchar c) const
    {
        if (node == 0)
            return mRoot[c];
        const quint32 next = node + 1;
        if (next < mParent.size() && mParent[next] == node && mLetter[next] == c)
            return next;
        if (!mHashed[node])
            return kNone;
        const quint64 k = key(node, c);
        for (size_t s = slotOf(k);; s = (s + 1) & (mSlots - 1)) {
            if (mKeys[s] == k)
                return mValues[s];
            if (mKeys[s] == 0)
                return kNone;
        }
    }
    void setChild(quint32 node, uchar c, quint32 next)
    {
        if (2 * (mUsed + 1) > mSlots)
            grow();
        const quint64 k = key(node, c);
        size_t s = slotOf(k);
        while (mKeys[s] != 0)
            s = (s + 1) & (mSlots - 1);
        mKeys[s] = k;
        mValues[s] = next;
        ++mUsed;
    }
    void grow()
    {
        std::vector<quint64> keys = std::move(mKeys);
        std::vector<quint32> values = std::move(mValues);
        mSlots *= 2;
        --mShift;
        mKeys.assign(mSlots, 0);
        mValues.assign(mSlots, 0);
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == 0)
                continue;
            size_t s = slotOf(keys[i]);
            while (mKeys[s] != 0)
                s = (s + 1) & (mSlots - 1);
            mKeys[s] = keys[i];
            mValues[s] = values[i];
        }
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
    // In order of depth: each node's failure link is the longest proper
    // suffix of its text that is in the tree; its dictionary link the longest
    // such suffix that is a whole name. Both lead to shallower nodes.
    void linkFailures()
    {
        const size_t nodes = mFail.size();
        // A parent is always made before its children.
        std::vector<quint32> depth(nodes, 0);
        quint32 deepest = 0;
        for (size_t v = 1; v < nodes; ++v) {
            depth[v] = depth[mParent[v]] + 1;
            deepest = qMax(deepest, depth[v]);
        }
        std::vector<quint32> start(size_t(deepest) + 2, 0);
        for (const quint32 d : depth)
            ++start[d + 1];
        for (size_t d = 1; d < start.size(); ++d)
            start[d] += start[d - 1];
        std::vector<quint32> order(nodes);
        for (quint32 v = 0; v < nodes; ++v)
            order[start[depth[v]]++] = v;
        for (const quint32 v : order) {
            if (depth[v] < 2)
                continue; // the root and its children fail to the root
            const quint32 f = step(mFail[mParent[v]], mLetter[v]);
            mFail[v] = f;
            mDict[v] = mName[f] != kNoName ? f : mDict[f];
        }
    }
    // The first node on the dictionary chain from `node` whose name has no
    // line yet; placed names are cut out of the chain as they are passed.
    quint32 firstUnplaced(quint32 node)
    {
        quint32 found = node;
        while (found != kNone && mName[found] >= 0)
            found = mDict[found];
        while (node != kNone && node != found) {
            const quint32 next = mDict[node];
            mDict[node] = found;
            node = next;
        }
        return found;
    }

    std::array<quint32, 256> mRoot{};
    size_t mSlots = 1024;
    int mShift = 54;
    size_t mUsed = 0;
    std::vector<quint64> mKeys;
    std::vector<quint32> mValues;
    std::vector<quint32> mFail;
    std::vector<quint32> mDict;
    std::vector<qint32> mName;
    std::vector<quint32> mParent;
    std::vector<uchar> mLetter;
    std::vector<bool> mHashed;
    std::vector<quint32> mEnd;
};

// The opcodes of the records from `from` on (an empty name gets none, and a
// name longer than every line is in none). Names are searched in batches, so
// the search tree stays small.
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
    // Small batches keep the tree in the processor's caches; at most about
    // 16 of them, so that the table is not walked too many times.
    qsizetype allLetters = 0;
    for (qsizetype i = from; i < records.size(); ++i)
        allLetters += records.at(i)->mName.size();
    const qsizetype batchLetters = qMax<qsizetype>(1 << 16, allLetters / 16 + 1);
    for (qsizetype first = from; first < records.size();) {
        QList<QByteArray> names;
        QList<qsizetype> owners;
        qsizetype last = first, letters = 0;
        for (; last < records.size() && letters < batchLetters; ++last) {
            RbtCmdClass &record = *records.at(last);
            record.mOpcode = -1;
            if (record.mName.isEmpty() || record.mName.size() > longestLine)
                continue;
            names.append(record.mName);
            owners.append(last);
            letters += record.mName.size();
        }
        if (!names.isEmpty()) {
            OpcodeSearch search(names);
            search.search(table);
            for (qsizetype k = 0; k < names.size(); ++k)
                records.at(owners.at(k))->mOpcode = search.opcode(k);
        }
        first = last;
    }
}

} // namespace

// clang-format off
QByteArray RbtCmdRef2() { return gCmdRef2.text(); }
QByteArray RbtOpcode() { return gOpcode.text(); }
QByteArray RbtGenericErrorCodes() { return gGenericErrors.text(); }
QByteArray RbtACLErrorCodes() { return gAclErrors.text(); }
// clang-format on

namespace RbtModule {

QList<std::shared_ptr<RbtCmdClass>> gRbtCmd{nullptr};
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
