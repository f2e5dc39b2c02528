#include "kit/StreamScrollBar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QBasicTimer>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionSlider>
#include <QTimerEvent>

namespace kt {

namespace {

// The scroll bar of a stream view changes with every update (its range and
// value follow the text), and the platform style paints its full-height
// groove as a gradient each time: a third of all a streaming terminal did.
// This style paints the groove once per size and state from a pixmap and
// only the slider and arrows afresh, looking exactly like its base style.
class CachedGrooveStyle : public QProxyStyle {
public:
    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex *opt, QPainter *p,
                            const QWidget *w) const override
    {
        const auto *sb = qstyleoption_cast<const QStyleOptionSlider *>(opt);
        if (cc != CC_ScrollBar || !sb || opt->rect.isEmpty()) {
            QProxyStyle::drawComplexControl(cc, opt, p, w);
            return;
        }
        constexpr SubControls kBack = SC_ScrollBarGroove | SC_ScrollBarAddPage | SC_ScrollBarSubPage | SC_ScrollBarFirst
            | SC_ScrollBarLast;
        const qreal dpr = p->device() ? p->device()->devicePixelRatio() : 1.0;
        QStyleOptionSlider back(*sb);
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
        QPixmap pm = mCache.value(key);
        if (pm.isNull()) {
            pm = QPixmap(sb->rect.size() * dpr);
            pm.setDevicePixelRatio(dpr);
            // What lies under the bar, so that what the style draws
            // half-transparent blends as it would on the screen.
            pm.fill(sb->palette.color(QPalette::Window));
            QPainter pp(&pm);
            QProxyStyle::drawComplexControl(cc, &back, &pp, w);
            pp.end();
            if (mCache.size() > 16)
                mCache.clear();
            mCache.insert(key, pm);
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

// A scroll bar that repaints only when what it shows changes, and while a
// stream runs at most twice a second: a view that grows by some rows a
// frame changes its range and value every frame, and the bar costs about
// what the new rows cost. Dragging its slider repaints at once.
class StreamScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;
    static constexpr int kRepaintMs = 500;

protected:
    void sliderChange(SliderChange change) override
    {
        if (change == SliderOrientationChange || isSliderDown()) {
            repaintNow(change);
            return;
        }
        if (!changesOnScreen() || mLater.isActive())
            return;
        if (!mSince.isValid() || mSince.elapsed() >= kRepaintMs)
            repaintNow(change);
        else
            mLater.start(int(kRepaintMs - mSince.elapsed()), this);
    }

    void timerEvent(QTimerEvent *e) override
    {
        if (e->timerId() != mLater.timerId()) {
            QScrollBar::timerEvent(e);
            return;
        }
        mLater.stop();
        if (changesOnScreen())
            repaintNow(SliderValueChange);
    }

private:
    // What the bar shows: where its slider is and which ends it touches.
    struct Shown {
        QRect slider;
        int ends = -1;
        bool operator==(const Shown &) const = default;
    };

    Shown shown() const
    {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this),
                int(opt.sliderValue <= opt.minimum) | int(opt.sliderValue >= opt.maximum) << 1
                    | int(opt.maximum > opt.minimum) << 2};
    }

    bool changesOnScreen() const { return !(shown() == mShown); }

    void repaintNow(SliderChange change)
    {
        mLater.stop();
        mShown = shown();
        mSince.start();
        QScrollBar::sliderChange(change);
    }

    Shown mShown;
    QElapsedTimer mSince;
    QBasicTimer mLater;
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

QScrollBar *newStreamScrollBar()
{
    auto *bar = new StreamScrollBar(Qt::Vertical);
    bar->setStyle(cachedGrooveStyle());
    // Its groove is drawn over all of it (see CachedGrooveStyle): nothing
    // behind it needs painting when it changes.
    bar->setAttribute(Qt::WA_OpaquePaintEvent);
    return bar;
}

} // namespace kt
