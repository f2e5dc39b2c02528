/*
 * Keeps a list of byte strings in one buffer, each string behind a little-endian base-128 length,
 * plus a table holding the start of every kStride-th element. An element is found by jumping to
 * its table entry and stepping over at most kStride - 1 elements, using readLength to skip each
 * one. Iterators step the same way through the buffer. Every change from element i on goes through
 * splice, which cuts the buffer and the table at i and appends the rest again. appendEncoded is
 * the only place that writes new data.
 */
#include "base/PackedByteList.h"


namespace kt {

PackedByteList::PackedByteList(std::initializer_list<QByteArray> items)
{
    for (const QByteArray &item : items)
        append(item);
}

PackedByteList::PackedByteList(const QList<QByteArray> &items)
{
    for (const QByteArray &item : items)
        append(item);
}

PackedByteList PackedByteList::split(const QByteArray &text, char sep)
{
    PackedByteList list;
    // The room reserved is the text plus about one length byte per eight text bytes plus slack, so
    // most splits need no reallocation; squeeze then frees what is unused.
    list.mBytes.reserve(text.size() + text.size() / 8 + 16);
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(sep, from);
        const qsizetype end = at < 0 ? text.size() : at;
        list.appendEncoded(text.constData() + from, end - from);
        if (at < 0)
            break;
        from = at + 1;
    }
    list.squeeze();
    return list;
}

qsizetype PackedByteList::readLength(qsizetype &offset) const
{
    qsizetype length = 0;
    int shift = 0;
    for (;;) {
        const uchar b = uchar(mBytes.at(offset++));
        // Each byte gives seven bits, the low group first. A set high bit means another byte
        // follows.
        length |= qsizetype(b & 0x7F) << shift;
        if (!(b & 0x80))
            return length;
        shift += 7;
    }
}

qsizetype PackedByteList::offsetOf(qsizetype i) const
{
    if (i >= mCount)
        return mBytes.size();
    // The table entry gives the start of the nearest earlier element that is a multiple of
    // kStride. From there the walk skips i % kStride lengths and their bytes.
    qsizetype offset = mIndex.at(i / kStride);
    for (qsizetype k = i % kStride; k > 0; --k) {
        const qsizetype length = readLength(offset);
        offset += length;
    }
    return offset;
}

void PackedByteList::appendEncoded(const char *data, qsizetype size)
{
    // A new table entry is added exactly when the new element's index is a multiple of kStride,
    // which keeps mIndex[k] pointing at element k * kStride.
    if (mCount % kStride == 0)
        mIndex.append(mBytes.size());
    char head[10];
    int n = 0;
    quint64 v = quint64(size);
    // Example: a size of 300 is written as 0xAC 0x02, that is the low seven bits 44 with the
    // continue bit set, then 300 >> 7 = 2. A size of 0 still writes one byte.
    do {
        head[n] = char(v & 0x7F);
        v >>= 7;
        if (v)
            head[n] = char(head[n] | 0x80);
        ++n;
    } while (v);
    mBytes.append(head, n);
    mBytes.append(data, size);
    ++mCount;
}

QByteArray PackedByteList::at(qsizetype i) const
{
    Q_ASSERT(i >= 0 && i < mCount);
    qsizetype offset = offsetOf(i);
    const qsizetype length = readLength(offset);
    return mBytes.mid(offset, length);
}

QByteArray PackedByteList::value(qsizetype i, const QByteArray &fallback) const
{
    return (i >= 0 && i < mCount) ? at(i) : fallback;
}

qsizetype PackedByteList::indexOf(const QByteArray &value, qsizetype from) const
{
    qsizetype i = 0;
    // Positions can only be reached by stepping, so the walk starts at the first element and
    // compares only once i reaches from.
    for (const_iterator it = begin(); it != end(); ++it, ++i)
        if (i >= from && *it == value)
            return i;
    return -1;
}

QList<QByteArray> PackedByteList::mid(qsizetype pos, qsizetype n) const
{
    QList<QByteArray> out;
    if (pos < 0) {
        // As QList: a start before the first item shortens the range by as much.
        if (n >= 0 && n <= -pos)
            return out;
        // Example: pos = -2, n = 5 becomes pos = 0, n = 3. If n is at most 2, the result is empty.
        n = n < 0 ? -1 : n + pos;
        pos = 0;
    }
    // n compared with the room left, never added to pos: any length is taken.
    const qsizetype end = (n < 0 || n > mCount - pos) ? mCount : pos + n;
    if (pos >= end)
        return out;
    out.reserve(end - pos);
    const_iterator it(this, pos, offsetOf(pos));
    for (qsizetype i = pos; i < end; ++i, ++it)
        out.append(*it);
    return out;
}

void PackedByteList::append(const QByteArray &value)
{
    appendEncoded(value.constData(), value.size());
}

void PackedByteList::append(const PackedByteList &other)
{
    if (&other == this) {
        // Appending to itself would grow mBytes while iterating over it, so the loop runs over a
        // copy instead.
        const PackedByteList copy = other;
        append(copy);
        return;
    }
    for (const QByteArray &item : other)
        append(item);
}

void PackedByteList::splice(qsizetype i, qsizetype removed, const QList<QByteArray> &inserted)
{
    Q_ASSERT(i >= 0 && removed >= 0 && i + removed <= mCount);
    // Everything from i on is written again.
    QList<QByteArray> tail = inserted;
    for (const_iterator it(this, i + removed, offsetOf(i + removed)); it != end(); ++it)
        tail.append(*it);
    const qsizetype cut = offsetOf(i);
    mBytes.truncate(cut);
    // This keeps the table entries for the elements before i, which is ceil(i / kStride) of them,
    // so that appending element i adds its entry again when needed.
    mIndex.resize((i + kStride - 1) / kStride);
    mCount = i;
    for (const QByteArray &item : std::as_const(tail))
        append(item);
}

void PackedByteList::insert(qsizetype i, const QByteArray &value)
{
    splice(i, 0, {value});
}

void PackedByteList::replace(qsizetype i, const QByteArray &value)
{
    splice(i, 1, {value});
}

void PackedByteList::removeAt(qsizetype i)
{
    splice(i, 1, {});
}

QByteArray PackedByteList::takeAt(qsizetype i)
{
    QByteArray v = at(i);
    removeAt(i);
    return v;
}

void PackedByteList::move(qsizetype from, qsizetype to)
{
    if (from == to)
        return;
    const QByteArray v = takeAt(from);
    insert(to, v);
}

void PackedByteList::clear()
{
    mBytes.clear();
    mIndex.clear();
    mCount = 0;
}

void PackedByteList::squeeze()
{
    mBytes.squeeze();
    mIndex.squeeze();
}

qsizetype PackedByteList::heldBytes() const
{
    // This counts capacities rather than sizes, so the figure includes spare room until squeeze is
    // called.
    return mBytes.capacity() + mIndex.capacity() * qsizetype(sizeof(qsizetype));
}

QByteArray PackedByteList::const_iterator::operator*() const
{
    qsizetype offset = mOffset;
    const qsizetype length = mList->readLength(offset);
    return mList->mBytes.mid(offset, length);
}

PackedByteList::const_iterator &PackedByteList::const_iterator::operator++()
{
    // readLength moves mOffset past the length bytes, and adding the length moves it to the next
    // element. Equality looks only at mIndex.
    const qsizetype length = mList->readLength(mOffset);
    mOffset += length;
    ++mIndex;
    return *this;
}

bool operator==(const PackedByteList &a, const QList<QByteArray> &b)
{
    if (a.size() != b.size())
        return false;
    qsizetype i = 0;
    for (const QByteArray &item : a)
        if (item != b.at(i++))
            return false;
    return true;
}

char *toString(const PackedByteList &list)
{
    QByteArray text = "(";
    qsizetype i = 0;
    for (const QByteArray &item : list) {
        if (i++)
            text += ", ";
        // Percent encoding leaves blanks as they are. The result is copied with qstrdup, which the
        // caller then owns. The output stops after 20 items.
        text += '"' + item.toPercentEncoding(" ") + '"';
        if (i >= 20) {
            text += ", ...";
            break;
        }
    }
    text += ')';
    return qstrdup(text.constData());
}

} // namespace kt
