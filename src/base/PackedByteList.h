#pragma once
// A list of byte strings stored back to back in one buffer, each behind its
// length, with a position kept for every 16th string. A string costs its own
// bytes and one or two more, where a QList<QByteArray> spends a list entry
// and a heap block on each: it holds the long lists that files can carry
// (saved requests, table lines) in about the room of their text.
//
// It reads like a QList<QByteArray> whose elements are values: at(), [],
// first(), last() and iteration give copies, and a change goes through
// append(), insert(), replace(), removeAt(), move() or assignment from a list.

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <initializer_list>
#include <iterator>

namespace kt {

class PackedByteList {
public:
    PackedByteList() = default;
    PackedByteList(std::initializer_list<QByteArray> items);
    PackedByteList(const QList<QByteArray> &items); // NOLINT: reads like the list it replaces

    // The pieces of `text` cut at every `sep` (empty pieces included; an empty
    // text gives one empty piece), as QByteArray::split gives them.
    static PackedByteList split(const QByteArray &text, char sep);

    qsizetype size() const { return mCount; }
    qsizetype count() const { return mCount; }
    qsizetype length() const { return mCount; }
    bool isEmpty() const { return mCount == 0; }
    bool empty() const { return mCount == 0; }

    // Element i (0 <= i < size()).
    QByteArray at(qsizetype i) const;
    const QByteArray operator[](qsizetype i) const { return at(i); }
    // Element i, or `fallback` when there is none.
    QByteArray value(qsizetype i, const QByteArray &fallback = {}) const;
    const QByteArray first() const { return at(0); }
    const QByteArray last() const { return at(mCount - 1); }
    const QByteArray constFirst() const { return first(); }
    const QByteArray constLast() const { return last(); }
    qsizetype indexOf(const QByteArray &value, qsizetype from = 0) const;
    bool contains(const QByteArray &value) const { return indexOf(value) >= 0; }
    // Elements pos to pos + n - 1 (n < 0: to the end) as a list.
    QList<QByteArray> mid(qsizetype pos, qsizetype n = -1) const;
    QList<QByteArray> toList() const { return mid(0); }

    void append(const QByteArray &value);
    void append(const PackedByteList &other);
    void push_back(const QByteArray &value) { append(value); }
    PackedByteList &operator<<(const QByteArray &value)
    {
        append(value);
        return *this;
    }
    PackedByteList &operator+=(const QByteArray &value)
    {
        append(value);
        return *this;
    }
    void insert(qsizetype i, const QByteArray &value);
    void replace(qsizetype i, const QByteArray &value);
    void removeAt(qsizetype i);
    void removeFirst() { removeAt(0); }
    void removeLast() { removeAt(mCount - 1); }
    QByteArray takeAt(qsizetype i);
    // Moves element `from` to position `to`, as QList::move does.
    void move(qsizetype from, qsizetype to);
    void clear();
    void reserve(qsizetype) {}
    void squeeze();

    // Bytes held, the buffer and the positions together.
    qsizetype heldBytes() const;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = QByteArray;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = QByteArray;
        const_iterator() = default;
        QByteArray operator*() const;
        const_iterator &operator++();
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator &o) const { return mIndex == o.mIndex; }
        bool operator!=(const const_iterator &o) const { return mIndex != o.mIndex; }

    private:
        friend class PackedByteList;
        const_iterator(const PackedByteList *list, qsizetype index, qsizetype offset)
            : mList(list)
            , mIndex(index)
            , mOffset(offset)
        {}
        const PackedByteList *mList = nullptr;
        qsizetype mIndex = 0;
        qsizetype mOffset = 0;
    };
    using iterator = const_iterator;
    const_iterator begin() const { return {this, 0, 0}; }
    const_iterator end() const { return {this, mCount, mBytes.size()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }

    friend bool operator==(const PackedByteList &a, const PackedByteList &b)
    {
        return a.mCount == b.mCount && a.mBytes == b.mBytes;
    }
    friend bool operator!=(const PackedByteList &a, const PackedByteList &b) { return !(a == b); }
    friend bool operator==(const PackedByteList &a, const QList<QByteArray> &b);
    friend bool operator==(const QList<QByteArray> &a, const PackedByteList &b) { return b == a; }
    friend bool operator!=(const PackedByteList &a, const QList<QByteArray> &b) { return !(a == b); }
    friend bool operator!=(const QList<QByteArray> &a, const PackedByteList &b) { return !(b == a); }

private:
    static constexpr qsizetype kStride = 16;
    // Where element i's length begins.
    qsizetype offsetOf(qsizetype i) const;
    // Reads the length at `offset`; moves `offset` to the element's bytes.
    qsizetype readLength(qsizetype &offset) const;
    void appendEncoded(const char *data, qsizetype size);
    // Replaces elements i to i + removed - 1 by `inserted`.
    void splice(qsizetype i, qsizetype removed, const QList<QByteArray> &inserted);

    QByteArray mBytes;       // length, bytes, length, bytes, ...
    QList<qsizetype> mIndex; // mIndex[k]: where element k * kStride begins
    qsizetype mCount = 0;
};

// For test failure messages.
char *toString(const PackedByteList &list);

} // namespace kt
