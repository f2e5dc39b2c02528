#pragma once
// A control array: like controls sharing one name, each with an index (gaps
// allowed, e.g. atcPM 4, 5, 11, 14, ...), and one handler that receives the
// index of the member that raised the event.
//
//   kt::ControlArray<kt::BevelButton> atcbtn = controlArray<kt::BevelButton>("atcbtn");
//   atcbtn.connectEach(&kt::BevelButton::Action, this, [this](int i) { atcbtn_Action(i); });
//   atcbtn(4)->setEnabled(false);   // nullptr for an index with no member

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <functional>

namespace kt {

template<class T>
class ControlArray {
public:
    void set(int index, T *control) { mMembers.insert(index, QPointer<T>(control)); }
    // The member with this index, nullptr when there is none.
    T *operator()(int index) const { return mMembers.value(index).data(); }
    T *at(int index) const { return (*this)(index); }
    bool has(int index) const { return (*this)(index) != nullptr; }
    // The indexes of the members, ascending.
    QList<int> indexes() const { return mMembers.keys(); }
    int count() const { return int(mMembers.size()); }

    // Connects `signal` of every member to handler(index).
    template<class Signal>
    void connectEach(Signal signal, QObject *context, std::function<void(int)> handler) const
    {
        for (auto it = mMembers.cbegin(); it != mMembers.cend(); ++it) {
            if (!it.value())
                continue;
            const int index = it.key();
            QObject::connect(it.value().data(), signal, context, [handler, index] { handler(index); });
        }
    }

private:
    QMap<int, QPointer<T>> mMembers;
};

} // namespace kt
