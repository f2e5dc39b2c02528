#include "base/InputText.h"

#include "base/Conversions.h"

#include <algorithm>

namespace InputText {

namespace {

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

} // namespace

void removeAllNoCase(QByteArray &text, QByteArrayView what)
{
    if (what.isEmpty() || text.size() < what.size())
        return;
    // Kept characters move down in place (a text of megabytes is filtered
    // at each change of a field).
    const qsizetype n = text.size();
    const qsizetype w = what.size();
    char *d = text.data();
    const char first = lower(what.at(0));
    qsizetype out = 0;
    qsizetype i = 0;
    while (i < n) {
        bool match = lower(d[i]) == first && i + w <= n;
        for (qsizetype j = 1; match && j < w; ++j)
            match = lower(d[i + j]) == lower(what.at(j));
        if (match) {
            i += w;
        } else {
            d[out++] = d[i++];
        }
    }
    text.truncate(out);
}

std::vector<qsizetype> hexLeftovers(QByteArrayView text)
{
    // One pass over the text does the taking out as a chain of three stages:
    // a '0' waits for a following 'x', an '&' waits for a following 'h', and
    // what comes out of the chain is either a blank, a digit or left over.
    // Each stage hands on its characters in order, so the positions come out
    // in order.
    std::vector<qsizetype> left;
    auto classify = [&](char c, qsizetype at) {
        if (c != ' ' && Conv::hexDigit(c) < 0)
            left.push_back(at);
    };
    qsizetype ampAt = -1; // an '&' that may begin "&h"
    auto afterZeroX = [&](char c, qsizetype at) {
        if (ampAt >= 0) {
            const qsizetype amp = ampAt;
            ampAt = -1;
            if (lower(c) == 'h')
                return;
            classify('&', amp);
        }
        if (c == '&')
            ampAt = at;
        else
            classify(c, at);
    };
    qsizetype zeroAt = -1; // a '0' that may begin "0x"
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if (zeroAt >= 0) {
            const qsizetype zero = zeroAt;
            zeroAt = -1;
            if (lower(c) == 'x')
                continue;
            afterZeroX('0', zero);
        }
        if (c == '0')
            zeroAt = i;
        else
            afterZeroX(c, i);
    }
    if (zeroAt >= 0)
        afterZeroX('0', zeroAt);
    if (ampAt >= 0)
        classify('&', ampAt);
    return left;
}

namespace {

// The part of `text` an edit of `before` put in: [first, second). What both
// share at their start and at their end is what the edit left alone.
std::pair<qsizetype, qsizetype> editedPart(QByteArrayView before, QByteArrayView text)
{
    const qsizetype limit = qMin(before.size(), text.size());
    qsizetype head = 0;
    while (head < limit && before[head] == text[head])
        ++head;
    qsizetype tail = 0;
    while (tail < limit - head && before[before.size() - 1 - tail] == text[text.size() - 1 - tail])
        ++tail;
    return {head, text.size() - tail};
}

// Where a removal cut `text` at `cut`: the half of a prefix it left over
// there, the character on the far side of the cut ("x" after a deleted "0",
// "h" after a deleted "&", "&" before a deleted "h"), or -1. Only that half
// goes, so a prefix around it, nested or overlapping, stays whole.
qsizetype otherHalf(const QByteArray &text, const std::vector<qsizetype> &left, qsizetype cut)
{
    auto leftAt = [&left](qsizetype at) { return std::find(left.cbegin(), left.cend(), at) != left.cend(); };
    const char after = cut < text.size() ? lower(text[cut]) : 0;
    if ((after == 'x' || after == 'h') && leftAt(cut))
        return cut;
    if (cut > 0 && text[cut - 1] == '&' && leftAt(cut - 1))
        return cut - 1;
    return -1;
}

// The positions of a refused `text` the filter removes, in order, from
// what the verdict leaves over of it (`left`, not empty). [start, end) is
// what the edit put in.
std::vector<qsizetype> refusedPositions(const QByteArray &text, std::vector<qsizetype> left, qsizetype start,
                                        qsizetype end)
{
    // Each round removes at least one character, and the text that loses
    // everything left over is taken, so this ends.
    QByteArray rest = text;
    std::vector<qsizetype> origin(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i)
        origin[size_t(i)] = i;
    std::vector<bool> removed(size_t(text.size()), false);
    for (;;) {
        // What is left over inside the edit goes. When nothing is, what is
        // left over around it is half a prefix: the edit's removal took the
        // other half (it goes, as it would with nothing put in), or the edit
        // broke the prefix and goes whole.
        std::vector<qsizetype> drop;
        for (const qsizetype at : left)
            if (at >= start && at < end)
                drop.push_back(at);
        if (drop.empty() && start < end) {
            const QByteArray around = rest.left(start) + rest.mid(end);
            const std::vector<qsizetype> halves = hexLeftovers(around);
            // The other half of a prefix the edit's removal cut (as below);
            // else whatever is left over around it.
            const qsizetype half = otherHalf(around, halves, start);
            if (half >= 0) {
                drop.push_back(half < start ? half : half + (end - start));
            } else {
                for (const qsizetype at : halves)
                    drop.push_back(at < start ? at : at + (end - start));
            }
            if (drop.empty()) {
                for (qsizetype at = start; at < end; ++at)
                    drop.push_back(at);
            }
        } else if (drop.empty()) {
            // Only removed: the other half of the prefix it cut goes.
            const qsizetype half = otherHalf(rest, left, start);
            if (half >= 0)
                drop.push_back(half);
            else
                drop = std::move(left);
        }
        qsizetype out = 0;
        size_t k = 0;
        qsizetype newStart = start;
        qsizetype newEnd = end;
        for (qsizetype i = 0; i < rest.size(); ++i) {
            if (k < drop.size() && drop[k] == i) {
                removed[size_t(origin[size_t(i)])] = true;
                newStart -= i < start;
                newEnd -= i < end;
                ++k;
                continue;
            }
            rest[out] = rest[i];
            origin[size_t(out)] = origin[size_t(i)];
            ++out;
        }
        rest.truncate(out);
        origin.resize(size_t(out));
        start = newStart;
        end = newEnd;
        left = hexLeftovers(rest);
        if (left.empty())
            break;
    }
    std::vector<qsizetype> positions;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (removed[size_t(i)])
            positions.push_back(i);
    return positions;
}

// Whether the edit that put in [start, end) keeps none of it: every one of
// those positions is among the refused ones (in order).
bool keepsNothingPutIn(const std::vector<qsizetype> &refused, std::pair<qsizetype, qsizetype> edit)
{
    const auto [start, end] = edit;
    if (start >= end)
        return false;
    const auto first = std::lower_bound(refused.cbegin(), refused.cend(), start);
    const auto last = std::lower_bound(first, refused.cend(), end);
    return last - first == end - start;
}

template<class Text>
Text withoutPositions(const Text &text, const std::vector<qsizetype> &positions)
{
    Text kept;
    kept.reserve(text.size() - qsizetype(positions.size()));
    size_t k = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (k < positions.size() && positions[k] == i)
            ++k;
        else
            kept += text.at(i);
    }
    return kept;
}

// A field's text as the filter reads it: a character beyond Latin-1 reads as
// '?', which is refused: it stays in its place (so it parts a "0" from an
// "x").
QByteArray latinForFilter(const QString &text)
{
    QByteArray latin(text.size(), Qt::Uninitialized);
    char *d = latin.data();
    const QChar *u = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i)
        d[i] = u[i].unicode() > 0xFF ? '?' : char(u[i].unicode());
    return latin;
}

} // namespace

HexPass filterHex(const QByteArray &text, const QByteArray &before)
{
    std::vector<qsizetype> left = hexLeftovers(text);
    if (left.empty())
        return {true, text};
    const auto edit = editedPart(before, text);
    const std::vector<qsizetype> refused = refusedPositions(text, std::move(left), edit.first, edit.second);
    if (refused.empty())
        return {true, text};
    return {false, withoutPositions(text, refused), keepsNothingPutIn(refused, edit)};
}

HexFieldPass filterHexField(const QString &text, const QString &before)
{
    const QByteArray latin = latinForFilter(text);
    std::vector<qsizetype> left = hexLeftovers(latin);
    if (left.empty())
        return {true, text};
    // Refused: only now is the edit looked for.
    const auto edit = editedPart(latinForFilter(before), latin);
    const std::vector<qsizetype> refused = refusedPositions(latin, std::move(left), edit.first, edit.second);
    if (refused.empty())
        return {true, text};
    return {false, withoutPositions(text, refused), keepsNothingPutIn(refused, edit)};
}

SettledHex settleHex(const QByteArray &text, const QByteArray &before)
{
    // Every refusing pass removes at least one character, so this ends.
    SettledHex settled{text, 0};
    for (;;) {
        const HexPass pass = filterHex(settled.text, before);
        if (pass.accepted)
            return settled;
        ++settled.beeps;
        settled.text = pass.text;
    }
}

QByteArray hexDigitsOnly(QByteArray text)
{
    removeAllNoCase(text, " ");
    removeAllNoCase(text, "0x");
    removeAllNoCase(text, "&h");
    return text;
}

QString rowValue(const QString &row)
{
    const qsizetype colon = row.indexOf(QLatin1Char(':'));
    return colon < 0 ? row : row.left(colon);
}

} // namespace InputText
