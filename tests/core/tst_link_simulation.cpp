// The controller link's matcher in a simulated world with a virtual clock:
// a controller that parses what it gets with its own table and answers in
// order (at once, late, a byte at a time, not at all, past the reply bound,
// or output of its own), a UART between them (the driver's queue leaves at
// the line's rate, a close drops what has not left, what the controller
// sends while the port is closed is lost, XOFF pauses the line), an event
// loop that stalls, two terminals and the MR-C3024 window doing what users
// do. Every byte the controller sends carries what it answers, and every
// byte the program places is checked where it lands.
//
// KT_LINK_SIM_SEED picks the first scenario's seed (a fresh one when unset),
// KT_LINK_SIM_SCENARIOS how many run. A failure prints the seed and the
// shortest failing list of steps found.

#include "controller/LinkMatcher.h"
#include "controller/MrcWire.h"
#include "support/ControllerRequests.h"

#include <QtTest>

#include <deque>
#include <map>
#include <optional>
#include <random>

namespace {

using Owner = LinkMatcher::Owner;
using Status = LinkMatcher::Status;

constexpr Owner kTerm[2] = {101, 102};
constexpr qint64 kByteUs = 87; // ten bits at 115200 bit/s
constexpr int kBoundMs = 1000;
constexpr int kGapMs = 100;
constexpr int kHoldMs = 5000;
constexpr qsizetype kHandOver = 4096;
// KT_LINK_SIM_TRACE=1 prints what happens in a run (for a failing seed).
bool kTrace = false;

// The controller's answers, by its own reading of its command list.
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
    enum Kind { Send, Command, GiveUp, Disconnect, Connect, Leave, Stall, Unasked, Xoff } kind = Send;
    qint64 atMs = 0;
    int who = 0; // terminal 0 or 1
    QByteArray bytes;
    int arg = 0;
};

QString describe(const Step &s)
{
    static const char *names[] = {"send", "command", "give-up", "disconnect", "connect",
                                  "leave", "stall", "unasked", "xoff"};
    QString out = QStringLiteral("%1 ms %2").arg(s.atMs).arg(QLatin1String(names[s.kind]));
    if (s.kind == Step::Send || s.kind == Step::Connect || s.kind == Step::Leave)
        out += QStringLiteral(" terminal %1").arg(QChar('A' + s.who));
    if (!s.bytes.isEmpty())
        out += QStringLiteral(" [%1]").arg(QString::fromLatin1(s.bytes.toHex(' ')));
    if (s.arg)
        out += QStringLiteral(" %1").arg(s.arg);
    return out;
}

struct Config {
    quint32 seed = 0;
    qint64 piece = 0; // 0: straight on
    bool limits = false; // the controller may drop answers or answer past the bound
    // Faults of a program built another way, for proving the oracle: a
    // close that flushes at once and counts what it dropped as sent, and a
    // timer that judges before reading.
    bool cutAtClose = false;
    bool judgeBeforeRead = false;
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
    const auto addr = [&] { return bytesOf({pick(256), pick(4)}); };
    switch (pick(raw ? 9 : 6)) {
    case 0: { // a memory read of a few bytes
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
    case 3: { // a move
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
        b = bytesOf({0xE0 + pick(3), pick(8), 0, 0xF8}) + addr() + QByteArray(1, 'x');
        break;
    case 6: // text
        for (int i = 0, n = 1 + pick(4); i < n; ++i)
            b += char('a' + pick(26));
        break;
    case 7: // half a read
        b = bytesOf({0xF7, pick(256)});
        break;
    default: // text then a read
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
    first.kind = Step::Connect;
    first.atMs = 0;
    steps.push_back(first);
    const int n = 3 + pick(10);
    for (int i = 0; i < n; ++i) {
        t += pick(4) == 0 ? pick(2500) : pick(150);
        Step s;
        s.atMs = t;
        const int k = pick(100);
        if (k < 30) {
            s.kind = Step::Send;
            s.who = pick(2);
            s.bytes = command(rng, true);
        } else if (k < 58) {
            s.kind = Step::Command;
            s.bytes = command(rng, pick(4) == 0);
        } else if (k < 64) {
            s.kind = Step::GiveUp;
        } else if (k < 70) {
            s.kind = Step::Disconnect;
        } else if (k < 79) {
            s.kind = Step::Connect;
            s.who = pick(2);
        } else if (k < 83) {
            s.kind = Step::Leave;
            s.who = pick(2);
        } else if (k < 91) {
            s.kind = Step::Stall;
            s.arg = 1 + pick(1500);
        } else if (k < 97) {
            s.kind = Step::Unasked;
            s.arg = 1 + pick(6);
        } else {
            s.kind = Step::Xoff;
            s.arg = 1 + pick(1500);
        }
        steps.push_back(s);
    }
    return steps;
}

// One run of a scenario. Returns the first fault found (empty: none).
class World {
public:
    World(const Config &c, const std::vector<Step> &steps)
        : mCfg(c)
        , mSteps(steps)
        , mRng(c.seed ^ 0x5bd1e995U)
        , mM(64 * 1024, LinkMatcher::Timing{kBoundMs, kGapMs, kBoundMs, kHoldMs, 1 << 16})
    {}

    QString run();

private:
    struct TxByte {
        char b;
        Owner owner;
        int exchange; // the window's, or -1
        int epoch;    // its terminal's attachment
    };
    // What the controller sent: an answer byte of a command, or its own.
    struct Out {
        int cmd; // -1: unasked
        char value;
    };
    struct Cmd {
        Owner owner;    // whose byte completed it (kNobody: a given-up rest)
        int exchange;   // the window's exchange it belongs to, or -1
        int session;    // the port's opening it went out in
        int epoch;      // its terminal's attachment it went out in
        QByteArray answer;
    };
    struct Job { // an answer on its way out of the controller
        int cmd;
        qint64 dueUs;
        qint64 gapUs; // between bytes (0: all at once)
        int sent = 0;
    };
    struct Exchange {
        std::deque<char> mirror; // its request bytes not handed over yet
        std::vector<int> cmds;
        std::vector<int> reply; // the Out indices shown
        bool tainted = false;
        bool over = false;
    };

    qint64 ms() const { return mNow / 1000; }
    QString fail(const QString &why)
    {
        if (mFault.isEmpty())
            mFault = QStringLiteral("at %1 ms: %2").arg(double(mNow) / 1000.0).arg(why);
        return mFault;
    }
    void doStep(const Step &s);
    void programTurn();
    void pump();
    void feedDriver(bool all);
    void readInput();
    void placeOne(int out);
    void checkExchange();
    void handed(const QByteArray &bytes, const std::vector<Owner> &owners);
    void orphan(std::deque<char> &mirror, int source);
    void controllerGets(const TxByte &byte);
    void newCommand(const QByteArray &request, const TxByte &last);
    void openPort();
    void beginClose();
    void finishClose();
    void emitOutput();
    bool idle() const;
    void resync();
    bool attached(int who) const { return mAttached[who]; }

    Config mCfg;
    std::vector<Step> mSteps;
    std::mt19937 mRng;
    LinkMatcher mM;
    qint64 mNow = 0; // µs
    QString mFault;

    // The line.
    bool mOpen = false;
    int mSession = 0;
    std::deque<TxByte> mTx;   // in the driver, not yet left
    std::deque<TxByte> mSlot; // a piece the connection hands over next
    qint64 mTxNext = -1;                    // when the next byte has left
    qint64 mLeftTotal = 0;
    qint64 mXoffUntil = -1;
    std::deque<std::pair<int, qint64>> mWire; // controller -> program: Out index, arrival
    std::deque<int> mRx;                      // in the program's driver, unread

    // The program.
    qint64 mStallUntil = -1;
    bool mClosing = false;
    qint64 mCloseBy = 0;
    bool mAttached[2] = {false, false};
    int mEpoch[2] = {0, 0};
    std::deque<char> mMirror[2];
    // The rest of a command whose sender gave it up or left while it was
    // half handed over: it still goes, as nobody's.
    std::deque<char> mOrphan;
    // The handed-over bytes of a command not yet whole, and whose the last
    // is (0, 1: a terminal, 10 + n: the window's exchange n, -1: nobody).
    QByteArray mHandParse;
    int mHandSource = -1;
    std::vector<Exchange> mEx;
    bool mRunning = false; // the last exchange runs

    // The controller.
    QByteArray mPending;
    std::vector<TxByte> mPendingOwners;
    std::vector<Cmd> mCmds;
    std::deque<Job> mJobs;
    std::vector<Out> mOut;
    qint64 mOutFree = 0; // when the controller's line is free again
    bool mTainted = false;
    // Unasked output on its way: the users wait for it.
    qint64 mQuietUntil = 0;
};

bool World::idle() const
{
    return mJobs.empty() && mWire.empty() && mRx.empty() && mTx.empty() && mM.unsent() == 0 && !mM.owesAnything();
}

void World::resync()
{
    // Nothing owed either way and nothing on its way: the two sides agree.
    if (mTainted && idle() && mPending.isEmpty())
        mTainted = false;
}

void World::openPort()
{
    if (mOpen)
        return;
    mOpen = true;
    ++mSession;
    mTx.clear();
    mLeftTotal = 0;
    mTxNext = -1;
    mM.opened(ms());
}

void World::orphan(std::deque<char> &mirror, int source)
{
    // Only a command its sender left half handed over keeps its rest.
    if (!mHandParse.isEmpty() && mHandSource == source) {
        mOrphan = mirror;
        mHandSource = -1; // nobody's from here on
    }
    mirror.clear();
}

void World::beginClose()
{
    // The program's Disconnect: what came is placed, the rest of the command
    // being handed over goes, the driver empties (a bounded wait), then the
    // port closes.
    if (mClosing)
        return;
    if (!mOpen) {
        // Disconnect on a closed port: the program ends the exchange and
        // tells the matcher again that the port is closed.
        mM.giveUp(Status::NoReply, ms());
        checkExchange();
        mM.closed(ms(), false);
        checkExchange();
        return;
    }
    readInput();
    mM.left(mLeftTotal, ms());
    mM.tick(ms());
    checkExchange();
    if (mCfg.cutAtClose) {
        // Flushed at once, and taken for sent.
        mM.left(mM.handedTotal(), ms());
        finishClose();
        return;
    }
    std::vector<Owner> owners;
    const QByteArray rest = mM.restOfCommand(ms(), &owners);
    handed(rest, owners);
    feedDriver(true);
    mClosing = true;
    const qint64 lineMs = qint64(mTx.size()) * 10 * 1000 / 115200;
    mCloseBy = mNow + (qMin<qint64>(lineMs + 100, 2000)) * 1000;
}

void World::finishClose()
{
    mClosing = false;
    readInput();
    mM.left(mLeftTotal, ms());
    mM.giveUp(Status::NoReply, ms());
    checkExchange();
    // A UART's flush: what has not left is gone.
    mTx.clear();
    mSlot.clear();
    mTxNext = -1;
    mM.closed(ms(), false);
    checkExchange();
    mOpen = false;
    for (int i = 0; i < 2; ++i) {
        if (mAttached[i])
            ++mEpoch[i];
        mAttached[i] = false;
        orphan(mMirror[i], i);
    }
    mOrphan.clear(); // the queue went with the port
    mHandParse = mPending; // what the controller holds of a command
    mHandSource = -1;
    for (Exchange &e : mEx)
        e.mirror.clear();
}

void World::handed(const QByteArray &bytes, const std::vector<Owner> &owners)
{
    // Whose the matcher says each byte is must be the next byte in line of
    // that sender.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char b = bytes.at(i);
        const Owner o = owners.at(size_t(i));
        std::deque<char> *mirror = nullptr;
        if (o == kTerm[0] || o == kTerm[1]) {
            mirror = &mMirror[o == kTerm[1] ? 1 : 0];
        } else if (o == LinkMatcher::kWindow) {
            if (!mRunning) {
                fail(QStringLiteral("a byte handed over for the window with no exchange running"));
                return;
            }
            mirror = &mEx.back().mirror;
        } else {
            mirror = &mOrphan;
        }
        if (!mirror || mirror->empty() || mirror->front() != b) {
            fail(QStringLiteral("byte %1 handed over as owner %2's is not next in its line")
                     .arg(quint8(b), 2, 16, QChar('0'))
                     .arg(o));
            return;
        }
        mirror->pop_front();
        // The sender's half command, by the controller's own table.
        const int source = o == kTerm[0] ? 0 : o == kTerm[1] ? 1 : o == LinkMatcher::kWindow ? 10 + int(mEx.size()) - 1
                                                                                              : mHandSource;
        mHandParse += b;
        mHandSource = source;
        while (!mHandParse.isEmpty()) {
            const int len = kt::test::pendingRequestLength(mHandParse);
            if (len < 0)
                break;
            mHandParse.remove(0, qMax(1, len));
        }
        if (kTrace)
            qDebug("%.3f handed %02x of %d", mNow / 1000.0, quint8(b), int(o));
        // Paced, a piece waits in the connection until the driver is empty.
        (mCfg.piece > 0 ? mSlot : mTx)
            .push_back(TxByte{b, o, o == LinkMatcher::kWindow ? int(mEx.size()) - 1 : -1,
                              o == kTerm[1] ? mEpoch[1] : mEpoch[0]});
    }
    if (!mTx.empty() && mTxNext < 0)
        mTxNext = mNow + kByteUs;
}

void World::pump()
{
    if (!mOpen || mClosing)
        return;
    while (mM.unsent() > 0) {
        const qsizetype room = mCfg.piece > 0 ? (mSlot.empty() ? mCfg.piece : 0) : kHandOver - qsizetype(mTx.size());
        if (room <= 0)
            break;
        readInput(); // what came before these bytes is not their answer
        std::vector<Owner> owners;
        const QByteArray out = mM.take(room, ms(), &owners);
        handed(out, owners);
        checkExchange();
        feedDriver(false);
        if (out.isEmpty())
            break;
    }
}

void World::feedDriver(bool all)
{
    // The connection hands its piece over once the driver is empty (at a
    // close, at once).
    if (mSlot.empty() || (!mTx.empty() && !all))
        return;
    mTx.insert(mTx.end(), mSlot.begin(), mSlot.end());
    mSlot.clear();
    if (mTxNext < 0)
        mTxNext = mNow + kByteUs;
}

void World::placeOne(int out)
{
    const qsizetype before = mM.reply().size();
    const bool running = mM.exchangeRunning();
    mM.received(QByteArray(1, mOut[size_t(out)].value), ms());
    QString where;
    Owner to = LinkMatcher::kNobody;
    const auto d = mM.takeDeliveries();
    if (d.size() > 1 || (d.size() == 1 && d.front().bytes.size() != 1))
        fail(QStringLiteral("one byte delivered more than once"));
    if (!d.empty())
        to = d.front().terminal;
    const bool toWindow = running && mM.reply().size() > before;
    if (toWindow && to != LinkMatcher::kNobody)
        fail(QStringLiteral("one byte shown in the window and a terminal"));
    if (toWindow)
        mEx.back().reply.push_back(out);
    if (kTrace)
        qDebug("%.3f byte of command %d to %s", mNow / 1000.0, mOut[size_t(out)].cmd,
               toWindow ? "window" : to ? (to == kTerm[0] ? "A" : "B") : "nobody");
    if (mTainted) {
        if (mRunning)
            mEx.back().tainted = true;
        checkExchange();
        return;
    }
    const Out &o = mOut[size_t(out)];
    const bool anyAttached = mAttached[0] || mAttached[1];
    const QString what = o.cmd < 0 ? QStringLiteral("unasked byte") : QStringLiteral("answer of command %1").arg(o.cmd);
    auto toTerminalOrNowhere = [&](bool mustShow) {
        if (toWindow)
            fail(what + QStringLiteral(" shown in the window"));
        else if (mustShow && anyAttached && to == LinkMatcher::kNobody)
            fail(what + QStringLiteral(" dropped with a terminal attached"));
    };
    if (o.cmd < 0 || mCmds[size_t(o.cmd)].session != mSession) {
        toTerminalOrNowhere(true); // the device's own output
    } else {
        const Cmd &c = mCmds[size_t(o.cmd)];
        if (c.owner == kTerm[0] || c.owner == kTerm[1]) {
            const int who = c.owner == kTerm[1] ? 1 : 0;
            if (mAttached[who] && mEpoch[who] == c.epoch) {
                if (to != c.owner)
                    fail(what + QStringLiteral(" of terminal %1 not shown there").arg(QChar('A' + who)));
            } else {
                toTerminalOrNowhere(false);
            }
        } else if (c.owner == LinkMatcher::kWindow) {
            const bool current = mRunning && running && c.exchange == int(mEx.size()) - 1;
            if (current && !toWindow)
                fail(what + QStringLiteral(" of the running exchange not in its reply"));
            if (!current && (toWindow || to != LinkMatcher::kNobody))
                fail(what + QStringLiteral(" of a given-up exchange shown"));
        } else {
            toTerminalOrNowhere(false);
        }
    }
    checkExchange();
}

void World::readInput()
{
    if (!mOpen)
        return;
    while (!mRx.empty() && mFault.isEmpty()) {
        const int out = mRx.front();
        mRx.pop_front();
        placeOne(out);
    }
}

void World::checkExchange()
{
    if (!mRunning || mM.exchangeRunning())
        return;
    mRunning = false;
    Exchange &e = mEx.back();
    e.over = true;
    orphan(e.mirror, 10 + int(mEx.size()) - 1);
    if (e.tainted || mTainted)
        return;
    // The reply as (command, place) pairs.
    std::vector<std::pair<int, int>> want, got;
    for (int c : e.cmds)
        for (int i = 0; i < int(mCmds[size_t(c)].answer.size()); ++i)
            want.emplace_back(c, i);
    std::map<int, int> seen;
    for (int out : e.reply) {
        const int c = mOut[size_t(out)].cmd;
        got.emplace_back(c, c < 0 ? -1 : seen[c]++);
    }
    const Status st = mM.status();
    const QString shown = QStringLiteral("reply of %1 bytes, its answer %2").arg(got.size()).arg(want.size());
    if (st == Status::Complete) {
        if (got != want)
            fail(QStringLiteral("exchange %1 Complete with the wrong bytes: ").arg(mEx.size() - 1) + shown);
    } else if (st == Status::NoReply || st == Status::Lost) {
        if (got.size() > want.size() || !std::equal(got.begin(), got.end(), want.begin()))
            fail(QStringLiteral("exchange %1 ended without its reply with bytes not a prefix: ").arg(mEx.size() - 1)
                 + shown);
    } else if (st == Status::Unsent) {
        if (!got.empty())
            fail(QStringLiteral("exchange %1 Unsent with a reply: ").arg(mEx.size() - 1) + shown);
    } else {
        fail(QStringLiteral("exchange ended with status %1").arg(int(st)));
    }
}

void World::newCommand(const QByteArray &request, const TxByte &last)
{
    const Owner owner = last.owner;
    Cmd c;
    c.owner = owner;
    c.exchange = owner == LinkMatcher::kWindow ? last.exchange : -1;
    c.session = mSession;
    c.epoch = last.epoch;
    const int len = kt::test::pendingRequestLength(request) == 0 ? 1 : answerLength(quint8(request.at(0)));
    const bool free = kt::test::pendingRequestLength(request) == 0;
    auto pick = [this](int n) { return int(mRng() % quint32(n)); };
    for (int i = 0; i < len; ++i)
        c.answer += char(pick(256));
    // How it is answered.
    const int k = pick(100);
    Job j{int(mCmds.size()), 0, 0};
    const qint64 after = qMax(mNow, mJobs.empty() ? mOutFree : mJobs.back().dueUs);
    bool answered = true;
    if (free) {
        // A byte that is no command may get one byte back, soon.
        if (k < 25) {
            answered = false;
            c.answer.clear();
        } else if (mCfg.limits && k < 35) {
            j.dueUs = after + (150 + pick(500)) * 1000; // past the quiet gap
            mTainted = true;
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
        } else if (mCfg.limits && k < 92) {
            answered = false; // dropped on an open port
            mTainted = true;
        } else if (mCfg.limits) {
            j.dueUs = after + (1100 + pick(1500)) * 1000; // past the reply bound
            mTainted = true;
        } else {
            j.dueUs = after;
        }
    }
    if (kTrace)
        qDebug("%.3f command %d [%s] of %d answered %s due %.3f gap %.3f", mNow / 1000.0, int(mCmds.size()),
               request.toHex(' ').constData(), int(owner), answered ? c.answer.toHex(' ').constData() : "never",
               j.dueUs / 1000.0, j.gapUs / 1000.0);
    mCmds.push_back(c);
    if (c.exchange >= 0)
        mEx[size_t(c.exchange)].cmds.push_back(j.cmd);
    if (answered && len > 0 && !c.answer.isEmpty())
        mJobs.push_back(j);
}

void World::controllerGets(const TxByte &byte)
{
    mPending += byte.b;
    mPendingOwners.push_back(byte);
    while (!mPending.isEmpty()) {
        int len = kt::test::pendingRequestLength(mPending);
        if (len < 0)
            return;
        if (len == 0)
            len = 1;
        const QByteArray request = mPending.left(len);
        const TxByte last = mPendingOwners.at(size_t(len - 1));
        mPending.remove(0, len);
        mPendingOwners.erase(mPendingOwners.begin(), mPendingOwners.begin() + len);
        newCommand(request, last);
    }
}

void World::emitOutput()
{
    // Answers go in order; a byte takes its line time.
    while (!mJobs.empty() && mJobs.front().dueUs <= mNow) {
        Job &j = mJobs.front();
        const QByteArray &a = mCmds[size_t(j.cmd)].answer;
        const qint64 start = qMax(mNow, mOutFree);
        mOut.push_back(Out{j.cmd, a.at(j.sent)});
        mWire.emplace_back(int(mOut.size()) - 1, start + kByteUs);
        mOutFree = start + kByteUs;
        if (++j.sent == a.size()) {
            mJobs.pop_front();
            if (!mJobs.empty())
                mJobs.front().dueUs = qMax(mJobs.front().dueUs, mOutFree);
        } else {
            j.dueUs = j.gapUs > 0 ? mOutFree + j.gapUs : mOutFree;
        }
    }
}

void World::doStep(const Step &s)
{
    if (kTrace)
        qDebug("%.3f step %s", mNow / 1000.0, qPrintable(describe(s)));
    auto queueFor = [this](int who, const QByteArray &bytes) {
        if (!mAttached[who])
            return;
        if (mM.queue(kTerm[who], bytes, ms()))
            mMirror[who].insert(mMirror[who].end(), bytes.begin(), bytes.end());
    };
    switch (s.kind) {
    case Step::Send:
        queueFor(s.who, s.bytes);
        break;
    case Step::Command: {
        // Issuing gives up the exchange still running.
        if (mRunning) {
            mM.giveUp(Status::NoReply, ms());
            checkExchange();
        }
        openPort();
        mEx.push_back(Exchange{});
        mRunning = true;
        if (mM.issue(s.bytes, MrcWire::expectedReply(s.bytes), ms())) {
            mEx.back().mirror.assign(s.bytes.begin(), s.bytes.end());
        } else {
            mRunning = false;
            mEx.back().over = true;
            if (mM.status() != Status::Refused)
                fail(QStringLiteral("a refused request not Refused"));
        }
        break;
    }
    case Step::GiveUp:
        mM.giveUp(Status::NoReply, ms());
        checkExchange();
        break;
    case Step::Disconnect:
        beginClose();
        break;
    case Step::Connect:
        openPort();
        if (!mAttached[s.who]) {
            mAttached[s.who] = true;
            ++mEpoch[s.who];
            mM.attach(kTerm[s.who]);
        }
        break;
    case Step::Leave:
        if (mAttached[s.who]) {
            readInput();
            mM.detach(kTerm[s.who]);
            mAttached[s.who] = false;
            ++mEpoch[s.who];
            orphan(mMirror[s.who], s.who);
        }
        break;
    case Step::Stall:
        mStallUntil = qMax(mStallUntil, mNow + qint64(s.arg) * 1000);
        break;
    case Step::Unasked:
        // Only on a quiet line with nothing owed and nothing about to go:
        // output of its own cannot be told from an answer otherwise.
        if (mOpen && idle() && !mClosing) {
            auto pick = [this](int n) { return int(mRng() % quint32(n)); };
            for (int i = 0; i < s.arg; ++i) {
                const qint64 start = qMax(mNow, mOutFree);
                mOut.push_back(Out{-1, char(pick(256))});
                mWire.emplace_back(int(mOut.size()) - 1, start + kByteUs);
                mOutFree = start + kByteUs;
            }
            mQuietUntil = mOutFree + kByteUs;
        }
        break;
    case Step::Xoff:
        mXoffUntil = qMax(mXoffUntil, mNow + qint64(s.arg) * 1000);
        break;
    }
}

void World::programTurn()
{
    if (!mOpen || mClosing || mFault.size())
        return;
    if (mCfg.judgeBeforeRead)
        mM.tick(ms());
    readInput();
    mM.left(mLeftTotal, ms());
    mM.tick(ms());
    checkExchange();
    // Deliveries outside of a read: none may come.
    if (!mM.takeDeliveries().empty())
        fail(QStringLiteral("bytes delivered with none read"));
    pump();
}

QString World::run()
{
    size_t next = 0;
    for (int guard = 0; guard < 200000 && mFault.isEmpty(); ++guard) {
        // The next thing that happens.
        qint64 t = std::numeric_limits<qint64>::max();
        auto at = [&t](qint64 v) {
            if (v >= 0)
                t = qMin(t, v);
        };
        const bool stalled = mStallUntil > mNow;
        if (next < mSteps.size()) {
            // A user's step waits for the program (it runs on the event
            // loop) and for unasked output already on its way.
            at(std::max({mSteps[next].atMs * 1000, stalled ? mStallUntil : qint64(0), mQuietUntil}));
        }
        if (!mTx.empty())
            at(mTxNext);
        if (!mWire.empty())
            at(mWire.front().second);
        if (!mJobs.empty())
            at(qMax(mJobs.front().dueUs, mOutFree));
        if (mClosing)
            at(mTx.empty() ? mNow : qMin(mCloseBy, mTxNext));
        if (stalled)
            at(mStallUntil);
        if (mOpen && !stalled && !mClosing) {
            const qint64 wake = mM.wakeAt(ms());
            if (wake >= 0)
                at(qMax(mNow + 1000, wake * 1000));
        }
        if (t == std::numeric_limits<qint64>::max())
            break;
        mNow = qMax(mNow, t);

        // The line moves.
        while (!mTx.empty() && mTxNext <= mNow) {
            if (mXoffUntil > mTxNext - kByteUs) {
                // Paused: the byte starts once the line goes on.
                mTxNext = mXoffUntil + kByteUs;
                continue;
            }
            const TxByte b = mTx.front();
            mTx.pop_front();
            ++mLeftTotal;
            controllerGets(b);
            mTxNext = mTx.empty() ? -1 : mTxNext + kByteUs;
        }
        if (!mClosing)
            feedDriver(false);
        emitOutput();
        while (!mWire.empty() && mWire.front().second <= mNow) {
            if (mOpen)
                mRx.push_back(mWire.front().first); // a closed port receives nothing
            mWire.pop_front();
        }
        if (mClosing && (mTx.empty() || mNow >= mCloseBy))
            finishClose();
        if (mStallUntil > mNow || mClosing)
            continue;
        if (next < mSteps.size() && mSteps[next].atMs * 1000 <= mNow && mQuietUntil <= mNow) {
            doStep(mSteps[next++]);
            if (mFault.size())
                break;
        }
        programTurn();
        resync();
    }
    return mFault;
}

} // namespace

class TestLinkSimulation : public QObject {
    Q_OBJECT
private slots:
    void scenariosHoldTheOracle();
    void oracleCatchesAMatcherThatMisplaces();
};

struct Scenario {
    Config cfg;
    std::vector<Step> steps;
};

Scenario scenario(quint32 seed)
{
    std::mt19937 rng(seed);
    Scenario s;
    s.cfg.seed = seed;
    s.cfg.piece = rng() % 3 == 0 ? 0 : 1 + qint64(rng() % 16);
    s.cfg.limits = rng() % 4 == 0;
    s.steps = generate(rng);
    return s;
}

QString runOnce(const Config &cfg, const std::vector<Step> &steps)
{
    World w(cfg, steps);
    return w.run();
}

// The shortest list of steps (by removing pieces, as delta debugging does)
// that still fails.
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

void TestLinkSimulation::scenariosHoldTheOracle()
{
    const quint32 seed = envNumber("KT_LINK_SIM_SEED", std::random_device{}());
    const quint32 count = envNumber("KT_LINK_SIM_SCENARIOS", 100000);
    qInfo("link simulation: %u scenarios from seed %u (KT_LINK_SIM_SEED, KT_LINK_SIM_SCENARIOS)", count, seed);
    QElapsedTimer clock;
    clock.start();
    for (quint32 i = 0; i < count; ++i) {
        const Scenario s = scenario(seed + i);
        const QString fault = runOnce(s.cfg, s.steps);
        if (fault.isEmpty())
            continue;
        const std::vector<Step> shortest = shrink(s.cfg, s.steps);
        QString text = QStringLiteral("scenario seed %1 (KT_LINK_SIM_SEED=%1 KT_LINK_SIM_SCENARIOS=1), write size %2%3\n%4\n"
                                      "shortest failing steps:\n")
                           .arg(s.cfg.seed)
                           .arg(s.cfg.piece)
                           .arg(s.cfg.limits ? ", with the two limits" : "")
                           .arg(fault);
        for (const Step &st : shortest)
            text += QStringLiteral("  ") + describe(st) + QLatin1Char('\n');
        kTrace = qEnvironmentVariableIntValue("KT_LINK_SIM_TRACE") != 0;
        text += QStringLiteral("that run: ") + runOnce(s.cfg, shortest);
        kTrace = false;
        QFAIL(qPrintable(text));
    }
    qInfo("%u scenarios in %.1f s", count, double(clock.elapsed()) / 1000.0);
}

void TestLinkSimulation::oracleCatchesAMatcherThatMisplaces()
{
    // A close that cuts a command, and a loop that judges answers late
    // before reading what the driver holds: the oracle finds both.
    struct Fault {
        const char *name;
        bool Config::*flag;
    };
    const Fault faults[] = {{"a close that cuts a command", &Config::cutAtClose},
                            {"judging before reading", &Config::judgeBeforeRead}};
    for (const Fault &f : faults) {
        QString found;
        for (quint32 seed = 1; seed < 50000 && found.isEmpty(); ++seed) {
            Scenario s = scenario(seed);
            if (s.cfg.limits)
                continue;
            s.cfg.*f.flag = true;
            found = runOnce(s.cfg, s.steps);
        }
        QVERIFY2(!found.isEmpty(), f.name);
    }
}

int main(int argc, char **argv)
{
    // Many scenarios run longer than the test library's watchdog allows one
    // test function by default: it is given a millisecond a scenario more.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT")) {
        const qint64 ms = 300000 + qint64(envNumber("KT_LINK_SIM_SCENARIOS", 100000)) * 10;
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(ms));
    }
    QCoreApplication app(argc, argv);
    TestLinkSimulation test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_link_simulation.moc"
