#include "support/ui/FieldKinds.h"

#include "kit/HexInput.h"
#include "kit/StreamView.h"
#include "support/ui/FieldState.h"
#include "support/ui/QtFields.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <limits>
#include <memory>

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

MadeField makeField(Kind kind, bool qt, QWidget *parent)
{
    const FieldSpec spec = specOf(kind);
    MadeField f;
    if (qt && spec.multiLine) {
        auto *w = new QPlainTextEdit(parent);
        f.plain = w;
        f.field = w;
        f.mouseTarget = w->viewport();
        if (spec.hexFilter)
            QObject::connect(w, &QPlainTextEdit::textChanged, w, [w, hex = std::make_shared<kt::HexInput>()] {
                QtPlain p{w};
                hex->take(&p);
            });
    } else if (qt) {
        auto *w = new QLineEdit(parent);
        w->setMaxLength(std::numeric_limits<int>::max());
        f.line = w;
        f.field = w;
        f.mouseTarget = w;
        if (spec.hexFilter)
            QObject::connect(w, &QLineEdit::textChanged, w, [w, hex = std::make_shared<kt::HexInput>()] {
                QtLine l{w};
                hex->take(&l);
            });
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
