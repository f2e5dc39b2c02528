#pragma once
// The controller link's bookkeeping without a port: what waits to go to the
// controller, in line, and whose it is; what the controller owes for what
// went; whose each byte that comes in is; when the window's request may go;
// when an exchange ends. It does no I/O, keeps no timers and reads no clock:
// the caller tells it what happened and when (times in ms on one clock) and
// carries out what it decides. ControllerLink drives it with a serial port
// and timers; a test can drive it with a simulated line and clock.
//
// The controller reads one command at a time (MrcWire's table) and answers
// each in the order it got them. The stream of bytes handed to the driver is
// cut into commands here as the controller cuts it, across sends: a command
// is owed its answer once all of it has been handed over, and belongs to
// whoever handed its last byte. Bytes that start no command are an entry of
// unknown length: it takes what comes until the line has been quiet for
// quietGapMs (replyTimeoutMs at most after its bytes left the driver); later
// bytes of the same owner join it while it is open. Each byte that comes in
// belongs to the oldest entry still owed; with none it is the device's own
// output, shown in the terminal whose bytes were handed over last (before
// any has sent, the one attached first). A known-length entry that gets no
// byte for replyTimeoutMs after its bytes left the driver (or after the last
// byte that came) ends without its answer; so does an unknown-length one
// that got no byte by its end. Either starts a quiet line of lateReplyMs
// before the window's next request.
//
// The line: bytes go in the order they were queued, but for the rest of the
// command the controller is in the middle of (mPartial): whoever's it is
// (nobody's once its sender gave it up or left), it goes before everything
// else. The window's request takes its place when issued; it goes only once
// nothing handed over is owed anything (whoever's), no command of another
// owner is half handed over, the line has been heard quiet for quietGapMs
// (since the opening and since the last byte that was not the window's: the
// device's own output looks like anyone's answer), and no late answer is due
// (the quiet line above; after a close while something was owed,
// replyTimeoutMs of quiet from the opening). It ends Unsent (nothing of it
// handed over) when that takes holdMaxMs from the issue or it is given up
// first, and at once when the controller holds half a command whose sender is
// gone and nothing queued finishes it: neither its rest nor others' bytes
// queued before the request, which go first and join the half; the request
// is judged again once they went (unsentWhy() says which). Other owners'
// bytes wait behind an open entry of unknown length of someone else until it
// ends (holdMaxMs at most at the head of the line); behind a half command of
// an owner still on the port (the window, kAnyone, an attached terminal) for
// holdMaxMs at the head of the line, and are then taken back (sent, the
// controller would join them to the half); behind the half of an owner that
// is gone until the line has been quiet for quietGapMs (they finish it).
//
// A window request with no reply by the table (replyless()) waits for none
// of the window's quiet lines and nothing owed: only for what is queued
// before it and, as above, another owner's half command (holdMaxMs from the
// issue behind one still on the port; at once Unsent behind one whose
// sender is gone, when its turn comes). supersede() (a new click) leaves
// such a request, not all handed over, in line as kWindowKept: it goes
// first, whole, and is dropped only when none of it went holdMaxMs after
// its click, behind a gone sender's half, or with the queue at a close;
// every such drop is reported (takeDropped()). An exchange that ends while some of its handed request
// has not left the driver ends Held, not NoReply. Bytes of an attached
// terminal dropped after the hold are reported too (takeTakenBack()).
// Whatever the link's own doing makes true (take(), detach(), a close) is
// acted on at once, not at the next tick.
//
// Taking back (a given-up exchange, a terminal leaving) removes the owner's
// bytes not handed over, but never the rest of a command partly handed over:
// the controller would join its half to the next command. A close hands that
// rest over first (restOfCommand()), then ends every entry: a closed port
// owes nothing.
//
// Contract with the caller: everything the driver has received is passed to
// received(), and what has left it to left(), before take() and before
// tick(), so nothing is judged late or held on a stale count, and
// no byte is taken for the answer to bytes that went after it, while it
// waits unread.

#include <QByteArray>
#include <QList>
#include <deque>
#include <vector>

class LinkMatcher {
public:
    using Owner = quintptr;
    static constexpr Owner kNobody = 0;
    // The MR-C3024 window's exchange.
    static constexpr Owner kWindow = 1;
    // Bytes queued by no one in particular: answered where the device's own
    // output goes.
    static constexpr Owner kAnyone = 2;
    // Earlier window commands without a reply that a newer click left in
    // line: they keep their place and go first, whole (see supersede()).
    static constexpr Owner kWindowKept = 3;
    // Any other owner is a terminal.
    static bool isTerminal(Owner o) { return o > kWindowKept; }

    struct Timing {
        int replyTimeoutMs = 1000;
        int quietGapMs = 100;
        int lateReplyMs = 1000;
        int holdMaxMs = 5000;
        // The longest reply an exchange keeps (it is then Complete).
        qsizetype replyLimit = 1 << 16;
    };
    // Unsent: the exchange ended and no byte of its request was handed over
    // (see unsentWhy()). Held: it ended while some of its request had been
    // handed over but had not all left the driver (the device holds the
    // line): its answer, when it comes, is nobody's.
    enum class Status { Idle, Waiting, Complete, NoReply, Refused, Lost, Unsent, Held };
    // Why an exchange ended Unsent, or a command without a reply was
    // dropped: the line did not come free within the hold (an answer still
    // owed, a late answer's quiet line, the device's own output, a line that
    // does not move); an attached sender's command is half handed over; the
    // controller holds half a command whose sender is gone; the port closed
    // first; the port failed (the device went away).
    enum class UnsentWhy { LineBusy, TerminalUnfinished, LeftUnfinished, PortClosed, PortFailed };
    // A window command that did not reach the controller whole: why, and
    // whether part of it had left the driver (a close cut it).
    struct Drop {
        UnsentWhy why = UnsentWhy::LineBusy;
        bool partSent = false;
        friend bool operator==(const Drop &, const Drop &) = default;
    };
    // Bytes that came for a terminal.
    struct Delivery {
        Owner terminal;
        QByteArray bytes;
    };

    LinkMatcher(qsizetype queueLimit, Timing timing);

    // --- the port ---
    void opened(qint64 t);
    bool isOpen() const { return mOpen; }
    // What must still be handed over before the port closes: the rest of the
    // command partly handed over, as far as it is queued. Counted handed.
    QByteArray restOfCommand(qint64 t, std::vector<Owner> *owners = nullptr);
    // The port closed (deviceGone: the device went away, a new one owes
    // nothing and holds nothing). Every entry ends; the queue is dropped; an
    // exchange ends NoReply (Lost when the device went away); every terminal
    // is off the port. What left() had not counted as left is gone (the
    // caller reports what the close let go first). Window commands not all
    // of which had left are reported dropped (takeDropped()): for what held
    // the line when the close found it held (lineStuck: the close after an
    // exchange gave up waiting; or handed bytes had not left), else because
    // the port closed first.
    void closed(qint64 t, bool deviceGone, bool lineStuck = false);

    // --- terminals, in the order they attach ---
    void attach(Owner terminal);
    // The terminal leaves: what it has not handed over is taken back (but
    // for the rest of its half command, which is nobody's now and still goes
    // first), its open entry of unknown length is the device's own output
    // (nobody's while commands of its after it are still owed: where their
    // answers start is not known), its answers still owed are nobody's. What takeDeliveries() holds for
    // it is still its: the caller hands that out first.
    void detach(Owner terminal);
    bool isAttached(Owner terminal) const;
    const QList<Owner> &terminals() const { return mTerminals; }

    // --- the line ---
    // Queues `bytes` of `owner` behind everything queued; false (nothing
    // queued) when the port is closed or the queue would pass its bound.
    bool queue(Owner owner, const QByteArray &bytes, qint64 t);
    // The window's exchange: ends the one still running (NoReply), then
    // queues its request, waiting for `replyLength` bytes (-1: up to a quiet
    // line). False: refused (closed port, empty request, full queue).
    bool issue(const QByteArray &request, int replyLength, qint64 t);
    // Ends the window's exchange with `status` (a no-op when none runs).
    void giveUp(Status status, qint64 t);
    // A new click (or the window giving its exchange up): a running exchange
    // whose request has no reply and has not all been handed over keeps its
    // place in line as kWindowKept (it goes first, whole; the exchange ends
    // for the window); any other is given up (NoReply).
    void supersede(qint64 t);
    // Window commands that will not reach the controller whole, since the
    // last call, in the order they were issued, with why; the window says
    // so. Those are commands without a reply (the exchange's own, or kept
    // ones) dropped with nothing of them handed over, and every command of
    // the window that a close cut or dropped before all of it had left the
    // driver (but the running exchange with a reply: its status tells).
    std::vector<Drop> takeDropped() { return std::exchange(mDropped, {}); }
    // Terminals whose bytes were taken back after waiting out the hold
    // behind another sender's half command, since the last call, with the
    // count of bytes dropped.
    std::vector<std::pair<Owner, qsizetype>> takeTakenBack() { return std::exchange(mTakenBack, {}); }
    // What the controller on the port holds across closes (the half command
    // a gone sender left, answers owed at the close): kept per port by the
    // caller, so that another port is another device and the first one, when
    // opened again, is found as it was left. Only while the port is closed.
    struct Device {
        QByteArray half;
        qint64 halfAt = 0;
        bool owedAtClose = false;
    };
    Device device() const;
    void setDevice(const Device &d);
    // The bytes that may be handed to the driver now, `max` at most (from
    // the head of the queue); they count as handed over.
    // `owners`, when given, gets whose each byte is (kNobody: the rest of a
    // command whose owner gave it up or left).
    QByteArray take(qsizetype max, qint64 t, std::vector<Owner> *owners = nullptr);
    qsizetype unsent() const { return mUnsent; }
    qsizetype unsentOf(Owner owner) const;
    qint64 handedTotal() const { return mHanded; }
    // Of the bytes handed over since the port opened, `total` have left the
    // driver.
    void left(qint64 total, qint64 t);
    // The oldest owed entry, or the window's running request (a half
    // command too), waits for its bytes to leave the driver: report left()
    // again later (nothing else will time it).
    bool awaitingLeft() const;

    // --- what comes in ---
    void received(const QByteArray &bytes, qint64 t);
    // Time passes: ends what is over by `t`.
    void tick(qint64 t);
    // When tick() has something to do next (-1: nothing is timed).
    qint64 wakeAt(qint64 t) const;

    // --- decisions ---
    // Bytes for terminals since the last call, in order.
    std::vector<Delivery> takeDeliveries() { return std::exchange(mDeliveries, {}); }
    // The window's exchange: its status (Waiting while it runs), the reply so
    // far, the reply length it waits for, and a count of exchanges ended.
    Status status() const { return mWin.status; }
    const QByteArray &reply() const { return mWin.reply; }
    int expected() const { return mWin.expected; }
    UnsentWhy unsentWhy() const { return mWin.unsentWhy; }
    bool exchangeRunning() const { return mWin.active; }
    // The exchange's request has no reply (by the table): it waits only for
    // what was queued before it and for another sender's half command.
    bool replyless() const { return mWin.replyless; }
    // The exchange was dropped unsent as a command without a reply (it is
    // then among takeDropped()).
    bool dropped() const { return mWin.dropped; }
    // Something handed over is still owed an answer.
    bool owesAnything() const;
    // The terminal whose bytes were handed over last (kNobody: none since
    // the port opened, or it left).
    Owner lastTerminalOut() const { return mLastTerminalOut; }

private:
    struct Segment {
        Owner owner;
        QByteArray bytes;
        qint64 at;      // when it was queued
        qint64 frontAt; // since when it is first in line (-1: not yet)
        // A kept window command none of which went: dropped at this time
        // if it has not begun to go by then (-1: never).
        qint64 dropAt = -1;
        // The window command its bytes are (0: none).
        quint64 cmd = 0;
        // The rest of the controller's half command, put before what stood
        // first: what stands behind it is at the head of the line.
        bool rest = false;
    };
    struct Entry {
        Owner owner;
        qint64 end;      // its last byte's place in the handed stream, + 1
        int owed;        // answer bytes still owed; -1: unknown, open
        bool got;        // a byte came for it
        qint64 leftAt;   // when its bytes had left the driver; -1 not yet
        qint64 firstAt;  // when its first byte came
        // Handed over while an answer of unknown length of its owner was
        // owed: where its own answer starts is not known.
        bool afterUnknown;
    };
    // The command the controller is in the middle of.
    struct Partial {
        bool active = false;
        Owner owner = kNobody; // whose bytes it has so far (the last ones)
        QByteArray bytes;
        qint64 lastAt = 0;
    };
    struct Exchange {
        bool active = false;
        bool started = false; // a byte of the request was handed over
        int expected = 0;
        qint64 issuedAt = 0;
        qint64 progressAt = 0; // the last piece handed / left, or byte come
        QByteArray reply;
        Status status = Status::Idle;
        UnsentWhy unsentWhy = UnsentWhy::LineBusy;
        bool replyless = false;
        bool dropped = false;
        // Its last byte's place in the handed stream, + 1.
        qint64 handedEnd = 0;
        quint64 cmd = 0;
    };
    // A window command on its way: its bytes still queued, handed over and
    // not left the driver, and left. Gone from the list once all left (or
    // none is queued or on its way any more).
    struct WinCmd {
        quint64 id;
        qsizetype queued;
        qsizetype unleft = 0;
        qsizetype left = 0;
    };
    struct Unleft {
        char byte;
        Owner owner;
        quint64 cmd;
    };

    bool mayGo(const Segment &s, qint64 t) const;
    bool windowMayStart(qint64 t) const;
    void markFront(qint64 t);
    void restFirst(qint64 t);
    void dropHeld(qint64 t);
    void checkLeftHalf();
    bool othersAhead(std::deque<Segment>::const_iterator at) const;
    void dropKept(qint64 t);
    void joinNeighbours();
    void keepWindow(qint64 t);
    bool windowLeft() const;
    UnsentWhy heldBy() const;
    void recheck(qint64 t);
    void handOver(Owner owner, const QByteArray &bytes, qint64 t, quint64 cmd = 0);
    bool enqueue(Owner owner, const QByteArray &bytes, qint64 t, quint64 cmd);
    WinCmd *winCmd(quint64 id);
    void unqueued(quint64 cmd, qsizetype n);
    void pruneWinCmds();
    void reportCut(bool deviceGone, bool held);
    void addEntry(Owner owner, int reply);
    void settle(qint64 t);
    void expire(qint64 t);
    void endFront(bool timedOut, qint64 t);
    qint64 deadline(const Entry &e) const;
    void popDone();
    void deliver(Owner owner, const QByteArray &bytes);
    void unasked(const QByteArray &bytes);
    Owner route() const;
    void takeBack(Owner owner);
    void checkExchange(qint64 t);
    void endExchange(Status status);
    bool unclearOfOther(Owner owner) const;
    bool onPort(Owner owner) const;
    static int partialNeed(const QByteArray &bytes);

    const qsizetype mQueueLimit;
    const Timing mT;
    bool mOpen = false;
    std::deque<Segment> mQueue;
    qsizetype mUnsent = 0;
    qint64 mHanded = 0;
    qint64 mLeft = 0;
    std::deque<Entry> mLedger;
    Partial mPartial;
    // Bytes handed over that have not left the driver, with their owners,
    // and the command the controller is in the middle of by what has left:
    // a close drops the former and leaves the controller with the latter.
    std::deque<Unleft> mUnleft;
    std::deque<WinCmd> mWinCmds;
    quint64 mCmdSeq = 0;
    // Within closed(): what the close drops holds nothing any more.
    bool mInClose = false;
    Partial mLeftPartial;
    qint64 mLastArrival = -1;
    // When bytes that were not the window's came last (the device's own
    // output may look like anyone's answer), and when what received()
    // places came.
    qint64 mLastUnasked = -1;
    qint64 mArrivalAt = -1;
    // A late answer may still come: the window's request waits for a quiet
    // line of mLateMs from mLateFrom (and from the last byte that came).
    qint64 mLateFrom = -1;
    int mLateMs = 0;
    bool mOwedAtClose = false;
    // After opening again while answers were owed at the close: nothing
    // goes until the line has been quiet for replyTimeoutMs from here.
    qint64 mReopenFrom = -1;
    Exchange mWin;
    QList<Owner> mTerminals;
    Owner mLastTerminalOut = kNobody;
    std::vector<Delivery> mDeliveries;
    std::vector<Drop> mDropped;
    std::vector<std::pair<Owner, qsizetype>> mTakenBack;
};
