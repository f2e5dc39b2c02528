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
// Both raise TextChange whenever the text changes, by the user or by the
// program (setText, AppendText), and only when it really changes, so a
// handler that sets the text again to the same value ends there. Their
// KeyDown, MouseDown and EnableMenuItems handlers and contextual Edit menu
// are the kit's field hooks (kit/FieldHooks.h).
//
// A terminal's receive views are kt::StreamView (kit/StreamView.h), which
// acts the same way for the user but is built for a text that streams.

#include "kit/FieldHooks.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <functional>

namespace kt {

class EditField : public Field<QPlainTextEdit> {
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

signals:
    void TextChange();

protected:
    void fieldKeyPress(QKeyEvent *e) override;

private:
    void syncFromView();
    QString viewText() const;
    // Position in the view <-> index in the exact text.
    int viewToExact(int viewPos) const;
    int exactToView(int exactIndex) const;

    QString mText;
    QList<QString> mRemoved; // recently removed pieces holding line ends
    QString mTypedLineEnd = QStringLiteral("\r");
    bool mSetting = false;
    bool mTyping = false;
};

class TextField : public Field<QLineEdit> {
    Q_OBJECT
public:
    explicit TextField(QWidget *parent = nullptr);

    QString Text() const { return text(); }
    // Raises TextChange when the text differs.
    void setText(const QString &t) { QLineEdit::setText(t); }
    int SelStart() const { return hasSelectedText() ? selectionStart() : cursorPosition(); }
    void setSelStart(int pos) { setCursorPosition(pos); }

signals:
    void TextChange();
};

} // namespace kt
