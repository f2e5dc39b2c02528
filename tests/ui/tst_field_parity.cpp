// The program's long-text fields against Qt's own, key for key: the
// terminal's hex send field and the RBT-001 window's request field
// (kt::LineField beside a QLineEdit) and its data field (kt::TextArea beside
// a QPlainTextEdit), the hex fields with the hex filter the windows install
// (kt::HexInput on every text change). Each sequence of the table runs
// on the Qt field and on the program's field, each alone in a window of its
// own with a field before and after it, and after EVERY step the text, the
// caret and selection, the clipboard, the primary selection and the beeps
// must be the same. The Qt field is the reference: a difference fails unless
// the row names it as intended, with the reason.
//
// The mouse goes through the platform's own path (kt::test::PlatformMouse),
// so Qt itself decides what is a double-click, as for tst_field_random,
// whose shortest sequences are rows of this table as it prints them.
//
// The primary selection exists only on a platform that has one: the test
// runs under X (xvfb-run, see tests/CMakeLists.txt) and refuses to run where
// there is none, so that it is really compared.

#include "kit/Beep.h"
#include "kit/StreamView.h"
#include "support/ui/FieldKinds.h"
#include "support/ui/FieldState.h"
#include "support/ui/FieldSteps.h"
#include "support/ui/KeySteps.h"
#include "support/ui/PlatformMouse.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

namespace {

// The double-click interval given to Qt (and so to the program): long
// enough for a busy machine to follow a click inside it, short enough that
// waiting it out, where a triple-click could still be counted, takes little.
constexpr int kDoubleClickInterval = 100;

using enum kt::test::Aspect;
using kt::test::FieldSpec;
using kt::test::FieldState;
using kt::test::Kind;
using kt::test::describe;
using kt::test::specOf;

// One field of either make in a window of its own, between two line edits
// that take the focus before and after it.
class Rig {
public:
    Rig(Kind kind, bool qt)
    {
        const FieldSpec spec = specOf(kind);
        oneLine = !spec.multiLine;
        letter = kt::test::letterOf(kind);
        auto *layout = new QVBoxLayout(&window);
        before = new QLineEdit(&window);
        layout->addWidget(before);
        made = kt::test::makeField(kind, qt, &window);
        field = made.field;
        mouseTarget = made.mouseTarget;
        line = made.line;
        plain = made.plain;
        ours = made.ours;
        layout->addWidget(field);
        after = new QLineEdit(&window);
        layout->addWidget(after);
        window.show();
        window.activateWindow();
    }

    // A point of the mouse target in the window, where the mouse clicks.
    QPoint inWindow(QPoint p) const { return mouseTarget->mapTo(&window, p); }

    // The middle of the caret, in the mouse target.
    QPoint caretPoint() const
    {
        const QRect r = line ? line->inputMethodQuery(Qt::ImCursorRectangle).toRect()
            : plain          ? plain->cursorRect()
                             : ours->cursorRect();
        return QPoint(r.left() + r.width() / 2, r.top() + r.height() / 2);
    }

    // The state and what the field draws.
    FieldState state() const { return kt::test::fieldState(field, true); }

    // The caret position a point of the mouse target gives.
    int positionAt(QPoint p) const
    {
        if (line)
            return line->cursorPositionAt(p);
        if (plain)
            return plain->cursorForPosition(p).position();
        return ours->characterAt(p);
    }

    // A point whose caret position is `pos`: the middle of the points that
    // give it on the row that has it, or (inside) the last such point, which
    // lies on the character at `pos`. Where no point gives it (out of
    // sight), the same pixel of either field: a one-row field's top left
    // one, on its frame; the rows' top left one in a field of several rows.
    QPoint pointFor(int pos, bool inside = false) const
    {
        const QRect r = mouseTarget->rect();
        for (int y = r.top() + 2; y < r.bottom(); y += 2) {
            int first = -1;
            int last = -1;
            for (int x = r.left() + 1; x < r.right(); ++x) {
                if (positionAt(QPoint(x, y)) == pos) {
                    if (first < 0)
                        first = x;
                    last = x;
                } else if (first >= 0) {
                    break;
                }
            }
            if (first >= 0)
                return QPoint(inside ? last : (first + last) / 2, y);
        }
        if (plain || (ours && !ours->isSingleLine()))
            return {};
        return mouseTarget->mapFrom(field, QPoint(0, 0));
    }

    // The first point whose caret position is `pos`.
    QPoint firstPointFor(int pos) const
    {
        const QRect r = mouseTarget->rect();
        for (int y = r.top() + 2; y < r.bottom(); y += 2)
            for (int x = r.left() + 1; x < r.right(); ++x)
                if (positionAt(QPoint(x, y)) == pos)
                    return QPoint(x, y);
        return {};
    }

    void setProgramText(const QString &t) { kt::test::setProgramText(made, t); }

    QWidget window;
    QWidget otherWindow; // made active for a while by a step
    QLineEdit *before = nullptr;
    QLineEdit *after = nullptr;
    QWidget *field = nullptr;
    QWidget *mouseTarget = nullptr;
    QLineEdit *line = nullptr;
    QPlainTextEdit *plain = nullptr;
    kt::StreamView *ours = nullptr;
    kt::test::MadeField made;
    bool oneLine = false;
    char letter = 'H';
    kt::test::PlatformMouse mouse{&window};
};

// Points the Qt field's run found for the steps that click at a pixel, in
// the field's own coordinates; the program's run clicks at the same ones.
std::vector<QPoint> gReferencePoints;
size_t gNextReference = 0;
bool gReferenceRun = false;

QPoint referencePoint(Rig &rig, QPoint qtPoint)
{
    if (gReferenceRun) {
        gReferencePoints.push_back(rig.field->mapFromGlobal(rig.mouseTarget->mapToGlobal(qtPoint)));
        return qtPoint;
    }
    const QPoint p = gReferencePoints.at(gNextReference++);
    return rig.mouseTarget->mapFromGlobal(rig.field->mapToGlobal(p));
}

// A key press and release that carries `text` (a character beyond 16 bits
// as one key, as a keyboard types it).
void typeKey(QWidget *w, const QString &text, Qt::KeyboardModifiers mods)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, mods, text);
    QApplication::sendEvent(w, &release);
}

// Text dropped on `w` at `p` from another program.
void dropText(QWidget *w, QPoint p, const QString &text)
{
    QMimeData data;
    data.setText(text);
    QDragEnterEvent enter(p, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    QDragMoveEvent move(p, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    if (!move.isAccepted())
        return;
    QDropEvent drop(QPointF(p), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
}

// Carries out one step of a sequence (see the table for the forms).
void perform(Rig &rig, const QString &rawStep)
{
    // "+" before a mouse step: inside the double-click interval after the
    // previous one.
    const bool fast = rawStep.startsWith(QLatin1Char('+'));
    const QString step = fast ? rawStep.mid(1) : rawStep;
    const qsizetype colon = step.indexOf(QLatin1Char(':'));
    const QString op = colon < 0 ? step : step.left(colon);
    QString arg = colon < 0 ? QString() : step.mid(colon + 1);
    arg.replace(QLatin1String("\\n"), QLatin1String("\n"));
    arg.replace(QLatin1String("\\r"), QLatin1String("\r"));
    arg.replace(QLatin1String("\\t"), QLatin1String("\t"));
    const QStringList nums = arg.split(QLatin1Char(','));
    auto num = [&](int i) { return nums.value(i).toInt(); };
    QWidget *m = rig.mouseTarget;
    kt::test::PlatformMouse &mouse = rig.mouse;
    // A mouse step at a point of the mouse target: inside the double-click
    // interval after the previous one, or well after it.
    auto begin = [&](QPoint p) {
        const QPoint wp = rig.inWindow(p);
        mouse.begin(fast, wp);
        return wp;
    };
    if (op == QLatin1String("t")) {
        // Key by key; a character past ASCII as X types it (the key of its
        // capital, where there is one).
        for (char32_t c : arg.toUcs4()) {
            if (c < 0x80) {
                QTest::keyClick(rig.field, char(c));
                continue;
            }
            const QString text = QString::fromUcs4(&c, 1);
            const Qt::Key key = c <= 0xff ? Qt::Key(QChar(c).toUpper().unicode()) : Qt::Key_unknown;
            QTest::sendKeyEvent(QTest::Press, rig.field, key, text, Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, rig.field, key, text, Qt::NoModifier);
        }
    } else if (kt::test::performSharedStep(op, arg, fast, {&rig.window, rig.field, rig.before, rig.after}, mouse)) {
        // (clip, psel, ime, tabin, tabout, back, out: support/ui/FieldSteps.h)
    } else if (op == QLatin1String("set")) {
        rig.setProgramText(arg);
    } else if (op == QLatin1String("click") || op == QLatin1String("sclick")) {
        const Qt::KeyboardModifiers mods = op == QLatin1String("sclick") ? Qt::ShiftModifier : Qt::NoModifier;
        mouse.click(begin(rig.pointFor(num(0))), Qt::LeftButton, mods);
    } else if (op == QLatin1String("dbl") || op == QLatin1String("tpl") || op == QLatin1String("quad")) {
        const int times = op == QLatin1String("dbl") ? 2 : op == QLatin1String("tpl") ? 3 : 4;
        mouse.click(begin(rig.pointFor(num(0), true)), Qt::LeftButton, {}, times);
    } else if (op == QLatin1String("rclick")) {
        // Where the Qt field's first point for position N is, moved by dx, dy.
        const QPoint p = referencePoint(rig, rig.firstPointFor(num(0)) + QPoint(num(1), num(2)));
        mouse.click(begin(p), Qt::LeftButton, {});
    } else if (op == QLatin1String("cclick")) {
        // DX, DY pixels from the middle of the Qt field's caret.
        const QPoint p = referencePoint(rig, rig.caretPoint() + QPoint(num(0), num(1)));
        mouse.click(begin(p), Qt::LeftButton, {});
    } else if (op == QLatin1String("ddrag") || op == QLatin1String("tdrag") || op == QLatin1String("dbldrag")
               || op == QLatin1String("tpldrag")) {
        // A double- (triple-) click on A, the button held to B.
        const QPoint a = rig.pointFor(num(0), true);
        const QPoint b = rig.pointFor(num(1));
        const bool triple = op == QLatin1String("tdrag") || op == QLatin1String("tpldrag");
        mouse.drag(begin(a), rig.inWindow(b), triple ? 2 : 1);
    } else if (op == QLatin1String("tplx")) {
        // A triple-click whose third click is dx pixels to the right.
        const QPoint p = rig.pointFor(num(0), true);
        mouse.click(begin(p), Qt::LeftButton, {}, 2);
        const QPoint third = rig.inWindow(p + QPoint(num(1), 0));
        mouse.begin(true, third);
        mouse.click(third, Qt::LeftButton, {});
    } else if (op == QLatin1String("hold")) {
        // A press on A, the pointer taken DY pixels below the field and the
        // button held there for MS milliseconds: hold:A,DY,MS
        const QPoint a = begin(rig.pointFor(num(0)));
        const QPoint below = rig.inWindow(QPoint(m->mapFrom(&rig.window, a).x(), m->height() + num(1)));
        mouse.moveTo(a, Qt::NoButton);
        mouse.press(a);
        mouse.moveTo(below, Qt::LeftButton);
        QCursor::setPos(rig.window.mapToGlobal(below));
        QTest::qWait(num(2));
        mouse.release(below);
    } else if (op == QLatin1String("fclick")) {
        // A click at FX %, FY % of the field's whole area (the same pixel
        // of either field): fclick:FX,FY
        const QRect r = rig.field->rect();
        const QPoint p = m->mapFrom(rig.field, QPoint(r.left() + r.width() * num(0) / 100, r.top() + r.height() * num(1) / 100));
        mouse.click(begin(p), Qt::LeftButton, {});
    } else if (op == QLatin1String("drop")) {
        // TEXT dropped from another program at N: drop:N,TEXT
        const QPoint p = rig.pointFor(num(0));
        dropText(m, p, arg.mid(arg.indexOf(QLatin1Char(',')) + 1));
    } else if (op == QLatin1String("dblmid")) {
        // Two quick middle-clicks at N (the second a double-click).
        mouse.click(begin(rig.pointFor(num(0))), Qt::MiddleButton, {}, 2);
    } else if (op == QLatin1String("mid")) {
        mouse.click(begin(rig.pointFor(num(0))), Qt::MiddleButton, {});
    } else if (op == QLatin1String("drag")) {
        const QPoint a = rig.pointFor(num(0));
        const QPoint b = rig.pointFor(num(1));
        mouse.drag(begin(a), rig.inWindow(b));
    } else if (op == QLatin1String("long")) {
        rig.setProgramText(kt::test::longStepText(num(0), rig.letter));
    } else if (op == QLatin1String("longpaste")) {
        QGuiApplication::clipboard()->setText(kt::test::longStepText(num(0), rig.letter), QClipboard::Clipboard);
        QTest::keyClick(rig.field, Qt::Key_V, Qt::ControlModifier);
    } else if (op == QLatin1String("away")) {
        // Another window made active, then the field's again.
        QWidget &other = rig.otherWindow;
        other.resize(80, 40);
        other.show();
        other.activateWindow();
        if (!QTest::qWaitForWindowActive(&other))
            qWarning("the other window did not become active");
        rig.window.activateWindow();
        if (!QTest::qWaitForWindowActive(&rig.window))
            qWarning("the field's window did not become active again");
    } else {
        // A key step (modifiers before a key name, a letter, or k:TEXT: keys
        // that carry TEXT, one per character).
        const auto [mods, key] = kt::test::parseKeyStep(step);
        if (key.startsWith(QLatin1String("k:"))) {
            const QString text = key.mid(2);
            for (qsizetype i = 0; i < text.size(); ++i) {
                const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
                typeKey(rig.field, text.mid(i, n), mods);
                i += n - 1;
            }
        } else if (const auto named = kt::test::namedKey(key)) {
            QTest::keyClick(rig.field, named->code, mods);
        } else {
            QVERIFY2(key.size() == 1 && key.at(0).unicode() < 0x80 && key.at(0).isPrint(),
                     qPrintable(QStringLiteral("unknown step ") + step));
            QTest::keyClick(rig.field, key.at(0).toLatin1(), mods);
        }
    }
}

// One sequence of the table. `fields`: H the hex send field, R the request
// field, P the data field. An intended difference names the fields and the
// aspects in which the program's field differs from Qt's, and why.
struct Row {
    const char *name;
    const char *fields;
    const char *steps; // separated by '|'
    const char *intendedFields = "";
    int intendedAspects = 0;
    const char *intendedSteps = ""; // the steps (by their text, '|' between) it applies to; empty: all
    const char *reason = "";
};

// Why a line edit's redo is not followed: it leaves its caret where some
// earlier move had left it (in the test's sequences at times past the
// text's end) and now and then reselects text; the program's one-line
// fields put the caret after the redone edit, as a plain text edit does.
const char kLineRedo[] = "a line edit's caret after a redo is not followed";

// Keys typed in one burst (no events handled between them): a plain text
// edit brings a row they add into view only as far as its scroll bar's range
// went before the burst; the range grows when the events are next handled,
// the view stays.
const char kBurstRow[] = "a plain text edit's view lags a row typed in one burst of keys";
// Not followed yet: where a plain text edit's view stands (and so what a
// drag then reaches) after a double-click and drag begun on a row it shows
// in part, and after some drops into a scrolled long text.
const char kDragView[] = "a plain text edit's view after a double-click and drag on a row shown in part";
const char kDropView[] = "a plain text edit's view after some drops into a scrolled long text";
// A plain text edit whose hex filter takes line breaks out of a long paste
// leaves its caret a row below its view; the data field shows the caret.
const char kPasteView[] = "a plain text edit's caret out of sight after a filtered long paste";

// Steps: t:TEXT types it key by key; a key name (Home End Left Right Up Down
// PgUp PgDn BS Del Ret Tab Esc) or a letter, with C+ S+ A+ for Ctrl, Shift,
// Alt; clip:TEXT and psel:TEXT put TEXT on the clipboard and the primary
// selection; set:TEXT is text set by the program; click:N and sclick:N
// (with Shift) click where the caret goes to N; dbl:N and tpl:N double- and
// triple-click on character N; mid:N a middle-click at N; drag:A,B a drag
// from A to B; tabin tabs into the field from the one before; out clicks into
// the field after it; tabout takes the focus on to the field after it as Tab
// does, back comes back from there with Shift+Tab; long:N is a text of N
// characters (kt::test::longStepText) set by the program, longpaste:N the
// same text pasted. rclick:N,DX,DY clicks at the pixel of the field where
// the Qt field's first point for position N lies, moved by DX, DY (both
// fields clicked at the same pixel); dbldrag:A,B and tpldrag:A,B double- and
// triple-click on A and drag to B; quad:N clicks four times on N; tplx:N,DX
// is a triple-click whose third click lies DX pixels to the right; drop:N,TEXT
// drops TEXT from another program at N; hold:A,DY,MS presses on A and holds
// the button DY pixels below the field for MS milliseconds; back Shift+Tabs
// into the field from the one after it; away makes another window active and
// then the field's again; fclick:FX,FY
// clicks at FX %, FY % of the field's whole area; dblmid:N two quick
// middle-clicks; k:TEXT presses keys that carry TEXT
// (a character beyond 16 bits as one key), M+ is Super; ime:TEXT is TEXT
// committed by an input method. cclick:DX,DY clicks
// DX, DY pixels from the middle of the Qt field's caret (both fields at that
// pixel); ddrag and tdrag are dbldrag and tpldrag as tst_field_random
// writes them. N*A;B;C stands for the steps A, B and C, N times over.
// A mouse step comes well after the one before it, or with "+"
// before it inside the double-click interval (where Qt may count it into a
// double-click: "+click:N" after "click:N" is a double-click).
const Row kTable[] = {
    // Typing, moving, selecting.
    {"typing", "HRP", "t:12 ab CD"},
    {"character moves and selections", "HRP", "t:12 34|Left|Left|S+Left|S+Left|Right|S+Right|S+Home|S+End|Left|Right|Home|End"},
    {"word moves", "HRP", "t:12 34  56|C+Left|C+Left|C+Left|C+Left|C+Right|C+Right|C+Right|C+Right"},
    {"word selections", "HRP", "t:12 34 56|Home|C+S+Right|C+S+Right|C+S+Left|End|C+S+Left|C+S+Left|C+Right"},
    {"words and punctuation", "R", "t:ab.cd, ef-(gh)|Home|C+Right|C+Right|C+Right|C+Right|C+Right|C+Right|C+Left|C+Left|C+Left|C+Left|C+Left"},
    {"document moves", "HRP", "t:1234|C+Home|C+S+End|C+End|C+S+Home|S+Right"},
    {"select all", "HRP", "t:12 34|C+a|Right|C+a|Left|C+a|t:5"},
    {"lines of the data field", "P",
     "t:1111 2222 3333 4444 5555 6666 7777 8888 9999 AAAA BBBB CCCC DDDD EEEE FFFF 0000|C+Home|Down|Down|Up|End|Up|S+Down|S+Up|PgDn|PgUp|S+PgDn|C+End|Home|End",
     },
    {"up and down at the first and last rows", "P", "t:12 34|Left|Left|Up|Right|S+Up|Down|S+Down|End|Up|Down"},
    {"long data moved through by pages", "P",
     "t:1111 2222 3333 4444 5555 6666 7777 8888 9999 AAAA BBBB CCCC DDDD EEEE FFFF 0000 1111 2222 3333 4444 5555 6666 7777 8888 9999|C+Home|PgDn|PgDn|S+PgUp|PgUp|C+S+End|C+Left|C+Left|C+S+Home"},
    {"drag across rows of the data field", "P",
     "t:1111 2222 3333 4444 5555 6666 7777 8888 9999 AAAA BBBB|C+Home|drag:3,40|drag:42,12|sclick:50"},
    {"Insert and Escape", "HRP", "t:1234|Home|Ins|t:5|Esc|t:6"},
    {"a long line scrolled to the caret", "HRP",
     "t:00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00 11 22 33 44 55 66 77 88 99|"
     "Home|End|C+Left|C+Left|Home|C+Right|S+End|Left|C+a|Right|BS|C+z|Home|C+z", "P", InView | Drawn,
     "t:00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00 11 22 33 44 55 66 77 88 99",
     kBurstRow},
    // Deleting.
    {"backspace and delete", "HRP", "t:123456|Left|Left|BS|Del|Home|Del|End|BS|S+Left|BS|Home|S+Right|Del"},
    {"word deletes", "HRP", "t:12 34 56|C+BS|C+BS|t:78|Home|C+Del|C+Del|End|t: 9a|Left|Left|C+Del"},
    {"word deletes in punctuation", "R", "t:ab.cd, ef|C+BS|C+BS|C+BS|Home|C+Del|C+Del"},
    // Undo and redo.
    {"undo takes the typed run back", "HRP", "t:12 34|C+z|C+S+z"},
    {"undo of moves between typing", "HRP", "t:12|Left|t:3|End|t:4|C+z|C+z|C+z|C+S+z|C+S+z|C+y", "HR", Caret | Selection | Primary | Drawn, "C+S+z|C+y", kLineRedo},
    {"undo keeps the whole history", "HRP", "t:12 34 56|Home|Del|Del|Del|End|t:7|C+z|C+z|C+z|C+z|C+z|C+S+z|C+S+z", "HR", Caret | Selection | Primary | Drawn, "C+S+z|C+y", kLineRedo},
    {"undo of deletes", "HRP", "t:123456|BS|BS|Left|Del|Del|C+z|C+z|C+z|C+S+z|C+S+z", "HR", Caret | Selection | Primary | Drawn, "C+S+z|C+y", kLineRedo},
    {"undo of a replaced selection", "HRP", "t:1234|S+Left|S+Left|t:AB|C+z|C+z|C+S+z", "HR", Caret | Selection | Primary | Drawn, "C+S+z|C+y", kLineRedo},
    {"undo of a paste", "HRP", "clip:AB CD|t:12|C+v|t:3|C+z|C+z|C+z|C+S+z|C+S+z", "HR", Caret | Selection | Primary | Drawn, "C+S+z|C+y", kLineRedo},
    {"undo of word deletes", "HRP", "t:12 34 56|C+BS|C+BS|C+z|C+z|C+S+z", "HR", Caret | Selection | Primary | Drawn, "C+S+z|C+y", kLineRedo},
    {"new typing ends the redo", "HRP", "t:12 34|C+z|t:5|C+S+z|C+z"},
    {"text set by the program starts the history afresh", "HRP", "t:12|set:ABC|C+z|t:D|C+z|C+z"},
    {"undo of typing, deleting and typing", "HRP", "t:123|BS|BS|t:45|C+z|C+z|C+z|C+S+z"},
    {"undo of a deleted selection and more deletes", "HRP", "t:123456|S+Left|S+Left|BS|BS|C+z|C+z|End|S+Home|Del|C+z"},
    {"undo of a cut", "HRP", "t:12 34|Home|S+Right|S+Right|C+x|C+x|t:56|C+z|C+z|C+z"},
    {"typing after a deleted selection", "HRP", "t:12 34|S+Home|BS|t:ab|C+z|C+z|S+Left|Del|t:cd|C+z"},
    {"undo of a forward word delete", "HRP", "t:12 34 56|Home|C+Del|C+Del|C+z|C+z|C+S+z|C+S+z", "HR",
     Caret | Selection | Primary | Drawn, "C+S+z", kLineRedo},
    {"word delete of a selection", "HRP", "t:12 34 56|S+Left|S+Left|S+Left|C+BS|C+z|S+Left|C+Del|C+z"},
    {"select all and delete", "HRP", "t:12 34|C+a|BS|C+z|C+a|Del|C+z|C+a|t:9|C+z"},
    {"undo and redo at the ends of the history", "HRP", "C+z|C+S+z|t:1|C+S+z|C+z|C+z|C+S+z|C+S+z"},
    {"keys a one-line field leaves alone", "HR", "t:12 34|Left|Up|Down|PgUp|PgDn|S+Up|S+Down|C+Home|C+End"},
    {"Return and Tab in the data field", "P", "t:12|Ret|t:34|C+z|Tab", "P", Beeps | Drawn, "Tab",
     "Tab moves the focus on from the data field (the window's tab order goes from it to the packet log), where a "
     "plain text edit types a tab (which the filter refuses with a beep)"},
    {"the other edit keys", "HRP", "t:12 34 56|Left|Left|C+k|A+BS|Home|S+End|C+Ins|S+Del|S+Ins|S+Ins|C+u|S+BS|A+Left"},
    {"Shift with Backspace and Delete", "HRP", "t:12 34|Left|S+BS|S+Del|C+S+BS|C+S+Del|C+z|C+z"},
    {"undo of line deletes", "HRP", "t:12 34 56|Left|Left|Left|C+k|C+z|C+u|C+z|t:7|C+z"},
    // The hex filter: a refused character or paste is no step.
    {"refused character is no undo step", "HP", "t:1234|Home|Right|t:g|C+z"},
    {"refused character in the data", "HP", "t:0A 0B 00|Home|Right|t:g|C+z|C+S+z"},
    {"refused paste is no undo step", "HP", "t:1234|Home|Right|clip:AgB|C+v|C+z"},
    {"refused character over a selection", "HP", "t:1234|Home|Right|S+Right|S+Right|t:g|C+z"},
    {"refusal that breaks a prefix", "HP", "t:0x12|t:x|t:3|C+z"},
    {"typing after a refusal", "HP", "t:12|t:z|t:34|C+z|C+z"},
    // An edit of which the filter keeps nothing it put in is refused whole,
    // as a line edit's validator refuses it: the selection it was typed,
    // pasted, committed or dropped over stays, text and all, the caret
    // where it was, one beep, no step. What a paste over a selection keeps
    // replaces the selection.
    {"a refused key over all of the text", "HP", "t:1234|C+a|t:g|S+Left|C+z"},
    {"a refused key over part of the text", "HP", "t:1234|Home|Right|S+Right|S+Right|t:g|t:5|C+z|C+z"},
    {"a refused key over a text of prefixes", "HP", "t:0x41 42|C+a|t:x|t:g|C+z"},
    {"a refused paste over all of the text", "HP", "t:1234|C+a|clip:ZZ|C+v|C+v|C+z"},
    {"a paste over a selection that keeps part of it", "HP", "t:56|C+a|clip:12ZZ34|C+v|C+z|C+z"},
    {"a refused key over half of a prefix", "HP", "t:0x41|Home|Right|S+Right|t:g|t:1|C+z"},
    {"a digit over half of a nested prefix", "HP", "clip:&0xh|C+v|Home|Right|S+Right|t:1|Del|C+z"},
    {"a digit between the halves of a prefix", "HP", "t:0x41|Home|Right|t:5|Right|t:3|C+z"},
    {"a refused key keeps the caret", "HP", "t:1234|Home|Right|t:g|t:5|C+z"},
    {"Backspace and Delete after a refused key over a selection", "HP",
     "t:123456|S+Left|S+Left|t:g|BS|C+z|Home|S+Right|t:Z|Del|C+z"},
    {"a refused input method's text over a selection", "HP", "t:1234|S+Left|S+Left|ime:g|ime:5g|C+z"},
    {"a refused middle-click and drop by a selection", "HP", "t:1234|C+a|psel:zz|mid:2|t:7|C+a|drop:1,zz|t:8|C+z"},
    {"a refused key after typing joined to a middle-click's paste", "HP", "t:c|psel:c9A9AF2|mid:0|t:0g|C+z"},
    {"a refusal drops what could be redone", "HP", "t:e|C+z|Ret|C+S+z|t:g|C+S+z"},
    {"a Shift+click after a key refused over a triple-clicked line", "P", "t:D b|Ret|t:12|tpl:1|t:Z|sclick:5"},
    {"a refused paste over all of a long text", "HP", "long:4656|C+a|clip:\\n\\n|C+v|S+Ins"},
    {"a selection refused over is offered as before", "HP",
     "t:9|tabin|t:x|C+Right|C+a|psel:Q|t:g|clip:Z|C+v|psel:Q|S+Ins|ime:Z|Ret"},
    // Characters beyond 16 bits.
    {"emoji moved over and deleted whole", "R",
     "clip:a\U0001F600b|C+v|Home|Right|Right|BS|C+z|Home|Right|Del|C+z|End|Left|Left|S+Left|C+c"},
    {"emoji in a word", "R", "clip:ab\U0001F600cd ef|C+v|Home|C+Right|C+Left|S+Right|S+Right|S+Right"},
    {"characters with marks", "R", "clip:ae\u0301\u0302b c|C+v|Home|Right|Right|Right|BS|C+z|Left|Del|C+z|C+Left|C+Right"},
    {"refused characters beyond 16 bits", "HP", "t:12|clip:3\U0001F600|C+v|C+z"},
    // Clipboard and primary selection.
    {"copy, cut and paste", "HRP", "t:12 34|S+Home|C+c|End|C+v|Home|S+Right|S+Right|C+x|End|C+v"},
    {"primary selection follows every selection", "HRP", "t:12 34 56|S+Left|S+Left|C+a|Home|C+S+Right|End|C+S+Left"},
    {"double-click selects a word", "HRP", "t:12 34 56|dbl:4|Right|dbl:1|dbl:7"},
    {"triple-click selects the line", "HRP", "t:12 34 56|tpl:4|Right|tpl:1"},
    {"drag selects", "HRP", "t:12 34 56|drag:1,7|drag:8,2|click:3|sclick:6"},
    {"middle-click pastes the primary selection", "HRP", "t:12 34|psel:AB|mid:2|psel:CD|mid:0"},
    {"middle-click pastes the field's own selection", "HRP", "t:12 34 56|dbl:4|mid:8"},
    {"middle-click of a refused selection", "HP", "t:12 34|psel:xyz|mid:2|C+z"},
    {"double-click on blanks and punctuation", "HRP", "t:12  34 56|dbl:2|dbl:3|dbl:9|mid:0"},
    {"double-click on punctuation", "R", "t:ab.cd, ef|dbl:2|dbl:5|dbl:6|tpl:6"},
    {"drags both ways", "HRP", "t:12 34|drag:2,5|End|drag:3,0"},
    // Line breaks pasted into a field.
    {"pasted line break", "HRP", "clip:12\\n34|C+v|C+z|clip:5\\r\\n6|C+v"},
    // Focus.
    {"tab into the field", "HRP", "t:12 34|Left|tabin|Right|tabin|t:5"},
    {"focus leaves and comes back", "HRP", "t:12 34|S+Left|S+Left|out|tabin"},
    {"a click after the focus left", "HRP", "t:12 34|C+a|out|click:2"},
    // Found by random sequences.
    {"Ctrl+Shift+Backspace deletes back to the word start", "HR", "t: 9|C+S+BS|t:d|Home|C+S+BS|t:12 34|Left|C+S+BS|C+z"},
    {"word delete over a selection that meets the word move", "HR", "t:-0|End|Left|S+Home|C+Del|C+z"},
    {"a paste that inserts nothing keeps the typing run", "HRP", "t:1|C+v|t:2|C+z|t:3|mid:1|t:4|C+z"},
    {"deletes after a removed selection join it", "HR", "t:12 34|C+BS|BS|C+z|C+a|Del|Del|C+z"},
    {"typing after an undone Backspace", "HRP", "t:12|BS|C+z|t:3|C+z|C+z"},
    {"CR LF pasted into a line field", "R", "clip:12\\r\\n34|C+v|Left|Left|Left|BS|Left|Del|C+z|C+z"},
    {"a click on a character with a mark", "R", "clip:ae\u0301b|C+v|rclick:3,0,0|t:Z|rclick:2,0,0|t:Y"},
    {"Ctrl+V with an empty clipboard", "HRP", "t:3|S+Left|C+v|C+z"},
    {"typing right after an undo", "HRP", "clip:ab|t:12|C+v|C+z|t:3|C+z|C+z"},
    {"characters beyond 16 bits typed", "HRP", "t:1|k:\U0001D538|k:\U0001F600|t:2|Left|Left|BS|C+z"},
    {"a click below the last row", "P", "t:12 34|Home|rclick:2,0,30|t:5"},
    {"double-click and drag", "HRP", "t:12 34 56 78|dbldrag:4,1|dbldrag:10,4|dbldrag:7,9|dbldrag:1,10"},
    {"Shift+click after a double-click", "HRP", "t:12 34 56 78|dbl:4|sclick:10|sclick:1"},
    {"clicks within the double-click interval", "HRP", "t:12 34 56|quad:4|tpldrag:4,1|tplx:4,6|t:Z"},
    {"the same pixel picks the same character", "HR",
     "t:12 34 56 78|rclick:1,0,0|t:a|rclick:4,0,0|t:b|rclick:6,0,0|t:c|rclick:9,0,0|t:d"},
    // Where the characters stand: the first pixel that gives a position in
    // Qt's field, and the pixel before it, give the same in the program's.
    {"the same pixel after kerning pairs", "HRP",
     "t:AFAF 7A 1111 FA|rclick:2,0,0|t:b|rclick:2,-1,0|t:c|rclick:11,0,0|t:d|rclick:11,-1,0|t:e"},
    {"the same pixel after kerning pairs and ligatures", "R",
     "t:AVAVAV To Wa LT ffi Yo|rclick:2,0,0|t:x|rclick:2,-1,0|t:y|rclick:14,0,0|t:z|rclick:19,-1,0|t:w"},
    {"the same pixel after a character beyond 16 bits", "R",
     "k:\U0001d538|t:?z|rclick:3,0,0|t:a|rclick:3,-1,0|t:b|rclick:2,0,0|t:c|rclick:2,-1,0|t:d"},
    {"the same pixel after marks, CJK and emoji", "R",
     "clip:a\u0308\u0301b\u4e2d\u6587c\U0001f600d|C+v|rclick:3,0,0|t:x|rclick:5,-1,0|t:y|rclick:8,0,0|t:z|"
     "rclick:12,-1,0|t:w"},
    {"the same pixel past tabs", "R", "clip:ab\\tc\\t\\td|C+v|rclick:3,0,0|t:x|rclick:3,-1,0|t:y|rclick:7,0,0|t:z"},
    {"the same pixel in a text scrolled sideways", "R",
     "t:;-|t:3|t:#|t::b_141,|drop:2,_|S+End|mid:2|t:g(dy6=|mid:27|drag:18,24|t:30|rclick:19,0,0|t:x|"
     "rclick:19,-1,0|t:y"},
    {"text dropped from another program", "HRP", "t:12 34|drop:2,ab|C+z|drop:5,x y|drop:0,5\\n6|C+z"},
    {"primary selection offered again", "HRP", "t:12 34 56|S+Left|psel:XY|S+Left|psel:XY|C+c|psel:XY|S+Right|S+Left|C+x|C+z|psel:XY|C+z|sclick:2"},
    {"Alt and Super with a character", "HRP", "t:12|A+k:a|M+k:b|A+k:g"},
    {"text set to the text the field has", "HRP", "t:12|Left|set:12|C+z|t:3|C+z"},
    {"a CR copied from a line field", "HRP", "clip:1\\r2\\r\\n3|C+v|C+a|C+c|End|C+v"},
    {"Ctrl+Shift+Delete in a line field", "HR", "t:12 34|Home|C+S+Del|C+z|End|C+S+Del|Left|Left|S+Left|C+S+Del"},
    {"typing after an undone typing", "HRP", "t:12|Left|t:3|C+z|t:4|C+z|C+z"},
    {"typing after a redo", "HRP", "t:12|BS|C+z|C+S+z|t:3|C+z|C+z"},
    {"triple-click and Shift+click over lines of the data field", "P", "t:12|Ret|t:34|Ret|t:56|tpl:4|C+c|tpl:1|sclick:7"},
    {"a middle-click at the caret is a step of its own", "HRP", "t:12|psel:AB|mid:2|C+z|t:3|mid:0|C+z"},
    {"typing after an undone cut", "HRP", "t:12 34|S+Home|C+x|BS|C+z|t:5|Del|C+z"},
    {"an undo that leaves a selection offers it", "HRP", "t:12 34 56|dbl:4|S+Right|psel:XY|Right|S+Left|C+z"},
    {"the primary selection after select all, Shift+End and line keys", "HRP", "t:12 34|C+a|C+c|psel:QQ|C+a|psel:QQ|Home|S+End|psel:QQ|Up|Down|S+Up"},
    {"typing after an undone paste mid-text", "HRP", "clip:ab|t:12|Left|C+v|C+z|t:3|C+z|C+z|C+S+z"},
    // Long enough for either field to reach the end of the text many times
    // over (a plain text edit scrolls a row every 100 ms at most).
    {"Ctrl+Shift+Insert pastes the primary selection", "HRP", "clip:a|psel:12|C+S+Ins|C+z|S+Ins|t:3|S+Left|psel:|C+S+Ins"},
    {"Return with Ctrl in the data field", "P", "t:3|S+Left|C+S+Ret|C+Ret|Ret|C+Ret"},
    {"a click in the data field's top margin", "P", "t:1234|fclick:50,3|t:5|fclick:98,3|t:6"},
    {"double-click at the end of a line after a blank", "HRP", "t:12 |dbl:3|t:4 |dbl:5|C+c|C+a|C+c"},
    {"Ctrl+K with a selection", "HRP", "t:fa|Left|S+Left|C+k|C+z|End|dbl:1|C+k|C+z"},
    {"tabbing in keeps a selection", "HRP", "out|t:0|C+S+Left|tabin|t:1|out|tabin"},
    // Where a line edit's undo steps part on focus changes: tabbed into, it
    // selects all from the start, which ends a run of typing; a click out
    // and back, or another window, part nothing unless the caret moves.
    {"undo after tabbing in", "R", "t:h|tabin|End|t:,|C+z"},
    {"undo after Tab and Shift+Tab", "HR", "t:ab|Tab|S+Tab|End|t:cd|C+z|C+z|t:a|Tab|S+Tab|Right|t:1|C+z"},
    {"undo after tabbing in and clicking out", "HR", "t:d|tabin|out|t:7|C+z"},
    {"undo after tabbing in and out", "HRP", "t:12|tabin|End|t:3|C+z|C+z|t:4|back|End|t:5|C+z|C+z|C+z"},
    {"typing over what tabbing in selected", "HRP", "t:12|tabin|t:34|C+z|C+z|C+z"},
    {"undo after tabbing into an empty field", "HRP", "tabin|t:1|tabin|Home|t:2|C+z|C+z"},
    {"undo after a click out and back", "HRP", "t:12|out|click:2|t:3|C+z|t:4|out|click:1|t:5|C+z|C+z"},
    {"undo after a click out and Shift+Tab back", "HR", "t:ab|out|back|End|t:c|C+z|C+z"},
    {"undo after another window was active", "HRP", "t:12|away|t:3|C+z|C+z|t:45|S+Left|away|t:6|C+z|C+z"},
    // A word delete or Ctrl+K whose caret comes back to the anchor deletes
    // nothing, yet the caret moved: a run of typing ends there.
    {"Ctrl+K with the anchor at the end of the line", "HRP", "t:12 34|S+Left|S+Left|C+k|t:5|C+z|C+z"},
    {"a word delete that comes back to the anchor", "HR",
     "t:ab cd|Left|Left|S+Right|C+BS|t:e|C+z|C+z|set:ab cd|S+Left|C+Del|t:f|C+z|C+z|set:12|Left|S+End|C+k|t:3|C+z|C+z"},
    {"Ctrl+Up and Ctrl+Down offer the selection", "HR", "t:9|tabin|C+Up|psel:x|C+Down|psel:x|C+S+Up|psel:x|C+S+Down"},
    {"two quick middle-clicks paste twice", "HRP", "t:54|dbl:0|dblmid:1|C+z"},
    {"a middle-click right after a double-click", "HRP", "t:D|dbl:0|psel:1|mid:0"},
    {"undo of a middle-click or paste at the start", "HRP", "t:B|S+Left|mid:0|C+z|clip:5|t:12|Home|C+v|C+z|End|S+Left|mid:1|C+z"},
    {"typing after a removal that a delete went on with", "HR", "set:79|Left|C+BS|Del|t:_|C+z"},
    {"select all ends a typing run", "HRP", "set:ab|C+u|t:12|C+a|C+Right|t: |C+z"},
    {"typing after a redo", "HR", "t:1|C+z|C+S+z|t:1|C+z", "HR", Caret | Selection | Primary | Drawn, "C+S+z", kLineRedo},
    {"text dropped at the caret joins the typing before it", "HR", "t:5|C+Left|C+k|drop:0,B|C+z|t:12|drop:2,3|C+z"},
    {"Delete after a selection removed by Backspace", "HR", "t:ab 12f|drag:5,1|BS|Del|C+z"},
    {"a move before an undo parts the typing after it", "R", "t:7x|Left|C+S+Left|t:88|Del|Left|C+S+Right|C+z|t:d|C+z"},
    {"a move before an undo or redo parts the edit after it", "HRP",
     "t:12|BS|Left|Right|C+z|t:3|C+z|C+z|C+z|t:12|Left|Right|t:3|C+z|Left|Right|C+S+z|t:4|C+z|C+z", "HR",
     Caret | Selection | Primary | Drawn, "C+S+z", kLineRedo},
    {"no move since the last edit: typing after a redo", "HR",
     "t:12|Left|Right|t:3|C+z|C+S+z|t:4|C+z|t:5|BS|C+z|C+z|C+S+z|t:6|C+z", "HR", Caret | Selection | Primary | Drawn, "C+S+z",
     kLineRedo},
    {"Backspaces over text typed before the set text", "HRP", "set:e|t:F|S+BS|Right|S+BS|C+z|C+z"},
    {"deletes over text put in at other times", "HRP",
     "set:b|Home|t:a|End|BS|BS|C+z|C+z|Home|Del|Del|C+z|set:ab|End|t:c|BS|BS|C+z|BS|t:1|BS|BS|C+z"},
    {"typing where other text went in between", "HRP", "t:ab|Left|Left|t:e|C+z|End|t:c|C+z|C+z"},
    {"typing and deleting after a redo in the data field", "P",
     "t:ab|C+z|C+S+z|t:c|C+z|clip:12|C+v|C+z|C+S+z|t:a|C+z|set:ab|End|BS|C+z|C+S+z|BS|C+z"},
    {"a drop leaves the focus where it is", "HR", "t:DC4b0|out|drop:3,g|S+Right|Tab"},
    {"undo of a drop at the start", "HRP", "t:c|drop:0,b|C+z|drop:1,d|C+z"},
    // What a data field's Shift+click or drag extends by after a double- or
    // triple-click: the word or line it took, followed through edits, until
    // a click off the selection.
    {"Shift+click after a click on the double-clicked word", "HRP", "t:d|dbl:1|click:1|sclick:0"},
    {"Shift+click after a click on the triple-clicked line", "HRP", "t:9A|tdrag:2,1|click:0|sclick:1"},
    {"a double-click drag after a triple-click", "HRP", "t:4|t: |tpl:0|ddrag:1,2"},
    {"the word double-clicked through a middle-click and typing", "HRP", "t:9|ddrag:1,0|mid:0|t:fB|sclick:2"},
    {"a click elsewhere ends the word double-clicked", "HRP", "t:12 34 56|dbl:4|click:1|sclick:7|dbl:4|click:4|click:5|sclick:1"},
    // Clicks inside the double-click interval: a click elsewhere between a
    // double-click and a click near it.
    {"a quick click near a triple-click after a click elsewhere", "HRP", "t:e|t:3|tpl:0|click:2|+click:0"},
    {"a quick click near a double-click after a drag", "HRP", "t:35c|t:Ad|t: 7|dbl:2|drag:0,6|+click:3"},
    {"a quick click near a double-click after a Shift+click", "RP", "t:d\u00e9y)|dbl:1|sclick:3|+click:1"},
    {"a quick double-click after a Shift+click elsewhere", "HRP", "dbl:0|sclick:0|t: |+dbl:0"},
    // What is drawn and where the view stands: a selection over wrapped
    // rows acts on what it shows, the view stays where it is on keys that
    // only select or copy and on a refused character, a row's caret goes up
    // and down at its x, rows wrap afresh after typing at the end.
    {"a selection over wrapped rows", "P",
     "t:1111 2222 3333 4444 5555 6666 7777 8888 9999 AAAA BBBB CCCC DDDD EEEE FFFF 0000|C+Home|drag:7,60|S+Down|C+c|C+a|C+c|Del|C+z"},
    {"a refused character in a scrolled line field", "H",
     "t:1111 2222 3333 4444 5555 6666 7777 8888 9999 AAAA BBBB CCCC DDDD EEEE FFFF 0000 1111 2222 3333 4444 5555 6666 7777 8888 9999 AAAA BBBB CCCC DDDD EEEE FFFF 0000|End|click:70|t:g|rclick:75,0,0|t:1|t:g|rclick:72,0,0"},
    {"Down and Up from each column of a row", "P", "t:1111 2222 3333 4444 5555 6666 7777 8888 9999 AAAA BBBB CCCC DDDD EEEE FFFF 0000|C+Home|49*Right;Down;Up"},
    {"select all and copy leave the view where it is", "P",
     "t:1111 2222 3333 4444 5555 6666 7777 8888 9999 AAAA BBBB CCCC DDDD EEEE FFFF 0000 1111 2222 3333 4444 5555 6666 7777 8888 9999 AAAA BBBB CCCC DDDD EEEE FFFF 0000|C+Home|C+a|rclick:18,0,0|C+End|C+a|C+c|C+Ins|sclick:60|S+Home|C+a|rclick:85,0,0"},
    {"typing at the end of wrapped rows with kerning pairs", "P",
     "t:FAFA7A7AFAFA7A7AFAFA7A7AFAFA7A7AFAFA7A7AFAFA7A7AFAFA|Home|End|Up|Home|End|C+End|t:7AFA|Home|Up|Home"},
    // A line field scrolls sideways to its caret when it next paints, as a
    // line edit: a drag in the same turn, or two keys typed at once, leave
    // the text where it was drawn till then.
    {"a triple-click drag in a long line", "HRP", "t:0123456789abcdef0123456789abcdef0123456789|Home|tdrag:2,10"},
    {"two keys typed at once over a selection", "HR", "t:0123456789abcdef0123456789abcdef0123|drag:18,24|t:30|rclick:19,3,0"},
    {"scrolling on while the button is held past the edge", "P",
     "t:1111 2222 3333 4444 5555 6666 7777 8888 9999 AAAA BBBB CCCC DDDD EEEE FFFF 0000 1111 2222 3333 4444 5555 6666 "
     "7777 8888 9999 AAAA BBBB CCCC DDDD EEEE FFFF 0000|C+Home|hold:2,2,3000|t:0"},
    // Where the view stands after select all in a long text, after a long
    // paste, and after the focus went and came back by Tab.
    {"select all keeps the data field's view and shows a line field's caret", "HRP", "long:3000|C+Home|C+a|sclick:18"},
    // A click on a line field's frame beside its text finds the character
    // there, out of sight, and scrolls to it.
    {"a click on the frame left of a scrolled line", "HR", "long:3000|8*C+Left|fclick:0,50|S+Right|fclick:1,10|C+a|fclick:0,90"},
    {"a click on the frame right of a scrolled line", "HR", "long:3000|20*C+Left|End|Home|fclick:99,50|t:7|fclick:99,20|S+Left|fclick:98,50"},
    // A letter with its marks cut by the field's left edge: the text in
    // sight is drawn all the same.
    {"a letter with a mark at the left edge of a scrolled line", "R", "long:1861|drop:1828,\u03084|Left|Left|t:\u0323"},
    // A view moved back to a caret left of it that leaves room after a text
    // become shorter takes that room back at the next paint.
    {"an undo that shortens a scrolled line", "HR", "long:4188|12*C+Left|A+1|t:-|t:8|C+k|C+z|C+z"},
    {"a long paste brings its end in sight", "HR", "longpaste:1600|Up|C+Left|longpaste:900"},
    {"a long paste brings its end in sight", "P", "longpaste:1600", "P", InView | Drawn, "", kPasteView},
    {"a double-click and drag begun on a row shown in part", "P", "long:2063|ddrag:82,79", "P",
     Caret | Selection | Primary | InView | Drawn, "ddrag:82,79", kDragView},
    // Its long paste is a filtered one too: with some fonts the plain text
    // edit's caret ends a row below its view there (as in the row above).
    {"a double-click and drag after a paste in a scrolled long text", "P",
     "longpaste:4850|C+Home|11*Down|t:f|t:F1f4|clip:7|t:8|C+v|Down|+ddrag:446,453", "P",
     Caret | Selection | Primary | InView | Drawn, "longpaste:4850|+ddrag:446,453", kDragView},
    {"a drop into a scrolled long text", "P", "long:3728|5*Down|BS|Home|C+Left|S+Ret|t:DC|drop:162,A", "P",
     InView | Drawn, "drop:162,A", kDropView},
    {"leaving by Tab and coming back", "HRP", "t:12 34|S+Left|tabout|back|t:5|tabout|S+Left|back|C+z"},
    // A selection that begins or ends between a letter and its mark.
    {"a selection from inside a letter with its mark", "R", "t:\u03017|click:0|t: |dbl:3"},
    {"a selection up to inside a letter with its mark", "R", "t:;\u0308|C+Left|C+S+Right|t:Qc/\u0301_C6|click:0|sclick:4"},
    {"a selection of a letter without its mark", "R", "t:4.y|t:,=_c6.|t:\u00df|BS|t:\u0308|+dbl:8"},
    {"a drag ending inside a letter with its mark", "R", "t:.3f\u0308|t:) |t:,\u00e9|drag:8,0"},
    {"a long line whose last glyph reaches past its advance, shortened", "R", "longpaste:3444|C+Left|C+Left|BS|fclick:2,90"},
};

} // namespace

class TestFieldParity : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sameAsQt_data();
    void sameAsQt();
    // What the comparison reads from a grab is what Qt's fields show.
    void drawingIsRead();
    void cleanupTestCase();
};

void TestFieldParity::initTestCase()
{
    QVERIFY2(QGuiApplication::clipboard()->supportsSelection(),
             "the primary selection is compared: run this test on X (xvfb-run -a)");
    kt::test::PlatformMouse::setDoubleClickInterval(kDoubleClickInterval);
}

void TestFieldParity::drawingIsRead()
{
    using kt::test::DrawnState;
    // The characters drawn selected, as a string of their looks.
    auto looks = [](const DrawnState &d, int from, int to) {
        QString l;
        for (const kt::test::DrawnChar &c : d.chars)
            if (c.pos >= from && c.pos < to)
                l += QLatin1Char(c.look);
        return l;
    };
    // The looks against the expected ones: a character next to the
    // selection's edge may be undecided ('?'), none other.
    auto same = [](const QString &seen, const QString &expected) {
        if (seen.size() != expected.size())
            return false;
        for (qsizetype i = 0; i < seen.size(); ++i) {
            const bool edge = (i > 0 && expected[i - 1] != expected[i])
                || (i + 1 < expected.size() && expected[i + 1] != expected[i]);
            if (seen[i] != expected[i] && !(seen[i] == QLatin1Char('?') && edge))
                return false;
        }
        return true;
    };

    // A line edit: a selection in the middle of its text, the caret at its end.
    Rig line(Kind::Request, true);
    QVERIFY(QTest::qWaitForWindowActive(&line.window));
    line.field->setFocus(Qt::OtherFocusReason);
    line.line->setText(QStringLiteral("12 34 56"));
    line.line->setSelection(3, 2);
    DrawnState d = kt::test::drawnState(line.field);
    QCOMPARE(d.rows.size(), size_t(1));
    QVERIFY2(same(looks(d, 0, 8), QStringLiteral("   SS   ")), qPrintable(describe(d)));
    QVERIFY(d.focused);
    const auto at = [&](int pos) {
        return std::find_if(d.chars.begin(), d.chars.end(), [&](const kt::test::DrawnChar &c) { return c.pos == pos; })->x;
    };
    QVERIFY2(d.caretX > at(4) && d.caretX < at(5), qPrintable(describe(d)));
    QVERIFY(d.rows[0].inkTop > 0);

    // A plain text edit: a selection over wrapped rows, then scrolled to the end.
    Rig plain(Kind::PacketData, true);
    QVERIFY(QTest::qWaitForWindowActive(&plain.window));
    plain.field->setFocus(Qt::OtherFocusReason);
    const QString text = QStringLiteral("1111 2222 3333 4444 5555 6666 7777 8888 9999 AAAA BBBB CCCC DDDD");
    plain.plain->setPlainText(text);
    QTextCursor c = plain.plain->textCursor();
    c.setPosition(7);
    c.setPosition(40, QTextCursor::KeepAnchor);
    plain.plain->setTextCursor(c);
    d = kt::test::drawnState(plain.field);
    QVERIFY2(d.rows.size() >= 2, qPrintable(describe(d)));
    QCOMPARE(d.rows[0].start, 0);
    for (size_t i = 1; i < d.rows.size(); ++i) {
        QCOMPARE(d.rows[i].start, d.rows[i - 1].end);
        QVERIFY(d.rows[i].y > d.rows[i - 1].y);
    }
    QString expected;
    for (const kt::test::DrawnChar &ch : d.chars)
        expected += QLatin1Char(ch.pos >= 7 && ch.pos < 40 ? 'S' : ' ');
    QVERIFY2(same(looks(d, 0, int(text.size())), expected), qPrintable(describe(d)));
    QVERIFY2(d.caretX >= 0 && d.rows[size_t(d.caretRow)].start <= 40 && d.rows[size_t(d.caretRow)].end >= 40,
             qPrintable(describe(d)));
    plain.plain->verticalScrollBar()->setValue(plain.plain->verticalScrollBar()->maximum());
    const DrawnState scrolled = kt::test::drawnState(plain.field);
    QVERIFY2(scrolled.rows.front().y < d.rows.front().y && scrolled.rows.back().end == int(text.size()),
             qPrintable(describe(scrolled)));

    // Without the focus the selection shows in the other colours.
    plain.after->setFocus(Qt::OtherFocusReason);
    d = kt::test::drawnState(plain.field);
    QVERIFY(!d.focused);
    QVERIFY2(looks(d, 0, int(text.size())).contains(QLatin1Char('s')), qPrintable(describe(d)));
}

void TestFieldParity::cleanupTestCase()
{
    qInfo("%.1f s spent waiting out double-click intervals", kt::test::PlatformMouse::waited() / 1000.0);
}

void TestFieldParity::sameAsQt_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("kind");
    const std::pair<char, Kind> kinds[] = {{'H', Kind::HexSend}, {'R', Kind::Request}, {'P', Kind::PacketData}};
    for (int i = 0; i < int(std::size(kTable)); ++i)
        for (const auto &[letter, kind] : kinds)
            if (strchr(kTable[i].fields, letter))
                QTest::addRow("%s (%c)", kTable[i].name, letter) << i << int(kind);
}

void TestFieldParity::sameAsQt()
{
    QFETCH(int, row);
    QFETCH(int, kind);
    const Row &r = kTable[row];
    // N*A;B;C: the steps A, B and C, N times over.
    QStringList steps;
    static const QRegularExpression repeated(QStringLiteral("^(\\d+)\\*(.+)$"));
    for (const QString &step : QString::fromUtf8(r.steps).split(QLatin1Char('|'))) {
        const QRegularExpressionMatch m = repeated.match(step);
        for (int n = m.hasMatch() ? m.captured(1).toInt() : 1; n > 0; --n)
            steps << (m.hasMatch() ? m.captured(2).split(QLatin1Char(';')) : QStringList{step});
    }
    const char letter = "HRP"[kind];
    const QStringList intendedSteps = QString::fromUtf8(r.intendedSteps).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    auto intendedAt = [&](qsizetype i) {
        if (!strchr(r.intendedFields, letter))
            return 0;
        return intendedSteps.isEmpty() || intendedSteps.contains(steps[i]) ? r.intendedAspects : 0;
    };

    bool timely = true;
    auto run = [&](bool qt) {
        QClipboard *cb = QGuiApplication::clipboard();
        cb->setText(QString(), QClipboard::Clipboard);
        cb->setText(QString(), QClipboard::Selection);
        kt::resetBeepCount();
        Rig rig(Kind(kind), qt);
        if (!QTest::qWaitForWindowActive(&rig.window))
            qWarning("window not active");
        rig.field->setFocus(Qt::OtherFocusReason);
        std::vector<FieldState> states;
        for (const QString &step : steps) {
            perform(rig, step);
            QCoreApplication::processEvents();
            states.push_back(rig.state());
        }
        timely = timely && rig.mouse.timely();
        return states;
    };
    std::vector<FieldState> qtStates;
    std::vector<FieldState> ourStates;
    // Steps inside the double-click interval need the machine to keep up
    // with it (a press 70 ms late counts afresh): a run where it did not
    // proves nothing and is run again.
    for (int tries = 0; tries < 5; ++tries) {
        timely = true;
        gReferencePoints.clear();
        gNextReference = 0;
        gReferenceRun = true;
        qtStates = run(true);
        gReferenceRun = false;
        ourStates = run(false);
        if (timely)
            break;
    }
    if (!timely)
        QSKIP("the machine was too busy for the double-click interval five times over");
    // KT_PARITY_TRACE=1 prints both fields' states after every step.
    if (qEnvironmentVariableIsSet("KT_PARITY_TRACE"))
        for (qsizetype i = 0; i < steps.size(); ++i)
            qInfo("%-10s Qt:   %s\n           ours: %s", qPrintable(steps[i]),
                  qPrintable(describe(qtStates[size_t(i)])), qPrintable(describe(ourStates[size_t(i)])));
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const FieldState &q = qtStates[size_t(i)];
        const FieldState &o = ourStates[size_t(i)];
        int differs = kt::test::differences(q, o);
        differs &= ~intendedAt(i);
        QVERIFY2(differs == 0,
                 qPrintable(QStringLiteral("after step %1 (%2) of \"%3\": %6\n   Qt: %4\n  ours: %5")
                                .arg(i + 1)
                                .arg(steps[i], QString::fromUtf8(r.steps), describe(q), describe(o),
                                     kt::test::aspectNames(differs) + QLatin1Char(' ')
                                         + kt::test::drawnDifference(q.drawn, o.drawn))));
    }
}

QTEST_MAIN(TestFieldParity)
#include "tst_field_parity.moc"
