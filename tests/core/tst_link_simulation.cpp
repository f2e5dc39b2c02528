// The controller link itself (ControllerLink with its matcher) in a simulated
// world on a virtual clock. The link works through its two seams: a port and
// a clock whose one wake-up the world fires. The port's driver is drawn for
// each scenario: a UART that reports its queue (the driver's bytes leave at
// the line's rate, 115200 bit/s or, now and then, a slow line of a few ms
// to a third of a second a byte; close() flushes what has not left,
// closeSent() leaves it to go out), or one that reports no queue, like a
// pseudo-terminal's (driverQueue() is always 0 and what it took counts as
// gone at once, while its reader, the device, takes the bytes at its own,
// maybe slow, pace; close() drops what the reader has not taken, closeSent()
// keeps it for the reader). What the controller sends while the port is
// closed is lost, XOFF pauses the line (a paused reader behind a
// pseudo-terminal), an unplug closes it under the link. The event loop hands
// the link one event at a time (data come, bytes written, a piece handed
// over, the device gone, the wake-up) in an order drawn from the seed, and
// stalls.
//
// There are two ports, each with a controller of its own (the half command
// it holds, the answers it still owes, its own output, its line). "Port
// Set" changes the saved port (the preferences' mPortInfo) between them, or
// forgets it (Cancel), while the link is open or closed, with terminals
// connecting and the window clicked around it; where the link has
// followSavedPort(), the step calls it, and open on the old port the link
// must close it at once (the terminals are off it); otherwise the link's
// next PortOpen() leaves the old port. Either close counts as the user's
// Disconnect. Nothing the window clicked for one port may reach the other's
// controller, and going back to a port finds its controller as it was left
// (what a close left in its driver reached it meanwhile).
//
// The controller parses what it gets with its own table and answers in order,
// with timing of its own; it prints on its own at any moment (bursts), it may
// reset mid-answer, and, with the two limits the link cannot tell apart,
// answer after its second or drop commands while busy. Every byte on the
// line is tagged with whose it is, so every byte the link places is checked
// where it lands, and every promise of the link is checked as it happens:
// each byte once, to its owner; no byte of another sender between the two
// parts of a command (the rest of a half-sent command goes first, whoever
// gave it up); no byte within the late-answer quiet line taken for a newer
// request; a leaving terminal's answers in no other terminal; the window's
// exchange over by 5 s after its click when its request never went; every
// byte an attached terminal queued goes out or is taken back for a reason
// (it left, the port closed). Besides its plain steps a scenario may get, from
// a stream of its own, Port Set steps, a device that pauses the line on and
// off for seconds, the window closed with its exchange running, and a long
// "Send Data" line of writes with a MOVE clicked behind it (see
// addWorldSteps()). About one seed in twenty-five also runs, besides its plain
// scenario, one drawn from a family of moments the plain draw seldom
// reaches (see generateFamily()).
//
// Beside the link, the world keeps its own reckoning of the line by the
// rules (what waits, in order, since when each stretch is first in line,
// what is owed and until when at the latest), and judges by it:
//  - progress: once the rules let the head of the line go (the rest of a
//    half command at once; a command without a reply as soon as it is first
//    in line; the window's request once nothing is owed, the quiet lines are
//    over and no half command holds it; a terminal's bytes once no other
//    sender's answer of unknown length, reopening second or gone sender's
//    half holds them, 5 s at most at the head), it is handed over within
//    kProgressSlackUs (the port's pacing apart); a click behind a half
//    command whose sender is gone ends at once; bytes behind a connected
//    sender's half are taken back when their 5 s at the head run out, and
//    a click there waits for the bytes queued before it (they join the
//    half) and ends at once only if the half is still there when they went;
//    and a request with an answer never goes into a line not heard quiet
//    for 100 ms (since the opening, since a byte that was not the window's);
//  - take-backs: only then, only the stretch that waited, and the terminal
//    is told;
//  - a close hands over the rest of the command being sent, never a byte of
//    the next, and only the user's Disconnect (or a port change) or a failing
//    port closes the port under the window's exchange;
//  - closes: the close after an exchange (or a terminal's leaving) happens
//    once what waits has gone, and drops what has not gone only after 2 s in
//    which no byte left the driver (judged as the close decides, before its
//    wait in place), and by then it has happened (the link looks every
//    100 ms at most); a close never flushes what a driver that reports no
//    queue took; every window command a close drops or cuts before all of
//    it left the driver (from the link's line, the port's queue, the
//    driver, or a given-up command's rest) is told through commandDropped()
//    in click order, with whether part of it had left the driver and why
//    (the device went away; what held the line when the close found bytes
//    the driver could not send; else the port closed), but for the exchange
//    with a reply the close ends (its status tells it); a command the close
//    cut leaves its controller holding a half, which no new request joins;
//  - exact outcomes: Complete with exactly the answer; NoReply only a
//    second after the request left and the last byte came, never with the
//    whole answer shown, never for a command without a reply that went,
//    never while the request had not all left the driver (that is Held);
//    Unsent only with nothing sent, for exactly the reason that held it and
//    not before its 5 s unless a gone sender's half held it; a command
//    without a reply a newer click leaves in line goes whole and in order,
//    or is told dropped, with why, with nothing of it sent;
//  - a terminal that leaves within 1.2 s of its own text: with nothing of
//    its after that text, byte by byte as ever; with a command after it
//    surely still owed, nothing of what comes for it shows anywhere.
//
// KT_LINK_SIM_SEED picks the first scenario's seed (a fresh one when unset),
// KT_LINK_SIM_SCENARIOS how many run; KT_LINK_SIM_EXTRA more run from a seed
// drawn now (printed). A failure prints the seed and the shortest failing
// list of steps found; KT_LINK_SIM_TRACE=1 prints what happens in that run.

#include "controller/ControllerLink.h"
#include "controller/LinkPort.h"
#include "controller/MrcWire.h"
#include "prefs/TerminalPreferClass.h"
#include "serial/SerialConnection.h"
#include "support/ControllerRequests.h"

#include <QtTest>

#include <deque>
#include <optional>
#include <random>

namespace {

using Owner = LinkMatcher::Owner;
using RcvStatus = ControllerLink::RcvStatus;

constexpr qint64 kByteUs = 87; // ten bits at 115200 bit/s
constexpr qint64 kHoldMs = ControllerLink::kHoldMaxMs;
constexpr qint64 kSettleUs = 12'000'000; // after the last step, until all is over
// Once the rules let a byte go (or a wait end), the link must have done it
// within this much virtual time: the clock's whole milliseconds (the rule's
// own time and the wake-up's), and the event loop's order at one instant.
// The port's pacing is counted apart: the next piece goes once the one
// before it has been handed to the driver (the link cannot hand it sooner).
constexpr qint64 kProgressSlackUs = 3000;
bool kTrace = false;
// The preferences the link reads (one object, set for each scenario).
TerminalPreferClass *gPrefs = nullptr;

// The controller's answer lengths, by its own reading of its command list.
int answerLength(quint8 code)
{
    switch (code) {
    case 0xF2:
    case 0xB3:
    case 0xF7:
    case 0xD2:
    case 0xE0:
    case 0xE1:
    case 0xE2:
        return 1;
    default:
        return code >= 0xD7 && code <= 0xDB ? 6 : 0;
    }
}

struct Step {
    enum Kind { Send, Read, Raw, GiveUp, Disconnect, Connect, Leave, Stall, Burst, Xoff, Unplug, Reset, CloseWindow, PortSet };
    Kind kind = Send;
    qint64 atMs = 0;
    int who = 0; // terminal 0 or 1
    QByteArray bytes;
    int arg = 0;
    int arg2 = 0;
};

QString describe(const Step &s)
{
    static const char *names[] = {"send", "read", "raw", "give-up", "disconnect", "connect", "leave",
                                  "stall", "burst", "xoff", "unplug", "reset", "close-window", "port-set"};
    QString out = QStringLiteral("%1 ms %2").arg(s.atMs).arg(QLatin1String(names[s.kind]));
    if (s.kind == Step::Send || s.kind == Step::Connect || s.kind == Step::Leave)
        out += QStringLiteral(" terminal %1").arg(QChar('A' + s.who));
    if (s.kind == Step::PortSet)
        out += s.who < 0 ? QStringLiteral(" cancel") : QStringLiteral(" to port %1").arg(s.who);
    if (!s.bytes.isEmpty())
        out += QStringLiteral(" [%1]").arg(QString::fromLatin1(s.bytes.toHex(' ')));
    if (s.arg || s.arg2)
        out += QStringLiteral(" %1 %2").arg(s.arg).arg(s.arg2);
    return out;
}

struct Config {
    quint32 seed = 0;
    qint32 connectType = 0; // 1: wireless, paced
    qint32 writeSize = 1;
    bool keepOpen = false;  // "Don't disconnect automatically."
    bool limits = false;    // answers after the second, commands dropped while busy
    // The driver: a UART that reports its queue, or one that reports none
    // (a pseudo-terminal's: what it took counts as gone at once, while its
    // reader, the device, takes the bytes at its own pace).
    bool pty = false;
    // How long a byte takes to leave the driver (a UART at 115200 bit/s, a
    // slower line, or the reader's pace behind a pseudo-terminal).
    qint64 byteUs = kByteUs;
};

QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b += char(v);
    return b;
}

// A request as users make them: whole commands, text, half a command.
QByteArray command(std::mt19937 &rng, bool raw)
{
    auto pick = [&rng](int n) { return int(rng() % quint32(n)); };
    QByteArray b;
    switch (pick(raw ? 9 : 6)) {
    case 0: {
        const char code = "\xF2\xB3\xF7"[pick(3)];
        const int n = 1 + pick(4);
        const int start = pick(200);
        for (int i = 0; i < n; ++i)
            b += bytesOf({quint8(code), start + i, 0, 0});
        break;
    }
    case 1:
        b = QByteArray(1, char(0xD7 + pick(5))) + QByteArray(6, '\0');
        break;
    case 2:
        b = bytesOf({0xD2, pick(32), 0});
        break;
    case 3: {
        const int n = 1 + pick(3);
        b = bytesOf({0xEB, pick(8), n});
        for (int i = 0; i < n; ++i)
            b += char(pick(256));
        break;
    }
    case 4:
        b = QByteArray(1, "\xFA\xFB\xFC"[pick(3)]);
        break;
    case 5:
        b = bytesOf({0xE0 + pick(3), pick(8), 0, 0xF8, pick(256), pick(4), 'x'});
        break;
    case 6:
        for (int i = 0, n = 1 + pick(4); i < n; ++i)
            b += char('a' + pick(26));
        break;
    case 7:
        b = bytesOf({0xF7, pick(256)});
        break;
    default:
        b = QByteArray("r") + bytesOf({0xF2, pick(256), 0, 0});
        break;
    }
    return b;
}

std::vector<Step> generate(std::mt19937 &rng)
{
    auto pick = [&rng](int n) { return int(rng() % quint32(n)); };
    std::vector<Step> steps;
    qint64 t = 0;
    Step first;
    first.kind = pick(3) == 0 ? Step::Read : Step::Connect;
    if (first.kind == Step::Read)
        first.bytes = command(rng, false);
    steps.push_back(first);
    const int n = 3 + pick(12);
    for (int i = 0; i < n; ++i) {
        t += pick(4) == 0 ? pick(2500) : pick(150);
        Step s;
        s.atMs = t;
        const int k = pick(100);
        if (k < 26) {
            s.kind = Step::Send;
            s.who = pick(2);
            s.bytes = command(rng, true);
            if (s.bytes.size() > 1 && pick(3) == 0) {
                // Written in two pieces with a gap: a person typing, or a
                // program writing in parts.
                const int cut = 1 + pick(int(s.bytes.size()) - 1);
                Step rest = s;
                rest.bytes = s.bytes.mid(cut);
                s.bytes.truncate(cut);
                static const int gaps[] = {30, 30, 60, 150, 400, 1500, 6000};
                rest.atMs = t + gaps[pick(7)];
                steps.push_back(s);
                s = rest;
            }
        } else if (k < 44) {
            s.kind = Step::Read;
            s.bytes = command(rng, false);
        } else if (k < 50) {
            s.kind = Step::Raw;
            s.bytes = command(rng, true);
            s.arg = pick(3) == 0 ? 1 : 0; // 1: no reply awaited
        } else if (k < 54) {
            s.kind = Step::GiveUp;
        } else if (k < 58) {
            s.kind = Step::Disconnect;
        } else if (k < 67) {
            s.kind = Step::Connect;
            s.who = pick(2);
        } else if (k < 72) {
            s.kind = Step::Leave;
            s.who = pick(2);
        } else if (k < 78) {
            s.kind = Step::Stall;
            s.arg = 1 + pick(pick(4) == 0 ? 3000 : 300);
        } else if (k < 90) {
            s.kind = Step::Burst;
            s.arg = 2 + pick(40);  // bytes
            s.arg2 = 2 + pick(60); // ms between lines
        } else if (k < 94) {
            s.kind = Step::Xoff;
            s.arg = 1 + pick(1500);
        } else if (k < 97) {
            s.kind = Step::Unplug;
        } else {
            s.kind = Step::Reset;
        }
        steps.push_back(s);
    }
    std::stable_sort(steps.begin(), steps.end(), [](const Step &a, const Step &b) { return a.atMs < b.atMs; });
    return steps;
}

// A step at `at` ms appended to `steps`.
void pushStep(std::vector<Step> &steps, Step::Kind kind, qint64 at, int who = 0, const QByteArray &bytes = {},
              int arg = 0, int arg2 = 0)
{
    Step s;
    s.kind = kind;
    s.atMs = at;
    s.who = who;
    s.bytes = bytes;
    s.arg = arg;
    s.arg2 = arg2;
    steps.push_back(s);
}

// What the world adds to a plain scenario, drawn from a stream of its own
// (so that the plain steps stay as they were): the other port saved in "Port
// Set" and back, with terminals connecting and the window clicked around it;
// a device that pauses the line on and off for seconds; the window closed
// with its exchange running; a long "Send Data" line of writes with a MOVE
// clicked behind it.
void addWorldSteps(std::mt19937 &rng, std::vector<Step> &steps, qint64 byteUs)
{
    auto pick = [&rng](int n) { return int(rng() % quint32(n)); };
    const qint64 end = steps.empty() ? 0 : steps.back().atMs + 300;
    auto add = [&steps](Step::Kind kind, qint64 at, int who = 0, const QByteArray &bytes = {}, int arg = 0,
                        int arg2 = 0) { pushStep(steps, kind, at, who, bytes, arg, arg2); };
    if (pick(3) == 0) {
        qint64 t = pick(int(end) + 1);
        for (int i = 0, n = 1 + pick(3); i < n; ++i) {
            // (Now and then its Cancel first: no port saved for a moment.)
            if (pick(6) == 0) {
                add(Step::PortSet, t, -1);
                t += pick(400);
            }
            add(Step::PortSet, t, (i + 1) % 2);
            if (pick(2) == 0)
                add(Step::Connect, t + pick(300), pick(2));
            if (pick(2) == 0)
                add(Step::Read, t + pick(300), 0, command(rng, false));
            t += 50 + pick(3000);
        }
    }
    if (pick(6) == 0) {
        // Paused for less than an answer's second each time, free for a
        // moment between.
        qint64 t = pick(int(end) + 1);
        for (int i = 0, n = 4 + pick(9); i < n; ++i) {
            const int ms = 100 + pick(750);
            add(Step::Xoff, t, 0, {}, ms);
            t += ms + 5 + pick(75);
        }
    }
    if (pick(8) == 0)
        add(Step::CloseWindow, pick(int(end) + 1));
    if (pick(10) == 0) {
        const qint64 t = pick(int(end) + 1);
        QByteArray writes;
        // (Gone within about 15 s on a slow line.)
        const int most = int(qBound(qint64(2), qint64(15000000) / (4 * byteUs), qint64(400)));
        for (int i = 0, n = qMin(most, 20 + pick(380)); i < n; ++i)
            writes += bytesOf({0xF8, pick(256), pick(4), pick(256)});
        add(Step::Raw, t, 0, writes, 1);
        add(Step::Read, t + pick(50), 0, bytesOf({0xE6, pick(32), pick(256)}));
    }
    std::stable_sort(steps.begin(), steps.end(), [](const Step &a, const Step &b) { return a.atMs < b.atMs; });
}

// Moments the plain draw seldom reaches, each a family of scenarios drawn
// now and then in its place:
//  - a terminal leaves half a command in the controller while the device
//    prints on for seconds, and another terminal's bytes wait behind it: the
//    line never falls quiet, so they go when their 5 s at the head run out
//    (they finish the half; taking them back would be wrong);
//    (a click there, or a command without a reply a newer click left in
//    line, waits for them);
//  - on a paced line the device holds, a terminal sends most of a command
//    and leaves, and a click comes: the rest goes first once the line goes
//    on, the command is still half, and the click ends at that moment;
//  - on a paced line the device holds, a terminal's read and half a read
//    fill the driver and the piece held for it, and another terminal's
//    bytes queue behind: first in line as they come, with nothing taken
//    meanwhile, they are taken back 5 s later.
//  - a terminal's half command holds the line while commands without a
//    reply the window gave up (kept in line) part another terminal's bytes
//    into stretches: as each kept one is dropped 5 s after its click, the
//    stretches on either side are one again and wait out one hold together.
enum class Family { Plain, PrintBehindGoneHalf, PacedRestOfGoneHalf, PacedBehindConnectedHalf, StretchesAroundKept };

std::vector<Step> generateFamily(std::mt19937 &rng, Family family)
{
    auto pick = [&rng](int n) { return int(rng() % quint32(n)); };
    std::vector<Step> steps;
    auto add = [&steps](Step::Kind kind, qint64 at, int who = 0, const QByteArray &bytes = {}, int arg = 0,
                        int arg2 = 0) { pushStep(steps, kind, at, who, bytes, arg, arg2); };
    add(Step::Connect, 0, 0);
    add(Step::Connect, pick(50), 1);
    qint64 t = 100 + pick(300);
    if (family == Family::StretchesAroundKept) {
        add(Step::Send, t, 0, bytesOf({0xF7, pick(256)}));
        for (int i = 0, n = 1 + pick(3); i < n; ++i) {
            t += 5 + pick(150);
            add(Step::Read, t, 0, bytesOf({0xE6, pick(32), pick(256)}));
            t += 1 + pick(30);
            add(Step::GiveUp, t);
            t += 1 + pick(150);
            add(Step::Send, t, 1, command(rng, true));
        }
        // (The half's rest, once the other's bytes were taken back.)
        if (pick(2) == 0)
            add(Step::Send, t + 10500 + pick(3000), 0, bytesOf({pick(256), 0}));
    } else if (family == Family::PrintBehindGoneHalf) {
        static const QByteArray halves[] = {QByteArray("\xF7", 1), QByteArray("\xF2\x10", 2),
                                            QByteArray("\xB3\x20\x00", 3), QByteArray("\xE6", 1),
                                            QByteArray("\xEB\x01\x02\x40", 4)};
        add(Step::Send, t, 0, halves[pick(5)]);
        t += 5 + pick(400);
        add(Step::Leave, t, 0);
        // (Once no answer can be on its way: the print is no answer's.)
        const qint64 burst = t + 1200 + pick(200);
        // Lines of eight bytes, less than 100 ms apart, for about 6 s.
        const int gap = 60 + pick(35);
        add(Step::Burst, burst, 0, {}, 8 * (6000 / gap) + pick(40), gap);
        t = burst + pick(300);
        add(Step::Send, t, 1, command(rng, true));
        if (pick(2) == 0) {
            const qint64 at = t + pick(2000);
            add(Step::Read, at, 0, command(rng, false));
        } else if (pick(2) == 0) {
            // A command without a reply, then a click at once: it stays in
            // line behind the bytes queued before it.
            const qint64 at = t + pick(80);
            add(Step::Read, at, 0, bytesOf({0xE6, pick(32), pick(256)}));
            add(Step::Read, at + pick(20), 0, command(rng, false));
        }
        if (pick(2) == 0)
            add(Step::Send, t + pick(6000), 1, command(rng, true));
    } else if (family == Family::PacedBehindConnectedHalf) {
        add(Step::Xoff, t, 0, {}, 100 + pick(700));
        t += pick(50);
        // A read, then half a read: the half ends up in the piece held
        // for the driver, and the line behind it is empty.
        add(Step::Send, t, 1, bytesOf({0xF7, pick(256), pick(2), 0, 0xF2, pick(256)}));
        add(Step::Send, t + pick(100), 0, command(rng, true));
        if (pick(2) == 0)
            add(Step::Read, t + pick(3000), 0, command(rng, false));
    } else {
        // Most of a command: paced one byte a piece, its last bytes stay in
        // line while the device holds the line.
        static const QByteArray halves[] = {QByteArray("\xF7\x10\x00", 3), QByteArray("\xF2\x33\x01", 3),
                                            QByteArray("\xB3\x00\x00", 3), QByteArray("\xEB\x00\x03\x11\x22", 5)};
        add(Step::Xoff, t, 0, {}, 100 + pick(700));
        t += pick(50);
        add(Step::Send, t, 0, halves[pick(4)]);
        t += pick(20);
        add(Step::Leave, t, 0);
        t += pick(50);
        add(Step::Read, t, 0, command(rng, false));
        if (pick(2) == 0)
            add(Step::Send, t + pick(1500), 1, command(rng, true));
    }
    std::stable_sort(steps.begin(), steps.end(), [](const Step &a, const Step &b) { return a.atMs < b.atMs; });
    return steps;
}

// How many bytes the half command `partial` still needs by the table (0:
// none; -1: not known yet).
int restLength(const QByteArray &partial)
{
    if (partial.isEmpty())
        return 0;
    const int len = kt::test::requestLength(quint8(partial.at(0)));
    if (len >= 0)
        return qMax(0, len - int(partial.size()));
    return partial.size() < 3 ? -1 : qMax(0, 3 + quint8(partial.at(2)) - int(partial.size()));
}

class World;

class SimClock : public LinkClock {
public:
    explicit SimClock(World *w)
        : mW(w)
    {}
    qint64 now() const override;
    void wakeAt(qint64 atMs) override { mArmed = atMs; }
    void disarm() override { mArmed = -1; }
    qint64 mArmed = -1;

private:
    World *mW;
};

class SimPort : public LinkPort {
public:
    explicit SimPort(World *w)
        : mW(w)
    {}
    bool open(const QString &location, const LineSettings &) override;
    void close() override;
    void closeSent() override;
    bool isOpen() const override { return mOpen; }
    void drainOut(int boundMs) override;
    QByteArray readAll() override { return read(); }
    QByteArray readNow() override { return read(); }
    void send(const QByteArray &data, Sender sender, const Owners *owners) override;
    qint64 queued() const override;
    qint64 unsentOf(Sender) const override { return queued(); }
    void dropUnsent(Sender) override {}
    qint64 driverQueue() const override;
    qint64 leftTotal() const override { return mLeft; }
    void setPieceSize(qint64 bytes) override
    {
        mPiece = bytes;
        mAsked = true;
    }
    // (Overrides the port's own where the link asks it: a driver like a
    // pseudo-terminal's cannot tell what it holds.)
    bool knowsDriverQueue() const { return !mPty; }

    void emitData() { emit dataAvailable(); }
    void emitWritten(qint64 n) { emit bytesWritten(n); }
    void emitHanded() { emit handedOver(); }
    void emitLost() { emit lost(); }

    bool mOpen = false;
    bool mPty = false;
    qint64 mLeft = 0;
    qint64 mPiece = 0;
    // The piece size was set since the last hand-over: the link's own pump
    // hands over next (a close hands over the rest of a command without it).
    bool mAsked = false;

private:
    QByteArray read();
    World *mW;
};

// Who a byte on the way to the controller is: its owner as the link names
// it, with what the world knows of it.
struct TxByte {
    char b = 0;
    Owner owner = 0;
    int source = -1;   // 0, 1: terminal; 2: the window; -1: nobody (a given-up rest)
    int exchange = -1; // the window's exchange
    int epoch = 0;     // its terminal's attachment
    int session = 0;   // the port's opening it was handed in
    qint64 queuedUs = 0;
    qint64 handedUs = 0;
    qint64 driverUs = 0; // when the driver took it
    bool text = false;   // it ended bytes that start no command
};

// What the link tells of a window command dropped (the reason, and whether
// some of it had left the driver, where the link says so).
struct DropReport {
    ControllerLink::UnsentWhy why;
    bool partSent = false;
    bool partKnown = false;
};

template <typename Link>
std::vector<DropReport> takeDroppedFrom(Link &link)
{
    std::vector<DropReport> out;
    for (const auto &d : link.takeDropped()) {
        if constexpr (std::is_same_v<std::decay_t<decltype(d)>, ControllerLink::UnsentWhy>)
            out.push_back(DropReport{d, false, false});
        else
            out.push_back(DropReport{d.why, d.partSent, true});
    }
    return out;
}

// "Port Set"'s OK and Cancel tell the link, where it has the call for it:
// open on a port that is not the saved one any more, it closes it at once.
template <typename Link>
bool followSavedPort(Link &link)
{
    if constexpr (requires { link.followSavedPort(); }) {
        link.followSavedPort();
        return true;
    } else {
        return false;
    }
}

// The two ports the controllers hang on.
SerialPortInfo simPort(int index)
{
    SerialPortInfo port;
    port.mName = index == 0 ? "ttySIM0" : "ttySIM1";
    port.mInputDriverName = port.mOutputDriverName = "/dev/" + port.mName;
    return port;
}

class World : public QObject {
public:
    World(const Config &c, const std::vector<Step> &steps);
    ~World() override;
    QString run();
    qint64 nowMs() const { return mNow / 1000; }

    // --- the port's side ---
    bool portOpen(const QString &location);
    void portClose(bool leaveDriver);
    void portDrain(int boundMs);
    QByteArray portRead();
    void portSend(const QByteArray &data, const LinkPort::Owners *owners);
    qint64 portQueued() const { return qint64(mSlot.size()); }
    // What the driver reports it holds (a pseudo-terminal's: nothing).
    qint64 portDriver() const { return mCfg.pty ? 0 : driverHeld(); }
    // What it holds of this opening, reported or not.
    qint64 driverHeld() const;

private:
    struct Out { // a byte the controller sent
        int cmd; // -1: its own output
        char value;
    };
    struct Cmd {
        int port = 0; // the controller that got it
        int source;   // whose the last byte was (as TxByte::source)
        int exchange;
        int epoch;
        int session;
        bool unknown; // no command of the table: an answer of unknown length
        QByteArray answer;
        int expect = 0;     // its answer's length by the table (-1: unknown)
        qint64 leftUs = 0;  // its last byte left the driver (the controller has it)
        int read = 0;       // bytes of its answer the program has read
        qint64 readUs = -1; // when it read the last of them
        // Sent by its sender while that sender's answer of unknown length
        // was open: that answer takes what comes while it is open, so where
        // this one's starts is not known, and it may end without it.
        bool afterUnknown = false;
    };
    struct Job {
        int cmd;
        qint64 dueUs;
        qint64 gapUs;
        int sent = 0;
        bool late = false; // drawn to come after its second
    };
    // An answer is still to come that is late or will be: one drawn so, or
    // one whose command left over a second ago (queued behind a late one).
    bool lateAnswerPending() const
    {
        if (mLateUntilUs > mNow)
            return true;
        for (const Job &j : mJobs)
            if (j.late || mNow >= mCmds[size_t(j.cmd)].leftUs + 900'000)
                return true;
        return false;
    }
    struct Exchange {
        qint64 clickUs = 0;
        std::deque<char> mirror; // its request bytes not handed over yet
        std::vector<int> cmds;
        int handed = 0;
        int handedAtTurn = 0; // as the program's turn began (it judges before it hands over)
        QByteArray shown;
        bool alone = true;   // nothing of another sender went, the device did not print
        bool quiet = true;   // and nothing else came while it ran
        bool dropped = false; // the controller dropped one of its commands
        bool waitReply = true;
        bool unknown = false; // an answer of unknown length (up to a quiet line)
        bool byDisconnect = false; // ended by the user's Disconnect
        int handedAtDisconnect = 0;
        qint64 disconnectUs = -1;  // when it was clicked
        int leftAtDisconnect = 0;  // bytes of its request that had left the driver then
        bool lostPort = false;
        bool lostInStall = false; // while the program stalled: judged late first, maybe
        bool running = true;
        // No command of it has a reply (by the table): it waits for none of
        // the quiet lines, and a newer click leaves it in line (kept).
        bool replyless = false;
        bool kept = false;
        bool told = false; // told as dropped unsent
        QByteArray request;
        qint64 leftUs = -1; // the last of its request left the driver
        int leftCount = 0;  // bytes of its request that left the driver
        bool givenUp = false; // by a new click, the user, a close
        // What held the line as it was clicked (the exchange before given
        // up): a click that ends at once is judged on that.
        ControllerLink::UnsentWhy whyAtClick = ControllerLink::UnsentWhy::LineBusy;
        int port = 0; // the port saved when it was clicked
        // A close discarded some of it before it had all left the driver
        // (from the link's queue, the port's, or the driver): told dropped,
        // with closeWhy, and whether some of it had left.
        bool cut = false;
        bool mustTell = false;
        // Its status tells what a close did to it: the last click's, when
        // it has a reply (and the one a click that opens another port gave
        // up, which was still the link's exchange as the old port closed).
        bool statusTells = false;
        // Cut as the close ended it: the link may yet tell it (its reply
        // came during the close's wait), in the same report as the close's
        // others, as the newest.
        bool mayTell = false;
        ControllerLink::UnsentWhy closeWhy = ControllerLink::UnsentWhy::PortClosed;
    };
    struct Candidate { // the rest of a command its sender gave up
        int source;
        std::deque<char> bytes;
        int epoch = 0; // the terminal's attachment that gave it up
        bool whole = false; // exactly the rest: it goes before anything else
        int exchange = -1;  // the window's exchange it is the rest of
    };
    struct ReadRec {
        int out;
        int dest; // where it belongs: 0, 1 a terminal, 2 the window, -1 nowhere
    };

    ControllerLink::UnsentWhy expectedWhy() const
    {
        // What holds the window's request now, by the rules.
        int hs = -1;
        if (mLineParse.isEmpty() || restLength(mLineParse) == 0)
            return ControllerLink::UnsentWhy::LineBusy;
        if (!halfOfConnected(&hs))
            return ControllerLink::UnsentWhy::LeftUnfinished;
        // (The window's own half, a kept command still going, is no
        // terminal's: the line did not come free.)
        return hs == 2 ? ControllerLink::UnsentWhy::LineBusy : ControllerLink::UnsentWhy::TerminalUnfinished;
    }
    QString fail(const QString &why)
    {
        if (mFault.isEmpty())
            mFault = QStringLiteral("at %1 ms: %2").arg(double(mNow) / 1000.0, 0, 'f', 3).arg(why);
        return mFault;
    }
    void trace(const QString &what) const
    {
        if (kTrace)
            qDebug("%10.3f %s", double(mNow) / 1000.0, qPrintable(what));
    }
    void beginTurn();
    void doStep(const Step &s);
    void issue(const Step &s);
    void userCloses();
    void cutAtClose(const std::deque<TxByte> &discarded);
    void cutExchange(int idx);
    void leftDriver(const TxByte &b, qint64 t);
    void intoDriver(TxByte &b);
    void switchDevice(int to);
    void closeWanted();
    qint64 closeCheckpoint() const;
    void advanceLine(qint64 to);
    qint64 nextLineEvent() const;
    void controllerGets(const TxByte &b);
    void newCommand(const QByteArray &request, const std::vector<TxByte> &bytes);
    void dispatch();
    void observe();
    void endExchange(bool byClick = false);
    void takeDrops();
    void leave(int who, bool byClose);
    int leftFollowed(int who) const;
    // Terminals' attachments that left with their text's answer open and a
    // command after it still owed: all that comes for them is nobody's.
    std::vector<std::pair<int, int>> mFollowed;
    bool followedLeft(const Cmd &c) const
    {
        return std::find(mFollowed.begin(), mFollowed.end(), std::make_pair(c.source, c.epoch)) != mFollowed.end();
    }
    int route() const;
    int destination(int out) const;
    // `limit`: one of the two things the link cannot tell apart (a late
    // answer, a dropped one), where a reply shown complete is still right.
    // `own`: only where one sender's own answers part is not known.
    void taint(const char *why, bool limit = false, bool own = false);
    void resync();
    // No answer is on its way, nor can one start but by what is sent next
    // (halfToo: and the controller holds no half command).
    bool controllerClean(bool halfToo = true) const;
    int pick(int n) { return int(mRng() % quint32(qMax(1, n))); }
    // The first moment from `t` on at which the program runs.
    qint64 runningAt(qint64 t) const
    {
        for (const auto &[from, to] : mStalls)
            if (t >= from && t < to)
                t = to;
        return t;
    }
    // How long the program ran (was not stalled) since `t`.
    qint64 ranSince(qint64 t) const
    {
        qint64 ran = mNow - t;
        for (const auto &[from, to] : mStalls)
            ran -= qMax<qint64>(0, qMin(to, mNow) - qMax(from, t));
        return ran;
    }

    Config mCfg;
    std::vector<Step> mSteps;
    std::mt19937 mRng;
    SimClock mClock;
    SimPort *mPort;
    std::unique_ptr<ControllerLink> mLink;
    QObject mTerm[2];
    qint64 mNow = 0; // µs
    QString mFault;

    // The ports: the one saved in the preferences, and the one whose
    // controller the line reaches now (opened last). What the other one's
    // controller and its side of the line hold waits in mAway until its
    // port opens again; time is caught up then (its port was closed: what
    // it sent meanwhile is lost; what a close left in its driver reached it).
    int mSaved = 0;
    int mCur = 0;
    struct Device {
        std::vector<TxByte> pending;
        std::deque<Job> jobs;
        std::deque<qint64> burst;
        std::deque<std::pair<int, qint64>> wire;
        std::deque<TxByte> tx;
        qint64 txNext = -1;
        qint64 xoffUntil = -1;
        qint64 outFree = 0;
        qint64 lastParsedUs = -1'000'000'000;
        qint64 burstOnUntil = -1;
        bool burstSeen = true;
        QByteArray lineParse;
        int lineSource = -1;
        int lineGiver = -1;
        int lineEpoch = 0;
        int lineExchange = -1;
        qint64 lineLastUs = 0;
        qint64 lineGoneUs = 0;
        bool halfGone = false;
        bool stuck = false;
        bool reopenMaybe = false;
        size_t cmdsFrom = 0;
    };
    Device mAway[2];
    // (-1: none saved, "Port Set"'s Cancel.)
    bool switchDue() const { return mPort->mOpen && mSaved >= 0 && mSaved != mCur; }
    // Closing: why a close now drops what it drops; when a byte last left
    // the driver as the link can see it (a pseudo-terminal's: when the
    // driver took it); since when the port is to close after an exchange
    // (-1: it is not).
    ControllerLink::UnsentWhy mCloseWhy = ControllerLink::UnsentWhy::PortClosed;
    qint64 mLastLeftUs = 0;
    qint64 mCloseWantedUs = -1;
    // The close's wait in place began then, a byte having left last then
    // (the close decides before it; the line may move meanwhile).
    qint64 mDrainFromUs = -1;
    qint64 mLeftBeforeDrainUs = 0;
    bool mSwitching = false; // inside a close for a port change
    int mIssuing = -1;       // the click being issued (not in the link's line yet)

    // The line.
    int mSession = 0;
    std::deque<TxByte> mSlot; // a piece the connection hands over once the driver is empty
    std::deque<TxByte> mTx;   // in the driver, not yet left
    qint64 mTxNext = -1;
    qint64 mXoffUntil = -1;
    std::deque<std::pair<int, qint64>> mWire; // controller -> program: Out, arrival
    std::deque<int> mRx;                      // in the program's driver, unread
    std::vector<ReadRec> mReads;              // read since the last look
    bool mInDrain = false;
    bool mGone = false; // the device went away; the port does not know yet
    std::deque<TxByte> mGoneTx; // what its driver held then

    // The event loop.
    qint64 mStallUntil = -1;
    std::vector<std::pair<qint64, qint64>> mStalls;
    bool mDataDue = false;
    qint64 mWrittenDue = 0;
    bool mHandedDue = false;
    bool mLostDue = false;

    // The users.
    bool mAttached[2] = {false, false};
    int mLeaving = -1; // a terminal inside its detach: still on the port
    int mEpoch[2] = {0, 0};
    std::vector<int> mAttachOrder;
    int mLastOut = -1; // the terminal whose bytes were handed last
    std::deque<std::pair<char, qint64>> mMirror[2];
    // Each terminal's handed bytes by the table, and when the last of them
    // that starts no command (text) was handed.
    QByteArray mHandParse[3];
    qint64 mTextAt[3] = {-1'000'000'000, -1'000'000'000, -1'000'000'000};
    void handParse(int source, char b);
    // Everything handed over, cut into commands as the controller does: the
    // half command at its end, and whose byte came last in it.
    QByteArray mLineParse;
    int mLineSource = -1;
    int mLineGiver = -1; // for a rest that is nobody's: whose it was
    int mLineEpoch = 0;  // the giver's attachment, for a terminal
    // The rest of the half command at the line's end, when `source` handed
    // it in its present attachment (a terminal that left and came back is
    // another sender to a half it left behind); -1 when the controller and
    // the link cut the line apart (it forgot a half the link still counts).
    int restOf(int source) const
    {
        if (mStuck)
            return -1;
        const bool its = mLineSource == source || (mLineSource == -1 && mLineGiver == source);
        const bool now = source == 2 || mLineEpoch == mEpoch[source];
        return its && now ? restLength(mLineParse) : 0;
    }
    void takenBack(int who, qsizetype inFlight = 0);
    std::vector<Candidate> mRests;
    std::vector<Exchange> mEx;
    bool mWasConnected = false;

    // The controller.
    std::vector<TxByte> mPending; // the command it is in the middle of
    std::vector<Cmd> mCmds;
    std::deque<Job> mJobs;
    std::deque<qint64> mBurst; // its own output: when each byte is due
    std::vector<Out> mOut;
    qint64 mOutFree = 0;
    qint64 mLastParsedUs = -1'000'000'000;
    qint64 mBurstOnUntil = -1;
    bool mBurstSeen = true; // a byte of the device's latest output has reached the program
    qint64 mLastArrivalUs = -1'000'000'000;
    qint64 mLastHandedUs = -1'000'000'000;

    // Something happened the link cannot tell apart: per-byte checks rest
    // until both sides are quiet.
    bool mTainted = false;
    bool mSoft = false; // tainted by more than the two limits
    bool mMixed = false; // and by more than where one sender's own answers part
    qint64 mLateUntilUs = -1; // a late answer may still be on its way
    // The controller forgot a half command the link still counts: until the
    // device is unplugged.
    bool mStuck = false;

    // --- the rules' own reckoning of the line, for progress ---
    // What waits to go, in the order it was queued, as the rules see it: a
    // sender's bytes next to each other are one stretch (what waits 5 s at
    // the head of the line and is then taken back together).
    struct RefItem {
        int source;      // 0, 1 a terminal; 2 the window; -1 the rest of a command its sender gave up
        int tag;         // the terminal's attachment, or the window's exchange
        qsizetype count; // its bytes still queued
        qint64 queuedUs; // when it was queued (a rest: when it became nobody's)
        qint64 frontUs;  // since when it is first in line (-1: not yet)
    };
    std::deque<RefItem> mRefLine;
    void refQueue(int source, int tag, qsizetype n);
    void refRemove(int source, int tag, qsizetype n);
    void refJoin();
    void refGiveUp(int source, int tag, qsizetype rest);
    void refFront();
    // Bytes of others wait before the window's exchange `idx` in line: they
    // go first (into a half whose sender is gone: they finish it).
    bool othersBefore(int idx) const
    {
        bool others = false;
        for (const RefItem &r : mRefLine) {
            if (r.source == 2 && r.tag == idx)
                return others;
            others = others || (r.source != 2 && r.count > 0);
        }
        return false;
    }
    struct Due {
        qint64 us = -1; // -1: the rules decide nothing here now
        QString what;
    };
    Due refDue() const;
    qint64 owedUntil(int exceptSource, int exceptTag, bool *late) const;
    bool halfOfConnected(int *source = nullptr) const;
    void checkProgress();
    qint64 progressCheckpoint() const;
    int mLineExchange = -1;   // the window's exchange whose byte came last in the line's half
    qint64 mLineLastUs = 0;   // when the half at the line's end got its last byte, or the port closed on it
    qint64 mLineGoneUs = 0;   // when that half's sender went
    qint64 mOpenUs = 0;
    qint64 mLastReadUs = -1'000'000'000;      // the link read a byte
    qint64 mLastOtherReadUs = -1'000'000'000; // a byte that was not the window's
    qint64 mCanTakeUs = 0;    // the port can take the next piece since
    size_t mCmdsFrom = 0;     // the first command the controller got since it was plugged in
    size_t mSessionCmds = 0;  // the first of this opening
    bool mReopenMaybe = false; // answers may have been owed at the last close
    bool mPieceAsked = false; // the link set the piece size before this hand-over (its pump)
    bool mUserClose = false;  // inside the user's Disconnect
    bool mInLost = false;     // inside the port's report of the device gone
    bool mHalfGone = false;   // the half at the line's end has no sender on the port
    // A terminal's bytes queued before went on to finish a half whose
    // sender is gone: the link may have judged a click at once on that half.
    qint64 mGoneHalfJoinedUs = -1;
    // What held the line as this turn began: the link judges a request's end
    // before what it hands over within the same turn.
    ControllerLink::UnsentWhy mWhyAtTurn = ControllerLink::UnsentWhy::LineBusy;
    int mTold[2] = {0, 0};    // terminalSendDropped() for each terminal
    int mExpectTold[2] = {0, 0};
    int mDroppedTold = 0;     // commandDropped()
    int mDroppedSeen = 0;
    bool mDropSignalOwed = false; // drops taken with no commandDropped() yet
};

qint64 SimClock::now() const
{
    return mW->nowMs();
}

bool SimPort::open(const QString &location, const LineSettings &)
{
    return mW->portOpen(location);
}
void SimPort::close()
{
    mW->portClose(false);
}
void SimPort::closeSent()
{
    mW->portClose(true);
}
void SimPort::drainOut(int boundMs)
{
    mW->portDrain(boundMs);
}
void SimPort::send(const QByteArray &data, Sender, const Owners *owners)
{
    mW->portSend(data, owners);
}
qint64 SimPort::queued() const
{
    return mW->portQueued();
}
qint64 SimPort::driverQueue() const
{
    return mW->portDriver();
}
QByteArray SimPort::read()
{
    return mW->portRead();
}

World::World(const Config &c, const std::vector<Step> &steps)
    : mCfg(c)
    , mSteps(steps)
    , mRng(c.seed ^ 0x5bd1e995U)
    , mClock(this)
    , mPort(new SimPort(this))
{
    mPort->mPty = c.pty;
    gPrefs->mPortInfo = simPort(0);
    gPrefs->mConnectType = c.connectType;
    gPrefs->mWirelessWriteSize = c.writeSize;
    gPrefs->mNotAutoDisconnect = c.keepOpen;
    mLink = std::make_unique<ControllerLink>([] { return gPrefs; }, mPort, &mClock);
    connect(mLink.get(), &ControllerLink::terminalSendDropped, this, [this](QObject *t) {
        for (int i = 0; i < 2; ++i)
            mTold[i] += t == &mTerm[i] ? 1 : 0;
    });
    connect(mLink.get(), &ControllerLink::commandDropped, this, [this] { ++mDroppedTold; });
    connect(mLink.get(), &ControllerLink::connectedChanged, this, [this](bool on) {
        if (on)
            return;
        // Only the user's Disconnect and a failing port close it under the
        // window's exchange; a terminal's Disconnect, the end of another
        // exchange or the close timer never do.
        if (!mUserClose && !mInLost && !mSwitching && !mEx.empty() && mEx.back().running && !mLink->mRcvDone)
            fail(QStringLiteral("the port closed under the window's running exchange"));
        // Bytes whose 5 s at the head ran out as the close came (the link
        // ran again only now, after a stall) may be taken back, and their
        // terminal told, before the close drops the rest of the line.
        int half = -1;
        if (!mRefLine.empty() && halfOfConnected(&half)) {
            const RefItem &front = mRefLine.front();
            for (int i = 0; i < 2; ++i)
                if (front.source == i && half != i && front.tag == mEpoch[i] && mTold[i] == mExpectTold[i] + 1
                    && mNow >= front.frontUs + (kHoldMs - 1) * 1000)
                    ++mExpectTold[i];
        }
        mRefLine.clear();
        if (mIssuing >= 0) // (the click that opens the other port comes after the close)
            refQueue(2, mIssuing, qsizetype(mEx[size_t(mIssuing)].mirror.size()));
        mLineLastUs = mLineGoneUs = mNow;
        // Window commands without a reply the close drops from the line are
        // told, also one of which some went (its rest is dropped).
        for (size_t k = 0; k < mEx.size(); ++k) {
            Exchange &e = mEx[k];
            if (int(k) == mIssuing)
                continue;
            const bool waits = (e.kept || (e.running && e.replyless)) && !e.mirror.empty();
            if (waits && !e.told && !e.mustTell) {
                e.mustTell = true;
                e.closeWhy = mCloseWhy;
            }
            if (e.kept && e.handed > 0)
                e.mirror.clear();
        }
        mCloseWantedUs = -1;
        // A close hands over the rest of the command being sent first.
        if (!mTainted && mLineSource >= 0 && restOf(mLineSource) > 0) {
            const int who = mLineSource;
            // (The window's: the running exchange's, or a kept one's.)
            const size_t queued = who == 2 ? (mLineExchange < 0 || !(mEx[size_t(mLineExchange)].running || mEx[size_t(mLineExchange)].kept)
                                                  ? 0
                                                  : mEx[size_t(mLineExchange)].mirror.size())
                                           : (mAttached[who] ? mMirror[who].size() : 0);
            if (queued >= size_t(restLength(mLineParse)))
                fail(QStringLiteral("the port closed with the rest of a half-sent command of %1 still queued")
                         .arg(who == 2 ? QStringLiteral("the window") : QStringLiteral("terminal %1").arg(QChar('A' + who))));
        }
        // Closed: the terminals are off the port, what they queued is gone
        // with it (the rest of a half command went before the close).
        for (int i = 0; i < 2; ++i)
            if (mAttached[i])
                leave(i, true);
        // (The rest of a given-up window command still in line is its own.)
        for (const Candidate &c : mRests)
            if (c.exchange >= 0 && c.whole && !c.bytes.empty())
                cutExchange(c.exchange);
        mRests.clear();
        // A late answer still to come after the port opens again is waited
        // for a second from the opening only.
        if (mTainted && !mJobs.empty())
            taint("a late answer may come after the port opens again");
        // What had not left the driver is gone: the controller holds what
        // it holds (and what a close leaves the driver to send).
        mLineParse.clear();
        for (const TxByte &b : mPending)
            mLineParse += b.b;
        for (const TxByte &b : mTx)
            mLineParse += b.b;
        // (Cut into commands as the controller cuts it: the half at its end.)
        while (!mLineParse.isEmpty()) {
            const int len = kt::test::pendingRequestLength(mLineParse);
            if (len < 0)
                break;
            mLineParse.remove(0, qMax(1, len));
        }
        mLineSource = mLineGiver = -1;
    });
}

World::~World()
{
    mLink.reset();
    delete mPort;
}

// --- the port ----------------------------------------------------------------------------

bool World::portOpen(const QString &location)
{
    const int port = location.endsWith(QLatin1Char('1')) ? 1 : 0;
    if (port != mCur)
        switchDevice(port);
    mPort->mOpen = true;
    mPort->mLeft = 0;
    ++mSession;
    mSlot.clear();
    mRx.clear();
    mOpenUs = mCanTakeUs = mLastLeftUs = mNow;
    mSessionCmds = mCmds.size();
    mAttachOrder.clear();
    mLastOut = -1;
    if (kTrace)
        trace(QStringLiteral("port %1 opens (session %2)").arg(mCur).arg(mSession));
    return true;
}

void World::switchDevice(int to)
{
    // The device gone from the port that is closed now: the link was not
    // told (its port closed first), and counts what it knew of it.
    if (std::exchange(mLostDue, false)) {
        mGone = false;
        if (!mLineParse.isEmpty())
            mStuck = true;
        taint("the device went away as its port was closed for another");
    }
    auto move = [](Device &d, World &w, bool out) {
        auto x = [out](auto &mine, auto &theirs) {
            if (out)
                theirs = std::move(mine);
            else
                mine = std::move(theirs);
        };
        x(w.mPending, d.pending);
        x(w.mJobs, d.jobs);
        x(w.mBurst, d.burst);
        x(w.mWire, d.wire);
        x(w.mTx, d.tx);
        x(w.mTxNext, d.txNext);
        x(w.mXoffUntil, d.xoffUntil);
        x(w.mOutFree, d.outFree);
        x(w.mLastParsedUs, d.lastParsedUs);
        x(w.mBurstOnUntil, d.burstOnUntil);
        x(w.mBurstSeen, d.burstSeen);
        x(w.mLineParse, d.lineParse);
        x(w.mLineSource, d.lineSource);
        x(w.mLineGiver, d.lineGiver);
        x(w.mLineEpoch, d.lineEpoch);
        x(w.mLineExchange, d.lineExchange);
        x(w.mLineLastUs, d.lineLastUs);
        x(w.mLineGoneUs, d.lineGoneUs);
        x(w.mHalfGone, d.halfGone);
        x(w.mStuck, d.stuck);
        x(w.mReopenMaybe, d.reopenMaybe);
        x(w.mCmdsFrom, d.cmdsFrom);
    };
    move(mAway[mCur], *this, true);
    move(mAway[to], *this, false);
    mAway[to] = Device();
    if (kTrace)
        trace(QStringLiteral("the line now reaches port %1's controller").arg(to));
    mCur = to;
    // (Its port is still closed here: what it sends while it catches up
    // is lost.)
    advanceLine(mNow);
}

void World::portClose(bool leaveDriver)
{
    if (!mPort->mOpen)
        return;
    // What the device sent is taken in before the port closes.
    if (!mRx.empty())
        fail(QStringLiteral("the port closed with %1 bytes the device sent unread").arg(mRx.size()));
    // Answers owed at the close may still come once it opens again (what
    // is still in the driver was handed over: owed too).
    for (size_t k = mSessionCmds; k < mCmds.size() && !mReopenMaybe; ++k)
        mReopenMaybe = mCmds[k].expect != 0 && (mCmds[k].expect < 0 || mCmds[k].read < mCmds[k].expect);
    if (!mTx.empty() || !mSlot.empty())
        mReopenMaybe = true;
    // What the close drops of the window's commands, and why: the device
    // went away; the line was held (what the driver held is dropped); or
    // only what was queued behind the command being sent.
    // (What the driver held as the device went never left: the link sees
    // that from what it counted gone.)
    const bool held = !mSlot.empty() || (!leaveDriver && driverHeld() > 0);
    const bool user = mUserClose || mSwitching;
    mCloseWhy = mInLost               ? ControllerLink::UnsentWhy::PortFailed
        : held || !mGoneTx.empty() ? expectedWhy()
                                    : ControllerLink::UnsentWhy::PortClosed;
    // (Behind a gone sender's half that bytes queued by others would finish,
    // the line did not come free.)
    if (mCloseWhy == ControllerLink::UnsentWhy::LeftUnfinished
        && std::any_of(mRefLine.begin(), mRefLine.end(), [](const RefItem &r) { return r.source != 2 && r.count > 0; }))
        mCloseWhy = ControllerLink::UnsentWhy::LineBusy;
    if (!user && !mInLost) {
        // The close after an exchange or a terminal's leaving drops what
        // has not gone only after 2 s in which no byte left the driver.
        const qint64 queuedInLink = mLink->pendingWrite() - portQueued();
        const qint64 decided = mDrainFromUs >= 0 ? mDrainFromUs : mNow;
        const qint64 left = mDrainFromUs >= 0 ? mLeftBeforeDrainUs : mLastLeftUs;
        if ((held || queuedInLink > 0) && decided < left + 2'000'000 - 1000)
            fail(QStringLiteral("the port closed after an exchange %1 ms after a byte last left the driver, "
                                "dropping what had not gone (%2 in the driver, %3 in the port's queue, %4 in line)")
                     .arg(double(decided - left) / 1000.0)
                     .arg(leaveDriver ? 0 : driverHeld())
                     .arg(mSlot.size())
                     .arg(queuedInLink));
    }
    if (mCfg.pty && !leaveDriver && driverHeld() > 0)
        fail(QStringLiteral("a close flushed %1 bytes the reader had not taken from a driver that reports no queue "
                            "(the link counted them as sent)")
                 .arg(driverHeld()));
    mDrainFromUs = -1;
    cutAtClose(mSlot);
    if (!leaveDriver)
        cutAtClose(mTx);
    cutAtClose(mGoneTx); // (the device took nothing since it went)
    mGoneTx.clear();
    mPort->mOpen = false;
    mSlot.clear();
    mRx.clear();
    if (!leaveDriver) {
        // A UART's flush: what has not left is gone; a pseudo-terminal's:
        // what its reader has not taken.
        mTx.clear();
        mTxNext = -1;
    }
    mCloseWantedUs = -1;
    if (kTrace)
        trace(QStringLiteral("port closes%1").arg(leaveDriver ? " (the driver sends what it holds)" : ""));
}

qint64 World::driverHeld() const
{
    qint64 n = 0;
    for (const TxByte &b : mTx)
        n += b.session == mSession ? 1 : 0;
    return n;
}

void World::portDrain(int boundMs)
{
    // A wait in place: the line and the controller go on, the program does
    // not.
    mInDrain = true;
    mDrainFromUs = mNow;
    mLeftBeforeDrainUs = mLastLeftUs;
    const qint64 until = mNow + qint64(qMax(0, boundMs)) * 1000;
    if (!mSlot.empty()) {
        for (TxByte &b : mSlot)
            intoDriver(b);
        mTx.insert(mTx.end(), mSlot.begin(), mSlot.end());
        mSlot.clear();
        if (mTxNext < 0)
            mTxNext = mNow + mCfg.byteUs;
    }
    // (A fault found on the way stops the line: the run ends with it.)
    while (mPort->mOpen && portDriver() > 0 && mNow < until && mFault.isEmpty()) {
        const qint64 next = nextLineEvent();
        mNow = next < 0 ? until : qMin(until, qMax(mNow, next));
        advanceLine(mNow);
    }
    mInDrain = false;
}

QByteArray World::portRead()
{
    QByteArray out;
    for (int o : mRx) {
        out += mOut[size_t(o)].value;
        const int dest = destination(o);
        mReads.push_back(ReadRec{o, dest});
        trace(QStringLiteral("read %1 (cmd %2) for %3").arg(quint8(mOut[size_t(o)].value),2,16,QChar('0')).arg(mOut[size_t(o)].cmd).arg(dest));
        if (const int c = mOut[size_t(o)].cmd; c >= 0) {
            ++mCmds[size_t(c)].read;
            mCmds[size_t(c)].readUs = mNow;
        }
        mLastReadUs = mNow;
        if (dest != 2)
            mLastOtherReadUs = mNow;
    }
    mRx.clear();
    mDataDue = false;
    return out;
}

int World::route() const
{
    if (mLastOut >= 0 && mAttached[mLastOut])
        return mLastOut;
    for (int i : mAttachOrder)
        if (mAttached[i])
            return i;
    return -1;
}

int World::destination(int out) const
{
    // Where a byte the controller sent belongs, as it is read.
    const Out &o = mOut[size_t(out)];
    if (o.cmd < 0)
        return route(); // its own output
    const Cmd &c = mCmds[size_t(o.cmd)];
    if (c.session != mSession)
        return route(); // owed before a close: nobody's now
    if (c.source == 0 || c.source == 1) {
        if (mAttached[c.source] && mEpoch[c.source] == c.epoch)
            return c.source;
        // A terminal that left: its known answers are nobody's, one of
        // unknown length is the device's own output.
        return c.unknown ? route() : -1;
    }
    if (c.source == 2)
        return !mEx.empty() && mEx.back().running && c.exchange == int(mEx.size()) - 1 ? 2 : -1;
    return -1; // the rest of a given-up command: owed to nobody
}

void World::portSend(const QByteArray &data, const LinkPort::Owners *owners)
{
    if (!mPort->mOpen) {
        fail(QStringLiteral("bytes handed to a closed port"));
        return;
    }
    if (!owners || owners->size() != size_t(data.size())) {
        fail(QStringLiteral("bytes handed over without their owners"));
        return;
    }
    if (!std::exchange(mPort->mAsked, false) && !mSoft) {
        // A close hands over the rest of the command being sent, never a
        // byte of the next.
        const int rest = restLength(mLineParse);
        if (rest >= 0 && data.size() > rest)
            fail(QStringLiteral("a close handed over [%1] where the rest of the command being sent is %2 bytes")
                     .arg(QString::fromLatin1(data.toHex(' ')))
                     .arg(rest));
    }
    for (qsizetype i = 0; i < data.size() && mFault.isEmpty(); ++i) {
        const char b = data.at(i);
        const Owner o = owners->at(size_t(i));
        TxByte t;
        Candidate *restFrom = nullptr; // the rest this byte is of
        t.b = b;
        t.owner = o;
        t.session = mSession;
        t.handedUs = mNow;
        t.queuedUs = mNow;
        if (o == Owner(&mTerm[0]) || o == Owner(&mTerm[1])) {
            const int who = o == Owner(&mTerm[1]) ? 1 : 0;
            if (mMirror[who].empty() || mMirror[who].front().first != b) {
                qsizetype inFlight = 0;
                for (qsizetype j = i; j < data.size(); ++j)
                    inFlight += owners->at(size_t(j)) == o ? 1 : 0;
                takenBack(who, inFlight);
            }
            if (mMirror[who].empty() || mMirror[who].front().first != b) {
                fail(QStringLiteral("byte %1 handed over as terminal %2's is not its next byte")
                         .arg(quint8(b), 2, 16, QChar('0'))
                         .arg(QChar('A' + who)));
                return;
            }
            t.queuedUs = mMirror[who].front().second;
            mMirror[who].pop_front();
            if (restLength(mLineParse) != 0 && !(mLineSource == who && mLineEpoch == mEpoch[who]) && !halfOfConnected())
                mGoneHalfJoinedUs = mNow;
            refRemove(who, mEpoch[who], 1);
            t.source = who;
            t.epoch = mEpoch[who];
            // (Another sender's text still on its way, on a slow line: its
            // answer of unknown length opens only as it arrives, and where
            // it ends and this one's begins cannot be told.)
            for (const std::deque<TxByte> *q : {&mSlot, &mTx})
                for (const TxByte &x : *q)
                    if (x.text && x.source != who && x.session == mSession)
                        taint("a terminal's bytes go while another sender's text is still in the driver");
            handParse(who, b);
            t.text = mTextAt[who] == mNow;
            mLastOut = who;
            if (mBurstOnUntil > mNow)
                taint("a terminal sends while the device prints");
            // A late answer may be taken for this one's, whose own answer
            // then comes when nobody waits for it.
            if (mTainted && lateAnswerPending())
                taint("a terminal sends while a late answer may still come");
        } else if (o == LinkMatcher::kWindow) {
            if (mEx.empty() || !mEx.back().running || mEx.back().mirror.empty()
                || mEx.back().mirror.front() != b) {
                fail(QStringLiteral("byte %1 handed over as the window's is not the next byte of a running exchange")
                         .arg(quint8(b), 2, 16, QChar('0')));
                return;
            }
            // A request with an answer goes only into a line heard quiet
            // for 100 ms since the opening and since the last byte that was
            // not the window's (the device may be printing on its own).
            if (mEx.back().handed == 0 && !mEx.back().replyless && !mTainted && !mSoft) {
                const qint64 quietFrom = qMax(mOpenUs, mLastOtherReadUs);
                if (mNow < quietFrom + 99'000) {
                    fail(QStringLiteral("the window's request went %1 ms after the line was last heard (a byte not the window's, or the opening)")
                             .arg(double(mNow - quietFrom) / 1000.0));
                    return;
                }
            }
            mEx.back().mirror.pop_front();
            ++mEx.back().handed;
            refRemove(2, int(mEx.size()) - 1, 1);
            if (mBurstOnUntil > mNow && !mBurstSeen)
                taint("the device began printing as the window's request went");
            handParse(2, b);
            t.text = mTextAt[2] == mNow;
            t.source = 2;
            t.exchange = int(mEx.size()) - 1;
            t.queuedUs = mEx.back().clickUs;
        } else if (o == LinkMatcher::kWindowKept) {
            // An earlier command without a reply a newer click left in line:
            // the oldest one still queued goes first.
            // (Older ones whose 5 s ran out with nothing of them sent are
            // dropped before anything is handed over; the link tells it
            // afterwards.)
            auto oldest = [this] {
                int k = 0;
                auto skip = [this](const Exchange &e) {
                    return !(e.kept && !e.mirror.empty()) || (e.handed == 0 && nowMs() >= e.clickUs / 1000 + kHoldMs);
                };
                while (k < int(mEx.size()) && skip(mEx[size_t(k)]))
                    ++k;
                // (The link left the running one in line within this turn.)
                if (k == int(mEx.size()) && mEx.back().running && mEx.back().replyless && !mEx.back().mirror.empty())
                    k = int(mEx.size()) - 1;
                return k;
            };
            // (What the link dropped within this turn went before this
            // byte: a kept command dropped at once behind a gone sender's
            // half may begin as the next one does.)
            takeDrops();
            int k = oldest();
            if (k == int(mEx.size()) || mEx[size_t(k)].mirror.front() != b) {
                // (Older ones the link dropped within this turn, before it
                // handed this one over.)
                takeDrops();
                k = oldest();
            }
            if (k == int(mEx.size()) || mEx[size_t(k)].mirror.front() != b) {
                fail(QStringLiteral("byte %1 handed over as a kept window command's is not the next byte of the oldest one")
                         .arg(quint8(b), 2, 16, QChar('0')));
                return;
            }
            Exchange &e = mEx[size_t(k)];
            e.mirror.pop_front();
            ++e.handed;
            refRemove(2, k, 1);
            handParse(2, b);
            t.text = mTextAt[2] == mNow;
            t.source = 2;
            t.exchange = k;
            t.queuedUs = e.clickUs;
        } else if (o == LinkMatcher::kNobody) {
            // The rest of a command its sender gave up or left half sent.
            bool found = false;
            for (Candidate &c : mRests) {
                if (!c.bytes.empty() && c.bytes.front() == b) {
                    c.bytes.pop_front();
                    restFrom = &c;
                    refRemove(-1, 0, 1);
                    mLineGiver = c.source;
                    mLineEpoch = c.epoch;
                    t.exchange = c.exchange; // (still that click's command)
                    found = true;
                    break;
                }
            }
            if (!found && !mEx.empty() && mEx.back().running && !mEx.back().mirror.empty()
                && mEx.back().mirror.front() == b) {
                // The link gave the exchange up within this turn.
                mEx.back().mirror.pop_front();
                refRemove(2, int(mEx.size()) - 1, 1);
                mLineGiver = 2;
                t.exchange = int(mEx.size()) - 1;
                found = true;
            }
            // (The controller's reading and the link's differ after a reset
            // that forgot a half: where the link's rest ends is its own.)
            if (!found && mStuck)
                found = true;
            if (!found) {
                fail(QStringLiteral("byte %1 handed over as nobody's is no rest of a given-up command")
                         .arg(quint8(b), 2, 16, QChar('0')));
                return;
            }
            // (The command it finishes is answered into the device's output.)
            if (mBurstOnUntil > mNow)
                taint("the rest of a given-up command goes while the device prints");
        } else {
            fail(QStringLiteral("byte handed over with an unknown owner %1").arg(o));
            return;
        }
        // The rest of a half-sent command goes before anything else, whoever
        // gave it up.
        if (o != LinkMatcher::kNobody)
            for (const Candidate &c : mRests)
                if (c.whole && !c.bytes.empty() && !mSoft) {
                    QByteArray rest;
                    for (char x : c.bytes)
                        rest += x;
                    fail(QStringLiteral("byte %1 handed over before the rest [%2] of a command %3 gave up half sent")
                             .arg(quint8(b), 2, 16, QChar('0'))
                             .arg(QString::fromLatin1(rest.toHex(' ')))
                             .arg(c.source == 2 ? QStringLiteral("the window") : QStringLiteral("a terminal")));
                    return;
                }
        if (t.source != 2)
            for (Exchange &e : mEx)
                if (e.running && e.handed > 0)
                    e.alone = false;
        mLastHandedUs = mNow;
        mLineParse += b;
        if (t.source >= 0 || mLineSource != -1)
            mLineGiver = t.source >= 0 ? t.source : mLineGiver;
        if (t.source >= 0)
            mLineEpoch = t.epoch;
        if (t.source == 2)
            mLineExchange = t.exchange;
        mLineSource = t.source;
        mLineLastUs = mNow;
        while (!mLineParse.isEmpty()) {
            const int len = kt::test::pendingRequestLength(mLineParse);
            if (len < 0)
                break;
            mLineParse.remove(0, qMax(1, len));
        }
        if (restFrom && mLineParse.isEmpty() && !restFrom->whole) {
            // The rest finished the command: what its sender queued beyond
            // it (kept while the rest's length was not known yet) was taken
            // back.
            refRemove(-1, 0, qsizetype(restFrom->bytes.size()));
            restFrom->bytes.clear();
        }
        if (kTrace)
            trace(QStringLiteral("handed %1 of %2").arg(quint8(b), 2, 16, QChar('0')).arg(t.source));
        if (mPort->mPiece > 0) {
            mSlot.push_back(t);
        } else {
            intoDriver(t);
            mTx.push_back(t);
        }
    }
    if (mPort->mPiece <= 0)
        mWrittenDue += data.size();
    else if ((mTx.empty() || mCfg.pty) && !mSlot.empty() && !mInDrain) {
        // Nothing in the driver (that it tells of): the connection hands
        // the piece over.
        mWrittenDue += qint64(mSlot.size());
        for (TxByte &b : mSlot)
            intoDriver(b);
        mTx.insert(mTx.end(), mSlot.begin(), mSlot.end());
        mSlot.clear();
        mCanTakeUs = mNow;
        mHandedDue = true;
    }
    if (!mTx.empty() && mTxNext < 0)
        mTxNext = mNow + mCfg.byteUs;
}

void World::intoDriver(TxByte &b)
{
    b.driverUs = mNow;
    // A driver that reports no queue: what it took counts as gone.
    if (mCfg.pty)
        leftDriver(b, mNow);
}

void World::leftDriver(const TxByte &b, qint64 t)
{
    // As the link can see it: a byte left the driver.
    if (b.session != mSession || !mPort->mOpen)
        return;
    ++mPort->mLeft;
    mLastLeftUs = t;
    if ((b.source == 2 || b.source == -1) && b.exchange >= 0) {
        ++mEx[size_t(b.exchange)].leftCount;
        mEx[size_t(b.exchange)].leftUs = t;
    }
}

void World::cutAtClose(const std::deque<TxByte> &discarded)
{
    // Window commands a close cuts before they had all left the driver are
    // told dropped, but for an exchange with a reply whose status tells it:
    // the one the close ends (not one that ended before, given up or Held
    // or with its reply come while a command without a reply behind the
    // read was still in the driver).
    for (const TxByte &b : discarded)
        if ((b.source == 2 || b.source == -1) && b.exchange >= 0 && b.session == mSession)
            cutExchange(b.exchange);
}

void World::cutExchange(int idx)
{
    Exchange &e = mEx[size_t(idx)];
    if (std::exchange(e.cut, true))
        return;
    e.closeWhy = mCloseWhy;
    if (!e.replyless && (e.running || e.statusTells)) {
        e.statusTells = true;
        e.mayTell = true;
    } else if (!e.told && !e.mustTell) {
        e.mustTell = true;
    }
    if (kTrace)
        trace(QStringLiteral("the close cuts exchange %1").arg(idx));
}

void World::closeWanted()
{
    // The window's exchange ended, or a terminal left: the port closes
    // unless it is kept open.
    if (mPort->mOpen && !mCfg.keepOpen && !mAttached[0] && !mAttached[1] && (mEx.empty() || !mEx.back().running)
        && mCloseWantedUs < 0)
        mCloseWantedUs = mNow;
}

qint64 World::closeCheckpoint() const
{
    // By when a close after an exchange must have happened: once nothing
    // waits to go (that the link can see), at once; otherwise once no byte
    // has left the driver for 2 s (the link looks every 100 ms at most,
    // and a stalled program is given its time again).
    if (mCloseWantedUs < 0 || !mPort->mOpen || mGone || mLostDue)
        return -1;
    const bool rest = mLink->pendingWrite() > 0 || !mSlot.empty() || portDriver() > 0;
    const qint64 ran = mStalls.empty() ? 0 : mStalls.back().second;
    return qMax(qMax(mCloseWantedUs, mLastLeftUs), ran) + (rest ? 2'000'000 : 0)
        + 2 * qint64(SerialConnection::kMaxDrainPollMs) * 1000 + kProgressSlackUs + 1;
}

void World::userCloses()
{
    // The user's Disconnect (or a port change, which closes the same way):
    // the running exchange ends where it is.
    if (!mEx.empty() && mEx.back().running) {
        mEx.back().byDisconnect = true;
        mEx.back().disconnectUs = mNow;
        mEx.back().leftAtDisconnect = mEx.back().leftCount;
        mEx.back().handedAtDisconnect = mEx.back().handed;
    }
}

void World::takenBack(int who, qsizetype inFlight)
{
    // Bytes of an attached terminal the link no longer holds and never
    // handed over were taken back: only the stretch that waited 5 s at the
    // head of the line behind another sender's half command (a sender still
    // on the port), all of it, and the terminal is told.
    if (!mAttached[who] || mLeaving == who)
        return;
    auto &m = mMirror[who];
    const qsizetype held = mLink->pendingWriteOf(&mTerm[who]) + inFlight;
    if (qsizetype(m.size()) < held) {
        fail(QStringLiteral("the link holds %1 bytes of terminal %2, which queued %3").arg(held).arg(QChar('A' + who)).arg(m.size()));
        return;
    }
    if (qsizetype(m.size()) == held)
        return;
    const qsizetype dropped = qsizetype(m.size()) - held;
    const QChar name('A' + who);
    int half = -1;
    if (mSoft || mStuck) {
        // (The controller's reading and the link's may differ by now.)
        m.erase(m.begin(), m.begin() + dropped);
        refRemove(who, mEpoch[who], dropped);
        ++mExpectTold[who];
        return;
    }
    if (mRefLine.empty() || mRefLine.front().source != who || mRefLine.front().tag != mEpoch[who]) {
        fail(QStringLiteral("terminal %1's bytes taken back while not first in line").arg(name));
        return;
    }
    const RefItem &front = mRefLine.front();
    if (mNow < front.frontUs + (kHoldMs - 1) * 1000) {
        fail(QStringLiteral("terminal %1's bytes taken back %2 ms after they came first in line (queued %3 ms before)")
                 .arg(name)
                 .arg(double(mNow - front.frontUs) / 1000.0)
                 .arg(double(mNow - m.front().second) / 1000.0));
        return;
    }
    if (!mSoft && !mStuck && (!halfOfConnected(&half) || half == who)) {
        fail(QStringLiteral("terminal %1's bytes taken back with no half command of another sender on the port to wait for").arg(name));
        return;
    }
    if (dropped != front.count) {
        fail(QStringLiteral("terminal %1: %2 bytes taken back where the %3 that waited at the head of the line were due")
                 .arg(name)
                 .arg(dropped)
                 .arg(front.count));
        return;
    }
    if (kTrace)
        trace(QStringLiteral("%1 bytes of terminal %2 taken back after the hold").arg(dropped).arg(name));
    ++mExpectTold[who];
    m.erase(m.begin(), m.begin() + dropped);
    refRemove(who, mEpoch[who], dropped);
}

// --- the rules' reckoning of the line ----------------------------------------------------

void World::refFront()
{
    if (!mRefLine.empty() && mRefLine.front().frontUs < 0)
        mRefLine.front().frontUs = mNow;
}

void World::refQueue(int source, int tag, qsizetype n)
{
    if (n <= 0)
        return;
    // (The rest of the half command at the line's end goes first: it does
    // not part a sender's bytes that wait behind it.)
    int hs = -1;
    auto back = mRefLine.end();
    if (!mRefLine.empty() && halfOfConnected(&hs) && mRefLine.back().source == hs && hs != source && mRefLine.size() > 1) {
        // Only when what the half's sender has queued is all its rest (what
        // it queued beyond that keeps its place).
        const int tag = hs == 2 ? mLineExchange : mLineEpoch;
        const int need = restLength(mLineParse) < 0 ? 3 - int(mLineParse.size()) : restLength(mLineParse);
        qsizetype queued = 0;
        for (const RefItem &r : mRefLine)
            if (r.source == hs && r.tag == tag)
                queued += r.count;
        if (mRefLine.back().tag == tag && queued <= need)
            --back;
    }
    if (back != mRefLine.begin() && source != 2 && (back - 1)->source == source && (back - 1)->tag == tag)
        (back - 1)->count += n;
    else
        mRefLine.push_back(RefItem{source, tag, n, mNow, -1});
    refFront();
}

void World::refRemove(int source, int tag, qsizetype n)
{
    for (auto it = mRefLine.begin(); it != mRefLine.end() && n > 0;) {
        if (it->source != source || (source != -1 && it->tag != tag)) {
            ++it;
            continue;
        }
        const qsizetype k = qMin(n, it->count);
        it->count -= k;
        n -= k;
        it = it->count == 0 ? mRefLine.erase(it) : it + 1;
    }
    refJoin();
    refFront();
}

void World::refJoin()
{
    // A terminal's bytes that come to stand side by side are one stretch:
    // they wait, go and are taken back together.
    for (size_t i = 1; i < mRefLine.size();) {
        RefItem &a = mRefLine[i - 1];
        const RefItem &b = mRefLine[i];
        if (a.source != b.source || a.tag != b.tag || (a.source != 0 && a.source != 1 && a.source != -1)) {
            ++i;
            continue;
        }
        a.count += b.count;
        a.queuedUs = qMin(a.queuedUs, b.queuedUs);
        if (a.frontUs < 0 || (b.frontUs >= 0 && b.frontUs < a.frontUs))
            a.frontUs = b.frontUs;
        mRefLine.erase(mRefLine.begin() + qsizetype(i));
    }
}

void World::refGiveUp(int source, int tag, qsizetype rest)
{
    // Its bytes are taken back, but for the rest of a command it left half
    // sent: that stays where it was, nobody's.
    for (auto it = mRefLine.begin(); it != mRefLine.end();) {
        if (it->source != source || it->tag != tag) {
            ++it;
            continue;
        }
        if (rest > 0) {
            it->source = -1;
            it->tag = 0;
            it->queuedUs = mNow;
            it->count = qMin(it->count, rest);
            rest -= it->count;
            ++it;
            continue;
        }
        it = mRefLine.erase(it);
    }
    refJoin();
    refFront();
}

bool World::halfOfConnected(int *source) const
{
    // The line's end is a half command whose sender is still on the port.
    if (mLineParse.isEmpty() || restLength(mLineParse) == 0)
        return false;
    if (source)
        *source = mLineSource;
    if (mLineSource == 0 || mLineSource == 1)
        return mAttached[mLineSource] && mLeaving != mLineSource && mLineEpoch == mEpoch[mLineSource];
    if (mLineSource == 2 && mLineExchange >= 0) {
        const Exchange &e = mEx[size_t(mLineExchange)];
        return e.running || (e.kept && !e.mirror.empty());
    }
    return false;
}

qint64 World::owedUntil(int exceptSource, int exceptTag, bool *late) const
{
    // By when nothing handed over in this opening is surely owed any more,
    // on what the link has read so far (-1: an answer is still on its way):
    // an answer ends when its last byte is read; one that does not come, a
    // second after its request left the driver or after the last byte read,
    // whichever is later (one of unknown length: 100 ms), counted once the
    // answers before it ended. What left the driver is learned by looking
    // at the driver, at most kLeftLookUs late. With exceptSource >= 0 only
    // what holds that sender's bytes counts: another sender's answer of
    // unknown length and what that sender handed after it.
    constexpr qint64 kLeftLookUs = qint64(SerialConnection::kMaxDrainPollMs + 2) * 1000;
    std::vector<bool> coming(mCmds.size(), false);
    for (const Job &j : mJobs)
        coming[size_t(j.cmd)] = true;
    for (const auto &w : mWire)
        if (const int c = mOut[size_t(w.first)].cmd; c >= 0)
            coming[size_t(c)] = true;
    for (int o : mRx)
        if (const int c = mOut[size_t(o)].cmd; c >= 0)
            coming[size_t(c)] = true;
    qint64 cur = -1'000'000'000;
    qint64 result = -1'000'000'000;
    std::vector<bool> chained(4, false); // per source: after an answer of unknown length
    for (size_t k = mCmdsFrom; k < mCmds.size(); ++k) {
        const Cmd &c = mCmds[k];
        if (c.expect == 0 || c.port != mCur)
            continue;
        const bool current = c.session == mSession;
        if (coming[k]) {
            if (current)
                return -1;
            continue;
        }
        if (c.expect > 0 && c.read >= c.expect && !c.afterUnknown) {
            cur = qMax(cur, c.readUs);
        } else {
            // (Ended by the link, which does nothing while the program
            // stalls: nor does it look at the driver then.)
            cur = runningAt(qMax(runningAt(qMax(cur, c.leftUs) + kLeftLookUs), mLastReadUs) + (c.expect < 0 ? 100'000 : 1'000'000));
            if (late && (c.expect > 0 || c.read == 0 || c.afterUnknown))
                *late = true;
        }
        const int src = c.source + 1; // -1 .. 2
        const bool other = c.source != exceptSource || c.epoch != exceptTag;
        if (c.expect < 0)
            chained[size_t(src)] = true;
        if (exceptSource < 0 || (other && chained[size_t(src)] && current))
            result = qMax(result, cur);
    }
    return result;
}

World::Due World::refDue() const
{
    Due d;
    if (mTainted || mStuck || mGone || mLostDue || !mPort->mOpen || mInDrain || mRefLine.empty())
        return d;
    int hs = -1;
    const bool half = !mLineParse.isEmpty() && restLength(mLineParse) != 0;
    const bool connected = halfOfConnected(&hs);
    if (half) {
        // The rest of the half command goes before anything else, at once.
        for (const RefItem &r : mRefLine) {
            const bool its = connected ? r.source == hs && r.tag == (hs == 2 ? mLineExchange : mLineEpoch) : r.source == -1;
            if (its) {
                d.us = qMax(mLineLastUs, r.queuedUs);
                d.what = QStringLiteral("the rest of a half-sent command (queued) was not handed over");
                return d;
            }
        }
    }
    const RefItem &h = mRefLine.front();
    if (h.source == -1)
        return d;
    // Bytes of another sender still in the driver: where they end is not
    // known yet.
    auto others = [&h](const TxByte &b) { return b.source != h.source || (h.source == 2 ? b.exchange : b.epoch) != h.tag; };
    for (const TxByte &b : mTx)
        if (b.session == mSession && others(b))
            return d;
    for (const TxByte &b : mSlot)
        if (others(b))
            return d;
    if (h.source == 2) {
        const Exchange &e = mEx[size_t(h.tag)];
        if (half && !connected) {
            d.us = qMax(e.clickUs, mLineGoneUs);
            d.what = QStringLiteral("a window command behind a half command whose sender is gone did not end at once");
            return d;
        }
        if (half)
            return d; // it waits; its end 5 s after the click is judged with its status
        if (e.replyless) {
            d.us = h.frontUs;
            d.what = QStringLiteral("a window command without a reply did not go when first in line");
            return d;
        }
        bool late = false;
        const qint64 owed = owedUntil(-1, -1, &late);
        if (owed == -1)
            return d;
        qint64 t = qMax(h.frontUs, owed);
        t = qMax(t, qMax(mOpenUs, mLastOtherReadUs) + 100'000);
        if (late)
            t = qMax(t, qMax(owed, mLastReadUs) + 1'000'000);
        if (mReopenMaybe)
            t = qMax(t, qMax(mOpenUs, mLastReadUs) + 1'000'000);
        if (t >= e.clickUs + kHoldMs * 1000)
            return d; // it ends unsent: judged with its status
        d.us = t;
        d.what = QStringLiteral("the window's request did not go once the line was free");
        return d;
    }
    // A terminal's bytes: 5 s at most at the head of the line.
    const qint64 hold = h.frontUs + kHoldMs * 1000;
    if (connected) {
        d.us = hold;
        d.what = QStringLiteral("bytes behind another sender's half command not taken back after 5 s at the head of the line");
        return d;
    }
    qint64 t = h.frontUs;
    if (half)
        t = qMax(t, qMax(mLineLastUs, mLastReadUs) + 100'000);
    if (mReopenMaybe)
        t = qMax(t, qMax(mOpenUs, mLastReadUs) + 1'000'000);
    const qint64 owed = owedUntil(h.source, h.tag, nullptr);
    t = owed == -1 ? hold : qMin(hold, qMax(t, owed));
    d.us = t;
    d.what = QStringLiteral("a terminal's bytes did not go once the line let them");
    return d;
}

qint64 World::progressCheckpoint() const
{
    const Due d = refDue();
    // (Paced, the next piece waits while one is held for the driver.)
    if (d.us < 0 || (mPort->mPiece > 0 && !mSlot.empty()))
        return -1;
    const qint64 ran = mStalls.empty() ? 0 : mStalls.back().second;
    return qMax(qMax(d.us, ran), mCanTakeUs) + kProgressSlackUs + 1;
}

void World::checkProgress()
{
    // Runs when nothing is due at this instant: what the rules let go by now
    // has gone.
    const bool half = !mLineParse.isEmpty() && restLength(mLineParse) != 0;
    const bool gone = half && !halfOfConnected();
    if (gone && !mHalfGone)
        mLineGoneUs = mNow;
    mHalfGone = gone;
    for (int i = 0; i < 2; ++i)
        if (mTold[i] != mExpectTold[i] && !mSoft)
            fail(QStringLiteral("terminal %1 was told of %2 sends taken back where %3 were taken back")
                     .arg(QChar('A' + i))
                     .arg(mTold[i])
                     .arg(mExpectTold[i]));
    if (mDropSignalOwed && mDroppedTold == mDroppedSeen)
        fail(QStringLiteral("a window command without a reply dropped with no sign (commandDropped)"));
    mDropSignalOwed = false;
    for (size_t k = 0; k < mEx.size() && mFault.isEmpty(); ++k)
        if (mEx[k].mustTell && !mEx[k].told)
            fail(QStringLiteral("window command %1 [%2] (%3 of it left the driver%4) dropped or cut by a close without a word")
                     .arg(k)
                     .arg(QString::fromLatin1(mEx[k].request.left(16).toHex(' ')))
                     .arg(mEx[k].leftCount)
                     .arg(mEx[k].replyless ? QString() : QStringLiteral("; its exchange had ended")));
    if (const qint64 at = closeCheckpoint(); at >= 0 && mNow >= at && mStallUntil <= mNow)
        fail(QStringLiteral("the port did not close after the exchange (asked at %1 ms; a byte last left the driver at %2 ms)")
                 .arg(double(mCloseWantedUs) / 1000.0, 0, 'f', 3)
                 .arg(double(mLastLeftUs) / 1000.0, 0, 'f', 3));
    const qint64 at = progressCheckpoint();
    if (at >= 0 && mNow >= at && mStallUntil <= mNow)
        fail(refDue().what + QStringLiteral(" (due at %1 ms)").arg(double(refDue().us) / 1000.0, 0, 'f', 3));
}

void World::handParse(int source, char b)
{
    // A command handed over while an answer of unknown length of the same
    // sender may still come: where its own answer starts is not known.
    const bool starts = mHandParse[source].isEmpty();
    mHandParse[source] += b;
    while (!mHandParse[source].isEmpty()) {
        const int len = kt::test::pendingRequestLength(mHandParse[source]);
        if (len < 0)
            break;
        if (len == 0)
            mTextAt[source] = mNow;
        else if (starts && ranSince(mTextAt[source]) < 1'200'000)
            taint("a command behind text of the same sender", false, true);
        mHandParse[source].remove(0, qMax(1, len));
    }
    if (starts && !mHandParse[source].isEmpty() && ranSince(mTextAt[source]) < 1'200'000)
        taint("a command behind text of the same sender", false, true);
}

// --- the line and the controller ---------------------------------------------------------

qint64 World::nextLineEvent() const
{
    qint64 t = -1;
    auto at = [&t](qint64 v) {
        if (v >= 0 && (t < 0 || v < t))
            t = v;
    };
    if (!mTx.empty())
        at(qMax(mTxNext, mXoffUntil > mTxNext - mCfg.byteUs ? mXoffUntil + mCfg.byteUs : mTxNext));
    if (!mWire.empty())
        at(mWire.front().second);
    if (!mJobs.empty())
        at(qMax(mJobs.front().dueUs, mOutFree));
    if (!mBurst.empty())
        at(qMax(mBurst.front(), mOutFree));
    return t;
}

void World::advanceLine(qint64 to)
{
    for (int guard = 0; guard < 1'000'000 && mFault.isEmpty(); ++guard) {
        const qint64 t = nextLineEvent();
        if (t < 0 || t > to)
            break;
        // The driver's next byte leaves.
        if (!mTx.empty() && mXoffUntil > mTxNext - mCfg.byteUs) {
            mTxNext = mXoffUntil + mCfg.byteUs;
        }
        if (!mTx.empty() && mTxNext <= t) {
            const TxByte b = mTx.front();
            mTx.pop_front();
            mTxNext = mTx.empty() ? -1 : mTxNext + mCfg.byteUs;
            if (!mCfg.pty && mGone)
                mGoneTx.push_back(b); // (a device gone takes nothing)
            else if (!mCfg.pty)
                leftDriver(b, t);
            else if (t > b.driverUs + 50'000 && !mGone) {
                // The reader took it long after the link counted it gone:
                // its answer may come after the second the link gives it.
                // (Taken later than an answer of unknown length's quiet gap,
                // or with an answer drawn to come after its second, it may
                // come after the quiet lines too: no longer one of the
                // limits.)
                mLateUntilUs = qMax(mLateUntilUs, t + 2'000'000);
                taint("a slow reader behind a driver that reports no queue",
                      !mCfg.limits && t <= b.driverUs + 90'000);
            }
            if (!mGone)
                controllerGets(b);
            if (mTx.empty() && !mSlot.empty() && mPort->mOpen && !mInDrain) {
                // The connection hands over its next piece.
                const qint64 n = qint64(mSlot.size());
                for (TxByte &x : mSlot)
                    intoDriver(x);
                mTx.insert(mTx.end(), mSlot.begin(), mSlot.end());
                mSlot.clear();
                mCanTakeUs = t;
                mTxNext = t + mCfg.byteUs;
                mWrittenDue += n;
                mHandedDue = true;
            }
            continue;
        }
        // The controller's next byte goes out: an answer or its own output,
        // whichever is due first.
        const bool job = !mJobs.empty() && qMax(mJobs.front().dueUs, mOutFree) <= t;
        const bool own = !mBurst.empty() && qMax(mBurst.front(), mOutFree) <= t;
        if (job && (!own || mJobs.front().dueUs <= mBurst.front())) {
            Job &j = mJobs.front();
            const QByteArray &a = mCmds[size_t(j.cmd)].answer;
            mOut.push_back(Out{j.cmd, a.at(j.sent)});
            mWire.emplace_back(int(mOut.size()) - 1, t + kByteUs);
            mOutFree = t + kByteUs;
            if (++j.sent == a.size())
                mJobs.pop_front();
            else
                j.dueUs = mOutFree + j.gapUs;
            continue;
        }
        if (own) {
            mBurst.pop_front();
            mOut.push_back(Out{-1, char(pick(256))});
            mWire.emplace_back(int(mOut.size()) - 1, t + kByteUs);
            mOutFree = t + kByteUs;
            mBurstOnUntil = mOutFree + 150'000;
            continue;
        }
        if (!mWire.empty() && mWire.front().second <= t) {
            if (mPort->mOpen && !mGone) { // a closed port receives nothing
                mRx.push_back(mWire.front().first);
                mDataDue = true;
                if (mOut[size_t(mWire.front().first)].cmd < 0)
                    mBurstSeen = true;
                mLastArrivalUs = t;
            }
            mWire.pop_front();
            continue;
        }
        break;
    }
}

bool World::controllerClean(bool halfToo) const
{
    return mJobs.empty() && (mPending.empty() || !halfToo) && mTx.empty() && mSlot.empty() && mWire.empty()
        && ranSince(mLastParsedUs) > 1'100'000 && ranSince(mLastHandedUs) > 150'000;
}

void World::controllerGets(const TxByte &b)
{
    // Nothing the window sent for one port reaches the other's controller.
    if (b.source == 2 && b.exchange >= 0 && mEx[size_t(b.exchange)].port != mCur)
        fail(QStringLiteral("a window command clicked for port %1 reached port %2's controller")
                 .arg(mEx[size_t(b.exchange)].port)
                 .arg(mCur));
    mPending.push_back(b);
    QByteArray bytes;
    for (const TxByte &p : mPending)
        bytes += p.b;
    while (!mPending.empty()) {
        int len = kt::test::pendingRequestLength(bytes);
        if (len < 0)
            return;
        len = qMax(1, len);
        std::vector<TxByte> cmd(mPending.begin(), mPending.begin() + len);
        mPending.erase(mPending.begin(), mPending.begin() + len);
        newCommand(bytes.left(len), cmd);
        bytes.remove(0, len);
    }
}

void World::newCommand(const QByteArray &request, const std::vector<TxByte> &bytes)
{
    const TxByte &last = bytes.back();
    // No byte of another sender between the two parts of a command: only
    // the rest of a given-up command (nobody's) follows its first part, and
    // another terminal's bytes join a half command only after waiting out
    // the hold behind it (then the controller joins them, as the link says).
    for (size_t i = 1; i < bytes.size(); ++i) {
        const TxByte &a = bytes[i - 1];
        const TxByte &c = bytes[i];
        if (c.source == -1)
            continue;
        // A terminal that left and came back, or whose port was closed and
        // opened again, is another sender to its own half.
        if (c.source == a.source && (c.source == 2 || (c.epoch == a.epoch && c.session == a.session)))
            continue;
        // A half command whose sender is gone (a terminal that left, an
        // exchange that ended, a rest nobody's) can only be joined by what
        // comes next; the controller then answers for both.
        const bool gone = a.source == -1 || a.session != c.session
            || ((a.source == 0 || a.source == 1) && (!mAttached[a.source] || mEpoch[a.source] != a.epoch))
            || (a.source == 2 && (a.exchange != int(mEx.size()) - 1 || !mEx.back().running));
        if (gone && c.source != 2) {
            taint("a terminal's bytes joined a half command whose sender is gone");
            continue;
        }
        if (mTainted)
            continue; // the controller's reading and the link's may differ by now
        fail(QStringLiteral("the controller got a command split by another sender's bytes: [%1], sources %2 then %3")
                 .arg(QString::fromLatin1(request.toHex(' ')))
                 .arg(a.source)
                 .arg(c.source));
        return;
    }
    Cmd c;
    c.source = last.source;
    c.exchange = last.source == 2 ? last.exchange : -1;
    c.epoch = last.epoch;
    c.session = last.session;
    c.unknown = kt::test::pendingRequestLength(request) == 0;
    c.expect = c.unknown ? -1 : answerLength(quint8(request.at(0)));
    // (Gone from the driver as the link sees it: behind a driver that
    // reports no queue, when the driver took it.)
    c.leftUs = mCfg.pty ? last.driverUs : mNow;
    c.port = mCur;
    // (The last command owed an answer, when it is its sender's: an answer
    // of unknown length or one after it, still open by the rules;
    // owedUntil() says until when. Commands without a reply owe nothing.)
    for (size_t k = mCmds.size(); k > mCmdsFrom; --k) {
        const Cmd &p = mCmds[k - 1];
        if (p.expect == 0 || p.port != mCur)
            continue;
        const bool same = p.session == c.session && p.source == c.source && (c.source == 2 || p.epoch == c.epoch);
        if (same && (p.unknown || p.afterUnknown)) {
            const qint64 until = owedUntil(-1, -1, nullptr);
            c.afterUnknown = until == -1 || until >= last.handedUs;
        }
        break;
    }
    mLastParsedUs = mNow;
    const int len = c.unknown ? 1 : answerLength(quint8(request.at(0)));
    for (int i = 0; i < len; ++i)
        c.answer += char(pick(256));
    const int k = pick(100);
    Job j{int(mCmds.size()), 0, 0};
    const qint64 after = qMax(mNow, mJobs.empty() ? mOutFree : mJobs.back().dueUs);
    bool answered = len > 0;
    if (mCfg.limits && !mJobs.empty() && k < 8) {
        answered = false; // dropped whole while busy
        c.answer.clear();
        if (c.exchange >= 0)
            mEx[size_t(c.exchange)].dropped = true;
        taint("the controller dropped a command while busy", true);
    } else if (c.unknown) {
        if (k < 30) {
            answered = false;
            c.answer.clear();
        } else if (mCfg.limits && k < 40) {
            j.dueUs = after + (150 + pick(500)) * 1000; // past the quiet gap
            // (Only a quiet gap is waited after an answer of unknown
            // length that got a byte: its late bytes may even be taken for
            // the window's next reply.)
            taint("an answer of unknown length after the quiet gap");
        } else {
            j.dueUs = after + pick(40) * 1000;
        }
    } else if (len > 0) {
        if (k < 45) {
            j.dueUs = after + pick(5000);
        } else if (k < 65) {
            j.dueUs = after + (20 + pick(680)) * 1000;
        } else if (k < 85) {
            j.dueUs = after + pick(300) * 1000;
            j.gapUs = (1 + pick(300)) * 1000;
        } else if (mCfg.limits && k < 93) {
            // After its second; each later byte within a second of the one
            // before.
            j.dueUs = mNow + (1050 + pick(900)) * 1000;
            j.gapUs = pick(900) * 1000;
            mLateUntilUs = qMax(mLateUntilUs, j.dueUs + (len - 1) * (j.gapUs + kByteUs) + 1'000'000);
            j.late = true;
            // (With commands behind it still in the driver, as on a slow
            // line, each late answer may be taken for the next one's, and
            // the last for a newer request's; for a command that reached it
            // after its port closed, the quiet second of the next opening
            // may be over before it comes.)
            taint("an answer after the second",
                  mTx.empty() && mSlot.empty() && last.session == mSession && mPort->mOpen);
        } else {
            j.dueUs = after;
        }
    }
    if (kTrace)
        trace(QStringLiteral("controller: command %1 [%2] of %3 answers %4")
              .arg(mCmds.size())
              .arg(QString::fromLatin1(request.toHex(' ')))
              .arg(c.source)
              .arg(answered ? QString::fromLatin1(c.answer.toHex(' ')) : QStringLiteral("nothing")));
    mCmds.push_back(c);
    if (c.exchange >= 0)
        mEx[size_t(c.exchange)].cmds.push_back(j.cmd);
    if (answered && !c.answer.isEmpty())
        mJobs.push_back(j);
}

// --- the users ---------------------------------------------------------------------------

void World::taint(const char *why, bool limit, bool own)
{
    if (!limit)
        mSoft = true;
    if (!limit && !own)
        mMixed = true;
    if (!mTainted)
        if (kTrace)
            trace(QStringLiteral("cannot be told apart from here: %1").arg(QLatin1String(why)));
    mTainted = true;
}

void World::resync()
{
    // Both sides quiet long enough for every answer owed to have ended.
    if (!mTainted || mStuck || !controllerClean() || !mRx.empty() || mBurstOnUntil > mNow || !mBurst.empty())
        return;
    if (mNow - mLastArrivalUs < 2'100'000 || mNow - mLastHandedUs < 2'100'000)
        return;
    // (The link ends what is owed only while it runs.)
    if (!mStalls.empty() && mNow - mStalls.back().second < 2'100'000)
        return;
    if (mLink->pendingWrite() > 0 || (!mEx.empty() && mEx.back().running))
        return;
    if (kTrace)
        trace(QStringLiteral("both sides quiet: checked byte by byte again"));
    mTainted = mSoft = mMixed = false;
}

int World::leftFollowed(int who) const
{
    // 0: nothing of the terminal went after its last text; 1: a command of
    // its after that text is surely still owed and was handed while the
    // text's answer was surely open; -1: cannot tell.
    for (const TxByte &b : mTx)
        if (b.source == who && b.epoch == mEpoch[who])
            return -1;
    for (const TxByte &b : mSlot)
        if (b.source == who)
            return -1;
    for (const TxByte &b : mPending)
        if (b.source == who && b.epoch == mEpoch[who])
            return -1;
    int text = -1;
    for (int k = int(mCmds.size()) - 1; k >= int(mSessionCmds) && text < 0; --k)
        if (mCmds[size_t(k)].source == who && mCmds[size_t(k)].epoch == mEpoch[who] && mCmds[size_t(k)].unknown)
            text = k;
    if (text < 0)
        return -1;
    bool after = false;
    for (size_t k = size_t(text) + 1; k < mCmds.size(); ++k) {
        const Cmd &c = mCmds[k];
        if (c.source != who || c.epoch != mEpoch[who])
            return -1; // another sender's command between: cannot tell
        if (c.expect == 0)
            continue;
        after = true;
        const bool open = c.leftUs < mCmds[size_t(text)].leftUs + 99'000;
        const bool owed = c.read < c.expect && mNow < qMax(c.leftUs, mLastArrivalUs) + 998'000;
        if (open && owed)
            return 1;
    }
    return after ? -1 : 0;
}

void World::leave(int who, bool byClose)
{
    mAttached[who] = false;
    const int epoch = mEpoch[who]++;
    mAttachOrder.erase(std::remove(mAttachOrder.begin(), mAttachOrder.end(), who), mAttachOrder.end());
    if (mLastOut == who)
        mLastOut = -1;
    // What it queued and has not handed over is taken back, but the rest of
    // a command it left half sent still goes, as nobody's.
    Candidate c{who, {}, epoch};
    for (const auto &p : mMirror[who])
        c.bytes.push_back(p.first);
    mMirror[who].clear();
    mHandParse[who].clear();
    if (!byClose && !c.bytes.empty())
        mRests.push_back(c);
}

void World::issue(const Step &s)
{
    // The window's click: the exchange before is given up (one without a
    // reply that has not all gone keeps its place).
    if (!mEx.empty() && mEx.back().running) {
        endExchange(true);
        if (switchDue())
            mEx.back().statusTells = true;
    }
    Exchange e;
    e.clickUs = mNow;
    e.whyAtClick = expectedWhy();
    e.lostPort = mGone && mSaved == mCur; // the device is gone, the port does not know yet
    e.port = mSaved;
    mCloseWantedUs = -1;
    e.unknown = MrcWire::expectedReply(s.bytes) < 0;
    e.replyless = MrcWire::expectedReply(s.bytes) == 0;
    e.waitReply = s.kind == Step::Read || s.arg == 0;
    const QByteArray request = s.bytes;
    e.request = request;
    mEx.push_back(e);
    mEx.back().mirror.assign(request.begin(), request.end());
    // (Taken in line when clicked; the link may hand it over from within.)
    const auto line = mRefLine;
    refQueue(2, int(mEx.size()) - 1, request.size());
    // (A port changed in the preferences while the link was open on the
    // old one: it closes that one as it opens the new one.)
    mSwitching = switchDue();
    if (mSwitching)
        mEx.back().lostPort = false;
    mIssuing = int(mEx.size()) - 1;
    mLink->SendBytes(request, e.waitReply);
    mIssuing = -1;
    mSwitching = false;
    if (!mPort->mOpen)
        mRefLine.clear();
    else if (mLink->mRcvDone && mLink->mRcvStatus == RcvStatus::Refused)
        mRefLine = line;
    if (mLink->mRcvDone && mLink->mRcvStatus == RcvStatus::Refused && mSaved >= 0) {
        fail(QStringLiteral("the window's request refused with the port there"));
        return;
    }
}

void World::beginTurn()
{
    mUserClose = mInLost = false;
    mWhyAtTurn = expectedWhy();
    for (Exchange &e : mEx)
        e.handedAtTurn = e.handed;
}

void World::doStep(const Step &s)
{
    if (kTrace)
        trace(QStringLiteral("step %1").arg(describe(s)));
    beginTurn();
    switch (s.kind) {
    case Step::Send:
        if (mAttached[s.who]) {
            // (The link may hand them over from within Send.)
            const size_t before = mMirror[s.who].size();
            for (char b : s.bytes)
                mMirror[s.who].emplace_back(b, mNow);
            const auto line = mRefLine;
            refQueue(s.who, mEpoch[s.who], s.bytes.size());
            if (!mLink->Send(s.bytes, &mTerm[s.who])) {
                mMirror[s.who].resize(before);
                mRefLine = line;
            }
        }
        break;
    case Step::Read:
    case Step::Raw:
        issue(s);
        break;
    case Step::GiveUp:
        if (!mEx.empty() && mEx.back().running) {
            endExchange(true);
            mLink->cancelCommand();
        }
        break;
    case Step::Disconnect:
        if (!mEx.empty() && mEx.back().running) {
            mEx.back().byDisconnect = true;
            mEx.back().disconnectUs = mNow;
            mEx.back().leftAtDisconnect = mEx.back().leftCount;
            mEx.back().handedAtDisconnect = mEx.back().handed;
        }
        mUserClose = true; // (for this step)
        userCloses();
        mLink->PortClose(true);
        break;
    case Step::CloseWindow:
        // The window closes: a reply still awaited is given up, and the
        // port closes as after any exchange.
        if (!mEx.empty() && mEx.back().running) {
            endExchange(true);
            mLink->cancelCommand();
            mLink->PortClose(false);
            closeWanted();
        }
        break;
    case Step::PortSet: {
        // OK in "Port Set" with the other port chosen, or its Cancel (the
        // saved port is forgotten). Where the link cannot be told, it
        // leaves the old port as it next opens the saved one.
        if (s.who >= 0)
            gPrefs->mPortInfo = simPort(s.who);
        else
            gPrefs->mPortInfo.reset();
        mSaved = s.who;
        mSwitching = mPort->mOpen && mSaved != mCur;
        if (mSwitching)
            userCloses();
        if (followSavedPort(*mLink) && mPort->mOpen && mSaved != mCur)
            fail(QStringLiteral("\"Port Set\" away from the open port left it open"));
        mSwitching = false;
        break;
    }
    case Step::Connect:
        if (mAttached[s.who])
            break;
        mSwitching = switchDue();
        if (mSwitching)
            userCloses();
        if (mLink->PortOpen()) {
            mLink->attachTerminal(&mTerm[s.who]);
            mLink->setConnectedST(true);
            mAttached[s.who] = true;
            ++mEpoch[s.who];
            mAttachOrder.push_back(s.who);
            mCloseWantedUs = -1;
        }
        mSwitching = false;
        break;
    case Step::Leave:
        if (mAttached[s.who]) {
            // (On a slow line its text may still be in the driver: its
            // answer opens only as it arrives.)
            bool textOpen = ranSince(mTextAt[s.who]) < 1'200'000;
            for (const std::deque<TxByte> *q : {&mSlot, &mTx})
                for (const TxByte &x : *q)
                    textOpen = textOpen || (x.source == s.who && x.epoch == mEpoch[s.who] && x.session == mSession);
            // The rest of a command it left half sent may go from within the
            // detach, as nobody's.
            Candidate c{s.who, {}, mEpoch[s.who]};
            for (const auto &p : mMirror[s.who])
                c.bytes.push_back(p.first);
            if (const int rest = restOf(s.who); rest >= 0) {
                c.whole = size_t(rest) <= c.bytes.size();
                c.bytes.resize(qMin(c.bytes.size(), size_t(rest)));
            }
            if (!c.bytes.empty())
                mRests.push_back(c);
            refGiveUp(s.who, mEpoch[s.who], qsizetype(c.bytes.size()));
            mLeaving = s.who;
            mLink->detachTerminal(&mTerm[s.who]);
            // Its answer of unknown length may be open: with nothing of it
            // after its text, what comes for that text is the device's own
            // output, wherever its end falls; with a command after it still
            // surely owed, everything owed to it is dropped; otherwise where
            // it ends among the answers that follow is not known.
            if (textOpen) {
                const int f = leftFollowed(s.who);
                if (f < 0)
                    taint("a terminal leaves while text of its own may still be answered");
                else if (f > 0 && !mMixed)
                    mFollowed.push_back({s.who, mEpoch[s.who]});
            }
            observe();
            mLeaving = -1;
            leave(s.who, true);
            mLink->PortClose(false);
            closeWanted();
        }
        break;
    case Step::Stall:
        mStallUntil = qMax(mStallUntil, mNow + qint64(s.arg) * 1000);
        mStalls.emplace_back(mNow, mStallUntil);
        break;
    case Step::Burst: {
        // The device prints on its own: lines of a few bytes. Begun while
        // an answer is on its way it cannot be told from the answer.
        // (A half command the controller holds has no answer on its way.)
        if (!controllerClean(false))
            taint("the device prints while it answers");
        // (Or while the window's request goes out: on a slow line that
        // takes long.)
        if (!mEx.empty() && mEx.back().running && mEx.back().handed > 0 && !mEx.back().replyless)
            taint("the device began printing as the window's request went");
        // While the program stalls it cannot tell when bytes came: an answer
        // of unknown length still open takes them.
        if (mStallUntil > mNow && ranSince(qMax(mTextAt[0], qMax(mTextAt[1], mTextAt[2]))) < 1'200'000)
            taint("the device prints while the program stalls behind text");
        qint64 t = qMax(mNow, mOutFree);
        for (int i = 0; i < s.arg; ++i) {
            mBurst.push_back(t);
            t += (i % 8 == 7 ? s.arg2 * 1000 : kByteUs);
        }
        mBurstOnUntil = t + 150'000;
        mBurstSeen = false;
        break;
    }
    case Step::Xoff:
        mXoffUntil = qMax(mXoffUntil, mNow + qint64(s.arg) * 1000);
        if (s.arg > 900)
            taint("the line paused for longer than the answer's second");
        break;
    case Step::Unplug:
        if (mPort->mOpen && !mGone) {
            // The device goes away: the program learns it on its next turn,
            // when the port reports the failure and closes. (What a driver
            // that reports no queue took, the link counted as gone.)
            mGone = true;
            if (!mCfg.pty) // (judged as the link hears of it)
                mGoneTx.insert(mGoneTx.end(), mTx.begin(), mTx.end());
            mTx.clear();
            mTxNext = -1;
            mLostDue = true;
            for (Exchange &e : mEx)
                if (e.running) {
                    e.lostPort = true;
                    e.lostInStall = mStallUntil > mNow;
                }
        }
        // The one plugged in again holds no half command and owes nothing
        // (unplugged while the port was closed, the link cannot know).
        if (mPort->mOpen)
            mStuck = false;
        else if (!mPending.empty())
            mStuck = true;
        if (!mPort->mOpen && !mPending.empty())
            taint("the controller was replaced holding a half command while the port was closed");
        mPending.clear();
        mJobs.clear();
        mWire.clear();
        break;
    case Step::Reset:
        // The controller forgets its half command and the rest of its answer.
        if (!mPending.empty()) {
            taint("the controller forgot a half command");
            mStuck = true;
            // (The running exchange's answer is then read another way,
            // also after an unplug ends the forgetting.)
            for (Exchange &e : mEx)
                if (e.running)
                    e.dropped = true;
        }
        if (!mJobs.empty())
            taint("the controller forgot the rest of its answer (as if it dropped it)");
        // What it forgot never comes: an answer is what it sent of it.
        for (const Job &j : mJobs)
            mCmds[size_t(j.cmd)].answer.truncate(j.sent);
        mPending.clear();
        mJobs.clear();
        break;
    }
}

void World::endExchange(bool byClick)
{
    Exchange &e = mEx.back();
    if (!e.running)
        return;
    e.running = false;
    e.givenUp = byClick;
    if (byClick && e.replyless && !e.mirror.empty() && mPort->mOpen) {
        // A command without a reply keeps its place and goes whole.
        e.kept = true;
        return;
    }
    const int idx = int(mEx.size()) - 1;
    // Its bytes not handed over are taken back; the rest of a command it
    // left half sent still goes, as nobody's.
    Candidate c{2, {}};
    c.exchange = idx;
    c.bytes = e.mirror;
    if (const int rest = e.handed > 0 ? restOf(2) : 0; rest >= 0) {
        c.whole = size_t(rest) <= c.bytes.size();
        c.bytes.resize(qMin(c.bytes.size(), size_t(rest)));
    }
    mHandParse[2].clear(); // its half is nobody's now
    e.mirror.clear();
    refGiveUp(2, idx, qsizetype(c.bytes.size()));
    if (!c.bytes.empty() && mLink->mConnected) // (a close drops the line)
        mRests.push_back(c);
}

void World::dispatch()
{
    // One event of the event loop, drawn among those due.
    enum { Wake, Data, Written, Handed, Lost };
    int due[5];
    int n = 0;
    if (mClock.mArmed >= 0 && mClock.mArmed * 1000 <= mNow)
        due[n++] = Wake;
    if (mDataDue)
        due[n++] = Data;
    if (mWrittenDue > 0)
        due[n++] = Written;
    if (mHandedDue)
        due[n++] = Handed;
    if (mLostDue)
        due[n++] = Lost;
    if (n == 0)
        return;
    beginTurn();
    switch (due[pick(n)]) {
    case Wake:
        mClock.mArmed = -1;
        if (mClock.onWake)
            mClock.onWake();
        break;
    case Data:
        mDataDue = false;
        mPort->emitData();
        break;
    case Written:
        mPort->emitWritten(std::exchange(mWrittenDue, 0));
        break;
    case Handed:
        mHandedDue = false;
        mPort->emitHanded();
        break;
    case Lost:
        mLostDue = false;
        mGone = false;
        mLineParse.clear(); // the next device holds no half command
        mLineSource = mLineGiver = -1;
        mCloseWhy = ControllerLink::UnsentWhy::PortFailed;
        if (mPort->mOpen) {
            cutAtClose(mSlot);
            if (!mCfg.pty) { // (what the driver held as the device went, and since)
                cutAtClose(mGoneTx);
                cutAtClose(mTx);
            }
        }
        mGoneTx.clear();
        mCloseWantedUs = -1;
        mPort->mOpen = false;
        mSlot.clear();
        mTx.clear();
        mTxNext = -1;
        mCanTakeUs = mNow;
        // The link hears of it: the next device owes nothing.
        mCmdsFrom = mCmds.size();
        mReopenMaybe = false;
        mInLost = true; // (for this turn)
        mPort->emitLost();
        if (!mRx.empty())
            fail(QStringLiteral("%1 bytes the device sent before it went away were never read").arg(mRx.size()));
        break;
    }
}

void World::takeDrops()
{
    // Window commands without a reply the link dropped unsent: the oldest
    // waiting first, nothing of each gone, each with why.
    const std::vector<DropReport> drops = takeDroppedFrom(*mLink);
    if (!drops.empty())
        mDropSignalOwed = mDroppedTold == mDroppedSeen;
    mDroppedSeen = mDroppedTold;
    if (kTrace && !drops.empty())
        trace(QStringLiteral("the link tells %1 window commands dropped").arg(drops.size()));
    for (const DropReport &d : drops) {
        const ControllerLink::UnsentWhy why = d.why;
        if (kTrace)
            trace(QStringLiteral("told: dropped (%1)%2").arg(int(why)).arg(d.partSent ? ", part of it sent" : ""));
        // In click order: the oldest one waiting in line, or cut by a close.
        size_t k = 0;
        auto waiting = [this](const Exchange &e) {
            // (One of which some went is dropped only by a close.)
            return !e.told
                && (e.mustTell || e.mayTell || (e.cut && !e.statusTells)
                    || ((e.kept || (e.running && e.replyless)) && !e.mirror.empty() && e.handed == 0));
        };
        while (k < mEx.size() && !waiting(mEx[k]))
            ++k;
        if (k == mEx.size()) {
            fail(QStringLiteral("a window command told dropped with none waiting or cut by a close"));
            return;
        }
        // (A newer one whose 5 s ran out while the program stalled is
        // dropped as the link runs again, before the close it then makes
        // tells the older ones it cuts.)
        if (d.partKnown && d.partSent != (mEx[k].leftCount > 0) && (mEx[k].mustTell || mEx[k].cut))
            for (size_t j = k + 1; j < mEx.size(); ++j)
                if (waiting(mEx[j]) && mEx[j].handed == 0 && !d.partSent
                    && mNow >= mEx[j].clickUs + kHoldMs * 1000) {
                    k = j;
                    break;
                }
        Exchange &e = mEx[k];
        if (e.handed > 0 && !e.cut && !e.mustTell) {
            fail(QStringLiteral("a window command without a reply told dropped unsent with %1 of its bytes sent").arg(e.handed));
            return;
        }
        // Whether some of it had left the driver.
        if (d.partKnown && d.partSent != (e.leftCount > 0)) {
            fail(QStringLiteral("a window command told dropped %1 where %2 of its %3 bytes had left the driver")
                     .arg(d.partSent ? QStringLiteral("with part of it sent") : QStringLiteral("with nothing of it sent"))
                     .arg(e.leftCount)
                     .arg(e.request.size()));
            return;
        }
        using Why = ControllerLink::UnsentWhy;
        Why want = e.mustTell || e.cut ? e.closeWhy : mUserClose ? Why::PortClosed : mInLost ? Why::PortFailed : expectedWhy();
        // (Behind a gone sender's half whose rest, or others' bytes, wait
        // before it, the line did not come free.)
        if (want == Why::LeftUnfinished && !e.mustTell && !e.cut && othersBefore(int(k)))
            want = Why::LineBusy;
        if ((mNow == e.clickUs && why == e.whyAtClick) || (mGoneHalfJoinedUs == mNow && why == Why::LeftUnfinished)
            || why == mWhyAtTurn)
            want = why;
        const bool portWhy = why == Why::PortClosed || why == Why::PortFailed;
        if (!mSoft && !mStuck && !e.lostPort && (portWhy || want != Why::PortClosed) && why != want)
            fail(QStringLiteral("window command %1 [%2] (the oldest one waiting or cut by a close) told dropped for reason %3 "
                                "where %4 held it")
                     .arg(k)
                     .arg(QString::fromLatin1(e.request.left(16).toHex(' ')))
                     .arg(int(why))
                     .arg(int(want)));
        else if (why == Why::LeftUnfinished && !mSoft && !mStuck && othersBefore(int(k)))
            fail(QStringLiteral("a window command without a reply dropped as left unfinished while bytes queued before it go first into the half"));
        else if (!e.mustTell && !e.cut && (why == Why::LineBusy || why == Why::TerminalUnfinished)
                 && mNow < e.clickUs + (kHoldMs - 1) * 1000)
            fail(QStringLiteral("a window command without a reply dropped %1 ms after its click")
                     .arg(double(mNow - e.clickUs) / 1000.0));
        e.told = true;
        e.mirror.clear();
        refGiveUp(2, int(k), 0);
        if (kTrace)
            trace(QStringLiteral("exchange %1 dropped unsent (%2)").arg(k).arg(int(why)));
    }
    // (What the close that cut it did not tell, its status tells.)
    for (Exchange &e : mEx)
        e.mayTell = false;
}

void World::observe()
{
    // (Whether bytes of others wait before the running exchange, as it
    // was before the link's drops are taken.)
    const bool othersBeforeLast = !mEx.empty() && othersBefore(int(mEx.size()) - 1);
    for (int i = 0; i < 2; ++i)
        takenBack(i);
    takeDrops();
    if (!mFault.isEmpty())
        return;
    // Where each byte the link read landed.
    const std::vector<ReadRec> reads = std::exchange(mReads, {});
    QByteArray shownW;
    Exchange *cur = mEx.empty() ? nullptr : &mEx.back();
    if (cur) {
        const QByteArray &rd = mLink->mRcvData;
        if (!cur->running) {
            // Given up: what it showed may be cleared, never added to.
            if (rd.size() > cur->shown.size() && rd.startsWith(cur->shown))
                fail(QStringLiteral("bytes added to the reply of an exchange given up"));
        } else if (!rd.startsWith(cur->shown)) {
            fail(QStringLiteral("the window's reply changed what it showed"));
            return;
        }
        if (cur->running) {
            shownW = rd.mid(cur->shown.size());
            cur->shown = rd;
        }
    }
    QByteArray shownT[2] = {mLink->takeTerminalData(&mTerm[0]), mLink->takeTerminalData(&mTerm[1])};
    const qsizetype total = shownW.size() + shownT[0].size() + shownT[1].size();
    if (total > qsizetype(reads.size())) {
        fail(QStringLiteral("%1 bytes shown for %2 read").arg(total).arg(reads.size()));
        return;
    }
    if (!mFollowed.empty() && !mCfg.limits && !mStuck && !mMixed) {
        // What comes for a terminal that left with its text's answer open
        // and a command after it owed is nobody's: never shown, whatever
        // else cannot be told apart.
        qsizetype others = 0;
        for (const ReadRec &r : reads) {
            const int c = mOut[size_t(r.out)].cmd;
            others += c < 0 || !followedLeft(mCmds[size_t(c)]) ? 1 : 0;
        }
        // (What the driver held as it left is placed in it first.)
        const qsizetype elsewhere = total - (mLeaving >= 0 ? shownT[mLeaving].size() : 0);
        if (elsewhere > others) {
            fail(QStringLiteral("%1 bytes shown where %2 came that are not owed to nobody (the rest is owed to a terminal "
                                "that left with its text's answer open and a command after it owed)")
                     .arg(elsewhere)
                     .arg(others));
            return;
        }
    }
    if (!mTainted) {
        QByteArray want[3];
        QString why[3];
        for (const ReadRec &r : reads) {
            const Out &o = mOut[size_t(r.out)];
            if (r.dest >= 0) {
                want[r.dest] += o.value;
                why[r.dest] += (o.cmd < 0 ? QStringLiteral("its own output") : QStringLiteral("answer of command %1").arg(o.cmd))
                    + QStringLiteral("; ");
            }
        }
        const QByteArray got[3] = {shownT[0], shownT[1], shownW};
        static const char *names[] = {"terminal A", "terminal B", "the window"};
        for (int d = 0; d < 3; ++d) {
            if (got[d] != want[d]) {
                fail(QStringLiteral("%1 shows [%2] where [%3] belongs (%4)")
                         .arg(QLatin1String(names[d]))
                         .arg(QString::fromLatin1(got[d].toHex(' ')))
                         .arg(QString::fromLatin1(want[d].toHex(' ')))
                         .arg(why[d]));
                return;
            }
        }
    }
    if (!reads.empty() && cur && cur->running && cur->handed > 0) {
        // The device printed while it ran: it is no longer alone (a late
        // answer of something else does not count: a reply shown complete
        // never holds one).
        for (const ReadRec &r : reads) {
            const int c = mOut[size_t(r.out)].cmd;
            if (c < 0)
                cur->alone = false;
            if (c < 0 || mCmds[size_t(c)].exchange != int(mEx.size()) - 1)
                cur->quiet = false;
        }
    }
    if (!cur || !cur->running || !mLink->mRcvDone)
        return;
    // The exchange ended: its status says what happened.
    const RcvStatus st = mLink->mRcvStatus;
    QByteArray answer;
    for (int c : cur->cmds)
        answer += mCmds[size_t(c)].answer;
    const QString shown = QStringLiteral("reply [%1], its answer [%2], %3 request bytes went")
                              .arg(QString::fromLatin1(cur->shown.toHex(' ')))
                              .arg(QString::fromLatin1(answer.toHex(' ')))
                              .arg(cur->handed);
    const qsizetype requestSize = cur->request.size();
    switch (st) {
    case RcvStatus::Complete:
        if (cur->handed < requestSize)
            fail(QStringLiteral("Complete before all of the request went: ") + shown);
        else if ((!mTainted || ((mSoft ? cur->alone && cur->quiet : cur->alone) && !mStuck && !cur->dropped))
                 && (cur->waitReply && (!mTainted || !cur->unknown) && !(cur->unknown && cur->lostPort)
                         ? cur->shown != answer
                         : !answer.startsWith(cur->shown)))
            fail(QStringLiteral("Complete with the wrong bytes: ") + shown);
        break;
    case RcvStatus::NoReply: {
        // Only where an answer did not come in its second after its request
        // left the driver and after the last byte that came.
        qint64 from = cur->leftUs;
        bool whole = answer.size() == MrcWire::expectedReply(QByteArray(cur->request));
        for (int c : cur->cmds)
            if (mCmds[size_t(c)].read < mCmds[size_t(c)].expect) {
                from = mCmds[size_t(c)].leftUs;
                whole = false;
                break;
            }
        from = qMax(from, mLastArrivalUs);
        if (cur->handed == 0 && !cur->byDisconnect)
            fail(QStringLiteral("NoReply with nothing of the request sent: ") + shown);
        else if (cur->lostPort && !cur->lostInStall && !mLostDue) // (judged before the failure was reported)
            fail(QStringLiteral("NoReply after the port failed: ") + shown);
        else if (cur->lostPort || cur->byDisconnect)
            break;
        else if (cur->replyless && cur->handed == requestSize)
            fail(QStringLiteral("NoReply for a command without a reply that went whole: ") + shown);
        else if (cur->leftCount < requestSize)
            fail(QStringLiteral("NoReply for a request that had not all left the driver (the line was held): ") + shown);
        else if (cur->waitReply && !cur->unknown && !mStuck && mNow < from + 1'000'000 - 2000)
            fail(QStringLiteral("NoReply %1 ms after its request left and the last byte came: ")
                     .arg(double(mNow - from) / 1000.0) + shown);
        else if (!mTainted && cur->waitReply && !cur->unknown && whole && cur->shown == answer)
            fail(QStringLiteral("NoReply with the whole reply shown: ") + shown);
        break;
    }
    case RcvStatus::Held:
        // The device held the line: some of the request went to the driver
        // and not all of it left (a Disconnect may end it as it begins,
        // before the driver is given its time).
        // (A Disconnect ends it first, a command the line held for its
        // second, then sends its rest before the port closes.)
        // (After a stall the link judges the line before it hands over the
        // rest in the same turn.)
        if (cur->replyless && cur->handedAtTurn == requestSize
            && !(cur->byDisconnect && cur->handedAtDisconnect < requestSize))
            fail(QStringLiteral("Held for a command without a reply that went whole: ") + shown);
        else if (cur->handed == 0 || (cur->leftCount == requestSize && !(cur->byDisconnect && cur->leftAtDisconnect < requestSize)))
            fail(QStringLiteral("Held with %1 of the request's bytes gone to the driver and %2 left it: ")
                     .arg(cur->handed)
                     .arg(cur->leftCount) + shown);
        break;
    case RcvStatus::Unsent:
        if (cur->handed > 0) {
            fail(QStringLiteral("Unsent with some of the request sent: ") + shown);
        } else if (cur->replyless && !mLink->mRcvDropped) {
            fail(QStringLiteral("a command without a reply ended unsent without a word: ") + shown);
        } else if (!mSoft && !mStuck && !cur->byDisconnect && !cur->lostPort) {
            // Why, exactly, and not before its 5 s unless nothing could
            // ever let it go.
            auto why = expectedWhy();
            if (why == ControllerLink::UnsentWhy::LeftUnfinished && othersBeforeLast)
                why = ControllerLink::UnsentWhy::LineBusy;
            if (mNow == cur->clickUs && mLink->mRcvUnsentWhy == cur->whyAtClick)
                why = cur->whyAtClick;
            if (mGoneHalfJoinedUs == mNow && mLink->mRcvUnsentWhy == ControllerLink::UnsentWhy::LeftUnfinished)
                why = ControllerLink::UnsentWhy::LeftUnfinished;
            if (mLink->mRcvUnsentWhy == mWhyAtTurn)
                why = mWhyAtTurn;
            if (mLink->mRcvUnsentWhy != why)
                fail(QStringLiteral("Unsent for reason %1 where %2 held it: ").arg(int(mLink->mRcvUnsentWhy)).arg(int(why))
                     + shown);
            else if (why == ControllerLink::UnsentWhy::LeftUnfinished && othersBeforeLast)
                fail(QStringLiteral("Unsent as left unfinished while bytes queued before it go first into the half: ")
                     + shown);
            else if (why != ControllerLink::UnsentWhy::LeftUnfinished && mNow < cur->clickUs + (kHoldMs - 1) * 1000)
                fail(QStringLiteral("Unsent %1 ms after its click: ").arg(double(mNow - cur->clickUs) / 1000.0) + shown);
        }
        break;
    case RcvStatus::Lost:
        if (!cur->lostPort)
            fail(QStringLiteral("Lost with the port working: ") + shown);
        break;
    case RcvStatus::Refused:
        // (No port saved: "Port Set"'s Cancel.)
        if (cur->port >= 0 || cur->handed > 0)
            fail(QStringLiteral("Refused with a port saved: ") + shown);
        break;
    default:
        fail(QStringLiteral("the exchange ended with status %1: ").arg(int(st)) + shown);
        break;
    }
    if (mFault.isEmpty() && cur->handed == 0) {
        // Its request never went: over by 5 s after the click (later only
        // by a stall of the program).
        qint64 bound = cur->clickUs + kHoldMs * 1000;
        for (const auto &[from, to] : mStalls)
            if (from <= bound && to >= bound)
                bound = qMax(bound, to);
        // A Disconnect ends it where it is clicked; the close's wait in place
        // (the driver sending what it holds) only delays the telling.
        const qint64 endedAt = cur->byDisconnect ? qMin(mNow, cur->disconnectUs) : mNow;
        if (endedAt > bound + 2000)
            fail(QStringLiteral("an exchange whose request never went ended %1 ms after its click")
                     .arg(double(mNow - cur->clickUs) / 1000.0));
    }
    if (st == RcvStatus::Held && cur->replyless && !cur->mirror.empty() && mPort->mOpen) {
        // Held by the line, a command without a reply keeps its place.
        cur->running = false;
        cur->kept = true;
    } else {
        endExchange();
    }
    if (kTrace)
        trace(QStringLiteral("exchange %1 ends %2").arg(mEx.size() - 1).arg(int(st)));
    // The window ends each exchange so.
    mLink->PortClose(false);
    closeWanted();
}

QString World::run()
{
    size_t next = 0;
    // What the device does (its output, XOFF, an unplug, a reset) happens at
    // its time, also while the program stalls; the users' steps wait.
    auto deviceSide = [](const Step &s) {
        return s.kind == Step::Burst || s.kind == Step::Xoff || s.kind == Step::Unplug || s.kind == Step::Reset;
    };
    std::vector<bool> done(mSteps.size(), false);
    qint64 lastStepUs = mSteps.empty() ? 0 : mSteps.back().atMs * 1000;
    for (int guard = 0; guard < 400000 && mFault.isEmpty(); ++guard) {
        const bool stalled = mStallUntil > mNow;
        const bool eventDue = !stalled
            && ((mClock.mArmed >= 0 && mClock.mArmed * 1000 <= mNow) || mDataDue || mWrittenDue > 0 || mHandedDue
                || mLostDue);
        // A user's step due at the same time as an event of the port goes
        // first now and then (Qt takes input and socket events in either
        // order).
        const bool stepDue = !stalled && next < mSteps.size() && !done[next] && mSteps[next].atMs * 1000 <= mNow;
        if (eventDue && !(stepDue && pick(3) == 0)) {
            dispatch();
            if (mFault.isEmpty())
                observe();
            resync();
            continue;
        }
        while (next < mSteps.size() && done[next])
            ++next;
        if (!stalled && next < mSteps.size() && mSteps[next].atMs * 1000 <= mNow) {
            done[next] = true;
            doStep(mSteps[next++]);
            if (mFault.isEmpty())
                observe();
            continue;
        }
        size_t device = next;
        while (device < mSteps.size() && (done[device] || !deviceSide(mSteps[device])))
            ++device;
        if (stalled && device < mSteps.size() && mSteps[device].atMs * 1000 <= mNow) {
            done[device] = true;
            doStep(mSteps[device]);
            continue;
        }
        // Nothing is due now: what the rules let go by now has gone.
        if (!stalled) {
            checkProgress();
            if (!mFault.isEmpty())
                break;
        }
        // The next thing that happens.
        qint64 t = -1;
        auto at = [&t](qint64 v) {
            if (v >= 0 && (t < 0 || v < t))
                t = v;
        };
        at(nextLineEvent());
        at(progressCheckpoint());
        at(closeCheckpoint());
        if (stalled) {
            at(mStallUntil);
            if (device < mSteps.size())
                at(mSteps[device].atMs * 1000);
        } else {
            if (next < mSteps.size())
                at(mSteps[next].atMs * 1000);
            if (mClock.mArmed >= 0)
                at(mClock.mArmed * 1000);
        }
        // After the last step: until all is over (bytes held behind a half
        // command are taken back a hold at a time; a slow line empties).
        if (t < 0
            || (next >= mSteps.size() && t > lastStepUs + kSettleUs
                && ((mLink->pendingWrite() == 0 && mTx.empty() && (mEx.empty() || !mEx.back().running))
                    || t > lastStepUs + 10 * kSettleUs)))
            break;
        mNow = qMax(mNow, t);
        advanceLine(mNow);
    }
    if (mFault.isEmpty()) {
        // Every byte an attached terminal queued went out.
        for (int i = 0; i < 2; ++i)
            if (mAttached[i] && !mMirror[i].empty()
                && !(mLink->pendingWrite() == 0 && mNow - mMirror[i].front().second >= kHoldMs * 1000))
                fail(QStringLiteral("terminal %1's %2 queued bytes never went out (the link holds %3 unsent)")
                         .arg(QChar('A' + i))
                         .arg(mMirror[i].size())
                         .arg(mLink->pendingWrite()) + QStringLiteral(", wake-up armed for %1").arg(mClock.mArmed));
        if (!mEx.empty() && mEx.back().running)
            fail(QStringLiteral("the window's exchange never ended"));
    }
    return mFault;
}

} // namespace

class TestLinkSimulation : public QObject {
    Q_OBJECT
private slots:
    void scenariosHoldTheOracle();
};

struct Scenario {
    Config cfg;
    std::vector<Step> steps;
};

// The seed's plain scenario, or (family) the scenario of a family it also
// runs, one seed in about twenty-five (none: no steps). The family is drawn
// apart, so that the plain scenarios stay as they were.
Scenario scenario(quint32 seed, bool family = false)
{
    std::mt19937 rng(seed);
    Scenario s;
    s.cfg.seed = seed;
    s.cfg.connectType = rng() % 3 == 0 ? 0 : 1;
    s.cfg.writeSize = 1 + int(rng() % 16);
    s.cfg.keepOpen = rng() % 4 == 0;
    s.cfg.limits = rng() % 4 == 0;
    if (!family) {
        s.steps = generate(rng);
        // The driver and the line's pace, and what the world adds.
        std::mt19937 world(seed ^ 0x68E31DA4U);
        s.cfg.pty = world() % 5 == 0;
        if (s.cfg.pty && world() % 3 == 0)
            s.cfg.byteUs = kByteUs * qint64(2 + world() % 40); // a slow reader
        else if (!s.cfg.pty && world() % 8 == 0)
            s.cfg.byteUs = kByteUs * qint64(20 + world() % 4000); // a slow line
        addWorldSteps(world, s.steps, s.cfg.byteUs);
        return s;
    }
    std::mt19937 fam(seed ^ 0x2545F491U);
    const quint32 k = fam() % 100;
    if (k >= 4)
        return s;
    const Family f = k == 0 ? Family::PrintBehindGoneHalf
        : k == 1            ? Family::PacedRestOfGoneHalf
        : k == 2            ? Family::PacedBehindConnectedHalf
                            : Family::StretchesAroundKept;
    s.steps = generateFamily(fam, f);
    s.cfg.limits = false;
    if (f == Family::PacedRestOfGoneHalf || f == Family::PacedBehindConnectedHalf) {
        s.cfg.connectType = 1;
        s.cfg.writeSize = f == Family::PacedRestOfGoneHalf ? 1 : 3 + int(fam() % 3);
    }
    return s;
}

QString runOnce(const Config &cfg, const std::vector<Step> &steps)
{
    World w(cfg, steps);
    return w.run();
}

// The shortest list of steps (removing pieces, as delta debugging does) that
// still fails.
std::vector<Step> shrink(const Config &cfg, std::vector<Step> steps)
{
    size_t chunk = steps.size() / 2;
    while (chunk >= 1) {
        bool removed = false;
        for (size_t from = 0; from < steps.size();) {
            std::vector<Step> fewer = steps;
            fewer.erase(fewer.begin() + qsizetype(from), fewer.begin() + qsizetype(qMin(steps.size(), from + chunk)));
            if (!fewer.empty() && !runOnce(cfg, fewer).isEmpty()) {
                steps = fewer;
                removed = true;
            } else {
                from += chunk;
            }
        }
        if (!removed)
            chunk /= 2;
    }
    return steps;
}

quint32 envNumber(const char *name, quint32 fallback)
{
    bool ok = false;
    const quint32 v = qEnvironmentVariable(name).toUInt(&ok);
    return ok ? v : fallback;
}

// Runs `count` scenarios from `seed`; the first failure, shrunk, or empty.
QString runScenarios(quint32 seed, quint32 count)
{
    QElapsedTimer clock;
    clock.start();
    for (quint32 i = 0; i < count; ++i) {
        for (const bool family : {false, true}) {
            const Scenario s = scenario(seed + i, family);
            if (s.steps.empty())
                continue;
            const QString fault = runOnce(s.cfg, s.steps);
            if (fault.isEmpty())
                continue;
            const char *which = family ? " (its family scenario)" : "";
            if (qEnvironmentVariableIntValue("KT_LINK_SIM_LIST")) {
                // Triage: one line a failing scenario, and on.
                qInfo("seed %u%s: %s", s.cfg.seed, which, qPrintable(fault));
                continue;
            }
            // (KT_LINK_SIM_NOSHRINK=1: the steps as drawn.)
            const std::vector<Step> shortest =
                qEnvironmentVariableIntValue("KT_LINK_SIM_NOSHRINK") ? s.steps : shrink(s.cfg, s.steps);
            QString text = QStringLiteral("scenario %1 of %2: seed %3%9 (KT_LINK_SIM_SEED=%3 KT_LINK_SIM_SCENARIOS=1), "
                                          "connection type %4, write size %5%6%7%10\n%8\nshortest failing steps:\n")
                               .arg(i + 1)
                               .arg(count)
                               .arg(s.cfg.seed)
                               .arg(s.cfg.connectType)
                               .arg(s.cfg.writeSize)
                               .arg(s.cfg.keepOpen ? ", kept open" : "")
                               .arg(s.cfg.limits ? ", with the two limits" : "")
                               .arg(fault)
                               .arg(QLatin1String(which))
                               .arg((s.cfg.pty ? QStringLiteral(", a driver that reports no queue") : QString())
                                    + (s.cfg.byteUs != kByteUs
                                           ? QStringLiteral(", %1 ms a byte").arg(double(s.cfg.byteUs) / 1000.0)
                                           : QString()));
            for (const Step &st : shortest)
                text += QStringLiteral("  ") + describe(st) + QLatin1Char('\n');
            kTrace = qEnvironmentVariableIntValue("KT_LINK_SIM_TRACE") != 0;
            text += QStringLiteral("that run: ") + runOnce(s.cfg, shortest);
            kTrace = false;
            return text;
        }
    }
    qInfo("%u scenarios from seed %u in %.1f s (%.0f a second)", count, seed, double(clock.elapsed()) / 1000.0,
          count * 1000.0 / double(qMax<qint64>(1, clock.elapsed())));
    return {};
}

void TestLinkSimulation::scenariosHoldTheOracle()
{
    const quint32 seed = envNumber("KT_LINK_SIM_SEED", std::random_device{}());
    const quint32 count = envNumber("KT_LINK_SIM_SCENARIOS", 100000);
    qInfo("link simulation: %u scenarios from seed %u (KT_LINK_SIM_SEED, KT_LINK_SIM_SCENARIOS)", count, seed);
    // (The whole report on stderr: the test library cuts long messages.)
    auto check = [](const QString &fault) {
        if (!fault.isEmpty())
            fprintf(stderr, "%s\n", qPrintable(fault));
        return fault.isEmpty();
    };
    QString fault = runScenarios(seed, count);
    QVERIFY2(check(fault), "a scenario failed: its seed and shortest steps are printed above");
    const quint32 extra = envNumber("KT_LINK_SIM_EXTRA", 0);
    if (extra > 0) {
        const quint32 fresh = std::random_device{}();
        qInfo("link simulation: %u more scenarios from the fresh seed %u (KT_LINK_SIM_SEED=%u repeats them)", extra,
              fresh, fresh);
        fault = runScenarios(fresh, extra);
        QVERIFY2(check(fault), "a scenario failed: its seed and shortest steps are printed above");
    }
}

int main(int argc, char **argv)
{
    // Many scenarios run longer than the test library's watchdog allows one
    // test function by default.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT")) {
        const qint64 ms = 300000 + qint64(envNumber("KT_LINK_SIM_SCENARIOS", 100000)) * 10
            + qint64(envNumber("KT_LINK_SIM_EXTRA", 0)) * 10;
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(ms));
    }
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    TerminalPreferClass prefs(QStringLiteral("KestroLinkSim"), QString());
    gPrefs = &prefs;
    TestLinkSimulation test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_link_simulation.moc"
