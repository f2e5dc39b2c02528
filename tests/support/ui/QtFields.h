#pragma once
// Where Qt's line edit and plain text edit keep what the hex filter reads
// and sets (the program's fields have these names themselves), for the tests
// that drive both side by side.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

namespace kt::test {

struct QtLine {
    QLineEdit *w;
    QString Text() const { return w->text(); }
    int SelStart() const { return w->hasSelectedText() ? w->selectionStart() : w->cursorPosition(); }
    void setText(const QString &t) { w->setText(t); }
    void setSelStart(int pos) { w->setCursorPosition(pos); }
};

struct QtPlain {
    QPlainTextEdit *w;
    QString Text() const { return w->toPlainText(); }
    int SelStart() const { return w->textCursor().selectionStart(); }
    void setText(const QString &t) { w->setPlainText(t); }
    void setSelStart(int pos)
    {
        QTextCursor c = w->textCursor();
        c.setPosition(qBound(0, pos, int(w->toPlainText().size())));
        w->setTextCursor(c);
    }
};

} // namespace kt::test
