/*
 * Builds the splash and About window. Two canvases show pictures loaded from the resources folder
 * and cached in file-level images; three labels show the notice and the two addresses, and a
 * fourth shows the version once the window opens. The web and mail labels turn blue and underlined
 * while the pointer is over them and open their address on a press. Welcome marks splash mode and
 * arms a one-shot timer whose timeout closes the window; outside splash mode, a press on the
 * window closes it.
 */
#include "windows/shell/Window2.h"

#include "base/Resources.h"
#include "app/ui/App.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QUrl>

namespace {

// This project's own placeholders: no real maker, site or mailbox.
const char kNotice[] = "KestroTerminal - a serial terminal for MR-C3024 robots";
const char kWeb[] = "https://kestro.example.org/";
const char kMail[] = "mailto:kestro@example.org";

// Kept as images: a QPixmap may not outlive the application object.
QImage gLogo;
QImage gIcon;

// The file is looked for only while the cache is empty, so a picture missing at one call is tried
// again at the next. An empty resources folder name or a missing file leaves the cache empty and
// yields a null pixmap. Once the image is loaded, each call converts the cached image to a pixmap.
QPixmap loadPicture(QImage &cache, const char *fileName)
{
    if (cache.isNull()) {
        const QString folder = kt::resourcesFolder();
        if (!folder.isEmpty()) {
            const QString path = QDir(folder).filePath(QString::fromLatin1(fileName));
            if (QFileInfo::exists(path))
                cache.load(path);
        }
    }
    return cache.isNull() ? QPixmap() : QPixmap::fromImage(cache);
}

// Hover draws the link blue and underlined; leaving restores black text with no underline.
void setLinkLook(kt::Label *l, bool hover)
{
    l->setTextColor(hover ? QColor(0x00, 0x00, 0xFF) : QColor(0x00, 0x00, 0x00));
    l->setUnderline(hover);
}

} // namespace

Window2 *Window2::instance()
{
    return kt::SingleInstance<Window2>::get();
}

Window2 *Window2::current()
{
    return kt::SingleInstance<Window2>::current();
}

QString Window2::webAddress()
{
    return QString::fromLatin1(kWeb);
}

QString Window2::mailAddress()
{
    return QString::fromLatin1(kMail);
}

QPixmap Window2::Logo()
{
    return loadPicture(gLogo, "Logo.bmp");
}

QPixmap Window2::icn_KestroTerm_064()
{
    return loadPicture(gIcon, "icn_KestroTerm_064.bmp");
}

// Clears both caches so the next Logo or icon call reads the files again.
void Window2::forgetPicturesForTesting()
{
    gLogo = QImage();
    gIcon = QImage();
}

Window2::Window2()
{
    Layout();
    CreateControls();
    finishCreation();
}

void Window2::Layout()
{
    applyLayout({.title = QStringLiteral("KestroTerminal"),
                 .width = 460,
                 .height = 151,
                 .frame = kt::Frame::MovableModal,
                 .resizable = false,
                 .closeButton = true,
                 .minimizeButton = true,
                 .maximizeButton = false,
                 .backColor = QColor(0xFF, 0xFF, 0xFF),
                 .visible = false});
}

void Window2::CreateControls()
{
    using namespace kt::lock;
    auto label = [this](const char *name, QRect r, int size, const QString &text) {
        auto *l = add<kt::Label>(QString::fromLatin1(name), r, None, size);
        l->setBold(true);
        l->setTextColor(Qt::black);
        l->setTextAlign(2);
        l->setText(text);
        return l;
    };
    //                                    name        left top  w    h
    mCanvas1 = add<kt::Canvas>(QStringLiteral("Canvas1"), {10, 8, 64, 64});
    mCanvas1->setBackdrop(icn_KestroTerm_064());
    mCanvas2 = add<kt::Canvas>(QStringLiteral("Canvas2"), {80, 0, 376, 72});
    mCanvas2->setBackdrop(Logo());
    mStaticText1 = label("StaticText1", {95, 131, 347, 20}, 10, QString::fromLatin1(kNotice));
    mStaticText2 = label("StaticText2", {257, 116, 183, 16}, 11, QString::fromLatin1(kWeb));
    connect(mStaticText2, &kt::Label::MouseEnter, this, &Window2::StaticText2_MouseEnter);
    connect(mStaticText2, &kt::Label::MouseExit, this, &Window2::StaticText2_MouseExit);
    mStaticText2->MouseDown = [this](int x, int y) { return StaticText2_MouseDown(x, y); };
    mStaticText3 = label("StaticText3", {257, 96, 183, 16}, 11, QString::fromLatin1(kMail));
    connect(mStaticText3, &kt::Label::MouseEnter, this, &Window2::StaticText3_MouseEnter);
    connect(mStaticText3, &kt::Label::MouseExit, this, &Window2::StaticText3_MouseExit);
    mStaticText3->MouseDown = [this](int x, int y) { return StaticText3_MouseDown(x, y); };
    mTimer1 = new QTimer(this);
    mTimer1->setObjectName(QStringLiteral("Timer1"));
    mTimer1->setSingleShot(true);
    // A precise timer keeps the 1500 ms close near exact, where a coarse Qt timer may drift by a
    // few percent.
    mTimer1->setTimerType(Qt::PreciseTimer);
    mTimer1->setInterval(kSplashMs);
    connect(mTimer1, &QTimer::timeout, this, &Window2::Timer1_Action);
    // "v 0.0.0" is only the design text; StaticText4_Open replaces it on open with "v" followed by
    // App::ShortVersion().
    mStaticText4 = label("StaticText4", {340, 75, 100, 20}, 14, QStringLiteral("v 0.0.0"));
    onOpen([this] { StaticText4_Open(); });
}

void Window2::Welcome()
{
    // The flag and the timer are set before showModal, because this call returns only once the
    // window has closed.
    mWelcome = true;
    mTimer1->start();
    showModal();
}

void Window2::StaticText2_MouseEnter()
{
    setLinkLook(mStaticText2, true);
}
void Window2::StaticText2_MouseExit()
{
    setLinkLook(mStaticText2, false);
}

bool Window2::StaticText2_MouseDown(int, int)
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kWeb)));
    return true;
}

void Window2::StaticText3_MouseEnter()
{
    setLinkLook(mStaticText3, true);
}
void Window2::StaticText3_MouseExit()
{
    setLinkLook(mStaticText3, false);
}

bool Window2::StaticText3_MouseDown(int, int)
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kMail)));
    return true;
}

void Window2::StaticText4_Open()
{
    mStaticText4->setText(QStringLiteral("v") + App::ShortVersion());
}

void Window2::Timer1_Action()
{
    Close();
}

void Window2::Event_Close()
{
    // A splash closed early (its close button) leaves no timer behind.
    mTimer1->stop();
}

bool Window2::Event_MouseDown(int, int)
{
    // In splash mode a press is ignored, and the window waits for its timer or close button; false
    // is returned in both modes.
    if (!mWelcome)
        Close();
    return false;
}
