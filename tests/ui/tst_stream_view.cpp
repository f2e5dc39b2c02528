// The terminal's stream view: its text and rows after cuts and appends, the
// pixels it leaves on the screen (rows moved by a copy, only new rows drawn)
// against a full repaint, its scroll bar, editing, the mouse and the keys,
// and wrapping.

#include "kit/Beep.h"
#include "kit/Controls.h"
#include "kit/HexInput.h"
#include "kit/StreamView.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QClipboard>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QRandomGenerator>
#include <QTest>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

using namespace kt;

namespace {

// The view's rows against a fresh wrap of its whole text at the same width;
// empty when they agree.
QString rowsDiffer(const StreamView &v)
{
    RowIndex fresh = v.rows();
    fresh.wrap(v.Text());
    if (fresh.starts() == v.rows().starts())
        return {};
    QStringList have, want;
    for (qsizetype s : v.rows().starts())
        have << QString::number(s);
    for (qsizetype s : fresh.starts())
        want << QString::number(s);
    return QStringLiteral("rows start at %1, a fresh layout at %2").arg(have.join(','), want.join(','));
}

// A row of the view: where it starts in the exact text and where its text
// ends (before its line break).
struct Row {
    qsizetype start = 0;
    qsizetype end = 0;
};

bool isBreak(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// The rows the view wraps its text into, read from where it draws the caret
// at each position of the text. Leaves the caret and the scroll where they
// were found.
QList<Row> rowsOf(StreamView &v)
{
    const int start = v.SelStart();
    const int length = v.SelLength();
    const int value = v.verticalScrollBar()->value();
    const QString text = v.Text();
    // The caret's row: rows below the top row's (a field's rows stand a
    // fraction of a pixel closer across a line break).
    auto caretRow = [&] {
        const int top = v.verticalScrollBar()->value();
        const int origin = v.characterRect(int(v.rows().start(top))).top();
        return top + qRound(qreal(v.cursorRect().top() - origin) / v.rowHeight());
    };
    v.setSelStart(0);
    QList<qsizetype> starts{0};
    int last = 0;
    for (qsizetype i = 1; i <= text.size(); ++i) {
        v.setSelStart(int(i));
        const int row = caretRow();
        if (row != last) {
            if (row != last + 1)
                qWarning() << "rows skipped at" << i;
            starts.append(i);
            last = row;
        }
    }
    QList<Row> rows;
    for (int r = 0; r < starts.size(); ++r) {
        qsizetype end = r + 1 < starts.size() ? starts[r + 1] : text.size();
        while (end > starts[r] && isBreak(text.at(end - 1)))
            --end;
        rows.append({starts[r], end});
    }
    v.setSelection(start, length);
    v.verticalScrollBar()->setValue(value);
    return rows;
}

// The left margin of the rows: where the caret stands at the start of a row.
int marginOf(StreamView &v)
{
    const int start = v.SelStart();
    const int length = v.SelLength();
    const int value = v.verticalScrollBar()->value();
    v.setSelStart(0);
    const int margin = v.cursorRect().center().x();
    v.setSelection(start, length);
    v.verticalScrollBar()->setValue(value);
    return margin;
}

// The room a row has, and the width of a piece of text drawn character by
// character (the view lays out without shaping).
qreal rowRoom(StreamView &v)
{
    return v.viewport()->width() - 2 * marginOf(v);
}

qreal widthOf(const QFontMetricsF &fm, QStringView s)
{
    qreal w = 0;
    for (QChar c : s)
        w += fm.horizontalAdvance(c);
    return w;
}

// Every row fits the view (a row of one character, or its spaces at the
// end, may stand out), and a row that wraps breaks as late as it can: after
// its last space, or inside a word longer than a row.
void checkWrapping(StreamView &v)
{
    const QList<Row> rows = rowsOf(v);
    QCOMPARE(v.rowCount(), int(rows.size()));
    const QString text = v.Text();
    const QFontMetricsF fm(v.font());
    const qreal room = rowRoom(v);
    constexpr qreal kSlack = 1.0; // the font's advances rounded apart
    for (int r = 0; r < rows.size(); ++r) {
        const Row &row = rows[r];
        qsizetype end = row.end;
        while (end > row.start && text.at(end - 1) == QLatin1Char(' '))
            --end;
        const QStringView shown = QStringView(text).mid(row.start, end - row.start);
        if (shown.size() > 1 && widthOf(fm, shown) > room + kSlack)
            QFAIL(qPrintable(QStringLiteral("row %1 \"%2\" is %3 wide, the view %4")
                                 .arg(r)
                                 .arg(shown)
                                 .arg(widthOf(fm, shown))
                                 .arg(room)));
        const bool wraps = r + 1 < rows.size() && rows[r + 1].start == row.end;
        if (!wraps)
            continue;
        // What the row could not take: the next row's first word after a
        // space, else the next character.
        const qsizetype next = rows[r + 1].start;
        qsizetype wordEnd = next;
        if (text.at(next - 1) == QLatin1Char(' ')) {
            while (wordEnd < text.size() && text.at(wordEnd) != QLatin1Char(' ') && !isBreak(text.at(wordEnd)))
                ++wordEnd;
        } else {
            QVERIFY2(!QStringView(text).mid(row.start, row.end - row.start).contains(QLatin1Char(' ')),
                     qPrintable(QStringLiteral("row %1 breaks inside a word though it has a space").arg(r)));
            wordEnd = next + 1;
        }
        const qreal longer = widthOf(fm, QStringView(text).mid(row.start, wordEnd - row.start));
        if (longer <= room - kSlack)
            QFAIL(qPrintable(QStringLiteral("row %1 wraps early: \"%2\" would fit")
                                 .arg(r)
                                 .arg(QStringView(text).mid(row.start, wordEnd - row.start))));
    }
}

#define CHECK_WRAPPING(v)                                                                                              \
    do {                                                                                                               \
        checkWrapping(v);                                                                                              \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

// Lets the view paint what it asked for.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QImage toRgb(QImage image)
{
    image.setDevicePixelRatio(1);
    return image.convertToFormat(QImage::Format_RGB32);
}

// What the window shows of a widget now: its part of the window's backing store.
QImage onScreen(QWidget *w)
{
    QBackingStore *bs = w->window()->backingStore();
    if (!bs)
        return {};
    QPaintDevice *pd = bs->paintDevice();
    if (!pd || pd->devType() != QInternal::Image)
        return {};
    const QImage *image = static_cast<QImage *>(pd);
    const qreal dpr = image->devicePixelRatio();
    const QRect r(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    const QRect px(QPoint(qRound(r.x() * dpr), qRound(r.y() * dpr)), r.size() * dpr);
    return toRgb(image->copy(px));
}

// Where two images differ, or an empty string.
QString difference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes %1x%2 and %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
    int first = -1, lastY = -1, count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (pa[x] != pb[x]) {
                if (first < 0)
                    first = y;
                lastY = y;
                ++count;
            }
        }
    }
    if (count == 0)
        return {};
    return QStringLiteral("%1 pixels differ, rows %2 to %3 of the image").arg(count).arg(first).arg(lastY);
}

// Text of many lines, some wrapping, all different.
QString lines(int from, int to)
{
    static const QStringList words{QStringLiteral("alpha"), QStringLiteral("bravo"), QStringLiteral("charlie"),
                                   QStringLiteral("delta"), QStringLiteral("echo"),  QStringLiteral("foxtrot")};
    QString s;
    for (int i = from; i < to; ++i) {
        s += QStringLiteral("line %1:").arg(i);
        for (int w = 0; w < i % 7; ++w)
            s += QLatin1Char(' ') + words[(i + w) % words.size()];
        s += (i % 3 == 0) ? QStringLiteral("\r\n") : (i % 3 == 1 ? QStringLiteral("\r") : QStringLiteral("\n"));
    }
    return s;
}

// Escapes in a table's text: \r, \n, \t, \xNN and \uNNNN.
QString unescaped(const QString &s)
{
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i) != QLatin1Char('\\') || i + 1 >= s.size()) {
            out += s.at(i);
            continue;
        }
        const QChar kind = s.at(++i);
        if (kind == QLatin1Char('r')) {
            out += QLatin1Char('\r');
        } else if (kind == QLatin1Char('n')) {
            out += QLatin1Char('\n');
        } else if (kind == QLatin1Char('t')) {
            out += QLatin1Char('\t');
        } else {
            const int digits = kind == QLatin1Char('x') ? 2 : 4;
            out += QChar(s.mid(i + 1, digits).toUShort(nullptr, 16));
            i += digits;
        }
    }
    return out;
}

QString endless(int n)
{
    QString s(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        s[i] = QLatin1Char(char('a' + i % 26));
    return s;
}

void sendMouse(QWidget *w, QEvent::Type type, const QPoint &p, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), button, buttons, mods);
    QCoreApplication::sendEvent(w, &e);
}

void click(QWidget *w, const QPoint &p, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    sendMouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton, mods);
    sendMouse(w, QEvent::MouseButtonRelease, p, Qt::NoButton, mods);
}

void doubleClick(QWidget *w, const QPoint &p)
{
    click(w, p);
    sendMouse(w, QEvent::MouseButtonDblClick, p, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, p, Qt::NoButton);
}

// Where the caret stands before character `i`, in the viewport (moves the caret there).
QPoint caretAt(StreamView &v, int i)
{
    v.setSelStart(i);
    return v.cursorRect().center();
}

// A point just left or just right of the middle of character `i`: a click
// there puts the caret before or after it. The caret's places are whole
// pixels, the middle may lie up to one pixel right of their mean.
QPoint onChar(StreamView &v, int i, bool rightHalf)
{
    const QPoint left = caretAt(v, i);
    const QPoint right = caretAt(v, i + 1);
    const qreal middle = (left.x() + right.x()) / 2.0;
    return QPoint(rightHalf ? int(std::ceil(middle)) + 1 : int(std::floor(middle)) - 1, left.y());
}

// The font the fields are compared in with Qt's: one whose characters
// all have one width, so that shaping (a line edit's) and a sum of advances
// (a stream view's) place them alike.
QFont fixedFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    return font;
}

} // namespace

class TestStreamView : public QObject {
    Q_OBJECT
private slots:
    void fieldBarShowsWhereAPlainTextEditsDoes();
    void dataFieldDrawsAsPlainTextEdit_data();
    void dataFieldDrawsAsPlainTextEdit();
    void dataFieldWrapsAsPlainTextEdit();
    void init();
    void followsItsText_data();
    void followsItsText();
    void waitsWhileHidden();
    void scrollBarLooksLikeAnyOther();
    void screenEqualsFullRepaint_data();
    void screenEqualsFullRepaint();
    void selectionHighlightsOnlySelectedText();
    void typingGoesThroughKeyDown();
    void lineEndsOfEdits();
    void clipboard();
    void readOnly();
    void clickPutsCaretUnderPointer();
    void dragAndDoubleClickSelect();
    void arrowsKeepColumnAndExtend();
    void wrapsAtSpacesAndInsideLongWords();
    void resizeAndFontRewrap();
    void selectionFollowsCuts();
    void dragPastTheEdgesScrolls();
    void pageKeysMoveByAView();
    void editKeysBeatMenuShortcuts();
    void assistiveTechnologyReadsExactText();
    void editOfHiddenViewKeepsRowsInText();
    void editInsideWrappedLineRewrapsRowBefore();
    void editJoiningCrLfPutsCaretAfterPair();
    void randomStepsMatchModel_data();
    void randomStepsMatchModel();
    void lineFieldScrollsSidewaysToCaret();
    void lineFieldShowsLineBreaksAsBlanks();
    void selectionOfUnfocusedFieldInInactiveColours();
    void selectAllMovesTheViewAsQtFieldsDo();
    void dropRefusedWholeIsNotTaken();
    void fieldsUndoUserEdits();
    void fieldsKeepRowsWhileHidden();
    void lineFieldFramedAsLineEdit();
    void lineFieldScrollsAsLineEdit_data();
    void lineFieldScrollsAsLineEdit();
    void clickOnFrameMovesCaret();
    void fieldScrollBarOnlyWhenNeeded();
};

void TestStreamView::init()
{
    QApplication::setCursorFlashTime(1000);
    QGuiApplication::clipboard()->clear();
}

// After trimAndAppend steps the view holds the text the same steps give on a
// plain string and shows exactly that text, wrapped as a view given the whole
// text at once wraps it, however the cuts fall (inside a CR LF pair, inside a
// long line) and however long the lines are.
void TestStreamView::followsItsText_data()
{
    QTest::addColumn<QStringList>("steps"); // "<count to drop>|<text to append>"
    const QString longLine = endless(3000) + QStringLiteral("  with some words at its end");
    QTest::newRow("lines") << QStringList{"0|a\r\nb\rc\nd", "3|e\r\n", "2|f"};
    QTest::newRow("cut between CR and LF") << QStringList{"0|ab\r\ncd", "3|", "1|x"};
    QTest::newRow("cut between CR and LF, LF next") << QStringList{"0|ab\r", "0|\ncd", "3|\r", "0|\n"};
    QTest::newRow("CR then LF appended") << QStringList{"0|OK\r", "0|\nNEXT\r", "0|\n"};
    QTest::newRow("cut of everything") << QStringList{"0|a\rb\r", "4|\nc"};
    QTest::newRow("endless line") << QStringList{"0|" + longLine, "0|" + longLine, "100|yy", "2000|" + longLine};
    QTest::newRow("endless line, cut inside its rows")
        << QStringList{"0|" + longLine, "1000|z", "7|", "1|zz\r\n" + longLine.left(500)};
    QTest::newRow("long line then lines")
        << QStringList{"0|" + longLine + "\n1\n2", "5|3\r\n" + longLine, QString::number(longLine.size() + 2) + "|4"};
    QTest::newRow("wrapped lines, cut inside a word")
        << QStringList{"0|" + lines(0, 30), "13|" + lines(30, 40), "250|", "3|" + lines(40, 45)};
}

void TestStreamView::followsItsText()
{
    QFETCH(QStringList, steps);
    StreamView v;
    v.resize(300, 200);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    QSignalSpy change(&v, &StreamView::TextChange);
    StreamView fresh;
    fresh.resize(v.size());
    fresh.show();
    QString expected;
    for (const QString &step : steps) {
        const qsizetype bar = step.indexOf(QLatin1Char('|'));
        const int drop = step.left(bar).toInt();
        const QString text = step.mid(bar + 1);
        expected.remove(0, drop);
        expected += text;
        const int before = int(change.count());
        v.trimAndAppend(drop, text);
        QCOMPARE(v.Text(), expected);
        QCOMPARE(v.shownText(), StreamView::displayForm(expected));
        QCOMPARE(change.count(), before + 1);
        CHECK_WRAPPING(v);
        fresh.setText(expected);
        const QList<Row> rows = rowsOf(v);
        const QList<Row> freshRows = rowsOf(fresh);
        QCOMPARE(rows.size(), freshRows.size());
        for (int r = 0; r < rows.size(); ++r) {
            QCOMPARE(rows[r].start, freshRows[r].start);
            QCOMPARE(rows[r].end, freshRows[r].end);
        }
        // Caret and scroll at the end show the newest text.
        v.showEnd();
        QCOMPARE(v.SelStart(), int(expected.size()));
        QCOMPARE(v.SelLength(), 0);
        QCOMPARE(v.verticalScrollBar()->value(), v.verticalScrollBar()->maximum());
        QVERIFY(v.viewport()->rect().contains(v.cursorRect().center()));
    }
}

void TestStreamView::waitsWhileHidden()
{
    StreamView v;
    v.resize(300, 120);
    v.show();
    v.AppendText(QStringLiteral("one\r\n"));
    QVERIFY(v.isViewCurrent());
    v.hide();
    // Hidden: the text is kept, the view waits.
    QSignalSpy change(&v, &StreamView::TextChange);
    v.trimAndAppend(2, QStringLiteral("two\r"));
    v.AppendText(QStringLiteral("\nthree\r\n") + lines(0, 20));
    QCOMPARE(change.count(), 2);
    const QString expected = QStringLiteral("e\r\ntwo\r\nthree\r\n") + lines(0, 20);
    QCOMPARE(v.Text(), expected);
    QVERIFY(!v.isViewCurrent());
    QCOMPARE(v.SelStart(), int(expected.size()));
    // Shown again: rows, caret and scroll catch up, at the end.
    v.show();
    QVERIFY(v.isViewCurrent());
    QCOMPARE(v.shownText(), StreamView::displayForm(expected));
    QCOMPARE(v.SelStart(), int(expected.size()));
    QVERIFY(v.verticalScrollBar()->maximum() > 0);
    QCOMPARE(v.verticalScrollBar()->value(), v.verticalScrollBar()->maximum());
    CHECK_WRAPPING(v);
    // The user's typing still reaches its text.
    QTest::keyClicks(&v, QStringLiteral("!"));
    QCOMPARE(v.Text(), expected + QLatin1Char('!'));

    // Asked about its rows while it waits, it reads nothing past its text:
    // nothing of the new text is shown yet, and no caret.
    v.hide();
    v.trimAndAppend(v.Text().size() - 3, QString());
    QVERIFY(!v.isViewCurrent());
    QCOMPARE(v.shownText(), QString());
    QVERIFY(v.cursorRect().isNull());
    v.show();
    QCOMPARE(v.shownText(), StreamView::displayForm(v.Text()));

    // Resized or given another font while hidden, with no new text: shown
    // again, its rows fit the view.
    v.hide();
    v.resize(160, 120);
    v.show();
    CHECK_WRAPPING(v);
    v.hide();
    QFont f = v.font();
    f.setPixelSize(f.pixelSize() > 0 ? f.pixelSize() + 6 : 20);
    v.setFont(f);
    v.show();
    CHECK_WRAPPING(v);
}

void TestStreamView::scrollBarLooksLikeAnyOther()
{
    // A stream view paints its scroll bar's groove from a cache; the bar must
    // look exactly like one the style paints afresh, at either end and between,
    // with its arrows enabled or not.
    StreamView v;
    v.resize(200, 160);
    v.show();
    QString text;
    for (int i = 0; i < 100; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    v.setText(text);
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    QScrollBar *own = v.verticalScrollBar();
    QVERIFY(own->maximum() > 10);
    QVERIFY(own->height() > 100);
    // What the bar covers on the screen: the frame's background.
    auto drawn = [&] {
        QImage image(own->size(), QImage::Format_RGB32);
        image.fill(own->palette().color(QPalette::Window));
        own->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    for (int value : {own->minimum(), own->maximum() / 3, own->maximum()}) {
        own->setValue(value);
        const QImage cached = drawn();
        QStyle *cachedStyle = own->style();
        own->setStyle(QApplication::style());
        const QImage fresh = drawn();
        own->setStyle(cachedStyle);
        QCOMPARE(cached, fresh);
        // Opaque: the bar alone paints all of its pixels.
        QCOMPARE(toRgb(own->grab().toImage()), cached);
    }
    // While a stream runs the bar repaints only now and then; when it stops,
    // the screen shows the bar as it stands. Scrolled back, every new row
    // moves the slider.
    own->setValue(5);
    settle();
    for (int i = 0; i < 30; ++i) {
        v.AppendText(lines(i, i + 1));
        settle();
    }
    QCOMPARE(own->value(), 5);
    const QImage now = toRgb(own->grab().toImage());
    QVERIFY(!onScreen(own).isNull());
    QTRY_VERIFY2(difference(onScreen(own), now).isEmpty(), qPrintable(difference(onScreen(own), now)));
}

// The view paints only rows that change and moves the others by a copy of
// their pixels; whatever the steps, the screen shows what a full repaint
// draws. Steps: "L:<from>-<to>" appends lines, "A:<text>", "W:<n>" an endless
// line of n characters, "X:<n>" cuts n characters from the start, "E" shows
// the end, "S:<start>,<length>" selects (a negative start counts from the
// end), "U:<rows>" the user scrolls up (down when negative), "R:<w>x<h>"
// resizes, "F:<pixels>" changes the font size, "K:<text>" types the text
// and "B" Backspace at the caret. Actions joined by " ; " run without painting
// in between.
void TestStreamView::screenEqualsFullRepaint_data()
{
    QTest::addColumn<bool>("caret");
    QTest::addColumn<QStringList>("steps");
    struct Case {
        const char *name;
        QStringList steps;
    };
    const QList<Case> cases{
        {"following its end",
         {"L:0-3 ; E", "L:3-12 ; E", "L:12-13 ; E", "A:abc ; E", "A:def\r ; E", "A:\nghi ; E",
          "L:13-15 ; E ; L:15-16 ; E", "L:16-40 ; E", "L:40-41 ; E"}},
        {"cuts of the start",
         {"L:0-40 ; E", "X:3 ; L:40-41 ; E", "X:40 ; E", "X:200 ; L:41-43 ; E", "X:1 ; E", "X:100000 ; L:43-44 ; E",
          "L:44-70 ; E"}},
        {"endless line",
         {"L:0-10 ; E", "W:3000 ; E", "W:37 ; E", "X:500 ; E", "A:\r\n ; L:10-12 ; E", "X:1234 ; W:80 ; E"}},
        {"selection then data",
         {"L:0-40 ; E", "S:-60,30", "L:40-42 ; E", "S:-40,60", "L:42-43", "X:30 ; L:43-44", "S:-5,0 ; L:44-45 ; E"}},
        {"scrolled up then data",
         {"L:0-60 ; E", "U:5", "L:60-62", "X:40 ; L:62-63", "U:-2", "U:3 ; L:63-64", "X:600", "U:-100 ; L:64-66", "E"}},
        {"resized",
         {"L:0-50 ; E", "R:250x150", "L:50-52 ; E", "R:420x300", "U:4", "R:180x170", "L:52-53", "E ; R:300x90",
          "L:53-60 ; E"}},
        {"font size", {"L:0-40 ; E", "F:17", "L:40-45 ; E", "U:3 ; F:9", "L:45-46", "E", "F:12 ; L:46-47 ; E"}},
        {"typing between data",
         {"L:0-30 ; E", "K:hello", "L:30-31 ; E", "K:typed words that wrap past the edge of the view", "B ; B",
          "S:-20,0 ; K:mid", "S:-30,12 ; K:x", "X:25 ; L:31-33 ; E ; K:end"}},
        {"tabs, controls and other scripts",
         {"L:0-20 ; E", "A:a\tb\tc\x01d\x7f\r\n ; E",
          "A:\u00fcber caf\u00e9 \u2603 \u65e5\u672c\u8a9e \u0414\u0430 ; E", "A:\t\tindented\r\n ; L:20-22 ; E",
          "S:-40,20", "X:300 ; A:\u2603\u2603 ; E"}},
    };
    for (const Case &c : cases) {
        QTest::addRow("%s", c.name) << false << c.steps;
        QTest::addRow("%s, caret shown", c.name) << true << c.steps;
    }
}

void TestStreamView::screenEqualsFullRepaint()
{
    QFETCH(bool, caret);
    QFETCH(QStringList, steps);
    // A caret that does not blink: the screen and the grab agree on it.
    QApplication::setCursorFlashTime(0);
    StreamView v;
    v.resize(300, 200);
    v.show();
    QVERIFY(QTest::qWaitForWindowActive(&v));
    if (caret)
        v.setFocus();
    else
        v.clearFocus();
    settle();
    QCOMPARE(v.hasFocus(), caret);
    if (onScreen(v.viewport()).isNull())
        QSKIP("the platform's backing store is not an image");

    for (const QString &step : steps) {
        for (const QString &action : step.split(QStringLiteral(" ; "))) {
            const QString arg = action.mid(2);
            switch (action.at(0).unicode()) {
            case 'L': {
                const QStringList range = arg.split(QLatin1Char('-'));
                v.AppendText(lines(range[0].toInt(), range[1].toInt()));
                break;
            }
            case 'A':
                v.AppendText(unescaped(arg));
                break;
            case 'K':
                QTest::keyClicks(&v, arg);
                break;
            case 'B':
                QTest::keyClick(&v, Qt::Key_Backspace);
                break;
            case 'W':
                v.AppendText(endless(arg.toInt()));
                break;
            case 'X':
                v.trimAndAppend(arg.toInt(), QString());
                break;
            case 'E':
                v.showEnd();
                break;
            case 'S': {
                const QStringList sel = arg.split(QLatin1Char(','));
                int start = sel[0].toInt();
                if (start < 0)
                    start += int(v.Text().size());
                v.setSelection(start, sel[1].toInt());
                break;
            }
            case 'U':
                v.verticalScrollBar()->setValue(v.verticalScrollBar()->value() - arg.toInt());
                break;
            case 'R': {
                const QStringList size = arg.split(QLatin1Char('x'));
                v.resize(size[0].toInt(), size[1].toInt());
                break;
            }
            case 'F': {
                QFont f = v.font();
                f.setPixelSize(arg.toInt());
                v.setFont(f);
                break;
            }
            default:
                QFAIL(qPrintable(QStringLiteral("unknown action ") + action));
            }
        }
        settle();
        const QImage screen = onScreen(v.viewport());
        const QImage full = toRgb(v.viewport()->grab().toImage());
        const QString diff = difference(screen, full);
        if (!diff.isEmpty()) {
            const QString base =
                QStringLiteral("%1/stream_view_%2").arg(QDir::tempPath(), QString::number(steps.indexOf(step)));
            screen.save(base + QStringLiteral("_screen.png"));
            full.save(base + QStringLiteral("_full.png"));
            QFAIL(qPrintable(QStringLiteral("after \"%1\": %2 (saved %3_*.png)").arg(step, diff, base)));
        }
    }
}

// Only rows that hold selected text (or a selected line break) show the
// selection's colour.
void TestStreamView::selectionHighlightsOnlySelectedText()
{
    StreamView v;
    v.resize(300, 200);
    QPalette pal = v.palette();
    pal.setColor(QPalette::Highlight, QColor(255, 0, 255));
    pal.setColor(QPalette::HighlightedText, QColor(0, 255, 0));
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    v.setPalette(pal);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    v.clearFocus();
    v.setText(QStringLiteral("first line\r\nsecond line\rthird line\nfourth"));
    const int second = int(v.Text().indexOf(QStringLiteral("second")));
    const int third = int(v.Text().indexOf(QStringLiteral("third")));
    const int fourth = int(v.Text().indexOf(QStringLiteral("fourth")));
    v.setSelStart(0);
    const int top = v.cursorRect().top(); // of the first row
    auto highlightedRows = [&] {
        const QImage image = toRgb(v.viewport()->grab().toImage());
        QList<int> rows;
        for (int r = 0; r < 4; ++r) {
            bool lit = false;
            for (int y = top + r * v.rowHeight() + 1; y < top + (r + 1) * v.rowHeight() - 1 && !lit; ++y)
                for (int x = 0; x < image.width() && !lit; ++x)
                    lit = image.pixel(x, y) == QColor(255, 0, 255).rgb();
            if (lit)
                rows.append(r);
        }
        return rows;
    };
    struct Case {
        int start, length;
        QList<int> rows;
    };
    const QList<Case> cases{
        {second, 3, {1}},
        {second, third - second, {1}},                // the line with its line break
        {third, fourth - third, {2}},                 // starts where a row starts
        {second + 3, third - second - 3 + 2, {1, 2}}, // across a line break
        {third - 1, 1, {1}},                          // the line break alone
        {0, int(v.Text().size()), {0, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        v.setSelection(c.start, c.length);
        QCOMPARE(v.SelStart(), c.start);
        QCOMPARE(highlightedRows(), c.rows);
    }
}

// Every key reaches KeyDown first; true keeps it from the text.
void TestStreamView::typingGoesThroughKeyDown()
{
    StreamView v;
    v.show();
    QList<int> keys;
    v.KeyDown = [&](const QString &text, QKeyEvent *e) {
        keys.append(e->key());
        return text == QStringLiteral("x") || e->key() == Qt::Key_Tab;
    };
    QSignalSpy change(&v, &StreamView::TextChange);
    QTest::keyClicks(&v, QStringLiteral("axb"));
    QCOMPARE(v.Text(), QStringLiteral("ab"));
    QCOMPARE(change.count(), 2);
    QTest::keyClick(&v, Qt::Key_Left);
    QTest::keyClicks(&v, QStringLiteral("c"));
    QCOMPARE(v.Text(), QStringLiteral("acb"));
    QCOMPARE(v.SelStart(), 2);
    QTest::keyClick(&v, Qt::Key_Tab);
    QTest::keyClick(&v, Qt::Key_Return);
    QCOMPARE(v.Text(), QStringLiteral("ac\rb"));
    QTest::keyClick(&v, Qt::Key_Backspace);
    QTest::keyClick(&v, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(keys,
             (QList<int>{Qt::Key_A, Qt::Key_X, Qt::Key_B, Qt::Key_Left, Qt::Key_C, Qt::Key_Tab, Qt::Key_Return,
                         Qt::Key_Backspace, Qt::Key_Control, Qt::Key_C}));
    QCOMPARE(v.Text(), QStringLiteral("acb"));
    // Return blocked by KeyDown inserts nothing.
    v.KeyDown = [](const QString &, QKeyEvent *e) { return e->key() == Qt::Key_Return; };
    QTest::keyClick(&v, Qt::Key_Return);
    QCOMPARE(v.Text(), QStringLiteral("acb"));
    // Typing replaces the selection.
    v.setSelection(1, 2);
    QTest::keyClicks(&v, QStringLiteral("Z"));
    QCOMPARE(v.Text(), QStringLiteral("aZ"));
}

// A line break counts as one character for the keys, and a typed one is
// typedLineEnd().
void TestStreamView::lineEndsOfEdits()
{
    StreamView v;
    v.show();
    v.setText(QStringLiteral("ab\r\ncd\re"));
    v.setSelStart(4);
    QTest::keyClick(&v, Qt::Key_Backspace);
    QCOMPARE(v.Text(), QStringLiteral("abcd\re"));
    QCOMPARE(v.SelStart(), 2);
    v.setText(QStringLiteral("ab\r\ncd"));
    v.setSelStart(2);
    QTest::keyClick(&v, Qt::Key_Delete);
    QCOMPARE(v.Text(), QStringLiteral("abcd"));
    // The caret never stands between the CR and the LF of one break.
    v.setText(QStringLiteral("ab\r\ncd"));
    v.setSelStart(3);
    QCOMPARE(v.SelStart(), 2);
    QTest::keyClick(&v, Qt::Key_Right);
    QCOMPARE(v.SelStart(), 4);
    QTest::keyClick(&v, Qt::Key_Left);
    QCOMPARE(v.SelStart(), 2);

    QCOMPARE(v.typedLineEnd(), QStringLiteral("\r"));
    v.setText(QStringLiteral("ab"));
    v.setSelStart(1);
    QTest::keyClick(&v, Qt::Key_Return);
    QCOMPARE(v.Text(), QStringLiteral("a\rb"));
    v.setTypedLineEnd(QStringLiteral("\r\n"));
    QTest::keyClick(&v, Qt::Key_Enter);
    QCOMPARE(v.Text(), QStringLiteral("a\r\r\nb"));
    QCOMPARE(v.shownText(), QStringLiteral("a\n\nb"));
    QCOMPARE(v.SelStart(), 4);

    // A LF that arrives after a CR the caret stands behind completes the
    // pair; the caret stays where it was shown, after the line break.
    v.setTypedLineEnd(QStringLiteral("\r"));
    v.setText(QStringLiteral("ab"));
    v.setSelStart(2);
    QTest::keyClick(&v, Qt::Key_Return);
    v.AppendText(QStringLiteral("\ncd"));
    QCOMPARE(v.SelStart(), 4);
    QTest::keyClicks(&v, QStringLiteral("X"));
    QCOMPARE(v.Text(), QStringLiteral("ab\r\nXcd"));
}

// Cut and paste within views bring the exact line ends back; text from
// elsewhere gets typedLineEnd() for each of its line breaks; the plain text
// on the clipboard has the view's form.
void TestStreamView::clipboard()
{
    QClipboard *cb = QGuiApplication::clipboard();
    StreamView v;
    v.show();
    const QString text = QStringLiteral("one\rtwo\r\nthree\nfour");
    v.setText(text);
    v.setSelection(2, 14); // "e\rtwo\r\nthree\nf"
    QTest::keyClick(&v, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(v.Text(), QStringLiteral("onour"));
    QCOMPARE(cb->text(), QStringLiteral("e\ntwo\nthree\nf"));
    QCOMPARE(v.SelStart(), 2);
    QTest::keyClick(&v, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(v.Text(), text);
    QCOMPARE(v.SelStart(), 16);
    // Into another view, exactly as well.
    StreamView other;
    other.show();
    other.setTypedLineEnd(QStringLiteral("\r\n"));
    QTest::keyClick(&other, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(other.Text(), QStringLiteral("e\rtwo\r\nthree\nf"));

    // Plain text from another program.
    cb->setText(QStringLiteral("x\ny\r\nz\rw"));
    other.setText(QString());
    QTest::keyClick(&other, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(other.Text(), QStringLiteral("x\r\ny\r\nz\r\nw"));
    v.setText(QStringLiteral("ab"));
    v.setSelection(0, 1);
    QTest::keyClick(&v, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(v.Text(), QStringLiteral("x\ry\rz\rwb"));

    // Select all and copy: the plain text is the view's form.
    v.setText(text);
    QTest::keyClick(&v, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(v.SelLength(), int(text.size()));
    QTest::keyClick(&v, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(cb->text(), StreamView::displayForm(text));
    QCOMPARE(v.Text(), text);
}

void TestStreamView::readOnly()
{
    QClipboard *cb = QGuiApplication::clipboard();
    StreamView v;
    v.show();
    v.setReadOnly(true);
    const QString text = QStringLiteral("abc\r\ndef");
    v.setText(text);
    QSignalSpy change(&v, &StreamView::TextChange);
    cb->setText(QStringLiteral("pasted"));
    v.setSelection(1, 4); // "bc\r\n"
    QTest::keyClicks(&v, QStringLiteral("q"));
    QTest::keyClick(&v, Qt::Key_Return);
    QTest::keyClick(&v, Qt::Key_Backspace);
    QTest::keyClick(&v, Qt::Key_Delete);
    QTest::keyClick(&v, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(&v, Qt::Key_X, Qt::ControlModifier);
    v.paste();
    v.cut();
    v.removeSelectedText();
    QCOMPARE(v.Text(), text);
    QCOMPARE(change.count(), 0);
    QCOMPARE(cb->text(), QStringLiteral("pasted"));
    // Copying and moving the caret still work.
    QTest::keyClick(&v, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(cb->text(), QStringLiteral("bc\n"));
    v.setSelStart(1);
    QTest::keyClick(&v, Qt::Key_End);
    QCOMPARE(v.SelStart(), 3);
    QTest::keyClick(&v, Qt::Key_Right);
    QCOMPARE(v.SelStart(), 5);
}

void TestStreamView::clickPutsCaretUnderPointer()
{
    StreamView v;
    v.resize(300, 200);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    const QString text = QStringLiteral("hello world\r\nsecond line\rthird");
    v.setText(text);
    QWidget *vp = v.viewport();
    QList<QPoint> downs;
    bool stop = false;
    v.MouseDown = [&](int x, int y) {
        downs.append(QPoint(x, y));
        return stop;
    };
    const int second = int(text.indexOf(QStringLiteral("second")));
    // On the left half of a character the caret goes before it, on the right
    // half after it.
    for (int i : {0, 1, 4, 6, 10, second, second + 3, second + 10}) {
        for (bool right : {false, true}) {
            const QPoint p = onChar(v, i, right);
            v.setSelStart(int(text.size()));
            click(vp, p);
            QCOMPARE(v.SelStart(), right ? i + 1 : i);
            QCOMPARE(v.SelLength(), 0);
            QCOMPARE(downs.last(), p);
        }
    }
    // Right of a line's end: the end of its text, not after its line break.
    const QPoint lineEnd = caretAt(v, 11);
    click(vp, QPoint(vp->width() - 3, lineEnd.y()));
    QCOMPARE(v.SelStart(), 11);
    // Below the last row: the end of the text.
    click(vp, QPoint(vp->width() - 3, vp->height() - 2));
    QCOMPARE(v.SelStart(), int(text.size()));
    // Shift extends the selection from the caret.
    const QPoint six = onChar(v, 6, false);
    v.setSelStart(int(text.size()));
    click(vp, six, Qt::ShiftModifier);
    QCOMPARE(v.SelStart(), 6);
    QCOMPARE(v.SelLength(), int(text.size()) - 6);
    // MouseDown returning true stops the click.
    stop = true;
    const QPoint eight = onChar(v, 8, false);
    v.setSelStart(2);
    click(vp, eight);
    QCOMPARE(v.SelStart(), 2);
    QCOMPARE(downs.last(), eight);
}

void TestStreamView::dragAndDoubleClickSelect()
{
    StreamView v;
    v.resize(300, 200);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    const QString text = QStringLiteral("hello world_2 x\r\nsecond line\rthird");
    v.setText(text);
    QWidget *vp = v.viewport();
    const int second = int(text.indexOf(QStringLiteral("second")));
    const QPoint from = onChar(v, 2, false);
    const QPoint over = onChar(v, second + 4, false);
    const QPoint to = onChar(v, second + 3, true);
    sendMouse(vp, QEvent::MouseButtonPress, from, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseMove, over, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseMove, to, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseButtonRelease, to, Qt::NoButton);
    QCOMPARE(v.SelStart(), 2);
    QCOMPARE(v.SelLength(), second + 4 - 2);
    // Dragging backwards selects from the press back.
    sendMouse(vp, QEvent::MouseButtonPress, to, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseMove, from, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseButtonRelease, from, Qt::NoButton);
    QCOMPARE(v.SelStart(), 2);
    QCOMPARE(v.SelLength(), second + 4 - 2);
    // A move without the button pressed selects nothing.
    click(vp, from);
    sendMouse(vp, QEvent::MouseMove, to, Qt::NoButton);
    QCOMPARE(v.SelLength(), 0);

    // A double click selects the word under it.
    struct Case {
        int on, start, length;
    };
    for (const Case &c : {Case{1, 0, 5}, Case{8, 6, 7}, Case{14, 14, 1}, Case{second + 8, second + 7, 4}}) {
        doubleClick(vp, onChar(v, c.on, false));
        QCOMPARE(v.SelStart(), c.start);
        QCOMPARE(v.SelLength(), c.length);
    }
}

void TestStreamView::arrowsKeepColumnAndExtend()
{
    StreamView v;
    v.resize(300, 200);
    v.show();
    // Monospaced, so that a column is one place across the rows.
    v.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const QString text = QStringLiteral("abcdefgh\rab\r\nabcdefgh");
    v.setText(text);
    const int row1 = 9, row2 = 13;
    v.setSelStart(5);
    QTest::keyClick(&v, Qt::Key_Down);
    QCOMPARE(v.SelStart(), row1 + 2); // the short row's end
    QTest::keyClick(&v, Qt::Key_Down);
    QCOMPARE(v.SelStart(), row2 + 5); // the column is kept
    QTest::keyClick(&v, Qt::Key_Up);
    QTest::keyClick(&v, Qt::Key_Up);
    QCOMPARE(v.SelStart(), 5);
    QTest::keyClick(&v, Qt::Key_Up);
    QCOMPARE(v.SelStart(), 0 + 5); // first row: nowhere to go

    // Shift extends from where the selection began.
    QTest::keyClick(&v, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(v.SelStart(), 5);
    QCOMPARE(v.SelLength(), row1 + 2 - 5);
    QTest::keyClick(&v, Qt::Key_Right, Qt::ShiftModifier); // over the CR LF at once
    QCOMPARE(v.SelLength(), row2 - 5);
    QTest::keyClick(&v, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(&v, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(v.SelLength(), row1 + 1 - 5);
    QTest::keyClick(&v, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(&v, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(v.SelStart(), 0);
    QCOMPARE(v.SelLength(), 5);
    // An arrow without Shift ends the selection at its side.
    QTest::keyClick(&v, Qt::Key_Right);
    QCOMPARE(v.SelStart(), 5);
    QCOMPARE(v.SelLength(), 0);
    QTest::keyClick(&v, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(v.SelLength(), 3);
    QTest::keyClick(&v, Qt::Key_Home);
    QCOMPARE(v.SelStart(), 0);
    QCOMPARE(v.SelLength(), 0);
}

void TestStreamView::wrapsAtSpacesAndInsideLongWords()
{
    StreamView v;
    v.resize(200, 300);
    v.show();
    QString words;
    for (int i = 0; i < 30; ++i)
        words += QStringLiteral("word%1 ").arg(i * 37);
    const QString text = words + QStringLiteral("\r\n") + endless(200) + QStringLiteral(" tail\rx  ") + words;
    v.setText(text);
    CHECK_WRAPPING(v);
    const QList<Row> rows = rowsOf(v);
    QVERIFY(rows.size() > 10);
    // Rows of words begin with a word; the long word breaks inside.
    const qsizetype longFrom = words.size() + 2, longTo = longFrom + 200;
    int inside = 0;
    for (const Row &r : rows) {
        if (r.start > longFrom && r.start < longTo)
            ++inside;
        else
            QVERIFY(r.start == 0 || r.start == longTo + 1 || isBreak(text.at(r.start - 1))
                    || text.at(r.start - 1) == QLatin1Char(' '));
    }
    QVERIFY(inside >= 2);
    QCOMPARE(v.shownText(), StreamView::displayForm(text));
}

// A resize or another font wraps the rows afresh; a view that showed its end
// still shows it, one scrolled back still shows the text it showed at its top.
void TestStreamView::resizeAndFontRewrap()
{
    StreamView v;
    v.resize(400, 200);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    v.setText(lines(0, 80));
    v.showEnd();
    QScrollBar *sb = v.verticalScrollBar();
    const int rowsWide = v.rowCount();
    v.resize(180, 200);
    CHECK_WRAPPING(v);
    QVERIFY(v.rowCount() > rowsWide);
    QCOMPARE(sb->value(), sb->maximum());
    v.resize(500, 150);
    CHECK_WRAPPING(v);
    QCOMPARE(sb->value(), sb->maximum());
    v.resize(500, 90); // fewer rows in view, the same rows
    QCOMPARE(sb->value(), sb->maximum());
    QFont f = v.font();
    f.setPixelSize(22);
    v.setFont(f);
    CHECK_WRAPPING(v);
    QCOMPARE(sb->value(), sb->maximum());

    // Scrolled back: the row at the top still holds the same text.
    sb->setValue(sb->maximum() / 2);
    auto topText = [&] {
        const QList<Row> rows = rowsOf(v);
        return rows[sb->value()];
    };
    const Row before = topText();
    for (const QSize &size : {QSize(160, 200), QSize(450, 250)}) {
        v.resize(size);
        CHECK_WRAPPING(v);
        const Row after = topText();
        QVERIFY(sb->value() < sb->maximum());
        QVERIFY2(
            after.start <= before.start && before.start <= qMax(after.start, after.end),
            qPrintable(QStringLiteral("top row %1..%2, was %3").arg(after.start).arg(after.end).arg(before.start)));
    }
}

// Cuts of the start move the selection with its text; a cut into it keeps
// what is left of it.
void TestStreamView::selectionFollowsCuts()
{
    StreamView v;
    v.show();
    v.setText(lines(0, 10));
    v.setSelection(30, 12);
    const QString selected = v.Text().mid(30, 12);
    v.trimAndAppend(10, lines(10, 11));
    QCOMPARE(v.SelStart(), 20);
    QCOMPARE(v.SelLength(), 12);
    QCOMPARE(v.Text().mid(20, 12), selected);
    v.trimAndAppend(25, QString());
    QCOMPARE(v.SelStart(), 0);
    QCOMPARE(v.SelLength(), 7);
    QCOMPARE(v.Text().left(7), selected.right(7));
    v.trimAndAppend(v.Text().size(), QStringLiteral("new"));
    QCOMPARE(v.SelStart(), 0);
    QCOMPARE(v.SelLength(), 0);
    QCOMPARE(v.Text(), QStringLiteral("new"));
}

// A drag above or below the view scrolls it and selects into the rows it
// brings in.
void TestStreamView::dragPastTheEdgesScrolls()
{
    StreamView v;
    v.resize(300, 150);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    v.setText(lines(0, 60));
    QWidget *vp = v.viewport();
    QScrollBar *sb = v.verticalScrollBar();
    sb->setValue(sb->maximum() / 2);
    const QList<Row> rows = rowsOf(v);
    const int top = sb->value();
    const QPoint mid(vp->width() / 2, vp->height() / 2);
    sendMouse(vp, QEvent::MouseButtonPress, mid, Qt::LeftButton);
    const int anchor = v.SelStart();
    for (int i = 0; i < 3; ++i)
        sendMouse(vp, QEvent::MouseMove, QPoint(mid.x(), -5), Qt::LeftButton);
    sendMouse(vp, QEvent::MouseButtonRelease, QPoint(mid.x(), -5), Qt::NoButton);
    QCOMPARE(sb->value(), top - 3);
    QVERIFY(v.SelStart() < rows[top].start);
    QCOMPARE(v.SelStart() + v.SelLength(), anchor);

    // A click first: a press on the selection would drag it out.
    sendMouse(vp, QEvent::MouseButtonPress, mid, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseButtonRelease, mid, Qt::NoButton);
    QCOMPARE(v.SelLength(), 0);
    sendMouse(vp, QEvent::MouseButtonPress, mid, Qt::LeftButton);
    const int bottomRow = sb->value() + (vp->height() / v.rowHeight());
    for (int i = 0; i < 4; ++i)
        sendMouse(vp, QEvent::MouseMove, QPoint(mid.x(), vp->height() + 5), Qt::LeftButton);
    sendMouse(vp, QEvent::MouseButtonRelease, QPoint(mid.x(), vp->height() + 5), Qt::NoButton);
    QCOMPARE(sb->value(), top - 3 + 4);
    QVERIFY(v.SelStart() + v.SelLength() > rows[bottomRow].start);
}

void TestStreamView::pageKeysMoveByAView()
{
    StreamView v;
    v.resize(300, 150);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    v.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("row %1 of the text\r\n").arg(i, 2, 10, QLatin1Char('0'));
    v.setText(text);
    const int perLine = int(text.indexOf(QLatin1Char('\n'))) + 1;
    QScrollBar *sb = v.verticalScrollBar();
    const int page = sb->pageStep();
    QVERIFY(page > 2);
    v.setSelStart(3);
    QTest::keyClick(&v, Qt::Key_PageDown);
    QCOMPARE(v.SelStart(), page * perLine + 3);
    QVERIFY(sb->value() > 0);
    QVERIFY(v.viewport()->rect().contains(v.cursorRect().center()));
    QTest::keyClick(&v, Qt::Key_PageDown, Qt::ShiftModifier);
    QCOMPARE(v.SelStart(), page * perLine + 3);
    QCOMPARE(v.SelLength(), page * perLine);
    QTest::keyClick(&v, Qt::Key_PageUp);
    QCOMPARE(v.SelStart(), page * perLine + 3);
    QCOMPARE(v.SelLength(), 0);
    QTest::keyClick(&v, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(v.SelStart(), int(text.size()));
    QCOMPARE(sb->value(), sb->maximum());
    QTest::keyClick(&v, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(v.SelStart(), 0);
    QCOMPARE(sb->value(), 0);
}

// Copy, paste and typed characters in a view are the view's, not the
// shortcuts of the window's menus.
void TestStreamView::editKeysBeatMenuShortcuts()
{
    QWidget window;
    auto *v = new StreamView(&window);
    v->resize(200, 100);
    int triggered = 0;
    for (const QKeySequence &key :
         {QKeySequence(QKeySequence::Copy), QKeySequence(QKeySequence::Paste), QKeySequence(Qt::Key_Q)}) {
        auto *action = new QAction(&window);
        action->setShortcut(key);
        QObject::connect(action, &QAction::triggered, &window, [&] { ++triggered; });
        window.addAction(action);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    v->setFocus();
    v->setText(QStringLiteral("ab\r\ncd"));
    v->setSelection(1, 3);
    QTest::keyClick(v, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("b\n"));
    v->setSelStart(int(v->Text().size()));
    QTest::keyClick(v, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(v, Qt::Key_Q);
    QCOMPARE(v->Text(), QStringLiteral("ab\r\ncdb\r\nq"));
    QCOMPARE(triggered, 0);
}

// A screen reader sees an editable multi-line text whose offsets are those of
// the exact text, and can move the caret and the selection through it.
void TestStreamView::assistiveTechnologyReadsExactText()
{
    StreamView v;
    v.resize(200, 100);
    v.show();
    v.setText(QStringLiteral("ab\r\ncd"));
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(&v);
    QVERIFY(a);
    QCOMPARE(a->role(), QAccessible::EditableText);
    QVERIFY(a->state().multiLine);
    QVERIFY(a->state().editable);
    QAccessibleTextInterface *t = a->textInterface();
    QVERIFY(t);
    QCOMPARE(t->characterCount(), 6);
    QCOMPARE(t->text(1, 5), QStringLiteral("b\r\nc"));
    QCOMPARE(t->text(-3, 99), v.Text());
    t->setCursorPosition(4);
    QCOMPARE(v.SelStart(), 4);
    QCOMPARE(t->cursorPosition(), 4);
    t->setSelection(0, 1, 5);
    QCOMPARE(v.SelStart(), 1);
    QCOMPARE(v.SelLength(), 4);
    int start = -1;
    int end = -1;
    t->selection(0, &start, &end);
    QCOMPARE(start, 1);
    QCOMPARE(end, 5);
    // The rectangle of a character leads back to it.
    const QRect r = t->characterRect(5);
    QVERIFY(!r.isEmpty());
    QCOMPARE(t->offsetAtPoint(r.center() - QPoint(r.width() / 4, 0)), 5);
    v.setReadOnly(true);
    QVERIFY(!a->state().editable);
}

// Edited while hidden (Edit > Clear from assistive technology, a minimised
// window), the view's rows still lie within its text, and shown again it
// shows that text.
void TestStreamView::editOfHiddenViewKeepsRowsInText()
{
    StreamView v;
    v.show();
    v.AppendText(QStringLiteral("\r"));
    v.AppendText(QStringLiteral("\n"));
    v.hide();
    v.setSelection(2, -5);
    v.removeSelectedText();
    QCOMPARE(v.Text(), QString());
    QCOMPARE(rowsDiffer(v), QString());
    QCOMPARE(v.shownText(), QString());
    QVERIFY(v.characterRect(0).isValid());
    v.show();
    QCOMPARE(v.shownText(), QString());
    QCOMPARE(v.SelStart(), 0);
    QVERIFY(!v.grab().isNull());
}

// An edit that shortens a wrapped row lets the row before take it back.
void TestStreamView::editInsideWrappedLineRewrapsRowBefore()
{
    StreamView v;
    v.resize(140, 100);
    v.show();
    v.setText(QStringLiteral("\t.\t\u200bM"));
    v.setSelection(2, 18);
    QTest::keyClick(&v, Qt::Key_Delete);
    QCOMPARE(v.Text(), QStringLiteral("\t."));
    QCOMPARE(rowsDiffer(v), QString());
    QCOMPARE(v.rowCount(), 1);
    // Lengthened, the row wraps again where a fresh layout wraps it.
    v.setSelStart(2);
    QTest::keyClicks(&v, QStringLiteral("\tMMMMMMMMMMMMMMMMMMMMMMMMMM"));
    QCOMPARE(rowsDiffer(v), QString());
    v.setSelection(1, 2);
    QTest::keyClick(&v, Qt::Key_Backspace);
    QCOMPARE(rowsDiffer(v), QString());
}

// A delete that brings a CR and a LF together makes them one line break,
// and the caret stands after it, as after a LF that arrives behind a CR.
void TestStreamView::editJoiningCrLfPutsCaretAfterPair()
{
    StreamView v;
    v.show();
    v.AppendText(QStringLiteral("\r\r\r \r\n\n"));
    v.setSelection(6, -5);
    QTest::keyClick(&v, Qt::Key_Delete);
    QCOMPARE(v.Text(), QStringLiteral("\r\n"));
    QCOMPARE(v.SelStart(), 2);
    QCOMPARE(rowsDiffer(v), QString());
    QTest::keyClicks(&v, QStringLiteral("x"));
    QCOMPARE(v.Text(), QStringLiteral("\r\nx"));
    QCOMPARE(v.shownText(), QStringLiteral("\nx"));
    // A typed CR before a LF joins it the same way.
    v.setText(QStringLiteral("a\nb"));
    v.setSelStart(1);
    QTest::keyClick(&v, Qt::Key_Return);
    QCOMPARE(v.Text(), QStringLiteral("a\r\nb"));
    QCOMPARE(v.SelStart(), 3);
    QCOMPARE(rowsDiffer(v), QString());
}

void TestStreamView::randomStepsMatchModel_data()
{
    QTest::addColumn<quint32>("seed");
    // Run another seed with KT_STREAM_SEED=<n>.
    if (const QByteArray env = qgetenv("KT_STREAM_SEED"); !env.isEmpty())
        QTest::newRow("from KT_STREAM_SEED") << env.toUInt();
    QTest::newRow("seed 1") << quint32(1);
    QTest::newRow("seed 20261214") << quint32(20261214);
    QTest::newRow("seed 77") << quint32(77);
}

// Random appends (line breaks split across them), cuts, edits by keys, the
// Edit menu's actions and paste, selections, resizes, hiding and showing,
// and painting, checked after every step against a plain text and caret
// kept by the same rules, and the rows against a fresh layout.
void TestStreamView::randomStepsMatchModel()
{
    QFETCH(quint32, seed);
    constexpr int kSteps = 1500;
    QRandomGenerator rng(seed);
    StreamView v;
    v.resize(220, 120);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));

    // The model: the exact text, the caret and anchor, and whether the view
    // waits hidden with changes (it then shows its end when shown again).
    QString text;
    qsizetype caret = 0;
    qsizetype anchor = 0;
    bool shown = true;
    bool waiting = false;
    auto inPair = [&](qsizetype i) {
        return i > 0 && i < text.size() && text.at(i) == QLatin1Char('\n') && text.at(i - 1) == QLatin1Char('\r');
    };
    auto pieceOf = [&](int maxLen) {
        static const QString kChars = QStringLiteral("ab  MW.\t\r\n\r\n\u00e9\u200b\u4e2d\x01");
        QString s;
        const int n = int(rng.bounded(maxLen + 1));
        for (int i = 0; i < n; ++i)
            s += kChars.at(int(rng.bounded(int(kChars.size()))));
        if (rng.bounded(8) == 0)
            s += QString(int(rng.bounded(1, 60)), QLatin1Char('x'));
        return s;
    };
    auto replaced = [&](const QString &with) {
        if (caret == anchor && caret == text.size()) {
            // At the end the view takes it as it takes arrivals.
            text += with;
            caret = anchor = text.size();
            waiting = waiting || (!shown && !with.isEmpty());
            return;
        }
        const qsizetype a = qMin(caret, anchor);
        text.replace(a, qAbs(caret - anchor), with);
        caret = anchor = a + with.size();
        if (inPair(caret))
            caret = anchor = caret + 1;
    };

    QStringList log;
    for (int step = 0; step < kSteps; ++step) {
        const int kind = int(rng.bounded(12));
        QString what;
        const bool editable = !waiting; // no selection while the view waits
        if (kind <= 2) {
            const qsizetype drop = rng.bounded(4) == 0 ? qsizetype(rng.bounded(int(text.size()) + 1)) : 0;
            const QString piece = pieceOf(12);
            what = QStringLiteral("trimAndAppend(%1, \"%2\")").arg(drop).arg(piece.toHtmlEscaped());
            v.trimAndAppend(drop, piece);
            if (drop > 0 || !piece.isEmpty()) {
                text.remove(0, drop);
                caret = qMax<qsizetype>(0, caret - drop);
                anchor = qMax<qsizetype>(0, anchor - drop);
                text += piece;
                if (inPair(caret))
                    ++caret;
                if (inPair(anchor))
                    ++anchor;
                waiting = waiting || !shown;
            }
            if (text.size() > 3000) {
                const qsizetype drop2 = text.size() - 2000;
                v.trimAndAppend(drop2, QString());
                text.remove(0, drop2);
                caret = qMax<qsizetype>(0, caret - drop2);
                anchor = qMax<qsizetype>(0, anchor - drop2);
                waiting = waiting || !shown;
            }
        } else if (kind <= 4 && editable) {
            const int start = int(rng.bounded(int(text.size()) + 3)) - 1;
            const int length = int(rng.bounded(41)) - 20;
            what = QStringLiteral("setSelection(%1, %2)").arg(start).arg(length);
            v.setSelection(start, length);
            anchor = qBound(qsizetype(0), qsizetype(start), text.size());
            caret = qBound(qsizetype(0), qsizetype(start) + length, text.size());
            if (inPair(anchor))
                --anchor;
            if (inPair(caret))
                --caret;
        } else if (kind == 5 && editable) {
            what = QStringLiteral("removeSelectedText()");
            v.removeSelectedText();
            if (caret != anchor)
                replaced(QString());
        } else if (kind == 6 && editable) {
            const QString piece = pieceOf(5) + QLatin1Char('p');
            what = QStringLiteral("paste \"%1\"").arg(piece.toHtmlEscaped());
            // Exact text on the clipboard, as a copy from a view leaves it.
            StreamView source;
            source.setText(piece);
            source.selectAll();
            source.copy();
            v.paste();
            replaced(piece);
        } else if (kind == 7 && editable && shown) {
            const int key = int(rng.bounded(4));
            if (key == 0) {
                what = QStringLiteral("Backspace");
                QTest::keyClick(&v, Qt::Key_Backspace);
                if (caret == anchor && caret > 0)
                    anchor = caret >= 2 && inPair(caret - 1) ? caret - 2 : caret - 1;
                if (caret != anchor)
                    replaced(QString());
            } else if (key == 1) {
                what = QStringLiteral("Delete");
                QTest::keyClick(&v, Qt::Key_Delete);
                if (caret == anchor && caret < text.size())
                    anchor = inPair(caret + 1) ? caret + 2 : caret + 1;
                if (caret != anchor)
                    replaced(QString());
            } else if (key == 2) {
                what = QStringLiteral("Return");
                QTest::keyClick(&v, Qt::Key_Return);
                replaced(QStringLiteral("\r"));
            } else {
                what = QStringLiteral("type \"M y\"");
                QTest::keyClicks(&v, QStringLiteral("M y"));
                for (QChar c : QStringLiteral("M y"))
                    replaced(QString(c));
            }
        } else if (kind == 8) {
            const QSize size(int(rng.bounded(60, 400)), int(rng.bounded(40, 200)));
            what = QStringLiteral("resize(%1, %2)").arg(size.width()).arg(size.height());
            v.resize(size);
        } else if (kind == 9) {
            what = shown ? QStringLiteral("hide()") : QStringLiteral("show()");
            if (shown) {
                v.hide();
            } else {
                v.show();
                if (waiting)
                    caret = anchor = text.size();
                waiting = false;
            }
            shown = !shown;
        } else if (kind == 10 && shown) {
            what = QStringLiteral("paint");
            v.viewport()->repaint();
        } else {
            continue;
        }
        log << what;
        if (log.size() > 12)
            log.removeFirst();
        const QString where = QStringLiteral("seed %1, step %2; last steps:\n  %3")
                                  .arg(seed)
                                  .arg(step)
                                  .arg(log.join(QStringLiteral("\n  ")));
        QVERIFY2(
            v.Text() == text,
            qPrintable(QStringLiteral("text \"%1\", model \"%2\"; ").arg(v.Text().toHtmlEscaped(), text.toHtmlEscaped())
                       + where));
        QVERIFY2(v.isViewCurrent() == !waiting, qPrintable(where));
        if (waiting)
            continue;
        const QString rows = rowsDiffer(v);
        QVERIFY2(rows.isEmpty(), qPrintable(rows + QStringLiteral("; ") + where));
        QVERIFY2(v.shownText() == StreamView::displayForm(text), qPrintable(where));
        QVERIFY2(v.SelStart() == int(qMin(caret, anchor)) && v.SelLength() == int(qAbs(caret - anchor)),
                 qPrintable(QStringLiteral("selection %1+%2, model %3+%4; ")
                                .arg(v.SelStart())
                                .arg(v.SelLength())
                                .arg(qMin(caret, anchor))
                                .arg(qAbs(caret - anchor))
                            + where));
        QVERIFY2(v.caretPosition() == int(caret), qPrintable(where));
    }
}

// A one-line field keeps any length on one row and scrolls sideways so
// that the caret is in sight; a click finds the character under the pointer
// wherever the row is scrolled.
void TestStreamView::lineFieldScrollsSidewaysToCaret()
{
    LineField f;
    f.resize(200, 24);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const QString text = endless(200000) + QStringLiteral("\r\nEND");
    f.setText(text);
    QCOMPARE(f.rowCount(), 1);
    QCOMPARE(f.Text(), text);
    const QRect view = f.viewport()->rect();
    // As a line edit, the field finds its scroll when it paints.
    auto caretInSight = [&] {
        f.repaint();
        return view.contains(f.cursorRect().center());
    };
    f.setFocus();
    QTest::keyClick(&f, Qt::Key_End);
    QCOMPARE(f.cursorPosition(), int(text.size()));
    QVERIFY(caretInSight());
    // The character left of the caret is where the view says it is.
    const QRect last = f.characterRect(int(text.size()) - 1);
    QVERIFY(view.contains(last.center()));
    QCOMPARE(f.characterAt(last.center()), int(text.size()) - 1);
    click(f.viewport(), last.center() + QPoint(last.width(), 0));
    QCOMPARE(f.cursorPosition(), int(text.size()));
    f.setCursorPosition(100000);
    QVERIFY(caretInSight());
    const QRect mid = f.characterRect(100000);
    click(f.viewport(), QPoint(mid.left() + 1, mid.center().y()));
    QCOMPARE(f.cursorPosition(), 100000);
    QTest::keyClick(&f, Qt::Key_Home);
    QCOMPARE(f.cursorPosition(), 0);
    QVERIFY(caretInSight());
    // What the field draws at the start is what a short field draws.
    LineField shortField;
    shortField.setFocusPolicy(Qt::NoFocus); // no caret drawn
    shortField.resize(f.size());
    shortField.show();
    shortField.setText(text.left(100));
    shortField.setCursorPosition(0); // set text leaves it at the end, scrolled there
    f.clearFocus();
    settle();
    QCOMPARE(difference(toRgb(f.grab().toImage()), toRgb(shortField.grab().toImage())), QString());
    // Return is not typed into a one-line field.
    f.setFocus();
    QTest::keyClick(&f, Qt::Key_Return);
    QCOMPARE(f.Text(), text);
    // A drag past the right end selects on, the row following it.
    const int inSight = f.characterAt(QPoint(view.right(), view.center().y()));
    sendMouse(f.viewport(), QEvent::MouseButtonPress, QPoint(2, view.center().y()), Qt::LeftButton);
    for (int i = 0; i < 3; ++i)
        sendMouse(f.viewport(), QEvent::MouseMove, QPoint(view.right() + 40, view.center().y()), Qt::LeftButton);
    sendMouse(f.viewport(), QEvent::MouseButtonRelease, QPoint(view.right() + 40, view.center().y()), Qt::NoButton);
    QCOMPARE(f.SelStart(), 0);
    QVERIFY(f.SelLength() > inSight);
    QVERIFY(caretInSight());
}

// A line break or other control character pasted into a one-line field is
// kept as it came and shown as a blank, as a line edit shows it.
void TestStreamView::lineFieldShowsLineBreaksAsBlanks()
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("a\nb\r\nc\x01""d"), QStringLiteral("a b  c d")},
        {QStringLiteral("a\rb c\x1f""d"), QStringLiteral("a b c d")},
    };
    for (const auto &[text, shownAs] : cases) {
        LineField f;
        LineField blanks;
        f.resize(200, 24);
        blanks.resize(f.size());
        QGuiApplication::clipboard()->setText(text);
        f.paste();
        blanks.setText(shownAs);
        QCOMPARE(f.Text(), text);
        QCOMPARE(f.rowCount(), 1);
        QCOMPARE(f.characterRect(int(text.size()) - 1), blanks.characterRect(int(text.size()) - 1));
    }
}

// Select all (Ctrl+A) in a long text: a field of rows (the RBT-001 data
// field) keeps its view, as a plain text edit does; a one-line field (the
// hex send field) shows its caret, at the end of the selection, as a line
// edit does.
void TestStreamView::selectAllMovesTheViewAsQtFieldsDo()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *area = new TextArea;
    auto *line = new LineField;
    area->setFixedSize(280, 48);
    line->setFixedSize(366, 22);
    layout->addWidget(area);
    layout->addWidget(line);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QString text;
    for (int i = 0; i < 80; ++i)
        text += QStringLiteral("%1 ").arg(i, 4, 10, QLatin1Char('0'));
    const int last = int(text.size()) - 1;
    auto inView = [](StreamView *f, int index) {
        return f->viewport()->rect().contains(f->characterRect(index).center());
    };
    for (StreamView *f : {static_cast<StreamView *>(area), static_cast<StreamView *>(line)}) {
        f->setText(text);
        f->setFocus();
        QTest::keyClick(f, f == area ? Qt::Key_PageDown : Qt::Key_Home);
        if (f == area)
            QTest::keyClick(f, Qt::Key_Down);
        QCoreApplication::processEvents();
    }
    // The data field away from both ends of its text, the hex field at its start.
    const int top = area->verticalScrollBar()->value();
    QVERIFY(top > 0);
    QVERIFY(!inView(area, 0) && !inView(area, last));
    QVERIFY(inView(line, 0) && !inView(line, last));
    area->setFocus();
    QTest::keyClick(area, Qt::Key_A, Qt::ControlModifier);
    QCoreApplication::processEvents();
    QCOMPARE(area->SelLength(), last + 1);
    QCOMPARE(area->verticalScrollBar()->value(), top);
    QVERIFY(!inView(area, 0) && !inView(area, last));
    line->setFocus();
    QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
    QCoreApplication::processEvents();
    QCOMPARE(line->SelLength(), last + 1);
    QCOMPARE(line->cursorPosition(), last + 1);
    QVERIFY(inView(line, last) && !inView(line, 0));
}

// Text dropped on a hex field that the filter refuses whole (here digits
// that would part a prefix) is not taken: the drop is refused, so a field
// it was dragged out of keeps it. What the field takes, it takes.
void TestStreamView::dropRefusedWholeIsNotTaken()
{
    for (const bool rows : {false, true}) {
        std::unique_ptr<StreamView> f(rows ? static_cast<StreamView *>(new TextArea) : new LineField);
        HexInput hex;
        StreamView *field = f.get();
        QObject::connect(field, &StreamView::TextChange, field, [field, &hex] { hex.take(field); });
        f->resize(300, rows ? 48 : 22);
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        f->setText(QStringLiteral("0x41"));
        auto drop = [&](int at, const QString &text) {
            const QRect r = f->characterRect(at);
            const QPoint p(r.left() + 1, r.center().y());
            QMimeData data;
            data.setText(text);
            const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
            QDragEnterEvent enter(p, actions, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(f->viewport(), &enter);
            QDragMoveEvent move(p, actions, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(f->viewport(), &move);
            QDropEvent dropped(QPointF(p), actions, &data, Qt::LeftButton, Qt::NoModifier);
            dropped.setDropAction(Qt::MoveAction);
            QApplication::sendEvent(f->viewport(), &dropped);
            return dropped.isAccepted();
        };
        kt::resetBeepCount();
        QVERIFY(!drop(1, QStringLiteral("12")));
        QCOMPARE(f->Text(), QStringLiteral("0x41"));
        QCOMPARE(kt::beepCount(), 1);
        QVERIFY(drop(4, QStringLiteral("12")));
        QCOMPARE(f->Text(), QStringLiteral("0x4112"));
        QVERIFY(drop(0, QStringLiteral("5g")));
        QCOMPARE(f->Text(), QStringLiteral("50x4112"));
        QCOMPARE(kt::beepCount(), 2);
    }
}

// A field keeps its selection when the focus leaves and shows it in the
// palette's inactive colours, as a plain text edit does (a one-line field
// drops it, as a line edit does).
void TestStreamView::selectionOfUnfocusedFieldInInactiveColours()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *area = new TextArea;
    auto *line = new LineField;
    auto *other = new QLineEdit;
    for (QWidget *w : {static_cast<QWidget *>(area), static_cast<QWidget *>(line), static_cast<QWidget *>(other)})
        layout->addWidget(w);
    QPalette p = area->palette();
    p.setColor(QPalette::Active, QPalette::Highlight, Qt::blue);
    p.setColor(QPalette::Inactive, QPalette::Highlight, Qt::red);
    area->setPalette(p);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto pixels = [&](QColor c) {
        const QImage im = area->viewport()->grab().toImage();
        int n = 0;
        for (int y = 0; y < im.height(); ++y)
            for (int x = 0; x < im.width(); ++x)
                n += im.pixelColor(x, y) == c;
        return n;
    };
    area->setText(QStringLiteral("WWWWWWWW"));
    area->setFocus();
    area->selectAll();
    QVERIFY(pixels(Qt::blue) > 0);
    QCOMPARE(pixels(Qt::red), 0);
    other->setFocus();
    QCOMPARE(area->SelLength(), 8);
    QCOMPARE(pixels(Qt::blue), 0);
    QVERIFY(pixels(Qt::red) > 0);
    line->setText(QStringLiteral("WWWW"));
    line->setFocus();
    line->selectAll();
    other->setFocus();
    QCOMPARE(line->SelLength(), 0);
    QCOMPARE(line->cursorPosition(), 4);
}

// The fields undo and redo what the user typed, deleted and pasted, in
// turn; text the program sets starts the history afresh. A stream view
// keeps no history.
void TestStreamView::fieldsUndoUserEdits()
{
    TextArea f;
    f.show();
    f.setText(QStringLiteral("ab\r\ncd"));
    f.setSelStart(2);
    QTest::keyClicks(&f, QStringLiteral("X"));
    f.setSelection(3, 3);
    QTest::keyClick(&f, Qt::Key_Delete);
    QCOMPARE(f.Text(), QStringLiteral("abXd"));
    QVERIFY(f.isUndoAvailable());
    QTest::keyClick(&f, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.Text(), QStringLiteral("abX\r\ncd"));
    f.undo();
    QCOMPARE(f.Text(), QStringLiteral("ab\r\ncd"));
    QVERIFY(!f.isUndoAvailable());
    f.redo();
    QCOMPARE(f.Text(), QStringLiteral("abX\r\ncd"));
    QCOMPARE(rowsDiffer(f), QString());
    f.setText(QStringLiteral("new"));
    QVERIFY(!f.isUndoAvailable());
    f.undo();
    QCOMPARE(f.Text(), QStringLiteral("new"));

    StreamView v;
    v.show();
    v.setText(QStringLiteral("ab"));
    v.setSelStart(1);
    QTest::keyClicks(&v, QStringLiteral("X"));
    v.undo();
    QCOMPARE(v.Text(), QStringLiteral("aXb"));
}

// A field set and edited while hidden has its rows and caret at once, as a
// line edit has.
void TestStreamView::fieldsKeepRowsWhileHidden()
{
    TextArea f;
    f.resize(120, 60);
    f.setText(lines(0, 20));
    QVERIFY(f.isViewCurrent());
    f.setSelStart(30);
    QCOMPARE(f.SelStart(), 30);
    QCOMPARE(rowsDiffer(f), QString());
    f.show();
    QCOMPARE(f.SelStart(), 30);
    QCOMPARE(f.shownText(), StreamView::displayForm(lines(0, 20)));
    CHECK_WRAPPING(f);
}

// A one-line field draws the frame a line edit draws and, focused, the ring
// a line edit shows: the border pixels of each, focused and not, read-only
// and not, are the same.
void TestStreamView::lineFieldFramedAsLineEdit()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new LineField;
    auto *edit = new QLineEdit;
    auto *other = new QLineEdit;
    for (QWidget *w : {static_cast<QWidget *>(field), static_cast<QWidget *>(edit)}) {
        w->setFixedSize(200, 26);
        layout->addWidget(w);
    }
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The two pixels around the edge that a line edit's frame and focus ring
    // take, as the window shows them; the inside (text, caret) blanked.
    auto border = [](QWidget *w) {
        settle();
        QImage image = onScreen(w);
        QPainter p(&image);
        p.fillRect(QRect(QPoint(2, 2), w->size() - QSize(4, 4)), Qt::black);
        return image;
    };
    for (bool readOnly : {false, true}) {
        field->setReadOnly(readOnly);
        edit->setReadOnly(readOnly);
        other->setFocus();
        const QImage editUnfocused = border(edit);
        const QImage fieldUnfocused = border(field);
        edit->setFocus();
        const QImage editFocused = border(edit);
        field->setFocus();
        const QImage fieldFocused = border(field);
        QVERIFY2(editFocused != editUnfocused, "the style shows no focus on a line edit's border");
        QCOMPARE(difference(fieldUnfocused, editUnfocused), QString());
        QCOMPARE(difference(fieldFocused, editFocused), QString());
    }
}

// A one-line field scrolls sideways as a line edit of the same size and
// font: the caret stands where the line edit's stands after every step (End
// puts it at the right edge, typing at the end keeps it there, Home and the
// arrows scroll only as far as the caret goes), so a long text's end never
// leaves the field's right part empty. Steps: "E" End, "H" Home, "L"/"R"
// the arrows, "B" Backspace, "D" Delete, "<" and ">" make both fields
// narrower and wider, any other character is typed.
void TestStreamView::lineFieldScrollsAsLineEdit_data()
{
    QTest::addColumn<int>("length"); // of the text set first
    QTest::addColumn<QString>("steps");
    QTest::newRow("End of a long text") << 120 << QStringLiteral("E");
    QTest::newRow("typing past the right edge") << 0 << QStringLiteral("0123456789ABCDEF 0123456789ABCDEF 0123456789ABCDEF");
    QTest::newRow("typing at the end of a long text") << 120 << QStringLiteral("E12345");
    QTest::newRow("back from the end and home") << 120 << QStringLiteral("ELLLLLLLLLLLLLLLLLLLLHRRRRE");
    QTest::newRow("backspace at the end") << 120 << QStringLiteral("EBBBBBBBBBBBB");
    QTest::newRow("delete near the end") << 120 << QStringLiteral("ELLLLLDDDD");
    QTest::newRow("deleting into a short text") << 40 << QStringLiteral("EBBBBBBBBBBBBBBBBBBBBBBBBBBBBB");
    QTest::newRow("resized at the end") << 120 << QStringLiteral("E<>>");
    QTest::newRow("resized at the start") << 120 << QStringLiteral("EH<>");
    QTest::newRow("resized in the middle") << 120 << QStringLiteral("ELLLLLLLLLL<<>>>");
}

void TestStreamView::lineFieldScrollsAsLineEdit()
{
    QFETCH(int, length);
    QFETCH(QString, steps);
    const QFont font = fixedFont();
    LineField field;
    QLineEdit edit;
    QString text;
    for (int i = 0; i < length; ++i)
        text += i % 3 == 2 ? QLatin1Char(' ') : QLatin1Char("0123456789ABCDEF"[i % 16]);
    for (QWidget *w : {static_cast<QWidget *>(&field), static_cast<QWidget *>(&edit)}) {
        w->setFont(font);
        w->setFixedSize(200, 26);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->activateWindow();
    }
    field.setText(text);
    edit.setText(text);
    field.setCursorPosition(0);
    edit.setCursorPosition(0);
    // Where each draws its caret, in its own coordinates: the line edit's
    // caret stands 5 pixels into the rectangle it reports, and it finds its
    // scroll when it paints. The two begin their text 3 pixels apart and end
    // it 2 pixels apart (a line edit's margins are not a stream view's).
    constexpr int kSlack = 3;
    auto fieldCaret = [&] {
        settle();
        return field.viewport()->geometry().left() + field.cursorRect().center().x();
    };
    auto editCaret = [&] {
        edit.repaint();
        return edit.inputMethodQuery(Qt::ImCursorRectangle).toRect().left() + 5;
    };
    const QHash<QChar, Qt::Key> keys{{QLatin1Char('E'), Qt::Key_End},       {QLatin1Char('H'), Qt::Key_Home},
                                     {QLatin1Char('L'), Qt::Key_Left},      {QLatin1Char('R'), Qt::Key_Right},
                                     {QLatin1Char('B'), Qt::Key_Backspace}, {QLatin1Char('D'), Qt::Key_Delete}};
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QChar step = steps.at(i);
        for (QWidget *w : {static_cast<QWidget *>(&field), static_cast<QWidget *>(&edit)}) {
            if (step == QLatin1Char('<') || step == QLatin1Char('>'))
                w->setFixedWidth(w->width() + (step == QLatin1Char('<') ? -60 : 60));
            else if (keys.contains(step))
                QTest::keyClick(w, keys.value(step));
            else
                QTest::keyClicks(w, QString(step));
        }
        QCOMPARE(field.Text(), edit.text());
        QCOMPARE(field.cursorPosition(), edit.cursorPosition());
        const int ours = fieldCaret();
        const int qts = editCaret();
        QVERIFY(field.viewport()->rect().contains(field.cursorRect().center()));
        QVERIFY2(qAbs(ours - qts) <= kSlack, qPrintable(QStringLiteral("after step %1 (%2) of \"%3\" the caret is at x %4, "
                                                                  "a line edit's at %5")
                                                        .arg(i + 1)
                                                        .arg(step)
                                                        .arg(steps)
                                                        .arg(ours)
                                                        .arg(qts)));
    }
}

// A click on a field's frame (a scroll area hands on only the clicks on its
// viewport) moves the caret as a line edit moves it, to the nearest
// character of the row beside it; a text area's, to the row's start or end.
void TestStreamView::clickOnFrameMovesCaret()
{
    const QFont font = fixedFont();
    LineField field;
    QLineEdit edit;
    for (QWidget *w : {static_cast<QWidget *>(&field), static_cast<QWidget *>(&edit)}) {
        w->setFont(font);
        w->setFixedSize(200, 26);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }
    const QPoint left(0, field.height() / 2);
    const QPoint right(field.width() - 1, field.height() / 2);
    for (const QString &text : {QStringLiteral("12 34"), endless(100)}) {
        field.setText(text);
        edit.setText(text);
        // Each finds how far it is scrolled when it paints.
        field.viewport()->repaint();
        edit.repaint();
        for (const QPoint &p : {left, right, left}) {
            click(&field, p);
            click(&edit, p);
            edit.repaint();
            settle();
            QVERIFY2(qAbs(field.cursorPosition() - edit.cursorPosition()) <= int(text.size() > 20),
                     qPrintable(QStringLiteral("a click at %1,%2 on \"%3\" puts the caret at %4, a line edit's at %5")
                                    .arg(p.x())
                                    .arg(p.y())
                                    .arg(text.left(20))
                                    .arg(field.cursorPosition())
                                    .arg(edit.cursorPosition())));
        }
        // (Painted before the click, as anything shown is before the user
        // can click on it: it scrolls when it paints, as a line edit.)
        QTest::keyClick(&field, Qt::Key_End);
        settle();
        click(&field, right);
        QCOMPARE(field.cursorPosition(), int(text.size()));
        QTest::keyClick(&field, Qt::Key_Home);
        settle();
        click(&field, left);
        QCOMPARE(field.cursorPosition(), 0);
    }

    TextArea area;
    area.setFont(font);
    area.resize(200, 120);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    area.setText(QStringLiteral("first line\nsecond line\nthird line"));
    const int secondRow = area.viewport()->geometry().top() + caretAt(area, 11).y();
    area.setSelStart(0);
    click(&area, QPoint(0, secondRow));
    QCOMPARE(area.cursorPosition(), 11);
    click(&area, QPoint(area.width() - 1, secondRow));
    QCOMPARE(area.cursorPosition(), 22);
    // Scrolled, a click on the top or bottom frame stays in the rows shown
    // (the bottom one may be shown in part).
    area.setText(lines(0, 40));
    QScrollBar *bar = area.verticalScrollBar();
    settle();
    bar->setValue(bar->maximum() / 2);
    settle();
    const QRect rows = area.viewport()->geometry();
    const int firstShown = area.characterAt(QPoint(1, 1));
    const int lastShown = area.characterAt(QPoint(rows.width() - 1, rows.height() - 1));
    for (const QPoint &p : {QPoint(area.width() / 2, 0), QPoint(area.width() / 2, area.height() - 1)}) {
        click(&area, p);
        settle();
        QVERIFY2(area.cursorPosition() >= firstShown && area.cursorPosition() <= lastShown,
                 qPrintable(QStringLiteral("a click at %1,%2 puts the caret at %3, the rows shown hold %4 to %5")
                                .arg(p.x())
                                .arg(p.y())
                                .arg(area.cursorPosition())
                                .arg(firstShown)
                                .arg(lastShown)));
    }
}

// A text area's vertical scroll bar shows only while its text is taller
// than the area, as a plain text edit's of the same size and font, and its
// rows take the room the bar leaves; a stream view's bar always shows.
void TestStreamView::fieldScrollBarOnlyWhenNeeded()
{
    const QFont font = fixedFont();
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *area = new TextArea;
    auto *plain = new QPlainTextEdit;
    auto *stream = new StreamView;
    for (QWidget *w : {static_cast<QWidget *>(area), static_cast<QWidget *>(plain), static_cast<QWidget *>(stream)}) {
        w->setFont(font);
        w->setFixedSize(200, 100);
        layout->addWidget(w);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Short, or clearly taller than the area, in any font; between them a
    // text that may need the bar only once the bar narrows its rows, which
    // may go either way (a plain text edit keeps the bar it had), but the
    // bar shows exactly when the rows do not all fit.
    const QString row = QStringLiteral("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF ");
    const std::pair<QString, bool> texts[] = {{QString(), true},         {QStringLiteral("12 34"), true},
                                              {lines(0, 30), true},      {QStringLiteral("a\nb"), true},
                                              {row.repeated(12), true},  {row.repeated(2), false},
                                              {row.repeated(3), false},  {QString(), true}};
    for (const auto &[text, clearCut] : texts) {
        area->setText(text);
        plain->setPlainText(StreamView::displayForm(text));
        stream->setText(text);
        settle();
        QScrollBar *bar = area->verticalScrollBar();
        QCOMPARE(bar->isVisibleTo(area), bar->maximum() > 0);
        QVERIFY(stream->verticalScrollBar()->isVisibleTo(stream));
        CHECK_WRAPPING(*area);
        if (!clearCut)
            continue;
        const bool needed = plain->verticalScrollBar()->isVisibleTo(plain);
        QVERIFY2(bar->isVisibleTo(area) == needed,
                 qPrintable(QStringLiteral("%1 rows of %2 characters in a %3-pixel view (a row %4 pixels): the bar %5, "
                                           "a plain text edit's %6")
                                .arg(area->rowCount())
                                .arg(text.size())
                                .arg(area->viewport()->height())
                                .arg(area->rowHeight())
                                .arg(needed ? QStringLiteral("hidden") : QStringLiteral("shown"),
                                     needed ? QStringLiteral("shown") : QStringLiteral("hidden"))));
        QCOMPARE(area->viewport()->width(), plain->viewport()->width());
    }
}

void TestStreamView::dataFieldWrapsAsPlainTextEdit()
{
    // A long word wraps where a plain text edit wraps it, in every font for
    // Latin this machine has and the sizes the windows use: a glyph whose
    // ink reaches past its advance (italics, chancery faces) must fit with
    // its ink.
    const QString text = QStringLiteral("0123456789abcdef0123456789abcdef0123456789ABCDEFfjy");
    QStringList off;
    int checked = 0;
    for (const QString &family : QFontDatabase::families(QFontDatabase::Latin)) {
        for (int size : {9, 10, 11, 12}) {
            QFont font(family);
            font.setPointSize(size);
            QPlainTextEdit edit;
            kt::TextArea area;
            for (QWidget *w : {static_cast<QWidget *>(&edit), static_cast<QWidget *>(&area)}) {
                w->setFont(font);
                w->setFixedSize(280, 48);
                w->show();
                QVERIFY(QTest::qWaitForWindowExposed(w));
            }
            edit.setPlainText(text);
            area.setText(text);
            edit.moveCursor(QTextCursor::End);
            QTest::keyClick(&area, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClick(&edit, Qt::Key_Home);
            QTest::keyClick(&area, Qt::Key_Home);
            ++checked;
            if (edit.textCursor().position() != area.cursorPosition())
                off << QStringLiteral("%1 %2 pt: the last row starts at %3, a plain text edit's at %4")
                           .arg(family)
                           .arg(size)
                           .arg(area.cursorPosition())
                           .arg(edit.textCursor().position());
        }
    }
    QVERIFY(checked > 0);
    QVERIFY2(off.isEmpty(), qPrintable(off.join(QLatin1Char('\n'))));
}

void TestStreamView::fieldBarShowsWhereAPlainTextEditsDoes()
{
    // Every height around the rows' edge, a few sizes of the application's
    // font: the bar shows exactly where a plain text edit's does (its rows
    // then narrower by the bar).
    QStringList off;
    for (int size : {8, 9, 11, 12}) {
        QFont font = QApplication::font();
        font.setPointSize(size);
        QPlainTextEdit edit;
        TextArea area;
        for (QWidget *w : {static_cast<QWidget *>(&edit), static_cast<QWidget *>(&area)}) {
            w->setFont(font);
            w->show();
        }
        for (int height = 40; height < 90; ++height) {
            edit.setFixedSize(280, height);
            area.setFixedSize(280, height);
            for (int rows = 1; rows <= 3; ++rows) {
                const QString text = QStringList(rows, QStringLiteral("ab")).join(QLatin1Char('\n'));
                edit.setPlainText(text);
                area.setText(text);
                QCoreApplication::processEvents();
                const bool theirs = edit.verticalScrollBar()->isVisibleTo(&edit);
                if (area.verticalScrollBar()->isVisibleTo(&area) != theirs)
                    off << QStringLiteral("%1 pt, %2 px high, %3 rows: a plain text edit's bar %4")
                               .arg(size)
                               .arg(height)
                               .arg(rows)
                               .arg(theirs ? QStringLiteral("shows") : QStringLiteral("does not"));
            }
        }
    }
    QVERIFY2(off.isEmpty(), qPrintable(off.join(QLatin1Char('\n'))));
}

// Hex data of `rows` rows of about 40 characters in a 280-pixel field.
QString hexRows(int words)
{
    QStringList w;
    for (int i = 0; i < words; ++i)
        w << QString(4, QLatin1Char("0123456789ABCDEF"[i % 16]));
    return w.join(QLatin1Char(' '));
}

void TestStreamView::dataFieldDrawsAsPlainTextEdit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("scroll"); // the bar's value before the keys
    QTest::addColumn<QString>("keys"); // pressed then, ',' between
    const QString wrapped = hexRows(16);
    const QString lines = hexRows(12) + QStringLiteral("\n\n") + hexRows(3) + QStringLiteral("   \n") + hexRows(9);
    QTest::newRow("a selection over wrapped rows") << wrapped << 7 << 60 << 0 << QString();
    QTest::newRow("a selection back over wrapped rows") << wrapped << 60 << 7 << 0 << QString();
    QTest::newRow("a selection from a row's start to the next's") << wrapped << 0 << 50 << 0 << QString();
    QTest::newRow("a selection of the blank a row wraps after") << wrapped << 29 << 31 << 0 << QString();
    QTest::newRow("a selection ending in the blank a row wraps after") << wrapped << 20 << 30 << 0 << QString();
    QTest::newRow("a selection over line breaks and an empty line") << lines << 50 << 75 << 0 << QString();
    QTest::newRow("a selected line break after blanks") << lines << 62 << 80 << 1 << QString();
    QTest::newRow("all of it, scrolled one row") << wrapped << 0 << 79 << 1 << QString();
    QTest::newRow("scrolled to the end") << wrapped << 10 << 70 << 99 << QString();
    QTest::newRow("Ctrl+A scrolled to the middle") << hexRows(60) << 0 << 0 << 5 << QStringLiteral("Ctrl+A");
    QTest::newRow("Ctrl+A and Ctrl+C with the caret out of sight") << hexRows(60) << 299 << 299 << 0
                                                                   << QStringLiteral("Ctrl+A,Ctrl+C,Ctrl+Ins");
    QTest::newRow("Down from a row's middle") << hexRows(40) << 13 << 13 << 0 << QStringLiteral("Down,Down,Down,Down");
}

// The data field beside a plain text edit, both showing the same text,
// selection and scrolling, then given the same keys: the same pixels show
// selected (the text drawn in the background's colour, so that only the
// highlight counts: the rows' places and height too), the same rows are in
// sight, and the caret is at the same place and x, with the windows' font
// and the application's at a few sizes.
void TestStreamView::dataFieldDrawsAsPlainTextEdit()
{
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(int, scroll);
    QFETCH(QString, keys);
    QFont appFont = QApplication::font();
    appFont.setPointSize(11);
    QFont small = QApplication::font();
    small.setPointSize(8);
    for (const QFont &font : {kt::layoutFont(11), kt::layoutFont(13), appFont, small}) {
        const QString fontName = QStringLiteral("%1 %2 px").arg(QFontInfo(font).family()).arg(QFontInfo(font).pixelSize());
        QPlainTextEdit edit;
        TextArea area;
        QPalette pal = edit.palette();
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
            pal.setColor(g, QPalette::Base, Qt::white);
            pal.setColor(g, QPalette::Text, Qt::white);
            pal.setColor(g, QPalette::Highlight, Qt::blue);
            pal.setColor(g, QPalette::HighlightedText, Qt::blue);
        }
        for (QAbstractScrollArea *w : {static_cast<QAbstractScrollArea *>(&edit), static_cast<QAbstractScrollArea *>(&area)}) {
            w->setPalette(pal);
            w->setFont(font);
            w->setFixedSize(280, 48);
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
        }
        edit.setPlainText(text);
        area.setText(text);
        QTextCursor c = edit.textCursor();
        c.setPosition(qMin(anchor, int(text.size())));
        c.setPosition(qMin(caret, int(text.size())), QTextCursor::KeepAnchor);
        edit.setTextCursor(c);
        area.setSelection(qMin(anchor, int(text.size())), qMin(caret, int(text.size())) - qMin(anchor, int(text.size())));
        for (QAbstractScrollArea *w : {static_cast<QAbstractScrollArea *>(&edit), static_cast<QAbstractScrollArea *>(&area)}) {
            w->verticalScrollBar()->setValue(scroll);
            for (const QString &key : keys.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QKeyCombination k = QKeySequence(key)[0];
                QTest::keyClick(w, k.key(), k.keyboardModifiers());
            }
            // No caret drawn (it blinks): the focus elsewhere.
            w->clearFocus();
        }
        settle();
        const QString where = QStringLiteral("%1 after %2 (scrolled to %3 of %4)")
                                  .arg(fontName, keys.isEmpty() ? QStringLiteral("no keys") : keys)
                                  .arg(edit.verticalScrollBar()->value())
                                  .arg(edit.verticalScrollBar()->maximum());
        QCOMPARE(area.caretPosition(), edit.textCursor().position());
        QVERIFY2(area.verticalScrollBar()->value() == edit.verticalScrollBar()->value(),
                 qPrintable(where + QStringLiteral(": the field scrolled to %1").arg(area.verticalScrollBar()->value())));
        const QImage theirImage = toRgb(edit.viewport()->grab().toImage());
        const QImage ourImage = toRgb(area.viewport()->grab().toImage());
        QCOMPARE(ourImage.size(), theirImage.size());
        // The highlighted pixels of one pixel row, as "from..to" runs.
        auto runs = [](const QImage &image, int y) {
            QStringList out;
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != qRgb(0, 0, 255))
                    continue;
                int to = x;
                while (to + 1 < image.width() && image.pixel(to + 1, y) == qRgb(0, 0, 255))
                    ++to;
                out << QStringLiteral("%1..%2").arg(x).arg(to);
                x = to;
            }
            return out.join(QLatin1Char(' '));
        };
        for (int y = 0; y < theirImage.height(); ++y)
            QVERIFY2(runs(ourImage, y) == runs(theirImage, y),
                     qPrintable(where + QStringLiteral(": pixel row %1 highlighted at [%2], a plain text edit's at [%3]")
                                            .arg(y)
                                            .arg(runs(ourImage, y), runs(theirImage, y))));
        // (A plain text edit reports its caret's rectangle rounded to
        // whole pixels: its x is where the caret is drawn.)
        QVERIFY2(edit.cursorRect().center().x() == area.cursorRect().center().x(),
                 qPrintable(where + QStringLiteral(": the caret at x %1, a plain text edit's at %2")
                                        .arg(area.cursorRect().center().x())
                                        .arg(edit.cursorRect().center().x())));
    }
}

QTEST_MAIN(TestStreamView)
#include "tst_stream_view.moc"
