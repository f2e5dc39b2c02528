#pragma once
// kt::EditModel: the editing rules of the long-text fields, apart from any
// widget (it needs QtGui for key bindings and the clipboard, never
// QtWidgets), as a line edit keeps its line control apart from itself.
//
// It holds the exact text, the caret and the selection, and the undo
// history, and knows what each key, click, paste and drop does to them,
// by one of two sets of rules:
//  - Rules::Line as Qt's QLineEdit (a pasted line break is kept as it comes,
//    a CR and a LF are two positions, Ctrl+K and Ctrl+U cut, the selection
//    the step began with comes back on undo, Alt+Backspace undoes);
//  - Rules::Document as Qt's QPlainTextEdit (a CR LF is one position, a
//    line break typed or pasted from elsewhere becomes typedLineEnd(),
//    double-click drags extend by words, triple-clicks select a line with
//    its line break, undo steps join by where their characters were put in,
//    not by the moves between them).
// kt::StreamView draws it and maps the mouse to positions (its model() gives
// the field's own); a test can drive it directly or alone: every method
// below acts as the same user action on the field.
//
// Positions are indexes into the exact text (QChar units). The caret never
// stands inside a character beyond 16 bits, inside a character with its
// combining marks as a click puts it, nor (Document) inside a CR LF.
//
// Public API
//   Text(), setText(t)      the text; setText starts the undo history afresh,
//                           the caret at the end (Line) or start (Document),
//                           even when the text stays the same
//   SelStart(), SelLength(), setSelStart(pos)   the names the hex filter uses
//   caret(), anchor(), hasSelection(), selectedText()
//   setSelection(anchor, caret)    a selection made by the program
//   key(key, modifiers, text)      a key press as a QKeyEvent carries it;
//                                  false when the field leaves the key alone
//   type(text)                     characters typed (an input method's text)
//   paste(), copy(), cut(), selectAll(), removeSelectedText()
//   undo(), redo(), isUndoAvailable(), isRedoAvailable(), undoSteps()
//   press(pos, shift), doubleClick(pos), tripleClick(pos), dragTo(pos, x),
//   release(), clickInSelection(pos)   the left button, at caret positions
//   middleClick(pos)               pastes the primary selection at pos
//   drop(pos, text, move)          text dropped at pos (move: dragged from
//                                  this field's own selection)
//   focusIn(byTab), focusOut()     a line edit's selection on focus changes
//                                  (tabbed in: all, unless some is selected)
//   setHistoryLimit(chars), historyChars()   the undo history's bound
//   TextChange                     called after each change of the text
//                                  (where a filter runs, e.g.
//                                  kt::HexInput::take(&model))
//   refuseEdit(kept, caret, whole) a filter's refusal from TextChange: the
//                                  edit keeps only `kept` (whole: nothing,
//                                  the selection as it was), the history
//                                  as it was before the edit
// The clipboard and the primary selection go through a Clipboard (the
// system's unless setClipboard gives another); the rows through a Layout
// (without one each line is one row and x is the column).

#include <QString>
#include <Qt>
#include <functional>
#include <utility>
#include <vector>

class QKeyEvent;

namespace kt {

class EditModel {
public:
    enum class Rules { Line, Document };

    // The rows a view lays the text out in, for the keys and clicks that go
    // by rows and pixels.
    class Layout {
    public:
        virtual ~Layout() = default;
        // The first position of the row holding `pos`, and where End puts
        // the caret in it.
        virtual qsizetype rowStartAt(qsizetype pos) const = 0;
        virtual qsizetype rowEndAt(qsizetype pos) const = 0;
        // The position `rows` rows below (above, when negative) `pos`, at
        // `x` (the caret's x when negative: then set to it); -1 when that
        // row is past the first or last.
        virtual qsizetype rowsAway(qsizetype pos, int rows, qreal &x) const = 0;
        // Rows a page key moves.
        virtual int pageRows() const = 0;
        // Where a page key (down or up) takes the caret from `pos` at `x`
        // (set as rowsAway sets it), the view moving as it goes; -2: by
        // pageRows() rows; -3: nowhere (the caret and selection stay).
        virtual qsizetype pageAway(qsizetype pos, bool down, qreal &x) const
        {
            Q_UNUSED(pos);
            Q_UNUSED(down);
            Q_UNUSED(x);
            return -2;
        }
        // The x of the caret at `pos`.
        virtual qreal xOf(qsizetype pos) const = 0;
    };

    // The clipboard and the primary selection. `exact` is the text as the
    // field holds it (line ends and all), `plain` what other programs read
    // (the system's primary selection keeps only `plain`).
    class Clipboard {
    public:
        virtual ~Clipboard() = default;
        virtual bool supportsSelection() const = 0;
        // `primary`: the primary selection. hasText false: no text there.
        struct Content {
            bool hasText = false;
            QString text;   // the plain text
            bool hasExact = false;
            QString exact;  // a field's own text, when it came from one
        };
        virtual Content content(bool primary) const = 0;
        virtual void setContent(bool primary, const QString &plain, const QString &exact) = 0;
    };
    // The system's (QGuiApplication::clipboard()).
    static Clipboard &systemClipboard();
    // The clipboard (and drag) format that carries a field's exact text
    // beside the plain text other programs read, and that text in it, as
    // it is (a lone surrogate too).
    static QString exactMimeType();
    static QByteArray exactBytes(const QString &exact);
    static QString exactText(const QByteArray &bytes);

    // What a view hears of, before TextChange.
    class Listener {
    public:
        virtual ~Listener() = default;
        // `removed` characters at `at` are about to become `inserted`.
        virtual void replacing(qsizetype at, qsizetype removed, const QString &inserted) = 0;
        // They did; caret and selection follow the new text.
        virtual void replaced(qsizetype at, qsizetype removed, qsizetype inserted) = 0;
        // The whole text was set by the program (setText).
        virtual void textSet(const QString &old) = 0;
        // The caret or the selection moved (oldAnchor, oldCaret: before).
        virtual void selectionMoved(qsizetype oldAnchor, qsizetype oldCaret) = 0;
    };

    explicit EditModel(Rules rules, bool undoHistory = true);

    Rules rules() const { return mRules; }
    bool isLine() const { return mRules == Rules::Line; }
    void setLayout(const Layout *layout) { mLayout = layout; }
    void setClipboard(Clipboard *clipboard) { mClipboard = clipboard; }
    void setListener(Listener *listener) { mListener = listener; }
    std::function<void()> TextChange;

    // --- text, caret, selection ---------------------------------------------
    const QString &Text() const { return mText; }
    void setText(const QString &text);
    // The program's change of a stream: the first `count` characters go,
    // `text` follows; the history is dropped. No TextChange (the caller
    // tells its own).
    void trimAndAppend(qsizetype count, const QString &text);
    qsizetype caret() const { return mCaret; }
    qsizetype anchor() const { return mAnchor; }
    int SelStart() const { return int(qMin(mCaret, mAnchor)); }
    int SelLength() const { return int(qAbs(mCaret - mAnchor)); }
    void setSelStart(int pos) { setSelection(pos, pos); }
    bool hasSelection() const { return mCaret != mAnchor; }
    QString selectedText() const;
    void setSelection(qsizetype anchor, qsizetype caret);
    void setReadOnly(bool on) { mReadOnly = on; }
    bool isReadOnly() const { return mReadOnly; }
    void setTypedLineEnd(const QString &lineEnd) { mTypedLineEnd = lineEnd; }
    QString typedLineEnd() const { return mTypedLineEnd; }

    // --- the user's actions ---------------------------------------------------
    bool key(int key, Qt::KeyboardModifiers modifiers, const QString &text);
    bool key(const QKeyEvent *e);
    void type(const QString &text);
    void paste();
    void copy();
    void cut();
    void selectAll();
    void removeSelectedText();
    void undo();
    void redo();
    // Called from TextChange by a filter that refuses the user's edit that
    // raised it, whole or in part: the text becomes `kept` (the text before
    // the edit with only what the filter keeps of the edit), the caret goes
    // to `caret`, and the history is put back as it was before the edit
    // (only what could be redone is gone, as after any edit), with the
    // change from the text before the edit to `kept`, when there is one, as
    // a step of its own (a paste of what was kept). So nothing refused can
    // come back by an undo or a redo, and an undo takes back the last step
    // the filter took. `whole`: the filter keeps nothing the edit put in, so
    // the edit is refused whole: the text, the selection and the caret are
    // as the edit found them (`kept` and `caret` are not read), and nothing
    // is a step. TextChange is raised again for the text then held. Outside
    // a user's edit (a text the program set) this is setText(kept) with the
    // caret at `caret`.
    void refuseEdit(const QString &kept, qsizetype caret, bool whole = false);
    bool isUndoAvailable() const { return !mUndo.empty(); }
    bool isRedoAvailable() const { return !mRedo.empty(); }
    // Replaces `start`..`end` by `text` as a paste from elsewhere (an
    // assistive tool's edit).
    void replaceRange(qsizetype start, qsizetype end, const QString &text);
    void press(qsizetype pos, bool shift, qreal x = -1);
    // A text document's click, without a drag, on its selection.
    void clickInSelection(qsizetype pos);
    void doubleClick(qsizetype pos);
    void tripleClick(qsizetype pos);
    // The pointer dragged to `pos` with the button held (x: its x, for the
    // word-wise extension of a text document).
    void dragTo(qsizetype pos, qreal x = -1);
    void release();
    bool isMouseSelecting() const { return mMouse != Mouse::None; }
    void middleClick(qsizetype pos);
    void drop(qsizetype pos, const QString &text, bool move);
    // A line edit's focus rules: tabbed into, all is selected when nothing
    // is (not offered as the primary selection); leaving, the selection goes.
    void focusIn(bool byTab);
    void focusOut();

    // --- boundaries ----------------------------------------------------------------
    // Caret moves by character: over a character with its marks, a
    // character beyond 16 bits (and, Document, a CR LF) whole.
    qsizetype nextPos(qsizetype i) const;
    qsizetype prevPos(qsizetype i) const;
    // Where Backspace deletes from: one character, its marks one by one.
    qsizetype prevCodePoint(qsizetype i) const;
    // Whether the mark or joiner at `p` belongs to the character before it.
    bool joinsAt(qsizetype p) const;
    // The nearest caret position to `i` (off the inside of a character).
    qsizetype caretPlace(qsizetype i) const;
    // Where the word (or run of punctuation) at `i` ends, before `limit`.
    qsizetype runEnd(qsizetype i, qsizetype limit) const;
    qsizetype nextWord(qsizetype i) const;
    qsizetype prevWord(qsizetype i) const;
    // What a double-click at `pos` selects, [first, second).
    std::pair<qsizetype, qsizetype> wordAt(qsizetype pos) const;
    // The word a drag by words reaches at `pos` in a document (a, b; none
    // when a == b).
    std::pair<qsizetype, qsizetype> wordFrom(qsizetype pos) const;
    // A document's line around `pos` (its line break not included), and
    // where a text cursor's StartOfWord and EndOfWord go from `pos` (-1:
    // they do not move).
    qsizetype lineStartOf(qsizetype pos) const;
    qsizetype lineEndOf(qsizetype pos) const;
    qsizetype startOfWord(qsizetype pos) const;
    qsizetype endOfWord(qsizetype pos) const;
    // What a triple-click at `pos` selects.
    std::pair<qsizetype, qsizetype> lineAt(qsizetype pos) const;
    bool isWordBlank(QChar c) const;

    // The undo history keeps every step while the texts its steps put back
    // take at most this many characters (64 Mi by default); beyond, the
    // oldest steps go.
    static constexpr qsizetype kHistoryChars = qsizetype(64) * 1024 * 1024;
    void setHistoryLimit(qsizetype chars) { mHistoryLimit = chars; }
    qsizetype historyChars() const { return mHistoryChars; }
    int undoSteps() const { return int(mUndo.size()); }

private:
    // Where characters were first put in: a text document joins two
    // deletions only when what they take was put in one after the other
    // (the set text counts as put in at once), and typing only when nothing
    // else was put in between. A run of `length` characters put in from
    // `origin` on.
    struct Span {
        qsizetype length = 0;
        qsizetype origin = 0;
    };
    using Spans = std::vector<Span>;
    struct Edit {
        qsizetype at = 0;
        QString text;
        qsizetype length = 0;
        Spans origins; // text's (a text document's history only)
    };
    enum class EditKind { Typing, Backspace, Delete, Removal, Block, LineBreak };
    struct Step {
        Edit undo;
        EditKind kind = EditKind::Block;
        qsizetype anchor = 0;
        qsizetype caret = 0;
        bool openBefore = false; // joined the step below it (no move between)
        qsizetype caretBefore = -1; // where a text document's undo puts the caret (-1: after the text)
    };
    enum class Mouse { None, Chars, Words, Lines };
    // An edit under way, while its TextChange runs: what it replaced and the
    // history as it stood before it, for refuseEdit.
    struct EditUnderWay {
        bool active = false;
        qsizetype at = 0;
        QString removed;
        qsizetype inserted = 0;
        Spans removedOrigins;
        qsizetype anchor = 0; // the selection the edit began with
        qsizetype caret = 0;
        qsizetype keptAnchor = 0; // the user's selection, where nothing of the edit is kept
        qsizetype keptCaret = 0;
        // What the edit's text change moves on, as they were (an edit
        // refused whole leaves them so).
        std::pair<qsizetype, qsizetype> clickedWord{-1, -1};
        std::pair<qsizetype, qsizetype> clickedLine{-1, -1};
        qreal desiredX = -1;
        size_t undoSteps = 0;
        quint64 trimmed = 0;
        bool hadLast = false;
        Step last; // the step the edit may have joined, as it was
        bool stepOpen = false;
        bool parted = false;
        qsizetype nextOrigin = 0;
    };

    void moveTo(qsizetype caret, bool keepAnchor);
    // `place`: off the inside of a character (else as given: what an undo
    // puts back stands where it stood).
    void select(qsizetype anchor, qsizetype caret, bool place = true);
    // Ends the run of typing (or Backspace, or Delete) a line edit joins.
    void part();
    // Tells the listener of a caret or selection set directly, when it moved.
    void moved(qsizetype oldAnchor, qsizetype oldCaret);
    void replaceSelection(const QString &exact, EditKind kind = EditKind::Block, qsizetype caretBefore = -1);
    // `origins`: where the text put in comes from (undo and redo); none:
    // put in now.
    void applyEdit(qsizetype at, qsizetype n, const QString &exact, const Spans *origins = nullptr);
    bool tracksOrigins() const { return !isLine() && mUndoHistory; }
    Spans originsOf(qsizetype at, qsizetype n) const;
    void replaceOrigins(qsizetype at, qsizetype n, const Spans &spans);
    void resetOrigins();
    void remember(Edit &&edit, EditKind kind, qsizetype anchor, qsizetype caret);
    bool joinLastStep(const Edit &edit, EditKind kind);
    bool joinDocumentStep(Step &lastStep, const Edit &edit, EditKind kind);
    void trimHistory();
    void clearHistory();
    void step(bool undoing);
    QString incoming(const QString &text) const;
    void pasteFrom(bool primary);
    void offerSelection();
    void deleteWord(bool forward, bool delAfter);
    void deleteToLineEdge(bool toEnd);
    // Whether a key's text is typed (Ctrl and Ctrl+Shift are shortcuts).
    bool acceptable(Qt::KeyboardModifiers modifiers, const QString &text) const;
    qsizetype rowStart(qsizetype pos) const;
    qsizetype rowEnd(qsizetype pos) const;
    void extendByWords(qsizetype pos, qreal x);
    static void followEdit(std::pair<qsizetype, qsizetype> &range, qsizetype at, qsizetype removed,
                           qsizetype inserted);
    void extendByLines(qsizetype pos);
    void keepOffPairs();
    bool inPair(qsizetype i) const;
    // Whether `i` stands inside a CR LF (a document's) or a character beyond
    // 16 bits.
    bool insideCharacter(qsizetype i) const;
    void changed();

    Rules mRules;
    bool mUndoHistory;
    QString mText;
    qsizetype mCaret = 0;
    qsizetype mAnchor = 0;
    bool mReadOnly = false;
    QString mTypedLineEnd = QStringLiteral("\r");
    std::vector<Step> mUndo;
    std::vector<Step> mRedo;
    qsizetype mHistoryChars = 0;
    qsizetype mHistoryLimit = kHistoryChars;
    EditUnderWay mUnderWay;
    // The user's selection where an edit replaces one of its own making
    // (see replaceSelection); -1: the selection it replaces.
    std::pair<qsizetype, qsizetype> mBegan{-1, -1};
    quint64 mTrimmed = 0; // steps the history's bound took, ever
    quint64 mWholeRefusals = 0; // edits a filter refused whole, ever
    bool mJoinBarred = false; // a refusal since the last step: the next edit starts one
    bool mStepOpen = false;   // the next edit may join the last step
    // A move (a paste, a click) since the last edit: a line edit's next edit
    // starts a step, also after undos and redos made meanwhile.
    bool mParted = false;
    Spans mOrigins;           // the text's, while tracksOrigins()
    qsizetype mNextOrigin = 0;
    quint64 mTextSets = 0;
    qreal mDesiredX = -1;
    Mouse mMouse = Mouse::None;
    bool mOfferOnRelease = true; // the button's release offers the selection
    // The word a double-click took and the line a triple-click took, which
    // a text document's drags and Shift+clicks extend by words or lines.
    std::pair<qsizetype, qsizetype> mClickedWord{-1, -1};
    std::pair<qsizetype, qsizetype> mClickedLine{-1, -1};
    const Layout *mLayout = nullptr;
    Clipboard *mClipboard = nullptr;
    Listener *mListener = nullptr;
};

} // namespace kt
