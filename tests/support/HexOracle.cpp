#include "support/HexOracle.h"

#include <algorithm>

namespace kt::test::hex {

namespace {

struct Char {
    QChar c;
    qsizetype at;
};
using Chars = std::vector<Char>;

char16_t lower(QChar c)
{
    const char16_t u = c.unicode();
    return u >= u'A' && u <= u'Z' ? char16_t(u - u'A' + u'a') : u;
}

// Every `what` (one or two characters) taken out, from the start, in one
// sweep: what a removal brings together stays.
Chars removeAll(const Chars &in, const char16_t *what, int n)
{
    Chars out;
    for (size_t i = 0; i < in.size();) {
        bool match = lower(in[i].c) == what[0];
        if (match && n == 2)
            match = i + 1 < in.size() && lower(in[i + 1].c) == what[1];
        if (match) {
            i += size_t(n);
        } else {
            out.push_back(in[i]);
            ++i;
        }
    }
    return out;
}

Chars withoutPrefixesAndBlanks(const QString &text)
{
    Chars chars;
    for (qsizetype i = 0; i < text.size(); ++i)
        chars.push_back({text.at(i), i});
    chars = removeAll(chars, u"0x", 2);
    chars = removeAll(chars, u"&h", 2);
    chars = removeAll(chars, u" ", 1);
    return chars;
}

// Whether `kept` is `text` without some of the characters `mayGo` marks
// (and with every other one).
bool keptAllBut(const QString &text, const std::vector<bool> &mayGo, const QString &kept)
{
    const qsizetype n = text.size();
    const qsizetype m = kept.size();
    // can[j]: text from i on can leave kept from j on (row i + 1 in next).
    std::vector<bool> next(size_t(m + 1), false);
    next[size_t(m)] = true;
    for (qsizetype i = n - 1; i >= 0; --i) {
        std::vector<bool> can(size_t(m + 1), false);
        for (qsizetype j = 0; j <= m; ++j)
            can[size_t(j)] = (j < m && text.at(i) == kept.at(j) && next[size_t(j + 1)])
                || (mayGo[size_t(i)] && next[size_t(j)]);
        next = std::move(can);
    }
    return next[0];
}

} // namespace

std::vector<qsizetype> leftovers(const QString &text)
{
    Chars chars = withoutPrefixesAndBlanks(text);
    for (const char16_t d : u"0123456789abcdef") {
        if (d == 0)
            break;
        const char16_t one[1] = {d};
        chars = removeAll(chars, one, 1);
    }
    std::vector<qsizetype> left;
    for (const Char &c : chars)
        left.push_back(c.at);
    return left;
}

QString withoutPositions(const QString &text, const std::vector<qsizetype> &positions)
{
    QString kept = text;
    for (auto it = positions.rbegin(); it != positions.rend(); ++it)
        kept.remove(*it, 1);
    return kept;
}

QByteArray digits(const QString &taken)
{
    QByteArray d;
    for (const Char &c : withoutPrefixesAndBlanks(taken))
        d += char(c.c.unicode());
    return d;
}

QByteArray sendBytes(const QString &taken)
{
    const QByteArray d = digits(taken);
    QByteArray bytes;
    for (qsizetype i = 0; i < d.size(); i += 2)
        bytes += char(d.mid(i, 2).toInt(nullptr, 16));
    return bytes;
}

QByteArray requestData(const QString &taken)
{
    QByteArray d = digits(taken);
    if (d.size() % 2)
        d += '0';
    return QByteArray::fromHex(d);
}

namespace {

QString checkOneEdit(const QString &before, qsizetype at, qsizetype removed, const QString &inserted,
                     const QString &after, int beeps)
{
    const QString edited = before.left(at) + inserted + before.mid(at + removed);
    const std::vector<qsizetype> left = leftovers(edited);
    if (left.empty()) {
        if (after != edited)
            return QStringLiteral("a taken text was changed to \"%1\"").arg(after);
        if (beeps != 0)
            return QStringLiteral("%1 beeps for a taken text").arg(beeps);
        return QString();
    }
    if (beeps != 1)
        return QStringLiteral("%1 beeps for a refused text").arg(beeps);
    if (!accepted(after))
        return QStringLiteral("\"%1\" is no text the filter takes").arg(after);
    // What may go: the edit's own characters, and what its removal left
    // over of the text around it (half a prefix).
    const qsizetype end = at + inserted.size();
    std::vector<bool> mayGo(size_t(edited.size()), false);
    for (qsizetype p = at; p < end; ++p)
        mayGo[size_t(p)] = true;
    const QString around = before.left(at) + before.mid(at + removed);
    const std::vector<qsizetype> orphans = leftovers(around);
    std::vector<bool> orphanGoes(size_t(around.size()), false);
    for (const qsizetype p : orphans) {
        mayGo[size_t(p < at ? p : p + inserted.size())] = true;
        orphanGoes[size_t(p)] = true;
    }
    const auto isLeft = [&left](qsizetype p) { return std::find(left.begin(), left.end(), p) != left.end(); };
    const bool inEdit = std::all_of(left.begin(), left.end(), [&](qsizetype p) { return p >= at && p < end; });
    if (orphans.empty() && inEdit) {
        // All that is left over stands in what the edit put in: exactly that
        // goes, each where it stands; when that is all it put in, the edit
        // is refused whole and the text stays as it was.
        bool allLeft = !inserted.isEmpty();
        for (qsizetype p = at; p < end && allLeft; ++p)
            allLeft = isLeft(p);
        const QString expected = allLeft ? before : withoutPositions(edited, left);
        if (after != expected)
            return QStringLiteral("\"%1\" is not \"%2\"%3")
                .arg(after, expected,
                     allLeft ? QStringLiteral(" (nothing it put in is taken: refused whole)")
                             : QStringLiteral(" without what is left over"));
        return QString();
    }
    // An edit that keeps nothing it put in is refused whole.
    if (!inserted.isEmpty() && after == before)
        return QString();
    if (!keptAllBut(edited, mayGo, after))
        return QStringLiteral("\"%1\" is not \"%2\" without some of what the edit put in").arg(after, edited);
    if (!inserted.isEmpty() && keptAllBut(around, orphanGoes, after))
        return QStringLiteral("\"%1\" keeps nothing the edit put in, yet is not \"%2\" as it was").arg(after, before);
    return QString();
}

} // namespace

QString checkEdit(const QString &before, qsizetype at, qsizetype removed, const QString &inserted,
                  const QString &after, int beeps)
{
    const QString wrong = checkOneEdit(before, at, removed, inserted, after, beeps);
    if (wrong.isEmpty())
        return wrong;
    // The same text comes from the edit that changes the least: the part
    // both texts share at their start and at their end left alone ("h54"
    // typed between "&" and "h" is "54h" typed after "&h"). What is right
    // for that edit is right.
    const QString edited = before.left(at) + inserted + before.mid(at + removed);
    const qsizetype limit = qMin(before.size(), edited.size());
    qsizetype head = 0;
    while (head < limit && before.at(head) == edited.at(head))
        ++head;
    qsizetype tail = 0;
    while (tail < limit - head && before.at(before.size() - 1 - tail) == edited.at(edited.size() - 1 - tail))
        ++tail;
    const QString least = edited.mid(head, edited.size() - head - tail);
    if (checkOneEdit(before, head, before.size() - head - tail, least, after, beeps).isEmpty())
        return QString();
    return wrong;
}

} // namespace kt::test::hex
