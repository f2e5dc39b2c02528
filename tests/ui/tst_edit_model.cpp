// kt::EditModel driven directly, without a view: the rules a randomized
// comparison with Qt's fields drives too, here the parts a view does not
// show — the undo history's bound, moves by lines without a layout, a
// selection moved by a drop, the hex filter run from TextChange, what a
// text document's Shift+click extends by after a double-click.

#include "kit/Beep.h"
#include "kit/EditModel.h"
#include "kit/HexInput.h"
#include "kit/StreamView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <map>
#include <memory>

using kt::EditModel;

namespace {

// A clipboard of the test's own.
class TestClipboard : public EditModel::Clipboard {
public:
    bool supportsSelection() const override { return true; }
    Content content(bool primary) const override { return primary ? mPrimary : mClip; }
    void setContent(bool primary, const QString &plain, const QString &exact) override
    {
        Content &c = primary ? mPrimary : mClip;
        c = Content{true, plain, !primary, exact};
    }
    void setPlain(const QString &text) { mClip = Content{true, text, false, QString()}; }

private:
    Content mClip;
    Content mPrimary;
};

EditModel::Rules rulesOf(char c)
{
    return c == 'L' ? EditModel::Rules::Line : EditModel::Rules::Document;
}

} // namespace

class TestEditModel : public QObject {
    Q_OBJECT
private slots:
    void historyKeepsEveryStep_data();
    void historyKeepsEveryStep();
    void historyBoundedByMemory();
    void linesWithoutLayout();
    void dropMovesSelection_data();
    void dropMovesSelection();
    void filterRunsFromTextChange();
    void refusedWholeKeepsTheSelection_data();
    void refusedWholeKeepsTheSelection();
    void systemClipboardKeepsTheExactText_data();
    void systemClipboardKeepsTheExactText();
    void halvesBroughtTogetherAreOneCharacter_data();
    void halvesBroughtTogetherAreOneCharacter();
    void lineEditPositionsOfLineBreaks_data();
    void lineEditPositionsOfLineBreaks();
    void documentDeletesJoinByWhereTextCameFrom();
    void shiftClickAfterDoubleClick_data();
    void shiftClickAfterDoubleClick();
};

void TestEditModel::historyKeepsEveryStep_data()
{
    QTest::addColumn<char>("rules");
    QTest::newRow("line") << 'L';
    QTest::newRow("document") << 'D';
}

void TestEditModel::historyKeepsEveryStep()
{
    // Far more steps than a count of 100 would keep: each character typed
    // at the start after a move is a step of its own.
    QFETCH(char, rules);
    EditModel m(rulesOf(rules));
    TestClipboard cb;
    m.setClipboard(&cb);
    constexpr int kSteps = 300;
    for (int i = 0; i < kSteps; ++i) {
        QVERIFY(m.key(Qt::Key_1, Qt::NoModifier, QStringLiteral("1")));
        m.key(Qt::Key_Home, Qt::NoModifier, QString());
    }
    QCOMPARE(m.Text(), QString(kSteps, QLatin1Char('1')));
    QCOMPARE(m.undoSteps(), kSteps);
    for (int i = 0; i < kSteps; ++i)
        m.undo();
    QCOMPARE(m.Text(), QString());
    QVERIFY(!m.isUndoAvailable());
}

void TestEditModel::historyBoundedByMemory()
{
    // Three pastes over the whole text, each keeping the 60 characters it
    // replaced: a bound of 100 characters keeps only the newest steps.
    EditModel m(EditModel::Rules::Line);
    TestClipboard cb;
    m.setClipboard(&cb);
    m.setHistoryLimit(100);
    const QString texts[] = {QString(60, QLatin1Char('a')), QString(60, QLatin1Char('b')),
                             QString(60, QLatin1Char('c')), QString(60, QLatin1Char('d'))};
    for (const QString &t : texts) {
        m.selectAll();
        cb.setPlain(t);
        m.paste();
    }
    QCOMPARE(m.Text(), texts[3]);
    QVERIFY(m.historyChars() <= 100);
    QCOMPARE(m.undoSteps(), 1);
    m.undo();
    QCOMPARE(m.Text(), texts[2]);
    m.undo();
    QCOMPARE(m.Text(), texts[2]); // the older steps went
    m.redo();
    QCOMPARE(m.Text(), texts[3]);
}

void TestEditModel::linesWithoutLayout()
{
    // Without a view each line is a row and x is the column.
    EditModel m(EditModel::Rules::Document);
    m.setText(QStringLiteral("abcd\r\nef\rghij"));
    m.setSelection(3, 3);
    QVERIFY(m.key(Qt::Key_Down, Qt::NoModifier, QString()));
    QCOMPARE(m.caret(), 8); // the end of "ef"
    QVERIFY(m.key(Qt::Key_Down, Qt::NoModifier, QString()));
    QCOMPARE(m.caret(), 12); // column 3 kept
    QVERIFY(m.key(Qt::Key_Home, Qt::NoModifier, QString()));
    QCOMPARE(m.caret(), 9);
    QVERIFY(m.key(Qt::Key_Up, Qt::ShiftModifier, QString()));
    QCOMPARE(m.caret(), 6);
    QCOMPARE(m.anchor(), 9);
    QVERIFY(m.key(Qt::Key_Left, Qt::NoModifier, QString()));
    QCOMPARE(m.caret(), 6);
    QVERIFY(m.key(Qt::Key_Left, Qt::NoModifier, QString()));
    QCOMPARE(m.caret(), 4); // over the CR LF whole
}

void TestEditModel::dropMovesSelection_data()
{
    QTest::addColumn<char>("rules");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("moved");
    QTest::addColumn<int>("caret");
    QTest::newRow("forward") << 'D' << 0 << 2 << 5 << QStringLiteral(" cdab") << 5;
    QTest::newRow("backward") << 'D' << 3 << 5 << 0 << QStringLiteral("cdab ") << 2;
    QTest::newRow("onto itself") << 'D' << 0 << 2 << 1 << QStringLiteral("ab cd") << 2;
    QTest::newRow("line edit") << 'L' << 3 << 5 << 2 << QStringLiteral("abcd ") << 4;
}

void TestEditModel::dropMovesSelection()
{
    QFETCH(char, rules);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, at);
    QFETCH(QString, moved);
    QFETCH(int, caret);
    EditModel m(rulesOf(rules));
    m.setText(QStringLiteral("ab cd"));
    m.setSelection(from, to);
    m.drop(at, m.selectedText(), true);
    QCOMPARE(m.Text(), moved);
    QCOMPARE(m.caret(), caret);
    // One step of the history.
    m.undo();
    QCOMPARE(m.Text(), QStringLiteral("ab cd"));
    QVERIFY(!m.isUndoAvailable());
}

void TestEditModel::filterRunsFromTextChange()
{
    // The hex filter refuses a character typed or dropped with a beep; the
    // history stays as it was, so the undo takes the typing back.
    EditModel m(EditModel::Rules::Document);
    kt::HexInput hex;
    m.TextChange = [&m, &hex] { hex.take(&m); };
    kt::resetBeepCount();
    m.type(QStringLiteral("12"));
    QCOMPARE(m.Text(), QStringLiteral("12"));
    QVERIFY(m.isUndoAvailable());
    QVERIFY(m.key(Qt::Key_G, Qt::NoModifier, QStringLiteral("g")));
    QCOMPARE(m.Text(), QStringLiteral("12"));
    QCOMPARE(kt::beepCount(), 1);
    QCOMPARE(m.undoSteps(), 1);
    m.drop(1, QStringLiteral("x"), false);
    QCOMPARE(m.Text(), QStringLiteral("12"));
    QCOMPARE(kt::beepCount(), 2);
    QVERIFY(m.key(Qt::Key_unknown, Qt::NoModifier, QString::fromUcs4(U"\U0001F600", 1)));
    QCOMPARE(m.Text(), QStringLiteral("12"));
    QCOMPARE(kt::beepCount(), 3);
    QCOMPARE(m.undoSteps(), 1);
    m.undo();
    QCOMPARE(m.Text(), QString());
    m.redo();
    QCOMPARE(m.Text(), QStringLiteral("12"));
    QCOMPARE(kt::beepCount(), 3);
}

// An edit of which the hex filter keeps nothing it put in is refused whole,
// by every way text comes in over a selection: the text, the selection (its
// anchor and caret) and the history stay as they were, with one beep; the
// next key replaces the selection still there. A middle-click or a drop from
// elsewhere puts the caret at its place before the text goes in, and leaves
// it there. Ways: key, ime (an input method's text), paste, mid, drop, move
// (the selection dragged to `at`), range (an assistive tool replaces 1..3).
void TestEditModel::refusedWholeKeepsTheSelection_data()
{
    QTest::addColumn<char>("rules");
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("put");
    QTest::addColumn<int>("at");      // mid, drop, move: where
    QTest::addColumn<int>("left");    // the caret (and anchor) after, when the way moves it; -1: as it was
    QTest::addColumn<QString>("next"); // the text once "7" is typed then (empty: not looked at)
    const struct {
        const char *name;
        const char *way;
        const char *text;
        int anchor, caret;
        const char *put;
        int at, left;
        const char *next;
    } rows[] = {
        {"a key over all", "key", "1234", 0, 4, "g", 0, -1, "7"},
        {"a key over part, caret first", "key", "1234", 3, 1, "g", 0, -1, "174"},
        {"a key over a text of prefixes", "key", "0x41 42", 0, 7, "x", 0, -1, "7"},
        {"a key over half of a prefix", "key", "0x41", 1, 2, "g", 0, -1, "0741"},
        {"a digit over half of a nested prefix", "key", "&0xh", 1, 2, "1", 0, -1, ""},
        {"a key with no selection", "key", "1234", 1, 1, "g", 0, -1, "17234"},
        {"an input method's text", "ime", "1234", 0, 4, "gz", 0, -1, "7"},
        {"a paste of refused characters", "paste", "1234", 4, 0, "ZZ", 0, -1, "7"},
        {"a middle-click", "mid", "1234", 0, 4, "zz", 2, 2, "12734"},
        {"a drop from elsewhere", "drop", "1234", 0, 4, "zz", 3, 3, "12374"},
        {"the selection moved where it would part a prefix", "move", "&h12", 1, 2, "", 0, -1, ""},
        {"an assistive tool's edit of a range", "range", "1234", 0, 4, "zz", 0, -1, "7"},
    };
    for (const char rules : {'L', 'D'})
        for (const auto &r : rows)
            QTest::addRow("%s (%c)", r.name, rules)
                << rules << QString::fromLatin1(r.way) << QString::fromLatin1(r.text) << r.anchor << r.caret
                << QString::fromLatin1(r.put) << r.at << r.left << QString::fromLatin1(r.next);
}

void TestEditModel::refusedWholeKeepsTheSelection()
{
    QFETCH(char, rules);
    QFETCH(QString, way);
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(QString, put);
    QFETCH(int, at);
    QFETCH(int, left);
    QFETCH(QString, next);
    EditModel m(rulesOf(rules));
    TestClipboard clip;
    m.setClipboard(&clip);
    kt::HexInput hex;
    m.TextChange = [&m, &hex] { hex.take(&m); };
    // Two steps of history: a 9 typed, and deleted.
    m.setText(text);
    m.type(QStringLiteral("9"));
    const QString typed = m.Text();
    QVERIFY(m.key(Qt::Key_Backspace, Qt::NoModifier, QString()));
    QCOMPARE(m.Text(), text);
    const int steps = m.undoSteps();
    m.setSelection(anchor, caret);
    kt::resetBeepCount();
    if (way == QLatin1String("key")) {
        QVERIFY(m.key(Qt::Key_unknown, Qt::NoModifier, put));
    } else if (way == QLatin1String("ime")) {
        m.type(put);
    } else if (way == QLatin1String("paste")) {
        clip.setPlain(put);
        m.paste();
    } else if (way == QLatin1String("mid")) {
        clip.setContent(true, put, put);
        m.middleClick(at);
    } else if (way == QLatin1String("drop")) {
        m.drop(at, put, false);
    } else if (way == QLatin1String("move")) {
        m.drop(at, m.selectedText(), true);
    } else {
        m.replaceRange(1, 3, put);
    }
    QCOMPARE(m.Text(), text);
    QCOMPARE(kt::beepCount(), 1);
    QCOMPARE(m.anchor(), qsizetype(left < 0 ? anchor : left));
    QCOMPARE(m.caret(), qsizetype(left < 0 ? caret : left));
    QCOMPARE(m.undoSteps(), steps);
    if (next.isEmpty())
        return;
    // What is still selected is what the next key replaces; undos take that
    // key back, then the Backspace before the refusal.
    QVERIFY(m.key(Qt::Key_unknown, Qt::NoModifier, QStringLiteral("7")));
    QCOMPARE(m.Text(), next);
    QCOMPARE(kt::beepCount(), 1);
    m.undo();
    QCOMPARE(m.Text(), text);
    m.undo();
    QCOMPARE(m.Text(), typed);
    m.setClipboard(nullptr);
}

// Copied through the system's clipboard and pasted back, a field's text
// comes back as it was: its line ends, and halves of characters beyond 16
// bits that stand alone.
void TestEditModel::systemClipboardKeepsTheExactText_data()
{
    QTest::addColumn<char>("rules");
    QTest::addColumn<QString>("text");
    const QString lone = QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("\r\n") + QChar(0xDE00)
        + QChar(0xDC00) + QChar(0xD800) + QStringLiteral("\rb\n");
    QTest::newRow("line") << 'L' << lone;
    QTest::newRow("document") << 'D' << lone;
    QTest::newRow("a whole pair") << 'D' << QString::fromUcs4(U"x\U0001F600\r", 3);
}

void TestEditModel::systemClipboardKeepsTheExactText()
{
    QFETCH(char, rules);
    QFETCH(QString, text);
    EditModel m(rulesOf(rules));
    m.setText(text);
    m.selectAll();
    m.copy();
    m.setText(QString());
    m.paste();
    QCOMPARE(m.Text(), text);
}

// Halves of characters beyond 16 bits that stand alone, and edits that
// bring a high one before a low one: the two are then one character, so the
// caret stands after them (not between, as in Qt's fields) and Backspace
// takes them both, in the rules alone and in both kinds of field. Steps:
// p:TEXT pastes TEXT, t:TEXT types it (an input method's text), d:TEXT drops
// it at the start, else a key; H and L stand for a lone high and low half.
void TestEditModel::halvesBroughtTogetherAreOneCharacter_data()
{
    QTest::addColumn<char>("rules");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    struct Case {
        const char *name;
        QStringList steps;
        const char *text;
        int caret;
    };
    const Case cases[] = {
        {"pasted before a low half", {"p:L", "Home", "p:H"}, "HL", 2},
        {"pasted before a low half, then Backspace", {"p:L", "Home", "p:H", "BS"}, "", 0},
        {"typed before a low half, then Backspace", {"p:Lx", "Home", "t:H", "BS"}, "x", 0},
        {"dropped before a low half, then Backspace", {"p:L", "d:H", "BS"}, "", 0},
        {"what stood between, Backspace", {"p:HxL", "Left", "BS"}, "HL", 2},
        {"what stood between, Backspace twice", {"p:HxL", "Left", "BS", "BS"}, "", 0},
        {"what stood between, Delete", {"p:HxL", "Home", "Right", "Del"}, "HL", 2},
        {"what stood between, Delete, then Left", {"p:HxL", "Home", "Right", "Del", "Left"}, "HL", 0},
        {"what stood between, put back by undo", {"p:HxL", "Left", "BS", "undo"}, "HxL", 2},
        {"a low half typed after a high one", {"t:H", "t:L", "BS"}, "", 0},
        {"a low half before a high one stays two", {"p:LH", "Left", "BS"}, "H", 0},
    };
    for (char rules : {'L', 'D'})
        for (const Case &c : cases)
            QTest::addRow("%c: %s", rules, c.name) << rules << c.steps << QString::fromLatin1(c.text) << c.caret;
}

void TestEditModel::halvesBroughtTogetherAreOneCharacter()
{
    QFETCH(char, rules);
    QFETCH(QStringList, steps);
    QFETCH(QString, text);
    QFETCH(int, caret);
    const auto halves = [](QString t) {
        return t.replace(QLatin1Char('H'), QChar(0xD83D)).replace(QLatin1Char('L'), QChar(0xDE00));
    };
    text = halves(text);
    const std::map<QString, Qt::Key> keys = {{QStringLiteral("Home"), Qt::Key_Home},
                                             {QStringLiteral("Left"), Qt::Key_Left},
                                             {QStringLiteral("Right"), Qt::Key_Right},
                                             {QStringLiteral("BS"), Qt::Key_Backspace},
                                             {QStringLiteral("Del"), Qt::Key_Delete}};
    // The rules alone, then a field of the kind that has them, keys sent to
    // the widget.
    EditModel alone(rulesOf(rules));
    std::unique_ptr<kt::StreamView> field;
    if (rules == 'L')
        field = std::make_unique<kt::LineField>();
    else
        field = std::make_unique<kt::TextArea>();
    field->show();
    for (kt::StreamView *view : {static_cast<kt::StreamView *>(nullptr), field.get()}) {
        EditModel &m = view ? view->model() : alone;
        for (const QString &step : steps) {
            const QString arg = halves(step.mid(2));
            if (step.startsWith(QLatin1String("p:"))) {
                QGuiApplication::clipboard()->setText(arg);
                if (view)
                    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
                else
                    m.paste();
            } else if (step.startsWith(QLatin1String("t:"))) {
                m.type(arg);
            } else if (step.startsWith(QLatin1String("d:"))) {
                m.drop(0, arg, false);
            } else if (step == QLatin1String("undo")) {
                if (view)
                    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
                else
                    m.undo();
            } else if (view) {
                QTest::keyClick(view, keys.at(step));
            } else {
                m.key(keys.at(step), Qt::NoModifier, QString());
            }
            const qsizetype c = m.caret();
            const bool inside = c > 0 && c < m.Text().size() && m.Text().at(c).isLowSurrogate()
                && m.Text().at(c - 1).isHighSurrogate();
            QVERIFY2(!inside, qPrintable(QStringLiteral("%1 after %2: caret %3 inside a character")
                                             .arg(view ? "field" : "rules", step).arg(c)));
        }
        QCOMPARE(m.Text(), text);
        QCOMPARE(m.caret(), caret);
        QCOMPARE(m.anchor(), caret);
    }
}

void TestEditModel::lineEditPositionsOfLineBreaks_data()
{
    QTest::addColumn<char>("rules");
    QTest::addColumn<QList<int>>("carets");
    QTest::newRow("line edit: CR and LF apart") << 'L' << QList<int>{5, 4, 3, 2, 1, 0};
    QTest::newRow("document: CR LF one") << 'D' << QList<int>{5, 4, 3, 1, 0};
}

void TestEditModel::lineEditPositionsOfLineBreaks()
{
    QFETCH(char, rules);
    QFETCH(QList<int>, carets);
    EditModel m(rulesOf(rules));
    m.setText(QStringLiteral("1\r\n23"));
    m.setSelection(5, 5);
    for (int expected : carets) {
        QCOMPARE(m.caret(), expected);
        m.key(Qt::Key_Left, Qt::NoModifier, QString());
    }
}

void TestEditModel::documentDeletesJoinByWhereTextCameFrom()
{
    // "X" typed into the middle of the set text, then Backspaces from the
    // end over all of it: the set text's characters were put in one after
    // the other, "X" later, so the deletes make three steps (as a plain text
    // edit makes them). Undone and redone, the texts keep where they came
    // from: the same Backspaces join the same way again.
    EditModel m(EditModel::Rules::Document);
    m.setText(QStringLiteral("abcdef"));
    m.setSelection(3, 3);
    m.type(QStringLiteral("X"));
    m.setSelection(7, 7);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 7; ++i)
            QVERIFY(m.key(Qt::Key_Backspace, Qt::NoModifier, QString()));
        QCOMPARE(m.Text(), QString());
        QCOMPARE(m.undoSteps(), 4);
        const QString backs[] = {QStringLiteral("abc"), QStringLiteral("abcX"), QStringLiteral("abcXdef"),
                                 QStringLiteral("abcdef")};
        for (const QString &t : backs) {
            m.undo();
            QCOMPARE(m.Text(), t);
        }
        for (int i = 0; i < 4; ++i)
            m.redo();
        QCOMPARE(m.Text(), QString());
        for (int i = 0; i < 3; ++i)
            m.undo();
        QCOMPARE(m.Text(), QStringLiteral("abcXdef"));
        m.setSelection(7, 7);
    }
}

void TestEditModel::shiftClickAfterDoubleClick_data()
{
    // "12 34 56 78 90", "34" double-clicked, then `between`, then a
    // Shift+click at `at`: by words from the word while it stays (it
    // follows edits), else by characters from the caret.
    QTest::addColumn<QString>("between");
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    const QString text = QStringLiteral("12 34 56 78 90");
    QTest::newRow("nothing") << QString() << 0 << text << 5 << 0;
    QTest::newRow("a click on the selection") << QStringLiteral("click on selection") << 0 << text << 5 << 0;
    QTest::newRow("a click off it") << QStringLiteral("click at 9") << 0 << text << 9 << 0;
    QTest::newRow("keys") << QStringLiteral("click on selection, Right") << 0 << text << 5 << 0;
    QTest::newRow("typing before the word") << QStringLiteral("click at 3 on selection, type") << 5
                                            << QStringLiteral("12 x34 56 78 90") << 4 << 6;
    QTest::newRow("typing in it") << QStringLiteral("click on selection, type") << 0
                                  << QStringLiteral("12 3x4 56 78 90") << 6 << 0;
    QTest::newRow("a middle-click elsewhere") << QStringLiteral("middle-click at 10") << 0
                                              << QStringLiteral("12 34 56 7QQ8 90") << 5 << 0;
    QTest::newRow("a drop in it") << QStringLiteral("drop at 4") << 0 << QStringLiteral("12 3QQ4 56 78 90") << 7 << 0;
    QTest::newRow("the word deleted") << QStringLiteral("delete") << 5 << QStringLiteral("12  56 78 90") << 3 << 5;
}

void TestEditModel::shiftClickAfterDoubleClick()
{
    QFETCH(QString, between);
    QFETCH(int, at);
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    TestClipboard clipboard;
    EditModel m(EditModel::Rules::Document);
    m.setClipboard(&clipboard);
    m.setText(QStringLiteral("12 34 56 78 90"));
    m.press(4, false);
    m.release();
    m.doubleClick(4);
    m.release();
    QCOMPARE(m.selectedText(), QStringLiteral("34"));
    clipboard.setContent(true, QStringLiteral("QQ"), QStringLiteral("QQ"));
    if (between.startsWith(QLatin1String("click on selection")))
        m.clickInSelection(4);
    else if (between.startsWith(QLatin1String("click at 3 on selection")))
        m.clickInSelection(3);
    else if (between == QLatin1String("click at 9")) {
        m.press(9, false);
        m.release();
    } else if (between == QLatin1String("middle-click at 10"))
        m.middleClick(10);
    else if (between == QLatin1String("drop at 4"))
        m.drop(4, QStringLiteral("QQ"), false);
    else if (between == QLatin1String("delete"))
        m.removeSelectedText();
    if (between.endsWith(QLatin1String("Right")))
        QVERIFY(m.key(Qt::Key_Right, Qt::NoModifier, QString()));
    if (between.endsWith(QLatin1String("type")))
        m.type(QStringLiteral("x"));
    QCOMPARE(m.Text(), text);
    m.press(at, true);
    m.release();
    QCOMPARE(m.anchor(), anchor);
    QCOMPARE(m.caret(), caret);
}

QTEST_MAIN(TestEditModel)
#include "tst_edit_model.moc"
