#include "support/ui/FieldKinds.h"

#include "kit/Beep.h"
#include "kit/HexInput.h"
#include "kit/StreamView.h"
#include "support/ui/FieldState.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QValidator>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace kt::test {

FieldSpec specOf(Kind k)
{
    switch (k) {
    case Kind::HexSend:
        return {{366, 22}, true, false};
    case Kind::Request:
        return {{270, 22}, false, false};
    case Kind::PacketData:
        break;
    }
    return {{280, 48}, true, true};
}

char letterOf(Kind k)
{
    return "HRP"[int(k)];
}

namespace {

// Where two texts differ, what both share at their start taken first: [at,
// at + removed) of `from` is [at, at + inserted) of `to`.
struct Difference {
    int at = 0;
    int removed = 0;
    int inserted = 0;
};

Difference differenceOf(const QString &from, const QString &to)
{
    const int limit = int(qMin(from.size(), to.size()));
    int head = 0;
    while (head < limit && from.at(head) == to.at(head))
        ++head;
    int tail = 0;
    while (tail < limit - head && from.at(from.size() - 1 - tail) == to.at(to.size() - 1 - tail))
        ++tail;
    return {head, int(from.size()) - head - tail, int(to.size()) - head - tail};
}

// The hex filter on Qt's own fields, as the reference for the program's:
// an edit the filter refuses leaves the history as it was before it, as a
// validator's refusal does in a line edit, and what the filter keeps of it
// goes in as a step of its own, parted from the steps before and after it
// (as a paste, or a selection deleted); the caret at the number it had
// after the edit, one beep. The refusal ends a line edit's run of typing,
// as a move of the caret does (a line edit's validator forgets where the
// run was parted before the edit it refused: a move before a refused
// character would otherwise join what is typed after it to what was typed
// before the move). A
// text the program sets with refused characters is put back cleaned, the
// history afresh as after any text the program sets.
struct Refusal {
    bool pending = false;
    QString kept;
    int caret = 0;
};

class ReferenceLine : public QLineEdit {
public:
    explicit ReferenceLine(QWidget *parent)
        : QLineEdit(parent)
        , mValidator(this)
    {
        setValidator(&mValidator);
        connect(this, &QLineEdit::textChanged, this, [this](const QString &text) {
            const InputText::HexFieldPass pass = InputText::filterHexField(text, mTaken);
            if (pass.accepted) {
                mTaken = text;
                return;
            }
            // Set by the program (a user's edit never gets here: the
            // validator turned it away).
            mRefusal = {};
            const int caret = hasSelectedText() ? selectionStart() : cursorPosition();
            setText(pass.text);
            setCursorPosition(caret);
            kt::beep();
        });
    }

protected:
    bool event(QEvent *e) override
    {
        const bool done = QLineEdit::event(e);
        if (mRefusal.pending)
            applyRefusal();
        return done;
    }

private:
    class Validator : public QValidator {
    public:
        explicit Validator(ReferenceLine *line)
            : mLine(line)
        {}
        State validate(QString &input, int &pos) const override
        {
            const InputText::HexFieldPass pass = InputText::filterHexField(input, mLine->mTaken);
            if (pass.accepted)
                return Acceptable;
            mLine->mRefusal = {true, pass.text, pos};
            return Invalid;
        }

    private:
        ReferenceLine *mLine;
    };

    // What was kept goes in as the line edit pastes: through the clipboard,
    // which gets its content back.
    void pasteText(const QString &part)
    {
        QClipboard *cb = QGuiApplication::clipboard();
        auto *saved = new QMimeData;
        if (const QMimeData *now = cb->mimeData(QClipboard::Clipboard))
            for (const QString &f : now->formats())
                saved->setData(f, now->data(f));
        cb->setText(part, QClipboard::Clipboard);
        paste();
        cb->setMimeData(saved, QClipboard::Clipboard);
    }

    // A cursor move the line edit takes as the end of an undo step.
    // (In an empty field, where the cursor cannot move, clear() does it.)
    void partAt(int caret)
    {
        caret = qBound(0, caret, int(text().size()));
        if (text().isEmpty()) {
            clear();
            return;
        }
        // (By the cursor alone: a selection would be offered as the
        // primary selection.)
        setCursorPosition(caret == 0 ? 1 : 0);
        setCursorPosition(caret);
    }

    void applyRefusal()
    {
        const Refusal r = std::exchange(mRefusal, Refusal());
        // The validator has put the text and the history back as they were.
        const QString before = text();
        const Difference d = differenceOf(before, r.kept);
        if (d.removed > 0 || d.inserted > 0) {
            partAt(d.at);
            if (d.removed > 0)
                setSelection(d.at, d.removed);
            if (d.inserted > 0)
                pasteText(r.kept.mid(d.at, d.inserted));
            else
                del();
            partAt(r.caret);
        } else {
            partAt(r.caret);
        }
        kt::beep();
    }

    Validator mValidator;
    QString mTaken;
    Refusal mRefusal;
};

class ReferencePlain : public QPlainTextEdit {
public:
    explicit ReferencePlain(QWidget *parent)
        : QPlainTextEdit(parent)
    {
        connect(document(), &QTextDocument::contentsChange, this,
                [this](int at, int removed, int added) { mChange = {at, removed, added}; });
        connect(this, &QPlainTextEdit::textChanged, this, [this] {
            const QString text = toPlainText();
            const InputText::HexFieldPass pass = InputText::filterHexField(text, mTaken);
            if (pass.accepted) {
                taken(text);
                return;
            }
            const int caret = textCursor().selectionStart();
            if (mEvents > 0) {
                // A user's edit: undone once the event is over.
                mRefusal = {true, pass.text, caret};
                return;
            }
            setPlainText(pass.text);
            setCaret(caret);
            kt::beep();
        });
    }

protected:
    bool event(QEvent *e) override
    {
        before(e);
        return after(QPlainTextEdit::event(e));
    }
    bool viewportEvent(QEvent *e) override
    {
        before(e);
        return after(QPlainTextEdit::viewportEvent(e));
    }

    // The undo steps, the selection and the key as a user's event begins.
    void before(const QEvent *e)
    {
        if (mEvents++ > 0)
            return;
        mSteps = document()->availableUndoSteps();
        mEventAnchor = textCursor().anchor();
        mEventCaret = textCursor().position();
        mEventKey.reset();
        mEventKeyUsed = false;
        if (e->type() == QEvent::KeyPress) {
            const auto *k = static_cast<const QKeyEvent *>(e);
            mEventKey = Key{k->key(), k->modifiers(), k->text()};
        }
    }

private:
    struct Key {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
    };
    // One change the document took: [at, at + removed.size()) became
    // `added`, made by `key` (if a key made it alone) from the selection
    // anchor..caret.
    struct Change {
        int at;
        QString removed;
        QString added;
        std::optional<Key> key;
        int anchor;
        int caret;
    };

    bool after(bool done)
    {
        if (--mEvents == 0 && mRefusal.pending)
            applyRefusal();
        return done;
    }

    // A text the filter took: the changes that make the document's last
    // undo step are kept, to make it again as it was made when a refused
    // edit joined it.
    void taken(const QString &text)
    {
        QTextDocument *doc = document();
        const int steps = doc->availableUndoSteps();
        Change c{mChange.at, mTaken.mid(mChange.at, mChange.removed), text.mid(mChange.at, mChange.added),
                 std::nullopt, mEventAnchor, mEventCaret};
        // Only typing and removals by keys are made again by their key
        // (their run joins as the first did); the rest (pastes, whose
        // clipboard may have changed since, drops, cuts) is pasted.
        if (mEvents > 0 && mEventKey && !mEventKeyUsed) {
            const Key &k = *mEventKey;
            const bool typing = !k.text.isEmpty() && k.text.at(0).isPrint() && !(k.modifiers & Qt::ControlModifier);
            if (typing || k.key == Qt::Key_Backspace || k.key == Qt::Key_Delete)
                c.key = k;
            mEventKeyUsed = true;
        }
        // An undo or a redo leaves the steps' changes as they are; a new
        // step drops those that could have been redone; a change joined to
        // the last step is one more of its changes.
        const bool undo = steps < mTakenSteps;
        const bool redo = steps > mTakenSteps && mEvents > 0 && mEventKey
            && QKeyEvent(QEvent::KeyPress, mEventKey->key, mEventKey->modifiers).matches(QKeySequence::Redo);
        if (!undo && !redo) {
            mStepChanges.resize(size_t(qMin(steps, mTakenSteps)));
            mStepChanges.resize(size_t(steps));
            if (steps > 0)
                mStepChanges.back().push_back(std::move(c));
        }
        mTaken = text;
        mTakenSteps = steps;
        if (mUnclean && !mInRefusal) {
            // No state of the history is the unmodified one any more: a
            // return to the step after the refusal joins edits to it again.
            mUnclean = false;
            document()->setModified(false);
            document()->setModified(true);
        }
    }

    void setSelectionRange(int anchor, int position)
    {
        QTextCursor c = textCursor();
        c.setPosition(anchor);
        c.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(c);
    }

    void key(int k, Qt::KeyboardModifiers modifiers, const QString &text)
    {
        QKeyEvent press(QEvent::KeyPress, k, modifiers, text);
        QCoreApplication::sendEvent(this, &press);
        QKeyEvent release(QEvent::KeyRelease, k, modifiers, text);
        QCoreApplication::sendEvent(this, &release);
    }

    // `text` over the selection as a paste puts it in.
    void pasteText(const QString &text)
    {
        QMimeData data;
        data.setText(text);
        insertFromMimeData(&data);
    }

    void setCaret(int caret)
    {
        QTextCursor c = textCursor();
        c.setPosition(qBound(0, caret, int(toPlainText().size())));
        setTextCursor(c);
    }

    void applyRefusal()
    {
        const Refusal r = std::exchange(mRefusal, Refusal());
        const QString before = mTaken;
        const int stepsBefore = mSteps;
        QTextDocument *doc = document();
        mInRefusal = true;
        // The edit's own step goes; where the document joined the edit to the
        // step before it (typing, Backspaces, typing after a paste), that step
        // goes with it and is made again, change by change, as it was made.
        // (A line break is two of the document's steps, one undo each.)
        const bool joined = doc->availableUndoSteps() == stepsBefore;
        const std::vector<Change> step
            = joined && stepsBefore > 0 && size_t(stepsBefore) <= mStepChanges.size()
            ? mStepChanges[size_t(stepsBefore) - 1]
            : std::vector<Change>();
        undo();
        while (!joined && doc->availableUndoSteps() > stepsBefore)
            undo();
        for (const Change &c : step) {
            if (c.key) {
                setSelectionRange(c.anchor, c.caret);
                key(c.key->key, c.key->modifiers, c.key->text);
            } else {
                setSelectionRange(c.at, c.at + int(c.removed.size()));
                if (!c.added.isEmpty())
                    pasteText(c.added);
                else
                    key(Qt::Key_Backspace, Qt::NoModifier, QString());
            }
        }
        doc->clearUndoRedoStacks(QTextDocument::RedoStack);
        const Difference k = differenceOf(before, r.kept);
        if (k.removed > 0 || k.inserted > 0) {
            QTextCursor c = textCursor();
            c.setPosition(k.at);
            c.setPosition(k.at + k.removed, QTextCursor::KeepAnchor);
            c.beginEditBlock();
            c.insertText(r.kept.mid(k.at, k.inserted));
            c.endEditBlock();
            setTextCursor(c);
        }
        // What is typed or deleted next is not joined to the steps before;
        // only until the text changes again (an undo back to here and a redo
        // join as ever).
        doc->setModified(false);
        mUnclean = true;
        mInRefusal = false;
        setCaret(r.caret);
        kt::beep();
    }

    struct {
        int at = 0;
        int removed = 0;
        int added = 0;
    } mChange; // the document's last change
    QString mTaken;
    int mTakenSteps = 0;
    // The changes of each of the document's undo steps, by its number.
    std::vector<std::vector<Change>> mStepChanges;
    int mSteps = 0;
    int mEvents = 0;
    int mEventAnchor = 0;
    int mEventCaret = 0;
    std::optional<Key> mEventKey;
    bool mEventKeyUsed = false;
    bool mUnclean = false; // set unmodified after a refusal, until the next change
    bool mInRefusal = false;
    Refusal mRefusal;
};

} // namespace

MadeField makeField(Kind kind, bool qt, QWidget *parent)
{
    const FieldSpec spec = specOf(kind);
    MadeField f;
    if (qt && spec.multiLine) {
        auto *w = spec.hexFilter ? new ReferencePlain(parent) : new QPlainTextEdit(parent);
        f.plain = w;
        f.field = w;
        f.mouseTarget = w->viewport();
    } else if (qt) {
        auto *w = spec.hexFilter ? new ReferenceLine(parent) : new QLineEdit(parent);
        w->setMaxLength(std::numeric_limits<int>::max());
        f.line = w;
        f.field = w;
        f.mouseTarget = w;
    } else {
        kt::StreamView *w = spec.multiLine ? static_cast<kt::StreamView *>(new kt::TextArea(parent))
                                           : new kt::LineField(parent);
        f.ours = w;
        f.field = w;
        f.mouseTarget = w->viewport();
        if (spec.hexFilter)
            QObject::connect(w, &kt::StreamView::TextChange, w,
                             [w, hex = std::make_shared<kt::HexInput>()] { hex->take(w); });
    }
    QFont font = QApplication::font();
    font.setPointSize(11);
    f.field->setFont(font);
    setDrawingPalette(f.field);
    f.field->setFixedSize(spec.size);
    return f;
}

void setProgramText(const MadeField &f, const QString &text)
{
    if (f.line)
        f.line->setText(text);
    else if (f.plain)
        f.plain->setPlainText(text);
    else
        f.ours->setText(text);
}

} // namespace kt::test
