// Benchmark of the program's handling of large inputs: the RBT-001 data
// field's filter, the RBT-001 table loader, and the start-up memory with a
// large preferences file.
//
//   bench_files
//
// Prints, each the best of a few runs:
// - the data field's filter on 100,000 characters: a paste of hex digits,
//   blanks and prefixes that is taken as it is, and one in which a third of
//   the characters are refused (the field's settled text, as its repeated
//   change events reach it);
// - the table loader (the files read and parsed) on 20,000 commands against
//   20,000 opcode lines (names of varied length, the opcode lines in shuffled
//   order), best and first run, and on a 16 MB opcode table of bare line ends;
// - the peak resident memory of the real start-up (splash, preferences,
//   first terminal; offscreen) with no preferences file and with 16 MB ones,
//   each measured in a child process of its own.

#include "BenchSupport.h"
#include "app/Module1.h"
#include "base/Resources.h"
#include "app/ui/App.h"
#include "prefs/TerminalPreferClass.h"
#include "rbt_tables/RbtModule.h"
#include "base/InputText.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Peak resident memory of this process in MB, from /proc.
double peakRssMb()
{
    return double(bench::procStatusKb("VmHWM")) / 1024.0;
}

// The best of `runs` timings of `work`, in milliseconds.
double bestMs(int runs, const std::function<void()> &work)
{
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

void benchFilter()
{
    QRandomGenerator rng(100000);
    const QByteArray taken = "0123456789ABCDEFabcdef  ";
    QByteArray clean, dirty;
    while (clean.size() < 100000) {
        if (rng.bounded(10) == 0)
            clean += rng.bounded(2) ? "0x" : "&h";
        else
            clean += taken.at(int(rng.bounded(int(taken.size()))));
    }
    clean.truncate(100000);
    for (int i = 0; i < 100000; ++i)
        dirty += i % 3 == 2 ? char(rng.bounded(256)) : taken.at(int(rng.bounded(int(taken.size()))));

    qsizetype keep = 0;
    const double acceptMs = bestMs(5, [&] { keep += InputText::filterHex(clean).text.size(); });
    InputText::SettledHex settled;
    const double settleMs = bestMs(5, [&] { settled = InputText::settleHex(dirty); });
    // A stray key in the middle of a long taken text: only it goes.
    const QString cleanText = QString::fromLatin1(clean);
    const QString stray = cleanText.left(50000) + QLatin1Char('x') + cleanText.mid(50000);
    qsizetype strayLeft = 0;
    const double strayMs = bestMs(5, [&] { strayLeft = InputText::filterHexField(stray, cleanText).text.size(); });
    std::printf("filter, 100,000 characters taken as they are:  %8.2f ms\n", acceptMs);
    std::printf("filter, a stray x typed into them:             %8.2f ms  (%lld characters left)\n", strayMs,
                (long long)strayLeft);
    std::printf("filter, 100,000 characters, a third refused:   %8.2f ms  (%d passes, %lld characters left)\n",
                settleMs, settled.beeps + 1, (long long)settled.text.size());
    if (keep < 0)
        std::printf("?\n");
}

// A command reference of `names` request blocks and an opcode table with one
// line per name, shuffled.
void makeTables(const QString &folder, const QList<QByteArray> &names, QRandomGenerator &rng)
{
    QByteArray cmdRef, opcodes;
    QList<QByteArray> lines;
    for (qsizetype i = 0; i < names.size(); ++i) {
        cmdRef += "//////////COMMAND//////////\rDescription:A command of the bench\rType:REQ\rOpcode:" + names.at(i)
            + "\rLength:2 bytes\rData:0102\rNote:\rNone.\r";
        lines << names.at(i) + " (0x" + QByteArray::number(int(i % 256), 16).toUpper() + ")";
    }
    std::shuffle(lines.begin(), lines.end(), *QRandomGenerator::global());
    for (const QByteArray &l : std::as_const(lines))
        opcodes += l + '\r';
    writeFile(folder + "/RbtCmdRef2.txt", cmdRef);
    writeFile(folder + "/RbtOpcode.txt", opcodes);
    writeFile(folder + "/RbtGenericErrorCodes.txt", "Success\r");
    Q_UNUSED(rng);
}

void benchLoader()
{
    QTemporaryDir dir;
    QRandomGenerator rng(20000);
    const QByteArray letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    QList<QByteArray> names;
    for (int i = 0; i < 20000; ++i) {
        QByteArray name = "GAP_";
        for (int k = int(rng.bounded(4, 24)); k > 0; --k)
            name += letters.at(int(rng.bounded(int(letters.size()))));
        names << name + '_' + QByteArray::number(i);
    }
    makeTables(dir.path(), names, rng);
    kt::setResourcesFolderForTesting(dir.path());
    qsizetype found = 0;
    // The first load is the one a window opening meets; later ones find the
    // memory already mapped.
    const double firstMs = bestMs(1, [&] {
        RbtModule::resetTablesForTesting();
        RbtModule::RbtCmdLoad2();
    });
    const double ms = bestMs(5, [&] {
        RbtModule::resetTablesForTesting();
        RbtModule::RbtCmdLoad2();
    });
    for (qsizetype i = 1; i < RbtModule::gRbtCmd.size(); ++i)
        found += RbtModule::gRbtCmd.at(i)->mOpcode >= 0;
    std::printf("loader, 20,000 commands x 20,000 opcode lines: %8.2f ms  (first load %.2f ms; %lld commands, "
                "%lld with an opcode)\n",
                ms, firstMs, (long long)RbtModule::gRbtCmd.size() - 1, (long long)found);

    // An opcode table of 16 MB of bare line ends, against the same commands.
    writeFile(dir.path() + "/RbtOpcode.txt", QByteArray(16 * 1024 * 1024, '\r'));
    const double crMs = bestMs(3, [&] {
        RbtModule::resetTablesForTesting();
        RbtModule::RbtCmdLoad2();
    });
    std::printf("loader, 16 MB opcode table of bare CRs:        %8.2f ms  (%lld lines held in %.1f MB)\n", crMs,
                (long long)RbtModule::gRbtOpc.size(), RbtModule::gRbtOpc.heldBytes() / 1048576.0);
    RbtModule::resetTablesForTesting();
    kt::setResourcesFolderForTesting(QString());
}

// Child: the real start-up in the given home, then the peak memory.
int startupChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    App application;
    application.Event_Open();
    const qsizetype requests = Module1::gPref ? Module1::gPref->mRBTReqestData.size() : -1;
    std::printf("%.1f %lld\n", peakRssMb(), (long long)requests);
    std::fflush(stdout);
    std::_Exit(0); // the figure is printed; tearing the windows down measures nothing
}

void benchStartup(const QString &self)
{
    struct Case {
        const char *label;
        QByteArray file; // empty: no preferences file
    };
    const QByteArray head = "ConnectType\n0\nRBTReqests\n2147483647\n";
    const qsizetype room = 16 * 1024 * 1024 - head.size();
    QByteArray empties = head + QByteArray(room, '\n');
    const QByteArray request = "GAP_INQUIRY\n02 52 00 0300 55 0A0A00 03\n";
    QByteArray realistic = head + request.repeated(room / request.size());
    realistic += QByteArray(16 * 1024 * 1024 - realistic.size(), '\n');
    const Case cases[] = {
        {"no preferences file", QByteArray()},
        {"16 MB: requests of empty lines", empties},
        {"16 MB: requests as the window saves them", realistic},
    };
    for (const Case &c : cases) {
        QTemporaryDir home;
        if (!c.file.isEmpty())
            writeFile(home.path() + "/.config/Varnel Utilities/KestroTerminal/KestroTerminal.Pref", c.file);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.start(self, {QStringLiteral("--startup-child")});
        child.waitForFinished(120000);
        const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split(' ');
        std::printf("start-up peak memory, %-40s %8s MB  (%s saved requests)\n", c.label, out.value(0).constData(),
                    out.value(1).constData());
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--startup-child") == 0)
        return startupChild(argc, argv);
    QCoreApplication app(argc, argv);
    benchFilter();
    benchLoader();
    benchStartup(QCoreApplication::applicationFilePath());
    return 0;
}
