#include "kit/EditField.h"

#include "kit/MenuHost.h"
#include "kit/StreamView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <limits>

namespace kt {

namespace {

// Marks a block that continues the line of the block before it (a long line
// shown in blocks of bounded length); other blocks begin after a line break.
constexpr int kContinuation = 1;

bool isContinuation(const QTextBlock &b)
{
    return b.userState() == kContinuation;
}

// The scroll bar of a stream view changes with every update (its range and
// value follow the text), and the platform style paints its full-height
// groove as a gradient each time: a third of all a streaming terminal did.
// This style paints the groove and arrows once per size and state from a
// pixmap and only the slider and arrows afresh, looking exactly like its base
// style.
class CachedGrooveStyle : public QProxyStyle {
public:
    CachedGrooveStyle() = default;

    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex *opt, QPainter *p,
                            const QWidget *w) const override
    {
        const auto *sb = qstyleoption_cast<const QStyleOptionSlider *>(opt);
        if (cc != CC_ScrollBar || !sb || opt->rect.isEmpty()) {
            QProxyStyle::drawComplexControl(cc, opt, p, w);
            return;
        }
        const qreal dpr = p->device() ? p->device()->devicePixelRatio() : 1.0;
        QStyleOptionSlider back(*sb);
        constexpr SubControls kBack = SC_ScrollBarGroove | SC_ScrollBarAddPage | SC_ScrollBarSubPage
            | SC_ScrollBarFirst | SC_ScrollBarLast;
        back.subControls = sb->subControls & kBack;
        back.rect = QRect(QPoint(0, 0), sb->rect.size());
        const QString key = QStringLiteral("%1-%2-%3-%4-%5-%6-%7-%8")
                                .arg(sb->rect.width())
                                .arg(sb->rect.height())
                                .arg(int(sb->state))
                                .arg(int(sb->activeSubControls) | int(back.subControls) << 16)
                                .arg(sb->palette.cacheKey())
                                .arg(int(sb->orientation) | int(sb->direction) << 4
                                     | int(sb->sliderValue <= sb->minimum) << 8
                                     | int(sb->sliderValue >= sb->maximum) << 9)
                                .arg(dpr)
                                .arg(quintptr(baseStyle()));
        QPixmap pm;
        if (!mCache.contains(key)) {
            pm = QPixmap(sb->rect.size() * dpr);
            pm.setDevicePixelRatio(dpr);
            // What lies under the bar: lines the style draws half-transparent
            // over it blend as they would on the screen.
            pm.fill(sb->palette.color(QPalette::Window));
            QPainter pp(&pm);
            QProxyStyle::drawComplexControl(cc, &back, &pp, w);
            pp.end();
            if (mCache.size() > 16)
                mCache.clear();
            mCache.insert(key, pm);
        } else {
            pm = mCache.value(key);
        }
        // In bands: the raster engine hands a taller blend to its worker
        // threads, and waking them costs more than the blend.
        constexpr int kBand = 64;
        for (int y = 0; y < sb->rect.height(); y += kBand) {
            const int h = qMin(kBand, sb->rect.height() - y);
            p->drawPixmap(QRectF(sb->rect.left(), sb->rect.top() + y, sb->rect.width(), h), pm,
                          QRectF(0, y * dpr, sb->rect.width() * dpr, h * dpr));
        }
        // The slider and the arrows over it, as the style orders them.
        QStyleOptionSlider front(*sb);
        front.subControls = sb->subControls & ~kBack;
        if (front.subControls)
            QProxyStyle::drawComplexControl(cc, &front, p, w);
    }

private:
    mutable QHash<QString, QPixmap> mCache;
};

QStyle *cachedGrooveStyle()
{
    static QPointer<CachedGrooveStyle> style;
    if (!style) {
        style = new CachedGrooveStyle;
        style->setParent(qApp);
    }
    return style;
}

} // namespace

// --- EditField -----------------------------------------------------------------

EditField::EditField(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    connect(document(), &QTextDocument::contentsChanged, this, &EditField::syncFromView);
}

QString EditField::displayForm(const QString &exact)
{
    QString s = exact;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

QString EditField::viewText() const
{
    if (!mStream) {
        QString raw = document()->toRawText();
        for (QChar &c : raw) {
            if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
                c = QLatin1Char('\n');
        }
        return raw;
    }
    QString out;
    out.reserve(document()->characterCount());
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        if (b != document()->begin() && !isContinuation(b))
            out += QLatin1Char('\n');
        out += b.text();
    }
    return out;
}

int EditField::docToView(int docPos) const
{
    if (!mStream)
        return docPos;
    int view = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        if (b != document()->begin() && !isContinuation(b))
            ++view;
        const int len = b.length() - 1;
        if (docPos <= b.position() + len)
            return view + qMax(0, docPos - b.position());
        view += len;
    }
    return view;
}

int EditField::viewToDoc(int viewPos) const
{
    if (!mStream)
        return viewPos;
    int view = 0;
    int doc = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        if (b != document()->begin() && !isContinuation(b))
            ++view;
        const int len = b.length() - 1;
        doc = b.position();
        if (viewPos <= view + len)
            return doc + qMax(0, viewPos - view);
        view += len;
        doc += len;
    }
    return doc;
}

void EditField::setStreamView(bool on)
{
    if (on == mStream)
        return;
    mStream = on;
    // An undo history would keep every piece of text the view ever showed.
    document()->setUndoRedoEnabled(!on);
    verticalScrollBar()->setStyle(on ? cachedGrooveStyle() : nullptr);
    applyStreamFont();
    mShown = isVisible() && !(window() && window()->isMinimized());
    mSetting = true;
    rebuildView();
    mSetting = false;
}

void EditField::applyStreamFont()
{
    // Text shown as it comes needs no shaping (no ligatures, no joining
    // scripts in Latin-1): the plain glyph path lays it out and paints it
    // at a fraction of the cost.
    if (!mStream || (font().styleStrategy() & QFont::PreferNoShaping))
        return;
    QFont f = font();
    f.setStyleStrategy(QFont::StyleStrategy(f.styleStrategy() | QFont::PreferNoShaping));
    setFont(f);
}

void EditField::changeEvent(QEvent *e)
{
    QPlainTextEdit::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        applyStreamFont();
}

void EditField::insertAtEnd(const QString &shown)
{
    if (shown.isEmpty())
        return;
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    if (!mStream) {
        c.insertText(shown);
        return;
    }
    c.beginEditBlock();
    int lineLength = document()->lastBlock().length() - 1;
    qsizetype from = 0;      // start of what is not inserted yet
    qsizetype i = 0;
    const qsizetype n = shown.size();
    while (i < n) {
        const qsizetype lineEnd = shown.indexOf(QLatin1Char('\n'), i);
        const qsizetype runEnd = lineEnd < 0 ? n : lineEnd;
        // A run that fits the current block goes with the text before it.
        while (lineLength + (runEnd - i) > kStreamBlock) {
            const qsizetype cut = i + (kStreamBlock - lineLength);
            c.insertText(shown.mid(from, cut - from));
            c.insertBlock();
            c.block().setUserState(kContinuation);
            from = i = cut;
            lineLength = 0;
        }
        lineLength += int(runEnd - i);
        i = runEnd;
        if (lineEnd >= 0) {
            ++i; // the line break goes in with the text before it
            lineLength = 0;
        }
    }
    if (from < n) {
        const int blocksBefore = document()->blockCount();
        const QTextBlock last = document()->lastBlock();
        c.insertText(shown.mid(from));
        // Blocks that a line break began are no continuations.
        for (QTextBlock b = last.next(); b.isValid() && document()->blockCount() != blocksBefore; b = b.next())
            b.setUserState(-1);
    }
    c.endEditBlock();
}

void EditField::rebuildView()
{
    if (!viewLive()) {
        mViewStale = true;
        return;
    }
    mViewStale = false;
    setPlainText(QString());
    if (mStream)
        document()->setUndoRedoEnabled(false);
    insertAtEnd(displayForm(mText));
}

void EditField::setText(const QString &text)
{
    if (text == mText && (mViewStale || viewText() == displayForm(text)))
        return;
    const bool changed = text != mText;
    mSetting = true;
    mText = text;
    if (mStream)
        rebuildView();
    else
        setPlainText(displayForm(text));
    mSetting = false;
    if (changed)
        emit TextChange();
}

void EditField::AppendText(const QString &text)
{
    if (mStream) {
        trimAndAppend(0, text);
        return;
    }
    if (text.isEmpty())
        return;
    QString shown = text;
    // A LF right after a CR already shown completes that one line break.
    if (mText.endsWith(QLatin1Char('\r')) && shown.startsWith(QLatin1Char('\n')))
        shown.remove(0, 1);
    mSetting = true;
    mText += text;
    insertAtEnd(displayForm(shown));
    mSetting = false;
    emit TextChange();
}

qsizetype EditField::leadingViewLength(qsizetype count) const
{
    qsizetype units = 0;
    qsizetype i = 0;
    const qsizetype size = mText.size();
    while (i < count) {
        if (mText.at(i) == QLatin1Char('\r') && i + 1 < size && mText.at(i + 1) == QLatin1Char('\n')) {
            if (i + 1 < count) {
                ++units; // the pair goes, with its one line break
                i += 2;
            } else {
                i += 1; // its LF stays and keeps the line break
            }
        } else {
            ++units;
            ++i;
        }
    }
    return units;
}

void EditField::trimAndAppend(qsizetype count, const QString &text)
{
    count = qBound(qsizetype(0), count, mText.size());
    if (count == 0 && text.isEmpty())
        return;
    mSetting = true;
    if (!viewLive() || mViewStale) {
        mText.remove(0, count);
        mText += text;
        rebuildView();
    } else {
        QTextCursor c(document());
        c.beginEditBlock();
        if (count > 0) {
            int end = viewToDoc(int(leadingViewLength(count)));
            // The rest of a long line begins the view: no empty block before it.
            const QTextBlock b = document()->findBlock(end);
            if (end == b.position() + b.length() - 1 && isContinuation(b.next()))
                ++end;
            c.setPosition(end, QTextCursor::KeepAnchor);
            c.removeSelectedText();
            mText.remove(0, count);
        }
        QString shown = text;
        // A LF right after a CR already shown completes that one line break.
        if (mText.endsWith(QLatin1Char('\r')) && shown.startsWith(QLatin1Char('\n')))
            shown.remove(0, 1);
        mText += text;
        insertAtEnd(displayForm(shown));
        c.endEditBlock();
    }
    mSetting = false;
    emit TextChange();
}

void EditField::showEnd()
{
    if (!viewLive() || mViewStale)
        return; // the view is put at its end when it catches up
    QTextCursor c = textCursor();
    if (c.hasSelection() || !c.atEnd()) {
        c.movePosition(QTextCursor::End);
        setTextCursor(c);
    }
    scrollToEnd();
}

void EditField::showEvent(QShowEvent *e)
{
    QPlainTextEdit::showEvent(e);
    if (!mStream)
        return;
    mShown = true;
    if (mViewStale) {
        mSetting = true;
        rebuildView();
        mSetting = false;
        showEnd();
    }
}

void EditField::hideEvent(QHideEvent *e)
{
    QPlainTextEdit::hideEvent(e);
    // Hidden, or its window minimised (Qt then hides the children too).
    if (mStream)
        mShown = false;
}

int EditField::viewToExact(int viewPos) const
{
    int i = 0;
    for (int v = 0; v < viewPos && i < mText.size(); ++v) {
        if (mText.at(i) == QLatin1Char('\r') && i + 1 < mText.size() && mText.at(i + 1) == QLatin1Char('\n'))
            i += 2;
        else
            i += 1;
    }
    return i;
}

int EditField::exactToView(int exactIndex) const
{
    int v = 0;
    int i = 0;
    while (i < exactIndex && i < mText.size()) {
        if (mText.at(i) == QLatin1Char('\r') && i + 1 < mText.size() && mText.at(i + 1) == QLatin1Char('\n'))
            i += 2;
        else
            i += 1;
        ++v;
    }
    return v;
}

void EditField::syncFromView()
{
    if (mSetting || mViewStale)
        return;
    const QString now = viewText();
    const QString before = displayForm(mText);
    if (now == before)
        return;
    const qsizetype limit = qMin(now.size(), before.size());
    qsizetype p = 0;
    while (p < limit && now.at(p) == before.at(p))
        ++p;
    qsizetype s = 0;
    while (s < limit - p && now.at(now.size() - 1 - s) == before.at(before.size() - 1 - s))
        ++s;
    const int start = viewToExact(int(p));
    const int end = viewToExact(int(before.size() - s));
    const QString shown = now.mid(p, now.size() - s - p);
    QString mid = shown;
    if (shown.contains(QLatin1Char('\n'))) {
        // Text coming back (undo, redo, cut and paste) gets its own line ends
        // again when it was removed from this field; new line breaks get the
        // typed line end.
        bool found = false;
        for (qsizetype i = mRemoved.size() - 1; i >= 0 && !found && !mTyping; --i) {
            if (displayForm(mRemoved.at(i)) == shown) {
                mid = mRemoved.at(i);
                found = true;
            }
        }
        if (!found)
            mid.replace(QLatin1Char('\n'), mTypedLineEnd);
    }
    const QString removed = mText.mid(start, end - start);
    if (removed.contains(QLatin1Char('\r')) || removed.contains(QLatin1Char('\n'))) {
        mRemoved.append(removed);
        if (mRemoved.size() > 32)
            mRemoved.removeFirst();
    }
    mText.replace(start, end - start, mid);
    emit TextChange();
}

int EditField::SelStart() const
{
    if (mViewStale)
        return int(mText.size()); // the caret goes to the end when the view catches up
    return viewToExact(docToView(textCursor().selectionStart()));
}

int EditField::SelLength() const
{
    if (mViewStale)
        return 0;
    const QTextCursor c = textCursor();
    return viewToExact(docToView(c.selectionEnd())) - viewToExact(docToView(c.selectionStart()));
}

void EditField::setSelStart(int pos)
{
    setSelection(pos, 0);
}

void EditField::setSelection(int start, int length)
{
    if (mViewStale)
        return;
    const int total = document()->characterCount() - 1;
    const int a = qBound(0, viewToDoc(exactToView(qMax(0, start))), total);
    const int b = qBound(0, viewToDoc(exactToView(qMax(0, start + length))), total);
    QTextCursor c = textCursor();
    c.setPosition(a);
    c.setPosition(b, QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void EditField::scrollToEnd()
{
    QScrollBar *sb = verticalScrollBar();
    sb->setValue(sb->maximum());
}

void EditField::setBackColor(const QColor &c)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, c);
    setPalette(p);
}

void EditField::keyPressEvent(QKeyEvent *e)
{
    if (KeyDown && KeyDown(e->text(), e)) {
        e->accept();
        return;
    }
    // A typed character is new text; shortcuts (paste, undo) may bring old text back.
    const bool lineKey = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    mTyping = (!e->text().isEmpty() || lineKey)
        && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    QPlainTextEdit::keyPressEvent(e);
    mTyping = false;
}

void EditField::mousePressEvent(QMouseEvent *e)
{
    const QPoint p = e->position().toPoint();
    if (MouseDown && MouseDown(p.x(), p.y())) {
        e->accept();
        return;
    }
    QPlainTextEdit::mousePressEvent(e);
}

void EditField::contextMenuEvent(QContextMenuEvent *e)
{
    if (mEditContextMenu && menuHost()) {
        popupEditMenu(this, e->globalPos());
        e->accept();
        return;
    }
    QPlainTextEdit::contextMenuEvent(e);
}

// --- TextField -------------------------------------------------------------------

TextField::TextField(QWidget *parent)
    : QLineEdit(parent)
{
    // No length limit (QLineEdit stops at 32767 characters by default): a
    // pasted hex text or the codes of a long text must not be cut.
    setMaxLength(std::numeric_limits<int>::max());
    connect(this, &QLineEdit::textChanged, this, &TextField::TextChange);
}

void TextField::setBackColor(const QColor &c)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, c);
    setPalette(p);
}

void TextField::keyPressEvent(QKeyEvent *e)
{
    if (KeyDown && KeyDown(e->text(), e)) {
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void TextField::mousePressEvent(QMouseEvent *e)
{
    const QPoint p = e->position().toPoint();
    if (MouseDown && MouseDown(p.x(), p.y())) {
        e->accept();
        return;
    }
    QLineEdit::mousePressEvent(e);
}

void TextField::contextMenuEvent(QContextMenuEvent *e)
{
    if (mEditContextMenu && menuHost()) {
        popupEditMenu(this, e->globalPos());
        e->accept();
        return;
    }
    QLineEdit::contextMenuEvent(e);
}

void runEnableMenuItems(QWidget *w)
{
    for (; w; w = w->parentWidget()) {
        if (auto *sv = qobject_cast<StreamView *>(w)) {
            if (sv->EnableMenuItems)
                sv->EnableMenuItems();
            return;
        }
        if (auto *ef = qobject_cast<EditField *>(w)) {
            if (ef->EnableMenuItems)
                ef->EnableMenuItems();
            return;
        }
        if (auto *tf = qobject_cast<TextField *>(w)) {
            if (tf->EnableMenuItems)
                tf->EnableMenuItems();
            return;
        }
        if (w->isWindow())
            return;
    }
}

} // namespace kt
