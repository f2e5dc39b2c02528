/*
 * Carries out the steps both field comparisons share, turning each step name into a clipboard or
 * primary-selection change, an input-method commit, a focus change with a key, or a click in the
 * neighbouring field. Keys go straight to a widget as press and release pairs. The click goes
 * through the shared mouse, so its timing fits in with the other mouse steps.
 */
#include "support/ui/FieldSteps.h"

#include "support/ui/PlatformMouse.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

namespace kt::test {

namespace {

void key(QWidget *w, Qt::Key k, const QString &text, Qt::KeyboardModifiers mods)
{
    QTest::sendKeyEvent(QTest::Press, w, k, text, mods);
    QTest::sendKeyEvent(QTest::Release, w, k, text, mods);
}

} // namespace

bool performSharedStep(const QString &op, const QString &arg, bool fast, const FieldNeighbours &n,
                       PlatformMouse &mouse)
{
    if (op == QLatin1String("clip")) {
        QGuiApplication::clipboard()->setText(arg, QClipboard::Clipboard);
    } else if (op == QLatin1String("psel")) {
        QGuiApplication::clipboard()->setText(arg, QClipboard::Selection);
    } else if (op == QLatin1String("ime")) {
        QInputMethodEvent e;
        e.setCommitString(arg);
        QApplication::sendEvent(n.field, &e);
    } else if (op == QLatin1String("tabin")) {
        // The field before takes the focus first, so the Tab sent to it moves the focus forward
        // into the field.
        n.before->setFocus(Qt::OtherFocusReason);
        key(n.before, Qt::Key_Tab, QStringLiteral("\t"), Qt::NoModifier);
    } else if (op == QLatin1String("tabout")) {
        n.after->setFocus(Qt::TabFocusReason);
    } else if (op == QLatin1String("back")) {
        n.after->setFocus(Qt::OtherFocusReason);
        key(n.after, Qt::Key_Backtab, QString(), Qt::ShiftModifier);
    } else if (op == QLatin1String("out")) {
        // The mouse works in window coordinates, so the centre of the field after is mapped into
        // the window.
        const QPoint p = n.after->mapTo(n.window, n.after->rect().center());
        mouse.begin(fast, p);
        mouse.click(p, Qt::LeftButton, {});
    } else {
        // Any other step is left to the caller, which reads the false.
        return false;
    }
    return true;
}

} // namespace kt::test
