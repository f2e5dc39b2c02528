#pragma once
// Edit fields.
//
// kt::EditField: a multi-line text view (QPlainTextEdit underneath) that
// keeps its EXACT text. QPlainTextEdit turns CR and CR LF into LF
// (setPlainText("AT\r") reads back "AT\n"); this field keeps the string the
// program gave it beside the widget, so Text() returns "AT\r" again. What the
// user does in the view (typing, paste, cut, undo, ...) is carried into the
// kept text; a line break the user types becomes typedLineEnd() (CR unless
// set otherwise), while text that returns (undo, redo, cut and paste within
// the field) gets back the line ends it had. The view shows CR LF, CR and LF each as one line break.
// Bytes travel as Latin-1: setBytes()/bytes() for byte strings.
//
// kt::TextField: a one-line field (QLineEdit underneath); its text is the
// widget's text, with no length limit.
//
// Both:
//  - TextChange is raised whenever the text changes, by the user or by the
//    program (setText, AppendText), and only when it really changes, so a
//    handler that sets the text again to the same value ends there.
//  - KeyDown(text, event): called for each key press before the field acts;
//    returning true keeps the field from inserting the key.
//  - MouseDown(x, y): called on every mouse press; true stops the click.
//  - EnableMenuItems: called by the menu bar when a menu is about to show
//    while this field has the focus (enable items such as Text Size there).
//  - A contextual click pops up the application's Edit menu (kit MenuHost);
//    setEditContextMenu(false) gives Qt's own menu instead.
//
// Stream views (setStreamView): a terminal's views grow at their end and lose
// their start, many times a second, for hours. Such a field
//  - changes its view only where the text changed (trimAndAppend, AppendText):
//    the widget lays out the new lines and what is on screen, never the
//    whole text;
//  - shows a line longer than kStreamBlock characters in blocks of that
//    length, so that one endless line costs what many lines cost; Text()
//    keeps it one line;
//  - keeps no undo history (it would hold everything ever shown);
//  - while it is hidden or its window minimised keeps only Text(); its view
//    catches up, caret and scroll at the end, when it is shown again.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <functional>

namespace kt {

class EditField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit EditField(QWidget *parent = nullptr);

    QString Text() const { return mText; }
    void setText(const QString &text);
    void AppendText(const QString &text);
    QByteArray bytes() const { return mText.toLatin1(); }
    void setBytes(const QByteArray &b) { setText(QString::fromLatin1(b)); }

    // Caret position and selection, counted in the exact text.
    int SelStart() const;
    int SelLength() const;
    void setSelStart(int pos);
    void setSelection(int start, int length);
    // Scrolls so that the end of the text is visible.
    void scrollToEnd();

    void setTypedLineEnd(const QString &lineEnd) { mTypedLineEnd = lineEnd; }
    QString typedLineEnd() const { return mTypedLineEnd; }

    void setBackColor(const QColor &c);
    void setEditContextMenu(bool on) { mEditContextMenu = on; }

    std::function<bool(const QString &text, QKeyEvent *event)> KeyDown;
    std::function<bool(int x, int y)> MouseDown;
    std::function<void()> EnableMenuItems;

    // The view's form of a text: each CR LF, CR and LF one line break.
    static QString displayForm(const QString &exact);

    // --- stream views (see above) ---
    static constexpr int kStreamBlock = 1024;
    void setStreamView(bool on);
    bool isStreamView() const { return mStream; }
    // Removes the first `count` characters of the text, then appends `text`
    // (a LF after a CR completes that line break, as AppendText). One
    // TextChange when anything changed.
    void trimAndAppend(qsizetype count, const QString &text);
    // Caret at the end and the end in view, without laying out more than
    // the screen shows.
    void showEnd();
    // The view's text with each line break as '\n' (the blocks of a long
    // line joined): displayForm(Text()) whenever the view is current.
    QString shownText() const { return viewText(); }
    // Whether the view shows Text() now (false while a stream view waits
    // to be shown).
    bool isViewCurrent() const { return !mViewStale; }

signals:
    void TextChange();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void applyStreamFont();
    void syncFromView();
    QString viewText() const;
    // Document position <-> position in viewText().
    int docToView(int docPos) const;
    int viewToDoc(int viewPos) const;
    // Appends a text in its view form at the end of the document.
    void insertAtEnd(const QString &shown);
    // The number of view characters that the first `count` characters of
    // the exact text take.
    qsizetype leadingViewLength(qsizetype count) const;
    // Shows Text() afresh (stream views).
    void rebuildView();
    bool viewLive() const { return !mStream || mShown; }
    // Position in the view <-> index in the exact text.
    int viewToExact(int viewPos) const;
    int exactToView(int exactIndex) const;

    QString mText;
    QList<QString> mRemoved; // recently removed pieces holding line ends
    QString mTypedLineEnd = QStringLiteral("\r");
    bool mSetting = false;
    bool mTyping = false;
    bool mEditContextMenu = true;
    bool mStream = false;
    bool mShown = false;
    bool mViewStale = false;
};

class TextField : public QLineEdit {
    Q_OBJECT
public:
    explicit TextField(QWidget *parent = nullptr);

    QString Text() const { return text(); }
    // Raises TextChange when the text differs.
    void setText(const QString &t) { QLineEdit::setText(t); }
    void setBackColor(const QColor &c);
    void setEditContextMenu(bool on) { mEditContextMenu = on; }
    int SelStart() const { return hasSelectedText() ? selectionStart() : cursorPosition(); }
    void setSelStart(int pos) { setCursorPosition(pos); }

    std::function<bool(const QString &text, QKeyEvent *event)> KeyDown;
    std::function<bool(int x, int y)> MouseDown;
    std::function<void()> EnableMenuItems;

signals:
    void TextChange();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    bool mEditContextMenu = true;
};

// Calls the EnableMenuItems handler of w when w is one of the kit's fields
// (or a child of one) and it has a handler.
void runEnableMenuItems(QWidget *w);

} // namespace kt
