// The program's long-text fields against Qt's own, by random sequences: the
// terminal's hex send field and the RBT-001 window's request field
// (kt::LineField beside a QLineEdit) and its data field (kt::TextArea beside
// a QPlainTextEdit), the hex fields with the hex filter the windows install,
// as tst_field_parity builds them. Each sequence is drawn step by step from
// a seed while it runs on Qt's field, then runs on the program's field, and
// after EVERY step the text, the caret and selection, the clipboard, the
// primary selection, the beeps and what the field draws (the rows in sight,
// each character in sight drawn selected or not, the caret's place: see
// support/ui/FieldState.h) must be the same. Qt's field is the
// reference; the few intended differences are named in kIntended below and
// nowhere else.
//
// On a difference the test prints the seed and the shortest sequence that
// still shows it (steps dropped while it does), in the step syntax of
// tst_field_parity's table, ready to be pasted as a row.
//
// A mouse step's pixel is found on Qt's field (from its character
// positions) and the program's field is clicked at the same pixel of its
// own area, so the same place of the text is told apart by the same pixel.
// Mouse steps go through the platform's own path (qt_handleMouseEvent, with
// the test's clock as the events' time), so Qt itself decides what is a
// double-click; "+" before a mouse step makes it follow the previous one
// inside the double-click interval, without it it comes well after.
//
// Environment (or the same words as arguments, e.g. sequences=2000):
//   KT_FIELD_RANDOM_SEQUENCES  sequences per field (default 200)
//   KT_FIELD_RANDOM_STEPS      steps per sequence (default 30)
//   KT_FIELD_RANDOM_SEED       the first seed (default 1); "time" for a new one
//   KT_FIELD_RANDOM_FIELDS     which fields: letters of HRP (default all)
//   KT_FIELD_RANDOM_ALL=1      go on after a difference and print one shortest
//                              sequence per kind of difference at the end
//   KT_FIELD_RANDOM_WITHOUT    kinds of step not to draw, to look past a known
//                              difference: astral (characters beyond 16 bits),
//                              mark, linebreak, drop, altkey, fast, cclick,
//                              fclick, set, focus, redo, refusal (a refused
//                              edit, at times over a selection, followed by
//                              undos and redos), wordkill (Ctrl+Shift+
//                              Backspace/Delete), paste, undo, multiclick
//                              (double- and triple-clicks and their drags),
//                              long (long texts), longpaste (long texts
//                              pasted rather than set)
//   KT_FIELD_RANDOM_DRAWN=0    compare the state alone, not what is drawn
//   KT_FIELD_RANDOM_LONG=1     every sequence starts with a long text (set or
//                              pasted) and the caret moved into it (the view
//                              away from both ends)
//   KT_FIELD_RANDOM_REPLAY     one sequence in the step syntax (runtime form,
//                              \n \r \uXXXX written out), run and traced
//
// A second comparison drives the editing rules alone (kt::EditModel, no
// widget) against Qt's field with the steps they take: typing, keys but
// those that go by rows of a view, the clipboard, the primary selection,
// undo and redo, text set by the program, the focus leaving and coming back
// by Tab (rulesSameAsQt; KT_FIELD_RANDOM_
// REPLAY replays a sequence in either function, e.g. `-- rulesSameAsQt`).
//
// It runs under X (xvfb-run, see tests/CMakeLists.txt), the one platform here
// with a primary selection.

#include "kit/Beep.h"
#include "kit/EditModel.h"
#include "kit/HexInput.h"
#include "kit/StreamView.h"
#include "support/ui/FieldKinds.h"
#include "support/ui/FieldState.h"
#include "support/ui/FieldSteps.h"
#include "support/ui/KeySteps.h"
#include "support/ui/PlatformMouse.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace {

// ---------------------------------------------------------------- settings

struct Settings {
    int sequences = 200;
    int steps = 30;
    quint64 seed = 1;
    QString fields = QStringLiteral("HRP");
    bool all = false;
    QString replay;
    QStringList without; // kinds of step not drawn
    bool drawn = true;      // what the fields draw is compared too
    bool longTexts = false; // every sequence starts in a long text, scrolled
};


Settings &settings()
{
    static Settings s;
    return s;
}

bool drawn(const char *what)
{
    return !settings().without.contains(QString::fromLatin1(what));
}

// The double-click interval the test sets for Qt and the program alike: a
// step "well after" the previous one waits it out (only where a pending
// triple-click could see it), so it is kept short.
constexpr int kDoubleClickInterval = 100;

// ---------------------------------------------------------------- fields

using kt::test::FieldSpec;
using kt::test::Kind;
using kt::test::letterOf;
using kt::test::specOf;

using enum kt::test::Aspect;
using State = kt::test::FieldState;
using kt::test::aspectNames;
using kt::test::describe;
using kt::test::differences;
using kt::test::shown;

// ---------------------------------------------------------------- intended differences

// The ONLY differences from Qt's fields the program means to have. At a
// step named here the listed aspects are not compared; when they did differ,
// the rest of the sequence is not compared either (it goes on from another
// state).
struct Intended {
    const char *fields;
    int aspects;
    QStringList steps;
    const char *reason;
};

const std::vector<Intended> &intended()
{
    static const std::vector<Intended> list = {
        {"HR", Caret | Selection | Primary | InView | Drawn, {QStringLiteral("C+S+z"), QStringLiteral("C+y")},
         "a line edit's caret after a redo is not followed: it leaves its caret where some earlier move had left "
         "it (at times past the text's end) and now and then reselects text; the program's one-line fields put "
         "the caret after the redone edit, as a plain text edit does"},
        {"P", InView | Drawn, {QStringLiteral("longpaste:")},
         "a plain text edit whose hex filter takes line breaks out of a long paste leaves its caret a row below "
         "its view; the data field shows the caret"},
        {"P", Beeps | Drawn, {QStringLiteral("Tab"), QStringLiteral("S+Tab")},
         "Tab moves the focus on from the data field (the window's tab order goes from it to the packet log), and "
         "Shift+Tab back, where a plain text edit types a tab (which the filter refuses with a beep)"},
    };
    return list;
}

// ---------------------------------------------------------------- steps

QString stripFast(const QString &step)
{
    return step.startsWith(QLatin1Char('+')) ? step.mid(1) : step;
}

int intendedAt(Kind kind, const QString &step)
{
    int a = 0;
    // A step named with a colon at its end stands for that step whatever
    // its argument.
    const QString s = stripFast(step);
    auto named = [&s](const QString &n) { return n.endsWith(QLatin1Char(':')) ? s.startsWith(n) : s == n; };
    for (const Intended &i : intended())
        if (strchr(i.fields, letterOf(kind)) && std::any_of(i.steps.cbegin(), i.steps.cend(), named))
            a |= i.aspects;
    return a;
}

// A step's text in the runtime form of the parity table: line breaks as \n
// and \r (two characters each), everything else as it is.
QString escapedArg(const QString &s)
{
    QString r = s;
    r.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    r.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return r;
}

QString unescapedArg(QString s)
{
    s.replace(QLatin1String("\\n"), QLatin1String("\n"));
    s.replace(QLatin1String("\\r"), QLatin1String("\r"));
    return s;
}

// The runtime form as a C++ string literal, for the table.
QString cppLiteral(const QString &runtime)
{
    QString r = QStringLiteral("\"");
    for (char32_t c : runtime.toUcs4()) {
        if (c == '\\')
            r += QLatin1String("\\\\");
        else if (c == '"')
            r += QLatin1String("\\\"");
        else if (c == '\t')
            r += QLatin1String("\\t");
        else if (c >= 0x20 && c < 0x7f)
            r += QChar(c);
        else if (c <= 0xffff)
            r += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            r += QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
    }
    return r + QLatin1Char('"');
}

// The reverse, for KT_FIELD_RANDOM_REPLAY: \uXXXX, \UXXXXXXXX and \t.
QString fromLiteral(const QString &s)
{
    QString r;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('\\') && i + 1 < s.size()) {
            const QChar n = s[i + 1];
            const int len = n == QLatin1Char('u') ? 4 : n == QLatin1Char('U') ? 8 : 0;
            if (len && i + 1 + len < s.size() + 0) {
                bool ok = false;
                const uint c = s.mid(i + 2, len).toUInt(&ok, 16);
                if (ok) {
                    const char32_t cp = c;
                    r += QString::fromUcs4(&cp, 1);
                    i += 1 + len;
                    continue;
                }
            }
            if (n == QLatin1Char('t')) {
                r += QLatin1Char('\t');
                ++i;
                continue;
            }
        }
        r += s[i];
    }
    return r;
}

// The kind of a step, for telling differences apart: its operation, a key
// with its modifiers.
QString opOf(const QString &step)
{
    const QString s = stripFast(step);
    const qsizetype colon = s.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return step;
    return (step.startsWith(QLatin1Char('+')) ? QStringLiteral("+") : QString()) + s.left(colon);
}

// One window per kind of field holding a slot for Qt's field and one for
// the program's, each between two line edits that take the focus before and
// after it. Each run gets a new field in its slot.
struct Slot {
    QLineEdit *before = nullptr;
    QLineEdit *after = nullptr;
    QWidget *field = nullptr;
    QWidget *mouseTarget = nullptr;
    QLineEdit *line = nullptr;
    QPlainTextEdit *plain = nullptr;
    kt::StreamView *ours = nullptr;
    kt::test::MadeField made;
    std::unique_ptr<kt::EditModel> model; // the editing rules alone, no widget
    bool modelFocused = true;             // whether the rules' field has the focus
};

class Bench {
public:
    explicit Bench(Kind k)
        : kind(k)
    {
        layout = new QVBoxLayout(&window);
        for (int i = 0; i < 2; ++i) {
            bays[i].before = new QLineEdit(&window);
            layout->addWidget(bays[i].before);
            bays[i].after = new QLineEdit(&window);
            layout->addWidget(bays[i].after);
        }
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("window not active");
    }

    // A new field in slot `qt ? 0 : 1`, with the focus.
    Slot &renew(bool qt)
    {
        Slot &s = bays[qt ? 0 : 1];
        delete s.field;
        s.field = nullptr;
        s.line = nullptr;
        s.plain = nullptr;
        s.ours = nullptr;
        s.made = {};
        s.model.reset();
        const FieldSpec spec = specOf(kind);
        if (!qt && rulesOnly) {
            // The program's editing rules without their view, as the field
            // sets them up.
            s.model = std::make_unique<kt::EditModel>(spec.multiLine ? kt::EditModel::Rules::Document
                                                                     : kt::EditModel::Rules::Line);
            kt::EditModel *m = s.model.get();
            s.modelFocused = true;
            if (spec.hexFilter)
                m->TextChange = [m, hex = std::make_shared<kt::HexInput>()] { hex->take(m); };
            s.mouseTarget = nullptr;
            return s;
        }
        s.made = kt::test::makeField(kind, qt, &window);
        s.field = s.made.field;
        s.mouseTarget = s.made.mouseTarget;
        s.line = s.made.line;
        s.plain = s.made.plain;
        s.ours = s.made.ours;
        layout->insertWidget(layout->indexOf(s.before) + 1, s.field);
        QWidget::setTabOrder(s.before, s.field);
        QWidget::setTabOrder(s.field, s.after);
        s.field->show();
        layout->activate();
        s.field->setFocus(Qt::OtherFocusReason);
        return s;
    }

    Kind kind;
    bool rulesOnly = false; // the program's side is a kt::EditModel alone
    QWidget window;
    QVBoxLayout *layout = nullptr;
    Slot bays[2];
};

// ---------------------------------------------------------------- one run

// The pixels the mouse steps hit, in the field's own coordinates (frame
// and all): Qt's run finds them from its field's character positions, the
// program's run clicks at the same pixels of its field, as a user would.
struct SharedPoints {
    std::vector<QPoint> points;
    size_t next = 0;
    bool recording = true;
};

SharedPoints &sharedPoints()
{
    static SharedPoints p;
    return p;
}

class Runner {
public:
    Runner(Bench &b, Slot &s)
        : bench(b)
        , slot(s)
        , mouse(&b.window)
    {}

    State state() const
    {
        State st;
        if (slot.model) {
            const kt::EditModel &m = *slot.model;
            st.text = m.isLine() ? m.Text() : kt::FieldHooks::displayForm(m.Text());
            st.caret = int(m.caret());
            st.anchor = int(m.anchor());
            kt::test::addSharedState(st);
        } else {
            st = kt::test::fieldState(slot.field, settings().drawn);
        }
        st.reached = reached;
        return st;
    }

    int positionAt(QPoint p) const
    {
        if (slot.line)
            return slot.line->cursorPositionAt(p);
        if (slot.plain)
            return slot.plain->cursorForPosition(p).position();
        return slot.ours->characterAt(p);
    }

    // The points of the mouse target whose caret position is `pos`, on the
    // first row that has it: [first, last] x and the row's y.
    std::optional<std::pair<QPoint, QPoint>> band(int pos) const
    {
        if (!bandsValid) {
            // One scan for every position: on each row (a one-line field has
            // one), the first run of points of each position not seen on an
            // earlier row.
            bands.clear();
            const QRect r = slot.mouseTarget->rect();
            const bool oneRow = !slot.plain && !(slot.ours && !slot.ours->isSingleLine());
            for (int y = r.top() + 2; y < r.bottom(); y += 2) {
                std::map<int, std::pair<QPoint, QPoint>> row;
                int prev = -1;
                for (int x = r.left() + 1; x < r.right(); ++x) {
                    const int p = positionAt(QPoint(x, y));
                    if (bands.count(p) == 0) {
                        auto it = row.find(p);
                        if (it == row.end())
                            row.emplace(p, std::make_pair(QPoint(x, y), QPoint(x, y)));
                        else if (prev == p && it->second.second.x() == x - 1)
                            it->second.second = QPoint(x, y);
                    }
                    prev = p;
                }
                bands.insert(row.begin(), row.end());
                if (oneRow)
                    break;
            }
            bandsValid = true;
        }
        const auto it = bands.find(pos);
        if (it == bands.end())
            return std::nullopt;
        return it->second;
    }

    // As the parity table: the middle of the points that give `pos`, or
    // (inside) the last of them, which lies on the character at `pos`.
    std::optional<QPoint> pointFor(int pos, bool inside = false) const
    {
        const auto b = band(pos);
        if (!b)
            return std::nullopt;
        return inside ? b->second : QPoint((b->first.x() + b->second.x()) / 2, b->first.y());
    }

    QRect caretRect() const
    {
        if (slot.line)
            return slot.line->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        if (slot.plain)
            return slot.plain->cursorRect();
        return slot.ours->cursorRect();
    }

    QPoint caretPoint() const
    {
        const QRect r = caretRect();
        return QPoint(r.left() + r.width() / 2, r.top() + r.height() / 2);
    }

    QPoint inWindow(QPoint p) const { return slot.mouseTarget->mapTo(&bench.window, p); }

    // A drop of text from another program at `wp` (window coordinates),
    // delivered as the platform delivers it: to the widget under the point
    // that accepts drops, or its nearest parent that does.
    void drop(QPoint wp, const QString &text)
    {
        QWidget *target = bench.window.childAt(wp);
        while (target && !target->acceptDrops() && !target->isWindow())
            target = target->parentWidget();
        if (!target || !target->acceptDrops())
            return;
        const QPoint p = target->mapFrom(&bench.window, wp);
        QMimeData mime;
        mime.setText(text);
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(p, actions, &mime, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return;
        QDragMoveEvent move(p, actions, &mime, Qt::NoButton, Qt::NoModifier);
        move.setDropAction(enter.dropAction());
        QApplication::sendEvent(target, &move);
        if (!move.isAccepted()) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(target, &leave);
            return;
        }
        QDropEvent dropped(QPointF(p), actions, &mime, Qt::NoButton, Qt::NoModifier);
        dropped.setDropAction(move.dropAction());
        QApplication::sendEvent(target, &dropped);
    }

    // ------------------------------------------------ keys as X gives them

    static void key(QWidget *w, Qt::Key k, const QString &text, Qt::KeyboardModifiers mods)
    {
        QTest::sendKeyEvent(QTest::Press, w, k, text, mods);
        QTest::sendKeyEvent(QTest::Release, w, k, text, mods);
    }

    static Qt::Key keyOfChar(char32_t c)
    {
        if (c >= 'a' && c <= 'z')
            return Qt::Key(Qt::Key_A + int(c - 'a'));
        if (c < 0x80)
            return Qt::Key(QChar(c).toUpper().unicode());
        if (c <= 0xff)
            return Qt::Key(QChar(c).toUpper().unicode());
        return Qt::Key_unknown;
    }

    // ------------------------------------------------ one step

    // Text set by the program.
    void setProgramText(const QString &t)
    {
        if (slot.model)
            slot.model->setText(t);
        else
            kt::test::setProgramText(slot.made, t);
    }

    // Carries out one step; false when it cannot be done here (a mouse step
    // at a position no point gives).
    bool perform(const QString &rawStep)
    {
        reached = true;
        bandsValid = false;
        const bool fast = rawStep.startsWith(QLatin1Char('+'));
        const QString step = stripFast(rawStep);
        const qsizetype colon = step.indexOf(QLatin1Char(':'));
        const QString op = colon < 0 ? step : step.left(colon);
        const QString arg = colon < 0 ? QString() : unescapedArg(step.mid(colon + 1));
        const QStringList nums = arg.split(QLatin1Char(','));
        auto num = [&](int i) { return nums.value(i).toInt(); };
        QWidget *field = slot.field;
        kt::EditModel *model = slot.model.get();
        auto press = [&](Qt::Key k, const QString &text, Qt::KeyboardModifiers mods) {
            if (model)
                model->key(k, mods, text);
            else
                key(field, k, text, mods);
        };
        if (model && !(op == QLatin1String("t") || op == QLatin1String("clip") || op == QLatin1String("psel")
                       || op == QLatin1String("ime") || op == QLatin1String("set") || colon < 0
                       || op.endsWith(QLatin1String("+k")))) {
            qWarning("step %s not for the rules alone", qPrintable(rawStep));
            return reached = false;
        }
        // A point of the mouse target (found on Qt's field only) as the
        // pixel of the window both runs use.
        auto shared = [&](const std::optional<QPoint> &p) -> std::optional<QPoint> {
            SharedPoints &sp = sharedPoints();
            if (sp.recording) {
                if (!p)
                    return std::nullopt;
                sp.points.push_back(slot.mouseTarget->mapTo(slot.field, *p));
                return inWindow(*p);
            }
            if (sp.next >= sp.points.size())
                return std::nullopt;
            const QPoint fp = sp.points[sp.next++];
            return slot.field->mapTo(&bench.window, fp);
        };
        auto at = [&](int pos, bool inside = false) -> std::optional<QPoint> {
            return shared(sharedPoints().recording ? pointFor(pos, inside) : std::nullopt);
        };
        if (op == QLatin1String("t")) {
            for (char32_t c : arg.toUcs4())
                press(keyOfChar(c), QString::fromUcs4(&c, 1), Qt::NoModifier);
        } else if (model && op == QLatin1String("ime")) {
            model->type(arg);
        } else if (model && op == QLatin1String("tabin")) {
            // The focus taken by the field before, then given back by Tab.
            if (slot.modelFocused)
                model->focusOut();
            model->focusIn(true);
            slot.modelFocused = true;
        } else if (model && op == QLatin1String("out")) {
            if (slot.modelFocused)
                model->focusOut();
            slot.modelFocused = false;
        } else if (kt::test::performSharedStep(op, arg, fast, {&bench.window, field, slot.before, slot.after}, mouse)) {
            // (clip, psel, ime, tabin, tabout, back, out: support/ui/FieldSteps.h)
        } else if (op == QLatin1String("set")) {
            setProgramText(arg);
        } else if (op == QLatin1String("click") || op == QLatin1String("sclick") || op == QLatin1String("mid")
                   || op == QLatin1String("dbl") || op == QLatin1String("tpl")) {
            const bool multi = op == QLatin1String("dbl") || op == QLatin1String("tpl");
            const auto p = at(num(0), multi);
            if (!p)
                return reached = false;
            mouse.begin(fast, *p);
            const Qt::MouseButton b = op == QLatin1String("mid") ? Qt::MiddleButton : Qt::LeftButton;
            const Qt::KeyboardModifiers mods = op == QLatin1String("sclick") ? Qt::ShiftModifier : Qt::NoModifier;
            mouse.click(*p, b, mods, op == QLatin1String("dbl") ? 2 : op == QLatin1String("tpl") ? 3 : 1);
        } else if (op == QLatin1String("cclick") || op == QLatin1String("fclick")) {
            // cclick:DX,DY a click DX, DY pixels from the middle of the caret;
            // fclick:FX,FY a click at FX %, FY % of the field's area.
            std::optional<QPoint> found;
            if (sharedPoints().recording) {
                QPoint p;
                if (op == QLatin1String("cclick")) {
                    p = caretPoint() + QPoint(num(0), num(1));
                } else {
                    // Of the field's whole area (the frame around the rows
                    // too).
                    const QRect r = slot.field->rect();
                    p = slot.mouseTarget->mapFrom(
                        slot.field, QPoint(r.left() + r.width() * num(0) / 100, r.top() + r.height() * num(1) / 100));
                }
                if (slot.field->rect().contains(slot.mouseTarget->mapTo(slot.field, p)))
                    found = p;
            }
            const auto wp = shared(found);
            if (!wp)
                return reached = false;
            mouse.begin(fast, *wp);
            mouse.click(*wp, Qt::LeftButton, {});
        } else if (op == QLatin1String("drag") || op == QLatin1String("ddrag") || op == QLatin1String("tdrag")) {
            // drag:A,B from A to B; ddrag and tdrag after one or two clicks
            // at A (a double- or triple-click drag).
            const auto a = at(num(0), op != QLatin1String("drag"));
            const auto b = at(num(1));
            if (!a || !b)
                return reached = false;
            mouse.begin(fast, *a);
            const int before = op == QLatin1String("ddrag") ? 1 : op == QLatin1String("tdrag") ? 2 : 0;
            mouse.drag(*a, *b, before);
        } else if (op == QLatin1String("drop")) {
            // drop:N,TEXT text from another program dropped at N.
            const qsizetype comma = arg.indexOf(QLatin1Char(','));
            const auto p = at(arg.left(comma).toInt());
            if (!p)
                return reached = false;
            drop(*p, arg.mid(comma + 1));
        } else if (op == QLatin1String("long")) {
            // long:N a text of N characters set by the program.
            setProgramText(kt::test::longStepText(num(0), letterOf(bench.kind)));
        } else if (op == QLatin1String("longpaste")) {
            // longpaste:N the same text pasted.
            QGuiApplication::clipboard()->setText(kt::test::longStepText(num(0), letterOf(bench.kind)), QClipboard::Clipboard);
            press(Qt::Key_V, QStringLiteral("\x16"), Qt::ControlModifier);
        } else {
            // A key step (modifiers before a key name or a character); the
            // text as X gives it.
            const auto [mods, k] = kt::test::parseKeyStep(step);
            if (const auto named = kt::test::namedKey(k)) {
                const Qt::Key code = named->code == Qt::Key_Tab && (mods & Qt::ShiftModifier) ? Qt::Key_Backtab : named->code;
                press(code, named->text, mods);
            } else {
                if (k.size() != 1) {
                    qWarning("unknown step %s", qPrintable(rawStep));
                    return reached = false;
                }
                QChar c = k.at(0);
                QString text;
                if (mods & Qt::ControlModifier && c.isLetter())
                    text = QChar(c.toLower().unicode() & 0x1f);
                else
                    text = (mods & Qt::ShiftModifier) ? c.toUpper() : c;
                press(Qt::Key(c.toUpper().unicode()), text, mods);
            }
        }
        return true;
    }

    Bench &bench;
    Slot &slot;
    bool reached = true;
    mutable std::map<int, std::pair<QPoint, QPoint>> bands;
    mutable bool bandsValid = false;
    kt::test::PlatformMouse mouse;
};

// ---------------------------------------------------------------- drawing steps

class Generator {
public:
    Generator(Kind k, quint64 seed, bool rules = false)
        : kind(k)
        , rules(rules)
        , rng(seed)
    {}

    int below(int n) { return n <= 0 ? 0 : int(rng.bounded(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template<class T>
    const T &pick(const std::vector<T> &v) { return v[size_t(below(int(v.size())))]; }

    bool hex() const { return kind != Kind::Request; }
    // Refused edits followed by undos and redos: the hex fields (the data
    // field without the redos, below).
    bool refusals() const { return hex() && drawn("refusal"); }

    // One character to type or paste: mostly what the field takes, at times
    // what it refuses, a mark, a character beyond 16 bits.
    QString character(bool forPaste)
    {
        static const QString hexOk = QStringLiteral("0123456789abcdefABCDEF  xX&hH");
        static const QString wordy = QStringLiteral("0123456789abcdefxyzABC  .,-()_/:;=!?#");
        static const std::vector<QString> odd = {
            QStringLiteral("g"), QStringLiteral("z"), QStringLiteral("Q"), QStringLiteral("."), QStringLiteral("-"),
            QStringLiteral("\u00e9"), QStringLiteral("\u00df"), QStringLiteral("\u0301"), QStringLiteral("\u0308"),
            QStringLiteral("\U0001D538"), QStringLiteral("\U0001F600"), QStringLiteral("\u4e2d"), QStringLiteral("\t"),
        };
        const int r = below(100);
        if (forPaste && r < 8 && drawn("linebreak"))
            return pick(std::vector<QString>{QStringLiteral("\n"), QStringLiteral("\r"), QStringLiteral("\r\n")});
        if (r < 80) {
            const QString &set = hex() ? hexOk : wordy;
            return QString(set.at(below(int(set.size()))));
        }
        QString c = pick(odd);
        if (!forPaste && c == QLatin1String("\t"))
            c = QStringLiteral("k");
        if (c.size() == 2 && !drawn("astral"))
            c = QStringLiteral("g");
        if (c.at(0).category() == QChar::Mark_NonSpacing && !drawn("mark"))
            c = QStringLiteral("\u00e9");
        return c;
    }

    QString text(int maxLen, bool forPaste)
    {
        QString s;
        const int n = 1 + below(maxLen);
        for (int i = 0; i < n; ++i)
            s += character(forPaste);
        s.remove(QLatin1Char('|'));
        s.remove(QLatin1Char('\\'));
        return s;
    }

    // An edit the hex filter refuses (a character no hex input, typed,
    // pasted or committed by an input method, alone or amid digits), at
    // times over a selection (which a refused edit must leave as it was),
    // then undos and redos: the history must be as Qt's field with the same
    // refusal keeps it. Returns the first step; the rest waits in `pending`.
    QString refusedThenUndo()
    {
        static const std::vector<QString> refused = {QStringLiteral("g"), QStringLiteral("Z"), QStringLiteral("x"),
                                                     QStringLiteral("h"), QStringLiteral("&"), QStringLiteral(".")};
        static const std::vector<QString> selections = {QStringLiteral("C+a"), QStringLiteral("S+Left"),
                                                        QStringLiteral("C+S+Left"), QStringLiteral("S+Right")};
        const QString bad = pick(refused);
        QStringList steps;
        if (chance(50))
            steps << pick(selections);
        switch (below(6)) {
        case 0:
        case 1:
            steps << QStringLiteral("t:") + bad;
            break;
        case 2:
            steps << QStringLiteral("clip:") + escapedArg(text(2, true) + bad + text(2, true)) << QStringLiteral("C+v");
            break;
        case 3:
            // Nothing of it taken.
            steps << QStringLiteral("clip:") + bad + (chance(50) ? pick(refused) : QString()) << QStringLiteral("C+v");
            break;
        case 4:
            steps << QStringLiteral("ime:") + escapedArg(chance(50) ? bad : text(2, false) + bad);
            break;
        default:
            steps << QStringLiteral("t:") + escapedArg(text(2, false) + bad);
            break;
        }
        const int undos = 1 + below(3);
        for (int i = 0; i < undos; ++i)
            steps << QStringLiteral("C+z");
        // (Not in the data field yet: a step remade after a refusal and then
        // undone and redone is not yet followed there, see the README.)
        if (chance(60) && kind != Kind::PacketData)
            steps << (chance(50) ? QStringLiteral("C+S+z") : QStringLiteral("C+y"));
        if (chance(30))
            steps << QStringLiteral("C+z");
        pending = steps.mid(1) + pending;
        return steps.first();
    }

    // A key with its modifiers.
    QString keyStep()
    {
        static const std::vector<QString> moves = {
            QStringLiteral("Left"), QStringLiteral("Right"), QStringLiteral("Home"), QStringLiteral("End"),
            QStringLiteral("Up"), QStringLiteral("Down"), QStringLiteral("PgUp"), QStringLiteral("PgDn"),
            QStringLiteral("BS"), QStringLiteral("Del"), QStringLiteral("BS"), QStringLiteral("Del"),
            QStringLiteral("Left"), QStringLiteral("Right"), QStringLiteral("Ret"), QStringLiteral("Tab"),
            QStringLiteral("Esc"), QStringLiteral("Ins"),
        };
        static const std::vector<QString> edits = {
            QStringLiteral("C+z"), QStringLiteral("C+z"), QStringLiteral("C+y"), QStringLiteral("C+S+z"),
            QStringLiteral("C+a"), QStringLiteral("C+c"), QStringLiteral("C+x"), QStringLiteral("C+v"),
            QStringLiteral("C+v"), QStringLiteral("C+S+BS"), QStringLiteral("C+S+Del"), QStringLiteral("C+k"),
            QStringLiteral("C+u"), QStringLiteral("S+Ins"), QStringLiteral("C+Ins"), QStringLiteral("S+Del"),
        };
        const int r = below(100);
        if (r < 30) {
            const QString e = pick(edits);
            if ((e == QLatin1String("C+y") || e == QLatin1String("C+S+z")) && !drawn("redo"))
                return QStringLiteral("C+z");
            if (e.startsWith(QLatin1String("C+S+")) && !drawn("wordkill"))
                return QStringLiteral("C+BS");
            if ((e == QLatin1String("C+v") || e == QLatin1String("S+Ins")) && !drawn("paste"))
                return QStringLiteral("C+c");
            if (e == QLatin1String("C+z") && !drawn("undo"))
                return QStringLiteral("C+a");
            return e;
        }
        if (r < 34 && drawn("altkey")) {
            const QString c = hex() ? QStringLiteral("0aF7g") : QStringLiteral("a1bZ");
            return (chance(50) ? QStringLiteral("A+") : QStringLiteral("M+")) + c.at(below(int(c.size())));
        }
        QString k = pick(moves);
        if (k == QLatin1String("Tab") && !chance(20))
            k = QStringLiteral("Left");
        QString mods;
        if (chance(35))
            mods += QLatin1String("C+");
        if (chance(35))
            mods += QLatin1String("S+");
        return mods + k;
    }

    // The next step for a field in state `st` (of Qt's field, `run` asks
    // it for points).
    // A long text set by the program or pasted, then the caret moved into
    // it by a few keys, so that the view stands away from both ends.
    QString longStep()
    {
        const bool rows = specOf(kind).multiLine;
        const int moves = 1 + below(15);
        // From the start onwards, or from the end back.
        const bool fromStart = chance(50);
        pending << (fromStart ? (rows ? QStringLiteral("C+Home") : QStringLiteral("Home"))
                              : (rows ? QStringLiteral("C+End") : QStringLiteral("End")));
        for (int i = 0; i < moves; ++i)
            pending << (rows ? (fromStart ? QStringLiteral("Down") : QStringLiteral("Up"))
                             : (fromStart ? QStringLiteral("C+Right") : QStringLiteral("C+Left")));
        return (chance(25) && drawn("longpaste") ? QStringLiteral("longpaste:%1") : QStringLiteral("long:%1"))
            .arg(1500 + below(3500));
    }

    QString next(const Runner &run, const State &st)
    {
        if (rules)
            return nextForRules(st);
        if (!pending.isEmpty())
            return pending.takeFirst();
        if (settings().longTexts && !startedLong) {
            startedLong = true;
            return longStep();
        }
        const int len = int(st.text.size());
        auto position = [&](bool needPoint) -> std::optional<int> {
            for (int tries = 0; tries < 6; ++tries) {
                const int n = below(len + 1);
                if (!needPoint)
                    return n;
                // Points 2 px or more from the band's edges: the two
                // fields' character boundaries may lie a pixel apart.
                const auto b = run.band(n);
                if (b && b->second.x() - b->first.x() >= 4)
                    return n;
            }
            return std::nullopt;
        };
        const QString fast = chance(25) && drawn("fast") ? QStringLiteral("+") : QString();
        const int r = below(1000);
        if (refusals() && r < 40)
            return refusedThenUndo();
        if (r < 200)
            return QStringLiteral("t:") + escapedArg(text(chance(70) ? 2 : 8, false));
        if (r < 560)
            return keyStep();
        if (r < 610)
            return QStringLiteral("clip:") + (chance(8) ? QString() : escapedArg(text(8, true)));
        if (r < 640)
            return QStringLiteral("psel:") + escapedArg(text(8, true));
        if (r < 644 && drawn("long"))
            return longStep();
        if (r < 650 && drawn("set")) {
            const QString t = chance(40) ? st.text : text(6, true);
            return QStringLiteral("set:") + escapedArg(t);
        }
        if (r < 665 && drawn("focus")) {
            // Out and back in, by the mouse or by Tab either way.
            const int way = below(4);
            if (way == 0)
                return QStringLiteral("tabin");
            if (way == 1)
                return QStringLiteral("out");
            if (chance(60))
                pending << (chance(50) ? QStringLiteral("back") : QStringLiteral("tabin"));
            return way == 2 ? QStringLiteral("tabout") : QStringLiteral("out");
        }
        if (r < 690 && drawn("drop")) {
            const auto n = position(true);
            if (!n)
                return keyStep();
            QString t = text(6, true);
            return QStringLiteral("drop:%1,").arg(*n) + escapedArg(t);
        }
        if (r < 720 && drawn("cclick")) {
            // A click at a point of Qt's field, told by its offset from the
            // caret (so the same pixel of the text in either field).
            const auto n = position(true);
            if (!n)
                return keyStep();
            const auto b = run.band(*n);
            // Off the band's edges, where a pixel of rounding decides.
            if (b->second.x() - b->first.x() < 5)
                return keyStep();
            const int x = b->first.x() + 2 + below(b->second.x() - b->first.x() - 3);
            const QPoint d = QPoint(x, b->first.y()) - run.caretPoint();
            return fast + QStringLiteral("cclick:%1,%2").arg(d.x()).arg(d.y());
        }
        if (r < 735 && drawn("fclick")) {
            const int fx = pick(specOf(kind).multiLine ? std::vector<int>{2, 50, 98} : std::vector<int>{2, 98});
            const int fy = pick(std::vector<int>{10, 50, 90});
            return fast + QStringLiteral("fclick:%1,%2").arg(fx).arg(fy);
        }
        static const std::vector<QString> mouseOps = {
            QStringLiteral("click"), QStringLiteral("click"), QStringLiteral("click"), QStringLiteral("sclick"),
            QStringLiteral("sclick"), QStringLiteral("mid"), QStringLiteral("drag"), QStringLiteral("dbl"),
            QStringLiteral("dbl"), QStringLiteral("tpl"), QStringLiteral("mid"), QStringLiteral("drag"),
            QStringLiteral("drag"), QStringLiteral("ddrag"), QStringLiteral("tdrag"),
        };
        QString op = pick(mouseOps);
        if (!drawn("multiclick")) {
            if (op == QLatin1String("dbl") || op == QLatin1String("tpl"))
                op = QStringLiteral("click");
            else if (op == QLatin1String("ddrag") || op == QLatin1String("tdrag"))
                op = QStringLiteral("drag");
        }
        const auto a = position(true);
        if (!a)
            return keyStep();
        if (op.endsWith(QLatin1String("drag"))) {
            const auto b = position(true);
            if (!b)
                return keyStep();
            return fast + op + QStringLiteral(":%1,%2").arg(*a).arg(*b);
        }
        // Near the last mouse step at times, for clicks close together.
        return fast + op + QStringLiteral(":%1").arg(*a);
    }

    // A key for the rules alone: none that goes by rows of the view (a
    // line edit's Tab moves the focus, which the rules do not see).
    QString rulesKeyStep()
    {
        for (int tries = 0; tries < 20; ++tries) {
            const QString k = keyStep();
            QString bare = k;
            while (bare.size() > 2 && bare.at(1) == QLatin1Char('+'))
                bare = bare.mid(2);
            const bool control = k.contains(QLatin1String("C+"));
            if (bare == QLatin1String("Up") || bare == QLatin1String("Down") || bare == QLatin1String("PgUp")
                || bare == QLatin1String("PgDn"))
                continue;
            if (specOf(kind).multiLine && !control && (bare == QLatin1String("Home") || bare == QLatin1String("End")))
                continue;
            if (!specOf(kind).multiLine && bare == QLatin1String("Tab"))
                continue;
            return k;
        }
        return QStringLiteral("Left");
    }

    QString nextForRules(const State &st)
    {
        if (!pending.isEmpty())
            return pending.takeFirst();
        const int r = below(1000);
        if (refusals() && r < 40)
            return refusedThenUndo();
        if (r < 250)
            return QStringLiteral("t:") + escapedArg(text(chance(70) ? 2 : 8, false));
        if (r < 780)
            return rulesKeyStep();
        if (r < 860)
            return QStringLiteral("clip:") + (chance(8) ? QString() : escapedArg(text(8, true)));
        if (r < 920)
            return QStringLiteral("psel:") + escapedArg(text(8, true));
        if (r < 960 && drawn("focus"))
            return chance(50) ? QStringLiteral("tabin") : QStringLiteral("out");
        if (!drawn("set"))
            return rulesKeyStep();
        return QStringLiteral("set:") + escapedArg(chance(40) ? st.text : text(6, true));
    }

    Kind kind;
    bool rules = false; // steps for the editing rules alone: keys, clipboard, undo
    QRandomGenerator64 rng;
    QStringList pending; // steps drawn ahead
    bool startedLong = false;
};

// ---------------------------------------------------------------- comparing

struct Run {
    std::vector<State> states;
    QStringList steps; // as carried out (drawn on Qt's field)
    bool valid = true; // every step could be carried out on Qt's field
};

Run runSteps(Bench &bench, bool qt, const QStringList &steps, Generator *gen = nullptr, int count = 0)
{
    QClipboard *cb = QGuiApplication::clipboard();
    cb->setText(QString(), QClipboard::Clipboard);
    cb->setText(QString(), QClipboard::Selection);
    Slot &slot = bench.renew(qt);
    QCoreApplication::processEvents();
    kt::resetBeepCount();
    Runner runner(bench, slot);
    SharedPoints &sp = sharedPoints();
    sp.recording = qt;
    sp.next = 0;
    if (qt)
        sp.points.clear();
    Run run;
    const int n = gen ? count : int(steps.size());
    for (int i = 0; i < n; ++i) {
        const QString step = gen ? gen->next(runner, run.states.empty() ? runner.state() : run.states.back())
                                 : steps[i];
        const bool ok = runner.perform(step);
        QCoreApplication::processEvents();
        run.steps << step;
        run.states.push_back(runner.state());
        if (!ok && qt) {
            run.valid = false;
            break;
        }
    }
    if (!runner.mouse.timely())
        run.valid = false;
    return run;
}

struct Difference {
    int step = -1; // index of the first step that differs; -1: none
    int aspects = 0;
    State qt;
    State ours;
};

Difference compare(Kind kind, const QStringList &steps, const Run &qt, const Run &ours, bool rulesOnly = false)
{
    Difference d;
    for (size_t i = 0; i < qt.states.size() && i < ours.states.size(); ++i) {
        // The rules alone have no view to keep the caret in.
        const int raw = differences(qt.states[i], ours.states[i]) & ~(rulesOnly ? int(InView) : 0);
        const int masked = intendedAt(kind, steps[int(i)]);
        if (raw & masked)
            break; // an intended difference: the rest goes on from another state
        if (raw) {
            d.step = int(i);
            d.aspects = raw;
            d.qt = qt.states[i];
            d.ours = ours.states[i];
            break;
        }
    }
    return d;
}

// What tells differences apart when sequences are shrunk and counted: the
// last step's kind and the aspects that differ after it.
QString signature(const QStringList &steps, const Difference &d)
{
    return opOf(steps[d.step]) + QLatin1String(" -> ") + aspectNames(d.aspects);
}

struct Verdict {
    bool valid = false;
    Difference diff;
};

Verdict check(Bench &bench, const QStringList &steps)
{
    Verdict v;
    const Run qt = runSteps(bench, true, steps);
    if (!qt.valid)
        return v;
    const Run ours = runSteps(bench, false, steps);
    v.valid = ours.valid;
    v.diff = compare(bench.kind, steps, qt, ours, bench.rulesOnly);
    return v;
}

// Drops steps while the sequence still differs the same way; the result
// ends with the step after which it differs.
QStringList shrink(Bench &bench, QStringList steps, const QString &sig, Difference &last)
{
    auto stillFails = [&](const QStringList &candidate, Difference &out) {
        if (candidate.isEmpty())
            return false;
        const Verdict v = check(bench, candidate);
        if (!v.valid || v.diff.step < 0 || signature(candidate, v.diff) != sig)
            return false;
        out = v.diff;
        return true;
    };
    bool progress = true;
    while (progress) {
        progress = false;
        // Chunks first, then single steps.
        for (qsizetype chunk = qMax<qsizetype>(1, steps.size() / 2); chunk >= 1; chunk /= 2) {
            for (qsizetype start = 0; start + chunk <= steps.size();) {
                QStringList candidate = steps;
                candidate.remove(start, chunk);
                Difference d;
                if (stillFails(candidate, d)) {
                    steps = candidate.mid(0, d.step + 1);
                    last = d;
                    progress = true;
                } else {
                    start += chunk;
                }
            }
            if (chunk == 1)
                break;
        }
        // Steps made simpler: a fast mouse step made slow, typed text shorter.
        for (qsizetype i = 0; i < steps.size(); ++i) {
            QStringList simpler;
            const QString &s = steps[i];
            if (s.startsWith(QLatin1Char('+')))
                simpler << s.mid(1);
            for (const char *op : {"t:", "clip:", "psel:", "drop:", "set:"}) {
                if (!s.startsWith(QLatin1String(op)))
                    continue;
                const QString head = s.startsWith(QLatin1String("drop:")) ? s.left(s.indexOf(QLatin1Char(',')) + 1)
                                                                          : QString::fromLatin1(op);
                const QString arg = unescapedArg(s.mid(head.size()));
                const QList<uint> ucs = arg.toUcs4();
                for (qsizetype k = 0; k < ucs.size() && ucs.size() > 1; ++k) {
                    QList<uint> shorter = ucs;
                    shorter.remove(k);
                    simpler << head + escapedArg(QString::fromUcs4(reinterpret_cast<const char32_t *>(shorter.data()), shorter.size()));
                }
            }
            for (const QString &alt : simpler) {
                QStringList candidate = steps;
                candidate[i] = alt;
                Difference d;
                if (stillFails(candidate, d)) {
                    steps = candidate.mid(0, d.step + 1);
                    last = d;
                    progress = true;
                    break;
                }
            }
        }
    }
    return steps;
}

QString tableRow(Kind kind, const QString &name, const QStringList &steps)
{
    return QStringLiteral("{\"%1\", \"%2\", %3},").arg(name).arg(QChar::fromLatin1(letterOf(kind))).arg(cppLiteral(steps.join(QLatin1Char('|'))));
}

quint64 mix(quint64 x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

} // namespace

class TestFieldRandom : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sameAsQt_data();
    void sameAsQt();
    // The editing rules (kt::EditModel) alone, without their view, against
    // Qt's field: keys, typing, the clipboard and primary selection, undo
    // and redo, text set by the program, focus changes.
    void rulesSameAsQt_data() { sameAsQt_data(); }
    void rulesSameAsQt();

private:
    void compareWithQt(bool rulesOnly);
};

void TestFieldRandom::initTestCase()
{
    QVERIFY2(QGuiApplication::clipboard()->supportsSelection(),
             "the primary selection is compared: run this test on X (xvfb-run -a)");
    kt::test::PlatformMouse::setDoubleClickInterval(kDoubleClickInterval);
    const Settings &s = settings();
    qInfo("seed %llu, %d sequences of %d steps per field (KT_FIELD_RANDOM_SEED, KT_FIELD_RANDOM_SEQUENCES, "
          "KT_FIELD_RANDOM_STEPS)",
          s.seed, s.sequences, s.steps);
}

void TestFieldRandom::sameAsQt_data()
{
    QTest::addColumn<int>("kind");
    for (Kind k : {Kind::HexSend, Kind::Request, Kind::PacketData})
        if (settings().fields.contains(QLatin1Char(letterOf(k))))
            QTest::addRow("%c", letterOf(k)) << int(k);
}

void TestFieldRandom::sameAsQt()
{
    compareWithQt(false);
}

void TestFieldRandom::rulesSameAsQt()
{
    compareWithQt(true);
}

void TestFieldRandom::compareWithQt(bool rulesOnly)
{
    QFETCH(int, kind);
    const Kind k = Kind(kind);
    const Settings &s = settings();
    Bench bench(k);
    bench.rulesOnly = rulesOnly;

    if (!s.replay.isEmpty()) {
        const QStringList steps = fromLiteral(s.replay).split(QLatin1Char('|'));
        const Run qt = runSteps(bench, true, steps);
        const Run ours = runSteps(bench, false, steps);
        for (size_t i = 0; i < qt.states.size() && i < ours.states.size(); ++i)
            qInfo("%-12s Qt:   %s\n             ours: %s", qPrintable(steps[int(i)]),
                  qPrintable(describe(qt.states[i])), qPrintable(describe(ours.states[i])));
        const Difference d = compare(k, steps, qt, ours, rulesOnly);
        QVERIFY2(qt.valid, "a step of the sequence cannot be carried out on Qt's field");
        QVERIFY2(d.step < 0, qPrintable(QStringLiteral("differs after step %1").arg(d.step + 1)));
        return;
    }

    struct Found {
        QStringList steps;
        Difference diff;
        quint64 seed;
        int count = 0;
    };
    std::map<QString, Found> found;
    QElapsedTimer clock;
    clock.start();
    int steps = 0;
    int sequences = 0;
    int untimely = 0; // sequences left out: a fast mouse step came too late
    qint64 shrinkTime = 0;
    kt::test::PlatformMouse::waited() = 0;
    for (int i = 0; i < s.sequences; ++i) {
        // Sequence i of seed S is the first one of seed S + i.
        const quint64 seed = s.seed + quint64(i);
        Generator gen(k, mix(seed * 4 + quint64(kind)) ^ (rulesOnly ? 0x5deece66dULL : 0), rulesOnly);
        const Run qt = runSteps(bench, true, {}, &gen, s.steps);
        if (!qt.valid) {
            ++untimely;
            continue;
        }
        const Run ours = runSteps(bench, false, qt.steps);
        ++sequences;
        steps += int(qt.steps.size());
        if (!ours.valid) {
            ++untimely;
            continue;
        }
        const Difference d = compare(k, qt.steps, qt, ours, rulesOnly);
        if (d.step < 0)
            continue;
        const QStringList failing = qt.steps.mid(0, d.step + 1);
        const QString sig = signature(failing, d);
        if (found.count(sig)) {
            ++found[sig].count;
            if (found[sig].steps.size() <= failing.size() || !s.all)
                continue;
        }
        Difference last = d;
        QElapsedTimer shrinking;
        shrinking.start();
        const QStringList shortest = shrink(bench, failing, sig, last);
        // The shortest sequence once more, to tell a difference from a
        // machine too busy for the double-click interval.
        const Verdict again = check(bench, shortest);
        shrinkTime += shrinking.elapsed();
        if (!again.valid || again.diff.step < 0 || signature(shortest, again.diff) != sig) {
            qWarning("seed %llu: a difference (%s) that did not show again; sequence %s", seed, qPrintable(sig),
                     qPrintable(cppLiteral(failing.join(QLatin1Char('|')))));
            continue;
        }
        Found &f = found[sig];
        if (f.steps.isEmpty() || shortest.size() < f.steps.size()) {
            f.steps = shortest;
            f.diff = again.diff;
            f.seed = seed;
        }
        ++f.count;
        if (!s.all)
            break;
    }
    qInfo("%c%s: %d sequences, %d steps in %.1f s (%.1f s of it shrinking, %.1f s waiting out double-click "
          "intervals; %d left out, their mouse steps too slow for the interval)",
          letterOf(k), rulesOnly ? " (the rules alone)" : "", sequences, steps, clock.elapsed() / 1000.0, shrinkTime / 1000.0, kt::test::PlatformMouse::waited() / 1000.0,
          untimely);
    if (found.empty())
        return;
    QString report;
    for (const auto &[sig, f] : found) {
        const QString drawing = kt::test::drawnDifference(f.diff.qt.drawn, f.diff.ours.drawn);
        report += QStringLiteral("\n%1 (%3 sequence(s); first seen in KT_FIELD_RANDOM_SEED=%2 KT_FIELD_RANDOM_SEQUENCES=1 "
                                 "KT_FIELD_RANDOM_FIELDS=%7), after the shortest sequence's last step%8\n   Qt: %4\n ours: %5\n  %6\n")
                      .arg(sig)
                      .arg(f.seed)
                      .arg(f.count)
                      .arg(describe(f.diff.qt), describe(f.diff.ours),
                           tableRow(k, QStringLiteral("random %1").arg(f.seed), f.steps))
                      .arg(QChar::fromLatin1(letterOf(k)))
                      .arg(drawing.isEmpty() ? QString() : QStringLiteral(" (drawn: ") + drawing + QLatin1Char(')'));
    }
    QFAIL(qPrintable(QStringLiteral("%1 kind(s) of difference from Qt's field:").arg(found.size()) + report));
}

// Takes the test's own words (sequences=N, steps=N, seed=N|time, fields=HRP,
// all, replay=STEPS, without=KINDS, drawn=0, long=1) from the arguments, then the environment.
int main(int argc, char **argv)
{
    Settings &s = settings();
    auto env = [](const char *name) { return qEnvironmentVariable(name); };
    auto apply = [&](const QString &key, const QString &value) {
        if (key == QLatin1String("sequences") && value.toInt() > 0)
            s.sequences = value.toInt();
        else if (key == QLatin1String("steps") && value.toInt() > 0)
            s.steps = value.toInt();
        else if (key == QLatin1String("seed"))
            s.seed = value == QLatin1String("time") ? quint64(QDateTime::currentMSecsSinceEpoch()) : value.toULongLong();
        else if (key == QLatin1String("fields"))
            s.fields = value;
        else if (key == QLatin1String("all"))
            s.all = value != QLatin1String("0");
        else if (key == QLatin1String("replay"))
            s.replay = value;
        else if (key == QLatin1String("without"))
            s.without = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (key == QLatin1String("drawn"))
            s.drawn = value != QLatin1String("0");
        else if (key == QLatin1String("long"))
            s.longTexts = value != QLatin1String("0");
        else
            return false;
        return true;
    };
    for (const char *k : {"sequences", "steps", "seed", "fields", "all", "replay", "without", "drawn", "long"}) {
        const QString v = env(qPrintable(QStringLiteral("KT_FIELD_RANDOM_") + QString::fromLatin1(k).toUpper()));
        if (!v.isEmpty())
            apply(QString::fromLatin1(k), v);
    }
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        if (i > 0 && !a.startsWith(QLatin1Char('-'))
            && (eq > 0 ? apply(a.left(eq), a.mid(eq + 1)) : a == QLatin1String("all") && apply(a, QStringLiteral("1"))))
            continue;
        rest.push_back(argv[i]);
    }
    // QtTest stops a test function after 5 minutes; more sequences take longer.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(qMax(300000LL, qint64(s.sequences) * 3000)));
    int n = int(rest.size());
    rest.push_back(nullptr);
    QApplication app(n, rest.data());
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestFieldRandom t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, n, rest.data());
}

#include "tst_field_random.moc"
