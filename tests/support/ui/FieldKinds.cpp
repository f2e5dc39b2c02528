#include "support/ui/FieldKinds.h"

#include "kit/Beep.h"
#include "kit/HexInput.h"
#include "kit/StreamView.h"
#include "support/ui/FieldState.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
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

// Whether what the filter kept of an edit of `before` into `edited` (kept:
// `edited` without the characters it refused) is all from around the edit,
// the edit being what the two texts do not share at their start and end:
// then the filter keeps nothing the edit put in.
bool keepsNothingPutIn(const QString &before, const QString &edited, const QString &kept)
{
    const Difference d = differenceOf(before, edited);
    if (d.inserted == 0)
        return false;
    const QString around = edited.left(d.at) + edited.mid(d.at + d.inserted);
    qsizetype k = 0;
    for (const QChar c : around)
        if (k < kept.size() && kept.at(k) == c)
            ++k;
    return k == kept.size();
}

// The hex filter on Qt's own fields, as the reference for the program's:
// an edit the filter refuses leaves the history as it was before it, as a
// validator's refusal does in a line edit, and what the filter keeps of it
// goes in as a step of its own, parted from the steps before and after it
// (as a paste, or a selection deleted); the caret at the number it had
// after the edit, one beep. An edit of which the filter keeps nothing it
// put in is refused whole, as a line edit's validator refuses an edit: the
// text, the selection and the caret as the edit found them (a plain text
// edit's as the key found them, or its caret where a drop or a
// middle-click put the text in), one beep, no step. The refusal ends a line edit's run of typing,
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
    bool whole = false; // nothing the edit put in is kept
    int at = 0;         // where the edit put it in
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
            mLine->mRefusal = {true, pass.text, pos, keepsNothingPutIn(mLine->mTaken, input, pass.text)};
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
        if (r.whole) {
            // Refused whole: the line edit's own refusal, the selection as
            // it put it back, the run of typing ended.
            const int caret = cursorPosition();
            const int start = selectionStart();
            const int anchor = !hasSelectedText() ? caret : caret == start ? selectionEnd() : start;
            partAt(caret);
            if (anchor != caret)
                setSelection(anchor, caret - anchor);
        } else if (d.removed > 0 || d.inserted > 0) {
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
                mRefusal = {true, pass.text, caret, keepsNothingPutIn(mTaken, text, pass.text), mChange.at};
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
        if (mEvents == 0 && refusedWhole(e)) {
            // As a validator refuses it: the plain text edit never takes the
            // edit (which its history might join to the step before), its
            // caret, selection and what its clicks took stay, the run of
            // typing ends there, one beep.
            // (What could be redone is gone, as after any edit.)
            e->accept();
            document()->clearUndoRedoStacks(QTextDocument::RedoStack);
            document()->setModified(false);
            mUnclean = true;
            ensureCursorVisible();
            kt::beep();
            return true;
        }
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
        mEventTyped = e->type() == QEvent::KeyPress || e->type() == QEvent::InputMethod;
        if (e->type() == QEvent::KeyPress) {
            const auto *k = static_cast<const QKeyEvent *>(e);
            mEventKey = Key{k->key(), k->modifiers(), k->text()};
        }
    }

private:
    // Whether `e` types (a key's text, a line break, an input method's
    // text) or pastes by a key what the filter keeps nothing of, over the
    // selection.
    bool refusedWhole(const QEvent *e) const
    {
        QString typed;
        if (e->type() == QEvent::KeyPress) {
            const auto *k = static_cast<const QKeyEvent *>(e);
            const QString t = k->text();
            const Qt::KeyboardModifiers m = k->modifiers() & ~Qt::KeypadModifier;
            if (k->matches(QKeySequence::Paste)) {
                // (Ctrl+Shift+Insert pastes the primary selection.)
                QClipboard *cb = QGuiApplication::clipboard();
                const bool primary = cb->supportsSelection() && k->key() == Qt::Key_Insert
                    && m == (Qt::ControlModifier | Qt::ShiftModifier);
                typed = cb->text(primary ? QClipboard::Selection : QClipboard::Clipboard);
                typed.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                typed.replace(QLatin1Char('\r'), QLatin1Char('\n'));
            } else if (k->matches(QKeySequence::InsertParagraphSeparator) || k->matches(QKeySequence::InsertLineSeparator))
                typed = QStringLiteral("\n");
            else if (!t.isEmpty() && m != Qt::ControlModifier && m != (Qt::ControlModifier | Qt::ShiftModifier)
                     && (t.at(0).isPrint() || t.at(0) == QLatin1Char('\t')
                         || t.at(0).category() == QChar::Other_Format || t.at(0).category() == QChar::Other_PrivateUse
                         || (t.at(0).isHighSurrogate() && t.size() > 1)))
                typed = t;
        } else if (e->type() == QEvent::InputMethod) {
            const auto *im = static_cast<const QInputMethodEvent *>(e);
            if (im->replacementLength() == 0)
                typed = im->commitString();
        }
        if (typed.isEmpty())
            return false;
        const QTextCursor c = textCursor();
        QString edited = mTaken;
        edited.replace(c.selectionStart(), c.selectionEnd() - c.selectionStart(), typed);
        const InputText::HexFieldPass pass = InputText::filterHexField(edited, mTaken);
        return !pass.accepted && keepsNothingPutIn(mTaken, edited, pass.text);
    }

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
        // (The keys that make a joined step again are events of their own.)
        const bool typed = mEventTyped;
        const int eventAnchor = mEventAnchor;
        const int eventCaret = mEventCaret;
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
        if (!r.whole && (k.removed > 0 || k.inserted > 0)) {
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
        if (!r.whole)
            setCaret(r.caret);
        else if (typed)
            setSelectionRange(eventAnchor, eventCaret);
        else
            setCaret(r.at);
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
    bool mEventTyped = false; // a key or an input method's text: typed over the selection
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
