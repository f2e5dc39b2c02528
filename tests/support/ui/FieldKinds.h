#pragma once
// The three long-text fields the field tests compare with Qt's own, as the
// windows make them: the terminal's hex send field (H), the RBT-001 window's
// request field (R) and its data field (P). One maker builds either make of
// each, Qt's (QLineEdit, QPlainTextEdit) or the program's (kt::LineField,
// kt::TextArea), the hex fields with the hex filter the windows install.

#include <QSize>
#include <QString>

class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace kt {
class StreamView;
}

namespace kt::test {

enum class Kind { HexSend, Request, PacketData };

struct FieldSpec {
    QSize size;
    bool hexFilter;
    bool multiLine;
};

FieldSpec specOf(Kind k);
// "HRP"'s letter of the kind.
char letterOf(Kind k);

// One field, in `parent`: exactly one of line, plain, ours is set.
struct MadeField {
    QWidget *field = nullptr;
    QWidget *mouseTarget = nullptr; // where the mouse goes (a viewport)
    QLineEdit *line = nullptr;
    QPlainTextEdit *plain = nullptr;
    kt::StreamView *ours = nullptr;
};
// The field of `kind`, Qt's (`qt`) or the program's, at its size, in the
// 11-point application font and the drawing palette (FieldState.h).
MadeField makeField(Kind kind, bool qt, QWidget *parent);

// Text set by the program, the way each make sets it.
void setProgramText(const MadeField &f, const QString &text);

} // namespace kt::test
