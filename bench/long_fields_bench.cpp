// Benchmark of the fields that take texts of any length: the terminal's hex
// send field and the RBT-001 window's data field, each holding a million
// characters.
//
//   bench_long_fields [characters]      (default 1000000)
//
// A real terminal (offscreen) is connected over a pseudo-terminal whose
// master side reads and drops what is sent; the RBT-001 window is bound to
// it. For each field it prints the window's time (wall and CPU, the action
// and everything it queued, repaints included; the median of five runs,
// "Disconnect" once) of:
// - a paste of the whole text (Ctrl+V into the emptied field),
// - a key press (a hex digit typed at the end, the field's text then
//   shared with the window's copy of it, as after any change),
// - "Send" (the terminal) or "Request" (the RBT-001 window),
// - a repaint of the whole window,
// - an undo and redo of the paste, and (the field holding one word of all
//   its length) a word move to each end and a double-click on the word,
// - "Disconnect" of the terminal, with both windows up;
// and the growth of resident memory (now and at its peak) against the size
// of the text (two bytes a character, as the field holds it).
// The RBT-001 window also gets a paste of 131,070 characters, the most data
// a request takes (65,535 bytes), so that "Request" sends a full packet.

#include "BenchSupport.h"
#include "app/Module1.h"
#include "base/Resources.h"
#include "windows/rbt/RbtTermWindow.h"
#include "windows/terminal/TerminalWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <functional>
#include <malloc.h>
#include <unistd.h>

namespace {

void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

struct Timing {
    double wallMs = 0;
    double cpuMs = 0;
};

// The action and all it queued, repaints included: the median of `runs`.
Timing timed(const std::function<void()> &action, int runs = 5)
{
    std::vector<Timing> all;
    for (int i = 0; i < runs; ++i) {
        settle();
        QElapsedTimer clock;
        const double cpu0 = bench::processCpuSeconds();
        clock.start();
        action();
        settle();
        all.push_back({clock.nsecsElapsed() / 1e6, (bench::processCpuSeconds() - cpu0) * 1e3});
    }
    std::sort(all.begin(), all.end(), [](const Timing &a, const Timing &b) { return a.wallMs < b.wallMs; });
    return all[all.size() / 2];
}

void print(const char *what, const Timing &t)
{
    std::printf("  %-34s %9.1f ms   (CPU %8.1f ms)%s\n", what, t.wallMs, t.cpuMs, t.wallMs > 50 ? "   > 50 ms" : "");
    std::fflush(stdout);
}

QString hexText(qsizetype n)
{
    static const char kDigits[] = "0123456789ABCDEF";
    QString s(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        s[i] = (i % 3 == 2) ? QLatin1Char(' ') : QLatin1Char(kDigits[(i * 7 + i / 3) % 16]);
    return s;
}

// Resident memory gained since `baseKb`: at its peak, now, and now once
// the allocator has handed back the free memory it keeps (what is in use).
void printMemory(long baseKb, qsizetype chars)
{
    const double text = double(chars) * 2 / 1024;
    const long peak = bench::procStatusKb("VmHWM") - baseKb;
    const long now = bench::procStatusKb("VmRSS") - baseKb;
    malloc_trim(0);
    const long used = bench::procStatusKb("VmRSS") - baseKb;
    std::printf("  %-34s peak %+.1f MB (%.1fx the text), now %+.1f MB (%.1fx), in use %+.1f MB (%.1fx)\n", "memory",
                peak / 1024.0, peak / text, now / 1024.0, now / text, used / 1024.0, used / text);
    std::fflush(stdout);
}

void paste(QWidget *field, const QString &text)
{
    field->setFocus();
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

// A field's paste, key press, action and the window's repaint: once from an
// empty field for the memory they take, then the median of five runs each.
template<class Field>
void measureField(QWidget *window, Field *field, const QString &text, const char *actionName,
                  const std::function<void()> &action)
{
    window->activateWindow();
    field->setText(QString());
    settle();
    malloc_trim(0);
    const long base = bench::procStatusKb("VmRSS");
    bench::resetPeakRss();
    auto keyPress = [&] {
        field->setSelStart(int(field->Text().size()));
        QTest::keyClick(field, Qt::Key_A);
    };
    auto repaint = [&] { window->repaint(); };
    timed([&] { paste(field, text); }, 1);
    timed(keyPress, 1);
    timed(action, 1);
    timed(repaint, 1);
    printMemory(base, text.size());
    print("paste", timed([&] { paste(field, text); }));
    print("key press at the end", timed(keyPress));
    print(actionName, timed(action));
    print("repaint of the window", timed(repaint));
    // Undo and redo in turn, each timed on its own.
    paste(field, text);
    std::vector<Timing> undos;
    std::vector<Timing> redos;
    for (int i = 0; i < 5; ++i) {
        undos.push_back(timed([&] { QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier); }, 1));
        redos.push_back(timed([&] { QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }, 1));
    }
    auto median = [](std::vector<Timing> &all) {
        std::sort(all.begin(), all.end(), [](const Timing &a, const Timing &b) { return a.wallMs < b.wallMs; });
        return all[all.size() / 2];
    };
    print("undo of the paste", median(undos));
    print("redo of the paste", median(redos));
    // The worst case of a word move or a double-click: one word of all the
    // text.
    field->setText(QString(text.size(), QLatin1Char('A')));
    auto wordMoves = [&] {
        field->setSelStart(0);
        QTest::keyClick(field, Qt::Key_Right, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Left, Qt::ControlModifier);
    };
    print("Ctrl+Right, Ctrl+Left over one word", timed(wordMoves));
    auto doubleClick = [&] {
        field->setSelStart(0);
        QTest::mouseDClick(field->viewport(), Qt::LeftButton, {}, field->cursorRect().center());
    };
    print("double-click on that word", timed(doubleClick));
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QInputDevice::primaryKeyboard();
    Module1::gEOM = "\r";
    Module1::gEOW = "\r\n";
    kt::setResourcesFolderForTesting(QStringLiteral(KT_BENCH_RESOURCES));
    TerminalUtility::setSharedWindow(TerminalUtility::Rbt,
                                     []() -> TerminalUtility * { return RbtTermWindow::instance(); });
    const qsizetype chars = qMax<qsizetype>(3, app.arguments().value(1, QStringLiteral("1000000")).toLongLong());

    bench::RawPty pty;
    if (!bench::openRawPty(pty))
        return 1;
    // The device takes everything and drops it.
    qint64 received = 0;
    QSocketNotifier reader(pty.master, QSocketNotifier::Read);
    QObject::connect(&reader, &QSocketNotifier::activated, [&] {
        char buf[65536];
        for (ssize_t n; (n = ::read(pty.master, buf, sizeof buf)) > 0;)
            received += n;
    });

    TerminalWindow *t = bench::connectedTerminal(pty);
    if (!t)
        return 1;
    t->show();
    t->RbtUtilBB()->click();
    RbtTermWindow *w = RbtTermWindow::current();
    if (!w) {
        std::fprintf(stderr, "the RBT-001 window did not open\n");
        return 1;
    }
    w->show();
    settle();
    if (w->OpcodePM()->ListIndex() < 0)
        w->OpcodePM()->setListIndex(0);
    const QString text = hexText(chars);

    std::printf("Terminal hex send field, %lld characters\n", (long long)chars);
    measureField(t, t->HexSndEF(), text, "\"Send\"", [&] { t->HexSndBB()->click(); });
    if (t->HexSndEF()->Text().size() < chars)
        std::printf("  (the field holds %lld characters)\n", (long long)t->HexSndEF()->Text().size());

    std::printf("RBT-001 data field, 131,070 characters (65,535 bytes, the most a request takes)\n");
    w->activateWindow();
    print("paste", timed([&] { paste(w->PakectDataEF(), hexText(65535 * 2)); }));
    print("\"Request\"", timed([&] { w->RequestPB()->click(); }));
    std::printf("RBT-001 data field, %lld characters (too much for a request: the request field stays empty)\n",
                (long long)chars);
    measureField(w, w->PakectDataEF(), text, "\"Request\"", [&] { w->RequestPB()->click(); });

    std::printf("Both windows holding their texts\n");
    t->activateWindow();
    print("\"Disconnect\"", timed([&] { t->ConnectPB()->click(); }, 1));
    print("repaint of the terminal", timed([&] { t->repaint(); }));
    print("repaint of the RBT-001 window", timed([&] { w->repaint(); }));
    settle();
    std::printf("(%lld bytes reached the device)\n", (long long)received);

    bench::closeTerminal(t, pty);
    return 0;
}
