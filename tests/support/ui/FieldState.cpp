#include "support/ui/FieldState.h"

#include "kit/Beep.h"
#include "kit/StreamView.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

namespace kt::test {

const DrawingColours &drawingColours()
{
    static const DrawingColours c;
    return c;
}

void setDrawingPalette(QWidget *field)
{
    const DrawingColours &c = drawingColours();
    QPalette p = field->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Base, c.base);
        p.setColor(g, QPalette::Text, c.text);
        p.setColor(g, QPalette::Highlight, g == QPalette::Active ? c.highlight : c.inactiveHighlight);
        p.setColor(g, QPalette::HighlightedText, c.highlightedText);
    }
    field->setPalette(p);
    // A caret that blinks would be drawn in one grab and not in the next.
    QApplication::setCursorFlashTime(0);
}

namespace {

QRgb rgbOf(const QColor &c)
{
    return c.rgb() & 0xffffff;
}

// What a pixel outside the grab reads as.
constexpr QRgb kNoColour = 0x1000000;

class Grab {
public:
    explicit Grab(QWidget *field)
        : image(field->grab().toImage().convertToFormat(QImage::Format_RGB32))
    {
        // A grab of a widget on a screen with a scale factor has more
        // pixels than the widget; the tests run at 1.
        image.setDevicePixelRatio(1);
        // KT_FIELD_GRABS=DIR keeps every grab there, numbered, to look at.
        static const QString dir = qEnvironmentVariable("KT_FIELD_GRABS");
        static int count = 0;
        if (!dir.isEmpty())
            image.save(QStringLiteral("%1/%2-%3.png").arg(dir).arg(++count, 5, 10, QLatin1Char('0')).arg(QString::fromLatin1(field->metaObject()->className()).remove(QLatin1String("::"))));
    }

    QRgb at(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
            return kNoColour;
        return reinterpret_cast<const QRgb *>(image.constScanLine(y))[x] & 0xffffff;
    }

    // How column `x` of a row looks: ' ' plain, 'S' or 's' in a selection's
    // colours, 0 where no background shows (a glyph fills the column).
    char columnLook(int x, int top, int height) const
    {
        const DrawingColours &c = drawingColours();
        const QRgb base = rgbOf(c.base);
        const QRgb active = rgbOf(c.highlight);
        const QRgb inactive = rgbOf(c.inactiveHighlight);
        int plain = 0;
        int selected = 0;
        int unfocused = 0;
        for (int y = top + 1; y < top + height - 1; ++y) {
            const QRgb px = at(x, y);
            plain += px == base;
            selected += px == active;
            unfocused += px == inactive;
        }
        // Only a selection is drawn in these colours (the rows of the two
        // fields' selections need not be of one height).
        if (selected > 0 && selected >= unfocused)
            return 'S';
        if (unfocused > 0)
            return 's';
        return plain > 0 ? ' ' : 0;
    }

    // How the character whose middle is column `x` looks: as the column and
    // its neighbours look, '?' where they differ (a narrow character at the
    // selection's edge, which a pixel's rounding decides).
    char look(int x, int top, int height) const
    {
        char seen = 0;
        for (int dx : {0, -1, 1}) {
            const char l = columnLook(x + dx, top, height);
            if (l == 0)
                continue;
            if (seen && l != seen)
                return '?';
            seen = l;
        }
        return seen ? seen : ' ';
    }

    // The first pixel row from the top of `area` with some ink of the text
    // on it (not the background, a selection or the caret's columns); -1:
    // none.
    int inkTop(QRect area, int caretX) const
    {
        const DrawingColours &c = drawingColours();
        const QRgb background[] = {rgbOf(c.base), rgbOf(c.highlight), rgbOf(c.inactiveHighlight)};
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                if (caretX >= 0 && std::abs(x - caretX) <= 1)
                    continue;
                if (std::find(std::begin(background), std::end(background), at(x, y)) == std::end(background))
                    return y;
            }
        return -1;
    }

    // The caret: the column with the longest upright run of pixels of the
    // text colour, or of colours only an inverting caret draws, as long as
    // `least` or more (a glyph's stem is shorter than a row). Columns from
    // `left` to `right`, rows from `top` to `bottom`; x -1: none.
    struct Run {
        int x = -1;
        int top = 0;
        int length = 0;
    };
    Run caret(int left, int right, int top, int bottom, int least) const
    {
        const QRgb text = rgbOf(drawingColours().text);
        Run best;
        for (int x = left; x < right; ++x) {
            int run = 0;
            for (int y = top; y <= bottom; ++y) {
                const QRgb px = y < bottom ? at(x, y) : kNoColour;
                if (px != kNoColour && (px == text || qBlue(px) < 128)) {
                    ++run;
                    continue;
                }
                if (run > best.length)
                    best = {x, y - run, run};
                run = 0;
            }
        }
        return best.length >= least ? best : Run{};
    }

    QImage image;
};

// The characters in sight on a row and where their middles are: the pixel
// columns from `left` to `right` (field coordinates) where the field's hit
// test goes on from one position to the next.
void charsOfRow(const Grab &g, DrawnState &d, int row, int left, int right,
                const std::function<int(int x)> &positionAt)
{
    const DrawnRow &r = d.rows[size_t(row)];
    int prev = positionAt(left);
    for (int x = left + 1; x < right; ++x) {
        const int pos = positionAt(x);
        if (pos > prev && prev >= r.start && prev < r.end)
            d.chars.push_back({prev, x, row, g.look(x, r.y, r.height)});
        prev = pos;
    }
}

void findCaret(const Grab &g, DrawnState &d, const QWidget *field, QRect area)
{
    // (A font taller than a one-row field is cut at its frame, its caret too.)
    const int least = qMin(field->fontMetrics().height() * 4 / 5, area.height() - 4);
    const Grab::Run c = g.caret(area.left(), area.right() + 1, area.top(), area.bottom() + 1, least);
    if (c.x < 0)
        return;
    d.caretX = c.x;
    d.caretTop = c.top;
    d.caretHeight = c.length;
    const int middle = c.top + c.length / 2;
    for (int i = 0; i < int(d.rows.size()); ++i) {
        const DrawnRow &r = d.rows[size_t(i)];
        if (middle >= r.y && middle < r.y + r.height)
            d.caretRow = i;
    }
}

// A one-row field's row: a line's height in the middle of the field (the
// fields test with no margins of their own), where the selection and the
// caret are looked for.
DrawnRow lineRow(const QWidget *field, int length)
{
    const int h = field->fontMetrics().height();
    return {0, length, (field->height() - h) / 2, h};
}

// Where it draws its text: the top of the ink (inside its frame), as the
// row's top.
void placeLineRow(const Grab &g, DrawnState &d, const QWidget *field)
{
    d.rows[0].inkTop = g.inkTop(field->rect().adjusted(3, 3, -3, -3), d.caretX);
}

// A field's protected view of its rows, as it paints them.
struct PlainRows : QPlainTextEdit {
    static QPointF offset(const QPlainTextEdit *e) { return (e->*(&PlainRows::contentOffset))(); }
    static QTextBlock first(const QPlainTextEdit *e) { return (e->*(&PlainRows::firstVisibleBlock))(); }
    static QRectF geometry(const QPlainTextEdit *e, const QTextBlock &b)
    {
        return (e->*(&PlainRows::blockBoundingGeometry))(b);
    }
};

} // namespace

DrawnState drawnState(QLineEdit *field)
{
    const Grab g(field);
    DrawnState d;
    d.captured = true;
    d.focused = field->hasFocus();
    d.width = field->width();
    d.rows.push_back(lineRow(field, int(field->text().size())));
    const int y = d.rows[0].y + d.rows[0].height / 2;
    charsOfRow(g, d, 0, 1, field->width() - 1, [&](int x) { return field->cursorPositionAt(QPoint(x, y)); });
    findCaret(g, d, field, field->rect().adjusted(2, 1, -2, -1));
    placeLineRow(g, d, field);
    return d;
}

DrawnState drawnState(QPlainTextEdit *field)
{
    const Grab g(field);
    DrawnState d;
    d.captured = true;
    d.focused = field->hasFocus();
    d.width = field->width();
    QWidget *vp = field->viewport();
    const QPoint off = vp->mapTo(field, QPoint(0, 0));
    d.viewTop = off.y();
    d.viewBottom = off.y() + vp->height();
    const QPointF offset = PlainRows::offset(field);
    // The rows of the layouts the field paints, from the first in sight.
    for (QTextBlock block = PlainRows::first(field); block.isValid(); block = block.next()) {
        const QRectF geometry = PlainRows::geometry(field, block).translated(offset);
        if (geometry.top() >= vp->height())
            break;
        const QTextLayout *layout = block.layout();
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int start = block.position() + line.textStart();
            const int top = qRound(geometry.top() + layout->position().y() + line.y());
            const int height = qRound(line.height());
            if (top + height <= 0 || top >= vp->height())
                continue;
            d.rows.push_back({start, start + line.textLength(), top + off.y(), height});
        }
    }
    for (int i = 0; i < int(d.rows.size()); ++i) {
        const int y = d.rows[size_t(i)].y - off.y() + d.rows[size_t(i)].height / 2;
        charsOfRow(g, d, i, off.x(), off.x() + vp->width(),
                   [&](int x) { return field->cursorForPosition(QPoint(x - off.x(), y)).position(); });
    }
    findCaret(g, d, field, QRect(off, vp->size()));
    return d;
}

DrawnState drawnState(kt::StreamView *field)
{
    const Grab g(field);
    DrawnState d;
    d.captured = true;
    d.focused = field->hasFocus();
    d.width = field->width();
    QWidget *vp = field->viewport();
    const QPoint off = vp->mapTo(field, QPoint(0, 0));
    const QString text = field->Text();
    const kt::RowIndex &rows = field->rows();
    if (!field->isSingleLine()) {
        d.viewTop = off.y();
        d.viewBottom = off.y() + vp->height();
    }
    if (field->isSingleLine()) {
        d.rows.push_back(lineRow(field, int(text.size())));
    } else if (field->isViewCurrent()) {
        const int first = rows.rowOf(field->characterAt(QPoint(0, 0)));
        for (int r = qMax(0, first - 1); r < rows.count(); ++r) {
            const int start = int(rows.start(r));
            const QRect cr = field->characterRect(start);
            if (cr.bottom() < 0)
                continue;
            if (cr.top() >= vp->height())
                break;
            d.rows.push_back({start, int(rows.textEnd(text, r)), cr.top() + off.y(), cr.height()});
        }
    }
    for (int i = 0; i < int(d.rows.size()); ++i) {
        const int y = d.rows[size_t(i)].y - off.y() + d.rows[size_t(i)].height / 2;
        charsOfRow(g, d, i, off.x(), off.x() + vp->width(),
                   [&](int x) { return field->characterAt(QPoint(x - off.x(), y)); });
    }
    findCaret(g, d, field, field->isSingleLine() ? field->rect().adjusted(2, 1, -2, -1) : QRect(off, vp->size()));
    if (field->isSingleLine())
        placeLineRow(g, d, field);
    return d;
}

DrawnState drawnState(QWidget *field)
{
    if (auto *line = qobject_cast<QLineEdit *>(field))
        return drawnState(line);
    if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
        return drawnState(plain);
    if (auto *ours = qobject_cast<kt::StreamView *>(field))
        return drawnState(ours);
    return {};
}

namespace {

// The rows and their characters in a few words: each row's range and top,
// the characters drawn selected on it, and the caret.
QString rowWords(const DrawnState &d, int row)
{
    const DrawnRow &r = d.rows[size_t(row)];
    QString s = QStringLiteral("[%1,%2)@y%3").arg(r.start).arg(r.end).arg(r.inkTop >= 0 ? r.inkTop : r.y);
    QStringList runs;
    int runStart = -1;
    int runEnd = -1;
    char runLook = ' ';
    int shownFrom = -1;
    int shownTo = -1;
    auto flush = [&] {
        if (runStart >= 0 && runLook != ' ')
            runs << QStringLiteral("%1 %2-%3").arg(runLook == 'S' ? QStringLiteral("selected") : runLook == 's' ? QStringLiteral("selected (unfocused)") : QStringLiteral("at the selection's edge"))
                        .arg(runStart)
                        .arg(runEnd);
        runStart = -1;
    };
    for (const DrawnChar &c : d.chars) {
        if (c.row != row)
            continue;
        if (shownFrom < 0)
            shownFrom = c.pos;
        shownTo = c.pos;
        if (runStart >= 0 && c.look == runLook && c.pos > runEnd) {
            runEnd = c.pos;
            continue;
        }
        flush();
        runStart = runEnd = c.pos;
        runLook = c.look;
    }
    flush();
    if (shownFrom >= 0)
        s += QStringLiteral(" chars %1-%2 in sight (x %3-%4)")
                 .arg(shownFrom)
                 .arg(shownTo)
                 .arg(std::find_if(d.chars.begin(), d.chars.end(), [&](const DrawnChar &c) { return c.row == row; })->x)
                 .arg(std::find_if(d.chars.rbegin(), d.chars.rend(), [&](const DrawnChar &c) { return c.row == row; })->x);
    if (!runs.isEmpty())
        s += QStringLiteral(", ") + runs.join(QStringLiteral(", "));
    return s;
}

} // namespace

QString describe(const DrawnState &d)
{
    if (!d.captured)
        return QStringLiteral("(not drawn)");
    QStringList rows;
    for (int i = 0; i < int(d.rows.size()); ++i)
        rows << rowWords(d, i);
    const QString caret = d.caretX < 0 ? QStringLiteral("no caret")
                                       : QStringLiteral("caret at x %1 on row %2 (y %3-%4)").arg(d.caretX).arg(d.caretRow).arg(d.caretTop).arg(d.caretTop + d.caretHeight - 1);
    return QStringLiteral("%1rows %2; %3")
        .arg(d.focused ? QString() : QStringLiteral("(no focus) "), rows.join(QStringLiteral("; ")), caret);
}

// The row the caret is drawn on, by where it begins in the text (the rows
// in sight of the two fields may begin one apart).
int caretRowStart(const DrawnState &d)
{
    return d.caretRow >= 0 && size_t(d.caretRow) < d.rows.size() ? d.rows[size_t(d.caretRow)].start : -1;
}

QString drawnDifference(const DrawnState &qt, const DrawnState &ours)
{
    if (!qt.captured || !ours.captured)
        return {};
    QStringList what;
    // (A plain text edit keeps a fraction of a pixel from earlier scrolls
    // that moves its rows by a pixel at times: not followed. So a row that
    // shows one pixel row at an edge of the view in one field may show none
    // in the other; such rows are not compared.)
    auto edgeRows = [](const DrawnState &d) {
        std::pair<size_t, size_t> kept{0, d.rows.size()};
        if (d.viewBottom < 0)
            return kept;
        if (kept.second > kept.first && d.rows[kept.first].y + d.rows[kept.first].height <= d.viewTop + 1)
            ++kept.first;
        if (kept.second > kept.first && d.rows[kept.second - 1].y >= d.viewBottom - 1)
            --kept.second;
        return kept;
    };
    const auto [qFrom, qTo] = edgeRows(qt);
    const auto [oFrom, oTo] = edgeRows(ours);
    std::vector<DrawnRow> qRows(qt.rows.begin(), qt.rows.end());
    std::vector<DrawnRow> oRows(ours.rows.begin(), ours.rows.end());
    if (qRows.size() != oRows.size()) {
        qRows.assign(qt.rows.begin() + long(qFrom), qt.rows.begin() + long(qTo));
        oRows.assign(ours.rows.begin() + long(oFrom), ours.rows.begin() + long(oTo));
    }
    auto rowStarts = [](const std::vector<DrawnRow> &r) {
        std::set<int> s;
        for (const DrawnRow &row : r)
            s.insert(row.start);
        return s;
    };
    const std::set<int> qShown = rowStarts(qRows);
    const std::set<int> oShown = rowStarts(oRows);
    auto rowShown = [](const DrawnState &d, const std::set<int> &shown, int row) {
        return row < 0 || size_t(row) >= d.rows.size() || shown.count(d.rows[size_t(row)].start) > 0;
    };
    if (qRows.size() != oRows.size()) {
        what << QStringLiteral("%1 rows in sight against %2").arg(qt.rows.size()).arg(ours.rows.size());
    } else {
        for (size_t i = 0; i < qRows.size(); ++i) {
            const DrawnRow &q = qRows[i];
            const DrawnRow &o = oRows[i];
            if (q.start != o.start || q.end != o.end)
                what << QStringLiteral("row %1 holds [%2,%3) against [%4,%5)").arg(i).arg(q.start).arg(q.end).arg(o.start).arg(o.end);
            else if (std::abs(q.y - o.y) > 1)
                what << QStringLiteral("row %1 at y %2 against %3").arg(i).arg(q.y).arg(o.y);
            else if (std::abs(q.inkTop - o.inkTop) > 1)
                what << QStringLiteral("row %1's text drawn from y %2 against %3").arg(i).arg(q.inkTop).arg(o.inkTop);
        }
    }
    std::map<int, const DrawnChar *> theirs;
    for (const DrawnChar &c : ours.chars)
        if (rowShown(ours, oShown, c.row))
            theirs[c.pos] = &c;
    // A character near a field's edge may be in sight in one field and just
    // out of it in the other.
    constexpr int kEdge = 6;
    auto nearEdge = [&](const DrawnState &d, const DrawnChar &c) { return c.x < kEdge || c.x >= d.width - kEdge; };
    int misplaced = 0;
    int looks = 0;
    for (const DrawnChar &q : qt.chars) {
        if (!rowShown(qt, qShown, q.row))
            continue;
        const auto it = theirs.find(q.pos);
        if (it == theirs.end()) {
            if (!nearEdge(qt, q) && misplaced++ == 0)
                what << QStringLiteral("character %1 in sight at x %2, not in ours").arg(q.pos).arg(q.x);
            continue;
        }
        const DrawnChar &o = *it->second;
        theirs.erase(it);
        if (std::abs(q.x - o.x) > 2 && misplaced++ == 0)
            what << QStringLiteral("character %1 at x %2 against %3").arg(q.pos).arg(q.x).arg(o.x);
        const bool focused = qt.focused && ours.focused;
        const bool decided = q.look != '?' && o.look != '?';
        if (decided && (focused ? q.look != o.look : (q.look == ' ') != (o.look == ' ')) && looks++ == 0)
            what << QStringLiteral("character %1 drawn %2 against %3")
                        .arg(q.pos)
                        .arg(q.look == ' ' ? QStringLiteral("plain") : q.look == 'S' ? QStringLiteral("selected") : QStringLiteral("selected (unfocused)"),
                             o.look == ' ' ? QStringLiteral("plain") : o.look == 'S' ? QStringLiteral("selected") : QStringLiteral("selected (unfocused)"));
    }
    for (const auto &[pos, o] : theirs)
        if (!nearEdge(ours, *o) && misplaced++ == 0)
            what << QStringLiteral("character %1 in sight at x %2 in ours only").arg(pos).arg(o->x);
    if (qt.focused != ours.focused)
        what << (qt.focused ? QStringLiteral("the focus elsewhere") : QStringLiteral("the focus where Qt's field has none"));
    else if (!qt.focused || qt.caretX < 0)
        ; // no caret to follow
    else if (ours.caretX < 0)
        what << QStringLiteral("no caret drawn where Qt draws one");
    else if (std::abs(qt.caretX - ours.caretX) > 1 || caretRowStart(qt) != caretRowStart(ours))
        what << QStringLiteral("caret at x %1 on row %2 against x %3 on row %4")
                    .arg(qt.caretX)
                    .arg(qt.caretRow)
                    .arg(ours.caretX)
                    .arg(ours.caretRow);
    return what.join(QStringLiteral("; "));
}

QString aspectNames(int a)
{
    static const char *names[] = {"text", "caret", "selection", "clipboard", "primary", "beeps", "in view", "point", "drawing"};
    QStringList l;
    for (int i = 0; i < int(std::size(names)); ++i)
        if (a & (1 << i))
            l << QString::fromLatin1(names[i]);
    return l.join(QLatin1Char('+'));
}

FieldState fieldState(QWidget *field, bool drawn)
{
    FieldState s;
    // The grab first: a field that scrolls when it paints has scrolled.
    if (drawn)
        s.drawn = drawnState(field);
    if (auto *line = qobject_cast<QLineEdit *>(field)) {
        s.text = line->text();
        s.caret = line->cursorPosition();
        s.anchor = !line->hasSelectedText() ? s.caret
            : s.caret == line->selectionStart() ? line->selectionEnd()
                                                : line->selectionStart();
        s.inView = line->rect().intersects(line->inputMethodQuery(Qt::ImCursorRectangle).toRect());
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(field)) {
        s.text = plain->toPlainText();
        s.caret = plain->textCursor().position();
        s.anchor = plain->textCursor().anchor();
        s.inView = plain->viewport()->rect().intersects(plain->cursorRect());
    } else if (auto *ours = qobject_cast<kt::StreamView *>(field)) {
        // The data field's line breaks as a plain text edit gives them.
        s.text = ours->isSingleLine() ? ours->Text() : kt::FieldHooks::displayForm(ours->Text());
        s.caret = ours->caretPosition();
        s.anchor = ours->SelStart() == s.caret ? s.caret + ours->SelLength() : ours->SelStart();
        s.inView = ours->viewport()->rect().intersects(ours->cursorRect());
    }
    addSharedState(s);
    return s;
}

void addSharedState(FieldState &s)
{
    QClipboard *cb = QGuiApplication::clipboard();
    s.clipboard = cb->text(QClipboard::Clipboard);
    s.primary = cb->text(QClipboard::Selection);
    s.beeps = kt::beepCount();
}

QString longStepText(int n, char field)
{
    static const char *words[] = {"ab12", "Cd-34", "x(5)", "ef", "0xA7", "yz/9", "W.", "Qq_1"};
    QString s;
    s.reserve(n + 8);
    for (int i = 0; s.size() < n; ++i) {
        if (field == 'R')
            s += QLatin1String(words[(i * 5 + i / 8) % 8]) + QLatin1Char(' ');
        else
            s += QStringLiteral("%1").arg((i * 37 + 11) & 255, 2, 16, QLatin1Char('0'))
                + QLatin1Char(field == 'P' && i % 50 == 49 ? '\n' : ' ');
    }
    s.truncate(n);
    return s;
}

QString shown(QString s)
{
    constexpr qsizetype kKept = 40;
    if (s.size() > 3 * kKept)
        s = s.left(kKept) + QStringLiteral("...(%1 characters)...").arg(s.size()) + s.right(kKept);
    s.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    s.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    s.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString describe(const FieldState &s)
{
    return QStringLiteral("text %1 caret %2 anchor %3 clipboard %4 primary %5 beeps %6%7%8%9")
        .arg(shown(s.text))
        .arg(s.caret)
        .arg(s.anchor)
        .arg(shown(s.clipboard), shown(s.primary))
        .arg(s.beeps)
        .arg(s.inView ? QString() : QStringLiteral(" (caret out of sight)"),
             s.reached ? QString() : QStringLiteral(" (no such point)"),
             s.drawn.captured ? QStringLiteral("\n        drawn: ") + describe(s.drawn) : QString());
}

int differences(const FieldState &q, const FieldState &o)
{
    int d = 0;
    if (q.text != o.text)
        d |= Text;
    if (q.caret != o.caret)
        d |= Caret;
    if (q.anchor != o.anchor)
        d |= Selection;
    if (q.clipboard != o.clipboard)
        d |= Clipboard;
    if (q.primary != o.primary)
        d |= Primary;
    if (q.beeps != o.beeps)
        d |= Beeps;
    if (q.inView != o.inView)
        d |= InView;
    if (q.reached != o.reached)
        d |= Reach;
    if (!drawnDifference(q.drawn, o.drawn).isEmpty())
        d |= Drawn;
    return d;
}

} // namespace kt::test
