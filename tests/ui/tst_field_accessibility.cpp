// What assistive technology gets from the long fields (kt::LineField,
// kt::TextArea) and the stream view: the interfaces and states Qt's own
// fields give (QLineEdit, QPlainTextEdit, driven beside them), edits through
// the editable-text interface that pass the field's filter and its undo
// history, the pieces of text a screen reader reads by, and the events of
// each edit, caret move and selection change.
//
// Qt delivers accessibility events only while an assistive technology is
// active, which it never is headless; the events are taken through the
// kit's recorder. The expected events are those QLineEdit and
// QPlainTextEdit send for the same steps with accessibility on, except
// where a row says otherwise.

#include "base/InputText.h"
#include "kit/Beep.h"
#include "kit/HexInput.h"
#include "kit/StreamView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTest>
#include <memory>

using namespace kt;

namespace {

QObject *gWatched = nullptr;
QStringList gEvents;

// The same events as a screen reader takes them in, to follow the field by.
struct Told {
    QAccessible::Event type;
    int at = 0;
    QString removed;
    QString inserted;
    int selStart = 0;
    int selEnd = 0;
};
std::vector<Told> gTold;

// The recorded form of an event: "ins 0 a", "del 1 b", "upd 1 yz q",
// "caret 2", "sel 1 3".
void record(QAccessibleEvent *e)
{
    if (e->object() != gWatched)
        return;
    switch (e->type()) {
    case QAccessible::TextInserted: {
        auto *t = static_cast<QAccessibleTextInsertEvent *>(e);
        gEvents << QStringLiteral("ins %1 %2").arg(t->changePosition()).arg(t->textInserted());
        gTold.push_back({e->type(), t->changePosition(), QString(), t->textInserted()});
        break;
    }
    case QAccessible::TextRemoved: {
        auto *t = static_cast<QAccessibleTextRemoveEvent *>(e);
        gEvents << QStringLiteral("del %1 %2").arg(t->changePosition()).arg(t->textRemoved());
        gTold.push_back({e->type(), t->changePosition(), t->textRemoved(), QString()});
        break;
    }
    case QAccessible::TextUpdated: {
        auto *t = static_cast<QAccessibleTextUpdateEvent *>(e);
        gEvents << QStringLiteral("upd %1 %2 %3").arg(t->changePosition()).arg(t->textRemoved(), t->textInserted());
        gTold.push_back({e->type(), t->changePosition(), t->textRemoved(), t->textInserted()});
        break;
    }
    case QAccessible::TextCaretMoved: {
        const int caret = static_cast<QAccessibleTextCursorEvent *>(e)->cursorPosition();
        gEvents << QStringLiteral("caret %1").arg(caret);
        gTold.push_back({e->type(), caret});
        break;
    }
    case QAccessible::TextSelectionChanged: {
        auto *t = static_cast<QAccessibleTextSelectionEvent *>(e);
        gEvents << QStringLiteral("sel %1 %2").arg(t->selectionStart()).arg(t->selectionEnd());
        gTold.push_back({e->type(), 0, QString(), QString(), t->selectionStart(), t->selectionEnd()});
        break;
    }
    default:
        break;
    }
}

std::unique_ptr<StreamView> newView(const QString &kind)
{
    if (kind == QLatin1String("line"))
        return std::make_unique<LineField>();
    if (kind == QLatin1String("area"))
        return std::make_unique<TextArea>();
    return std::make_unique<StreamView>();
}

std::unique_ptr<QWidget> newQtField(const QString &kind)
{
    if (kind == QLatin1String("line"))
        return std::make_unique<QLineEdit>();
    return std::make_unique<QPlainTextEdit>();
}

QString qtText(QWidget *w)
{
    if (auto *line = qobject_cast<QLineEdit *>(w))
        return line->text();
    return static_cast<QPlainTextEdit *>(w)->toPlainText();
}

// Runs one step of a script on the view: "type ab", "key Shift+Left",
// "a11y insert 1 IN", "a11y delete 0 2", "a11y replace 0 1 RR",
// "a11y select 1 3", "trim 2 XY".
void runStep(StreamView *v, const QString &step)
{
    const QStringList w = step.split(QLatin1Char(' '));
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(v);
    if (w[0] == QLatin1String("type")) {
        QTest::keyClicks(v, w[1]);
    } else if (w[0] == QLatin1String("key")) {
        const QKeyCombination k = QKeySequence::fromString(w[1])[0];
        QTest::keyClick(v, k.key(), k.keyboardModifiers());
    } else if (w[0] == QLatin1String("trim")) {
        v->trimAndAppend(w[1].toInt(), w[2]);
    } else if (w[1] == QLatin1String("insert")) {
        a->editableTextInterface()->insertText(w[2].toInt(), w[3]);
    } else if (w[1] == QLatin1String("delete")) {
        a->editableTextInterface()->deleteText(w[2].toInt(), w[3].toInt());
    } else if (w[1] == QLatin1String("replace")) {
        a->editableTextInterface()->replaceText(w[2].toInt(), w[3].toInt(), w[4]);
    } else if (w[1] == QLatin1String("select")) {
        a->textInterface()->setSelection(0, w[2].toInt(), w[3].toInt());
    }
}

} // namespace

class TestFieldAccessibility : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void interfacesAsQtFields_data();
    void interfacesAsQtFields();
    void editsPassTheFilterAndUndo();
    void eventsOfEachStep_data();
    void eventsOfEachStep();
    void eventsCarryOnlyTheChange();
    void eventsTellEveryChange_data();
    void eventsTellEveryChange();
    void piecesOfText_data();
    void piecesOfText();
};

void TestFieldAccessibility::init()
{
    QGuiApplication::clipboard()->clear();
    setAccessibleEventRecorder(record);
    gEvents.clear();
}

void TestFieldAccessibility::cleanup()
{
    setAccessibleEventRecorder(nullptr);
    gWatched = nullptr;
}

// Role, states and the editable-text interface as Qt's field of the same
// kind has them; each edit through the interface leaves the same text.
void TestFieldAccessibility::interfacesAsQtFields_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("multiLine");
    QTest::newRow("line field beside QLineEdit") << "line" << false;
    QTest::newRow("text area beside QPlainTextEdit") << "area" << true;
}

void TestFieldAccessibility::interfacesAsQtFields()
{
    QFETCH(QString, kind);
    QFETCH(bool, multiLine);
    const std::unique_ptr<StreamView> ours = newView(kind);
    const std::unique_ptr<QWidget> qt = newQtField(kind);
    ours->setText(QStringLiteral("12 34"));
    if (auto *line = qobject_cast<QLineEdit *>(qt.get()))
        line->setText(QStringLiteral("12 34"));
    else
        static_cast<QPlainTextEdit *>(qt.get())->setPlainText(QStringLiteral("12 34"));
    QWidget *fields[] = {ours.get(), qt.get()};
    for (QWidget *w : fields) {
        w->resize(200, 60);
        w->show();
    }
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(ours.get());
    QAccessibleInterface *q = QAccessible::queryAccessibleInterface(qt.get());
    QVERIFY(a && q);
    QCOMPARE(a->role(), q->role());
    QCOMPARE(a->state().multiLine, multiLine);
    QCOMPARE(a->state().multiLine, q->state().multiLine);
    QCOMPARE(a->state().editable, q->state().editable);
    QCOMPARE(a->state().focusable, q->state().focusable);
    QCOMPARE(a->state().selectableText, q->state().selectableText);
    QCOMPARE(a->childCount(), q->childCount());
    ours->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(ours.get()));
    ours->setFocus();
    QVERIFY(a->state().focused);
    QVERIFY(a->editableTextInterface());
    QVERIFY(q->editableTextInterface());

    const auto both = [&](auto edit) {
        edit(a->editableTextInterface());
        edit(q->editableTextInterface());
        QCOMPARE(ours->Text(), qtText(qt.get()));
        QCOMPARE(a->textInterface()->characterCount(), q->textInterface()->characterCount());
    };
    both([](QAccessibleEditableTextInterface *e) { e->insertText(2, QStringLiteral("5")); });
    both([](QAccessibleEditableTextInterface *e) { e->deleteText(0, 1); });
    both([](QAccessibleEditableTextInterface *e) { e->replaceText(1, 3, QStringLiteral("AB")); });
    QCOMPARE(ours->Text(), QStringLiteral("2AB34"));
    // Past the end (QLineEdit pads with blanks, QPlainTextEdit inserts at
    // the start): at the end.
    a->editableTextInterface()->insertText(99, QStringLiteral("Z"));
    QCOMPARE(ours->Text(), QStringLiteral("2AB34Z"));

    // Read-only: Qt's line edit still takes an edit through the interface
    // (and still says it is editable); the field takes none.
    ours->setReadOnly(true);
    QVERIFY(a->state().readOnly);
    QVERIFY(!a->state().editable);
    a->editableTextInterface()->insertText(0, QStringLiteral("X"));
    a->editableTextInterface()->deleteText(0, 3);
    QCOMPARE(ours->Text(), QStringLiteral("2AB34Z"));
}

// An edit through the interface is an edit as typing makes it: the field's
// TextChange filter refuses what it refuses (with its beep), and Undo takes
// an accepted one back.
void TestFieldAccessibility::editsPassTheFilterAndUndo()
{
    LineField f;
    HexInput hex;
    connect(&f, &LineField::TextChange, &f, [&f, &hex] { hex.take(&f); });
    f.show();
    f.setText(QStringLiteral("12"));
    QAccessibleEditableTextInterface *e = QAccessible::queryAccessibleInterface(&f)->editableTextInterface();
    resetBeepCount();
    e->insertText(1, QStringLiteral("g"));
    QCOMPARE(f.Text(), QStringLiteral("12"));
    QCOMPARE(beepCount(), 1);
    e->insertText(2, QStringLiteral(" 3"));
    QCOMPARE(f.Text(), QStringLiteral("12 3"));
    QCOMPARE(f.cursorPosition(), 4);
    e->replaceText(0, 2, QStringLiteral("AB"));
    QCOMPARE(f.Text(), QStringLiteral("AB 3"));
    f.undo();
    QCOMPARE(f.Text(), QStringLiteral("12 3"));
    f.undo();
    QCOMPARE(f.Text(), QStringLiteral("12"));
    QCOMPARE(beepCount(), 1);
    // A line break from elsewhere is the field's typed line end.
    TextArea area;
    area.setText(QStringLiteral("ab"));
    QAccessible::queryAccessibleInterface(&area)->editableTextInterface()->insertText(1, QStringLiteral("\n"));
    QCOMPARE(area.Text(), QStringLiteral("a") + area.typedLineEnd() + QStringLiteral("b"));
}

// The events of a step, after the field was given its text and selection.
void TestFieldAccessibility::eventsOfEachStep_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("events");
    struct Row {
        const char *name;
        const char *text;
        int selStart, selLength;
        const char *steps;
        const char *events;
    };
    // Where QLineEdit and QPlainTextEdit differ the field sends what the
    // plain-text edit does: a caret event with a selection's, and one
    // update event for a replacement (QLineEdit: removal and insertion).
    // QLineEdit's Undo tells only of the caret; the fields tell of the text.
    const Row rows[] = {
        {"typing", "", 0, 0, "type ab", "ins 0 a;caret 1;ins 1 b;caret 2"},
        {"typing in the middle", "ab", 1, 0, "type x", "ins 1 x;caret 2"},
        {"Backspace", "ab", 2, 0, "key Backspace", "del 1 b;caret 1"},
        {"Delete", "ab", 0, 0, "key Delete", "del 0 a"},
        {"caret move", "ab", 2, 0, "key Left", "caret 1"},
        {"selection by keys", "abc", 3, 0, "key Shift+Left", "caret 2;sel 2 3"},
        {"typing over a selection", "xyz", 1, 2, "type q", "upd 1 yz q;caret 2;sel 2 2"},
        {"select all", "xq", 2, 0, "key Ctrl+A", "sel 0 2"},
        {"paste", "xy", 0, 0, "key Ctrl+V", "ins 0 PP;caret 2"},
        {"undo and redo", "", 0, 0, "type a|key Ctrl+Z|key Ctrl+Shift+Z",
         "ins 0 a;caret 1;del 0 a;caret 0;ins 0 a;caret 1"},
        {"insert through the interface", "xq", 0, 0, "a11y insert 1 IN", "ins 1 IN;caret 3"},
        {"delete through the interface", "xINq", 0, 0, "a11y delete 0 2", "del 0 xI"},
        {"replace through the interface", "Nq", 0, 0, "a11y replace 0 1 RR", "upd 0 N RR;caret 2"},
        {"selection through the interface", "abcd", 0, 0, "a11y select 1 3", "caret 3;sel 1 3"},
        {"a selection given up", "abcd", 1, 2, "key Right", "sel 3 3"},
    };
    for (const char *kind : {"line", "area"})
        for (const Row &r : rows)
            QTest::addRow("%s: %s", kind, r.name) << kind << r.text << r.selStart << r.selLength << r.steps << r.events;
    QTest::newRow("stream: cut and append") << "stream" << "abcd" << 0 << 0 << "trim 2 XY" << "del 0 ab;ins 2 XY";
    QTest::newRow("stream: caret after a cut") << "stream" << "abcd" << 3 << 0 << "trim 2 XY" << "del 0 ab;ins 2 XY;caret 1";
    QTest::newRow("area: Return") << "area" << "ab" << 1 << 0 << "key Return" << "ins 1 \r;caret 2";
    // A line field's word delete first takes the caret to the word's edge;
    // where that is the selection's anchor nothing is deleted, yet the caret
    // moved and the selection went.
    const Row lineRows[] = {
        {"Ctrl+Backspace back to the anchor", "ab cd", 3, 1, "key Ctrl+Backspace", "caret 3;sel 3 3"},
        {"Ctrl+Delete at the end back to the anchor", "ab cd", 5, -1, "key Ctrl+Delete", "caret 5;sel 5 5"},
        {"Ctrl+Backspace over a word", "ab cd", 5, 0, "key Ctrl+Backspace", "del 3 cd;caret 3"},
    };
    for (const Row &r : lineRows)
        QTest::addRow("line: %s", r.name) << "line" << r.text << r.selStart << r.selLength << r.steps << r.events;
}

void TestFieldAccessibility::eventsOfEachStep()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(QString, steps);
    QFETCH(QString, events);
    const std::unique_ptr<StreamView> v = newView(kind);
    v->resize(200, 60);
    v->show();
    QGuiApplication::clipboard()->setText(QStringLiteral("PP"));
    v->setText(text);
    v->setSelection(selStart, selLength);
    gWatched = v.get();
    gEvents.clear();
    for (const QString &step : steps.split(QLatin1Char('|')))
        runStep(v.get(), step);
    QCOMPARE(gEvents.join(QLatin1Char(';')), events);
}

// An edit of a field of a million characters tells of the characters it
// changed, not of the text; so does a stream view's cut and append.
void TestFieldAccessibility::eventsCarryOnlyTheChange()
{
    const QString big(1000000, QLatin1Char('7'));
    LineField f;
    f.show();
    f.setText(big);
    QTest::keyClick(&f, Qt::Key_Home); // set text leaves the caret at the end
    gWatched = &f;
    gEvents.clear();
    QTest::keyClick(&f, Qt::Key_Delete);
    QTest::keyClicks(&f, QStringLiteral("1"));
    QCOMPARE(gEvents.join(QLatin1Char(';')), QStringLiteral("del 0 7;ins 0 1;caret 1"));

    StreamView v;
    v.show();
    v.setText(big);
    gWatched = &v;
    gEvents.clear();
    v.trimAndAppend(3, QStringLiteral("ab"));
    QCOMPARE(gEvents.join(QLatin1Char(';')), QStringLiteral("del 0 777;ins 999997 ab"));
}

namespace {

// What a screen reader knows of a field from its events alone.
struct Picture {
    QString text;
    int caret = 0;
    int selStart = 0;
    int selEnd = 0;
};

// Runs `steps` on a fresh field of `kind` and follows it by its events; the
// index of the first step after which the picture and the field differ
// (`why` says how), or -1.
int firstUntold(const QString &kind, const QStringList &steps, QString *why)
{
    const std::unique_ptr<StreamView> v = newView(kind);
    v->resize(200, 60);
    v->show();
    QGuiApplication::clipboard()->setText(QStringLiteral("P q"));
    v->setText(QStringLiteral("12 ab.cd"));
    gWatched = v.get();
    Picture p{v->Text(), v->caretPosition(), v->SelStart(), v->SelStart() + v->SelLength()};
    for (qsizetype i = 0; i < steps.size(); ++i) {
        gTold.clear();
        runStep(v.get(), steps[i]);
        for (const Told &t : gTold) {
            if (t.type == QAccessible::TextCaretMoved) {
                p.caret = t.at;
            } else if (t.type == QAccessible::TextSelectionChanged) {
                p.selStart = t.selStart;
                p.selEnd = t.selEnd;
            } else if (p.text.mid(t.at, t.removed.size()) != t.removed) {
                *why = QStringLiteral("a removal of \"%1\" at %2 where the text reads \"%3\"")
                           .arg(t.removed).arg(t.at).arg(p.text);
                return int(i);
            } else {
                p.text.replace(t.at, t.removed.size(), t.inserted);
            }
        }
        const int selStart = v->SelStart();
        const int selEnd = selStart + v->SelLength();
        // (Where nothing is selected, where the empty selection was told
        // to be does not matter.)
        const bool selectionTold = selStart == selEnd ? p.selStart == p.selEnd
                                                      : selStart == p.selStart && selEnd == p.selEnd;
        if (p.text != v->Text() || p.caret != v->caretPosition() || !selectionTold) {
            *why = QStringLiteral("told: text \"%1\" caret %2 selection %3-%4; the field: text \"%5\" caret %6 "
                                  "selection %7-%8")
                       .arg(p.text).arg(p.caret).arg(p.selStart).arg(p.selEnd)
                       .arg(v->Text()).arg(v->caretPosition()).arg(selStart).arg(selEnd);
            return int(i);
        }
    }
    return -1;
}

} // namespace

void TestFieldAccessibility::eventsTellEveryChange_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("line") << "line";
    QTest::newRow("area") << "area";
}

// Random sequences of keys, typing and the interface's edits: after each
// step the text, caret and selection a screen reader was told of are the
// field's. KT_A11Y_SEED sets the first seed (default 1).
void TestFieldAccessibility::eventsTellEveryChange()
{
    QFETCH(QString, kind);
    static const char *const kinds[] = {
        "type ab", "type  ", "type x.", "key Left", "key Right", "key Shift+Left", "key Shift+Right",
        "key Home", "key End", "key Shift+Home", "key Shift+End", "key Ctrl+Left", "key Ctrl+Right",
        "key Ctrl+Shift+Left", "key Ctrl+Shift+Right", "key Backspace", "key Delete", "key Ctrl+Backspace",
        "key Ctrl+Delete", "key Ctrl+Z", "key Ctrl+Shift+Z", "key Ctrl+Y", "key Ctrl+A", "key Ctrl+V",
        "key Ctrl+X", "key Ctrl+K", "key Ctrl+U", "key Up", "key Down", "key Shift+Up", "key Return",
        "a11y insert 1 IN", "a11y delete 0 2", "a11y replace 2 4 R", "a11y select 1 3", "a11y select 4 2",
    };
    const quint64 first = qEnvironmentVariableIsSet("KT_A11Y_SEED") ? qEnvironmentVariable("KT_A11Y_SEED").toULongLong() : 1;
    for (quint64 seed = first; seed < first + 150; ++seed) {
        QRandomGenerator64 rng(seed);
        QStringList steps;
        for (int i = 0; i < 25; ++i)
            steps << QString::fromLatin1(kinds[rng.bounded(int(std::size(kinds)))]);
        QString why;
        int failed = firstUntold(kind, steps, &why);
        if (failed < 0)
            continue;
        // The shortest sequence that still goes untold: steps dropped while
        // it does.
        steps = steps.mid(0, failed + 1);
        for (qsizetype k = steps.size() - 1; k >= 0; --k) {
            QStringList fewer = steps;
            fewer.remove(k);
            QString fewerWhy;
            const int f = firstUntold(kind, fewer, &fewerWhy);
            if (f >= 0) {
                steps = fewer.mid(0, f + 1);
                why = fewerWhy;
                k = qMin(k, steps.size());
            }
        }
        QFAIL(qPrintable(QStringLiteral("seed %1: after \"%2\" %3").arg(seed).arg(steps.join(QLatin1Char('|')), why)));
    }
}

// The pieces a screen reader reads by, at, before and after an offset, in
// the exact text (a CR LF and a surrogate pair are one character each; a row
// of a text area is a row as drawn, a line field has one row).
void TestFieldAccessibility::piecesOfText_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("boundary");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("pieces"); // at, before, after: "start end" each, -1 for none
    using A = QAccessible;
    struct Row {
        const char *kind;
        A::TextBoundaryType boundary;
        int offset;
        const char *pieces;
    };
    // "hello world. foo bar\r\nline two\rthree 😀" (offsets: \r\n at 20,
    // "line" at 22, \r at 30, "three" at 31, the pair at 37).
    const Row rows[] = {
        {"area", A::CharBoundary, 0, "0 1|-1 -1|1 2"},
        {"area", A::CharBoundary, 20, "20 22|19 20|22 23"},
        {"area", A::CharBoundary, 21, "20 22|19 20|22 23"},
        {"area", A::CharBoundary, 37, "37 39|36 37|-1 -1"},
        {"area", A::CharBoundary, 38, "37 39|36 37|-1 -1"},
        {"area", A::CharBoundary, 39, "-1 -1|37 39|-1 -1"},
        {"area", A::WordBoundary, 3, "0 5|-1 -1|5 6"},
        {"area", A::WordBoundary, 5, "5 6|0 5|6 11"},
        {"area", A::WordBoundary, 12, "11 13|6 11|13 16"},
        {"area", A::WordBoundary, 19, "17 20|16 17|20 22"},
        {"area", A::SentenceBoundary, 3, "0 20|-1 -1|22 30"},
        {"area", A::SentenceBoundary, 25, "22 30|0 20|31 39"},
        {"area", A::ParagraphBoundary, 3, "0 20|-1 -1|22 30"},
        {"area", A::ParagraphBoundary, 21, "0 20|-1 -1|22 30"},
        {"area", A::ParagraphBoundary, 30, "22 30|0 20|31 39"},
        {"area", A::ParagraphBoundary, 39, "31 39|22 30|-1 -1"},
        {"area", A::LineBoundary, 25, "22 30|0 20|31 39"},
        {"line", A::LineBoundary, 25, "0 39|-1 -1|-1 -1"},
        {"area", A::NoBoundary, 25, "0 39|-1 -1|-1 -1"},
        {"area", A::CharBoundary, 40, "-1 -1|-1 -1|-1 -1"},
        {"area", A::WordBoundary, -1, "-1 -1|-1 -1|-1 -1"},
    };
    for (const Row &r : rows)
        QTest::addRow("%s %d at %d", r.kind, int(r.boundary), r.offset)
            << r.kind << int(r.boundary) << r.offset << r.pieces;
}

void TestFieldAccessibility::piecesOfText()
{
    QFETCH(QString, kind);
    QFETCH(int, boundary);
    QFETCH(int, offset);
    QFETCH(QString, pieces);
    const std::unique_ptr<StreamView> v = newView(kind);
    v->resize(600, 120); // no row wraps
    v->show();
    const QString text = QStringLiteral("hello world. foo bar\r\nline two\rthree ") + QString::fromUtf8("\xF0\x9F\x98\x80");
    v->setText(text);
    QAccessibleTextInterface *t = QAccessible::queryAccessibleInterface(v.get())->textInterface();
    const auto type = QAccessible::TextBoundaryType(boundary);
    QStringList got;
    int s = 0;
    int e = 0;
    auto piece = [&](const QString &said) {
        // What is said is the text between the two offsets.
        if (s >= 0 && said != text.mid(s, e - s))
            return QStringLiteral("text '%1' at %2 %3").arg(said).arg(s).arg(e);
        if (s < 0 && !said.isEmpty())
            return QStringLiteral("text '%1' with no piece").arg(said);
        return QStringLiteral("%1 %2").arg(s).arg(e);
    };
    got << piece(t->textAtOffset(offset, type, &s, &e));
    got << piece(t->textBeforeOffset(offset, type, &s, &e));
    got << piece(t->textAfterOffset(offset, type, &s, &e));
    QCOMPARE(got.join(QLatin1Char('|')), pieces);
}

QTEST_MAIN(TestFieldAccessibility)
#include "tst_field_accessibility.moc"
