// Draws the two pictures of the splash and About window into a folder:
//   Logo.bmp                376 x 72
//   icn_KestroTerm_064.bmp   64 x 64
// Build and run (from the source tree):
//   cmake -S tools/makepictures -B /tmp/makepictures && cmake --build /tmp/makepictures
//   QT_QPA_PLATFORM=offscreen /tmp/makepictures/makepictures src/resources

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

// Two colours shared by both pictures: kInk for the icon body and the first word, kAccent for the
// wave, the plug and the second word.
const QColor kInk(0x1B, 0x3A, 0x6B);
const QColor kAccent(0xE8, 0x7A, 0x1E);

QImage icon()
{
    // RGB32 has no alpha, so the white fill is what every pixel outside the drawn shapes keeps in
    // the BMP.
    QImage img(64, 64, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // A vertical gradient over the full 64 px height, lighter ink at the top and plain ink at the
    // bottom.
    QLinearGradient g(0, 0, 0, 64);
    g.setColorAt(0, kInk.lighter(140));
    g.setColorAt(1, kInk);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    // A 2 px white margin is left on every side of the rounded body.
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    // A small screen with a prompt.
    p.setBrush(QColor(0x10, 0x18, 0x20));
    p.drawRoundedRect(QRectF(10, 12, 44, 30), 4, 4);
    QPen pen(QColor(0x6C, 0xF0, 0x8C), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // A prompt chevron followed by an underscore cursor on the small screen.
    p.drawPolyline(QPolygonF({QPointF(16, 20), QPointF(23, 27), QPointF(16, 34)}));
    p.drawLine(QPointF(27, 35), QPointF(37, 35));
    // The serial plug below it.
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(22, 46, 20, 10), 3, 3);
    p.setBrush(Qt::white);
    // The three pins sit at x 27, 32 and 37, centred in the plug that spans x 22 to 42.
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(27 + 5 * i, 51), 1.5, 1.5);
    return img;
}

QImage logo()
{
    QImage img(376, 72, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // A square wave: bits on a line.
    QPainterPath wave;
    const int bits[] = {0, 1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1, 0, 1, 0, 0, 1, 0};
    // 18 bits of 19.5 px each run from x 12 to 363, inside the 376 px width. A high bit uses y 56,
    // above the low level at y 66.
    const double x0 = 12, step = 19.5, hi = 56, lo = 66;
    wave.moveTo(x0, lo);
    double y = lo;
    for (int i = 0; i < int(sizeof bits / sizeof bits[0]); ++i) {
        // Each bit draws a vertical edge to its level at its start, then a flat run. For example,
        // bit 1 at i=1 goes to (31.5, 56) and then to (51, 56).
        const double ny = bits[i] ? hi : lo;
        wave.lineTo(x0 + i * step, ny);
        wave.lineTo(x0 + (i + 1) * step, ny);
        y = ny;
    }
    Q_UNUSED(y)
    p.setPen(QPen(kAccent, 2));
    p.drawPath(wave);
    // If the font is not installed, Qt substitutes one, and the second word still follows the
    // measured width of whatever font was used.
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(38);
    f.setBold(true);
    p.setFont(f);
    p.setPen(kInk);
    p.drawText(QRect(8, 2, 360, 48), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Kestro"));
    // Measured while the bold font is still set, so "Terminal" starts right where the bold word
    // ends.
    const int w = p.fontMetrics().horizontalAdvance(QStringLiteral("Kestro"));
    f.setBold(false);
    p.setFont(f);
    p.setPen(kAccent.darker(115));
    p.drawText(QRect(8 + w, 2, 360 - w, 48), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Terminal"));
    return img;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // The output folder is the first argument or the current directory. mkpath also creates
    // missing parent folders.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(dir);
    // Because of &&, the icon is not written when the logo fails, and either failure gives exit
    // code 1.
    const bool ok = logo().save(QDir(dir).filePath(QStringLiteral("Logo.bmp")), "BMP")
        && icon().save(QDir(dir).filePath(QStringLiteral("icn_KestroTerm_064.bmp")), "BMP");
    if (!ok)
        std::fprintf(stderr, "makepictures: cannot write into %s\n", qPrintable(dir));
    return ok ? 0 : 1;
}
