#include "controller/LinkMatcher.h"

#include "controller/MrcWire.h"

#include <algorithm>
#include <utility>

LinkMatcher::LinkMatcher(qsizetype queueLimit, Timing timing)
    : mQueueLimit(queueLimit)
    , mT(timing)
{}

// --- the port ---------------------------------------------------------------------------

void LinkMatcher::opened(qint64 t)
{
    mOpen = true;
    mHanded = mLeft = 0;
    // The device may be in the middle of printing on its own: the window's
    // request waits until the line has been heard quiet.
    mLastUnasked = t;
    // The controller still holds the half command it had.
    mLeftPartial = mPartial;
    mLastTerminalOut = kNobody;
    // Answers owed at the close may still come: they are the device's own
    // output now, and the window's request waits until they are over.
    if (std::exchange(mOwedAtClose, false))
        mReopenFrom = t;
}

QByteArray LinkMatcher::restOfCommand(qint64 t, std::vector<Owner> *owners)
{
    QByteArray out;
    // (Its rest may wait behind another sender's bytes queued meanwhile.)
    while ((restFirst(t), mPartial.active && !mQueue.empty() && mQueue.front().owner == mPartial.owner)) {
        Segment &s = mQueue.front();
        const qsizetype n = qMin<qsizetype>(partialNeed(mPartial.bytes), s.bytes.size());
        const QByteArray chunk = s.bytes.left(n);
        s.bytes.remove(0, n);
        mUnsent -= n;
        const Owner owner = s.owner;
        const quint64 cmd = s.cmd;
        if (s.bytes.isEmpty())
            mQueue.pop_front();
        handOver(owner, chunk, t, cmd);
        if (owner == kWindow)
            mWin.handedEnd = mHanded;
        if (owners)
            owners->insert(owners->end(), chunk.size(), owner);
        out += chunk;
    }
    // A request without a reply is complete once all of it went. (One with
    // answers waits on: what came before the close is placed first.)
    if (mWin.replyless)
        checkExchange(t);
    return out;
}

void LinkMatcher::closed(qint64 t, bool deviceGone, bool lineStuck)
{
    if (!mOpen) {
        // Closed already (a second Disconnect): the controller still holds
        // what the first close left it, and what was owed then may still come.
        endExchange(deviceGone ? Status::Lost : Status::NoReply);
        if (deviceGone) {
            mPartial = {};
            mOwedAtClose = false;
            mLateFrom = mReopenFrom = -1;
        }
        return;
    }
    // Owed now, or owed at the close before and maybe still coming.
    settle(t);
    mOwedAtClose = !deviceGone && (owesAnything() || mReopenFrom >= 0);
    // Window commands the close drops or cuts are told, each with how much
    // of it went. Handed bytes that had not left are gone with the driver's
    // queue: the line was held.
    mInClose = true;
    reportCut(deviceGone, lineStuck || !mUnleft.empty());
    // The exchange ends with the port, judged on the line as the close
    // found it (what held its request, whether all of it had left).
    endExchange(deviceGone ? Status::Lost : Status::NoReply);
    mInClose = false;
    // What had not left the driver is gone: the controller holds the half
    // command of what did.
    mPartial = mLeftPartial;
    mPartial.owner = kNobody; // whoever sent it is off the port now
    mLeftPartial = {};
    mUnleft.clear();
    mLedger.clear();
    mQueue.clear();
    mUnsent = 0;
    endExchange(deviceGone ? Status::Lost : Status::NoReply);
    if (deviceGone) {
        // Another device may be plugged in: it holds no half command.
        mPartial = {};
        mLateFrom = mReopenFrom = -1;
    }
    mTerminals.clear();
    mLastTerminalOut = kNobody;
    mOpen = false;
}

LinkMatcher::Device LinkMatcher::device() const
{
    Device d;
    if (mPartial.active) {
        d.half = mPartial.bytes;
        d.halfAt = mPartial.lastAt;
    }
    d.owedAtClose = mOwedAtClose;
    return d;
}

void LinkMatcher::setDevice(const Device &d)
{
    // The controller on the port about to open, as it was left.
    mPartial = {};
    if (!d.half.isEmpty()) {
        mPartial.active = true;
        mPartial.owner = kNobody;
        mPartial.bytes = d.half;
        mPartial.lastAt = d.halfAt;
    }
    mOwedAtClose = d.owedAtClose;
    mLateFrom = mReopenFrom = -1;
}

// --- terminals --------------------------------------------------------------------------

void LinkMatcher::attach(Owner terminal)
{
    if (isTerminal(terminal) && !mTerminals.contains(terminal))
        mTerminals.append(terminal);
}

void LinkMatcher::detach(Owner terminal)
{
    if (!mTerminals.removeOne(terminal))
        return;
    takeBack(terminal);
    // Commands of its that follow its open answer of unknown length: where
    // their answers start is not known, so that answer is theirs too.
    const bool followed = std::any_of(mLedger.cbegin(), mLedger.cend(), [terminal](const Entry &e) {
        return e.owner == terminal && e.owed > 0 && e.afterUnknown;
    });
    for (Entry &e : mLedger) {
        if (e.owner != terminal)
            continue;
        // Its open answer of unknown length is its no more: what comes is
        // the device's own output until the line is quiet. Its known answers
        // are still owed, to nobody.
        e.owner = e.owed < 0 && !followed ? kAnyone : kNobody;
    }
    if (mPartial.owner == terminal)
        mPartial.owner = kNobody;
    if (mLastTerminalOut == terminal)
        mLastTerminalOut = kNobody;
    popDone();
    // Its half command may now be one whose sender is gone.
    checkLeftHalf();
    dropKept(-1); // (no time passes here)
}

bool LinkMatcher::isAttached(Owner terminal) const
{
    return mTerminals.contains(terminal);
}

bool LinkMatcher::onPort(Owner owner) const
{
    // A sender that can still send the rest of what it began.
    return owner == kWindow || owner == kAnyone || owner == kWindowKept || mTerminals.contains(owner);
}

// --- the line ---------------------------------------------------------------------------

bool LinkMatcher::queue(Owner owner, const QByteArray &bytes, qint64 t)
{
    return enqueue(owner, bytes, t, 0);
}

bool LinkMatcher::enqueue(Owner owner, const QByteArray &bytes, qint64 t, quint64 cmd)
{
    if (!mOpen || mUnsent + bytes.size() > mQueueLimit)
        return false;
    if (bytes.isEmpty())
        return true;
    if (!mQueue.empty() && mQueue.back().owner == owner && owner != kWindow && mQueue.back().cmd == cmd)
        mQueue.back().bytes += bytes;
    else
        mQueue.push_back(Segment{owner, bytes, t, -1, -1, cmd});
    mUnsent += bytes.size();
    // (First in line now, also when a paced piece keeps the pump from
    // taking: its 5 s at the head run from here.)
    markFront(t);
    return true;
}

bool LinkMatcher::issue(const QByteArray &request, int replyLength, qint64 t)
{
    endExchange(Status::NoReply);
    mWin = Exchange{};
    mWin.status = Status::Refused;
    const quint64 cmd = mCmdSeq + 1;
    if (request.isEmpty() || !enqueue(kWindow, request, t, cmd))
        return false;
    mCmdSeq = cmd;
    mWinCmds.push_back(WinCmd{cmd, request.size()});
    mWin.cmd = cmd;
    mWin.active = true;
    mWin.expected = replyLength;
    // Nothing can be taken for the answer of a request that has none.
    mWin.replyless = replyLength == 0 && MrcWire::expectedReply(request) == 0;
    mWin.issuedAt = mWin.progressAt = t;
    mWin.status = Status::Waiting;
    checkLeftHalf();
    return true;
}

void LinkMatcher::giveUp(Status status, qint64)
{
    endExchange(status);
}

void LinkMatcher::supersede(qint64 t)
{
    if (!mWin.active)
        return;
    if (mWin.replyless && (unsentOf(kWindow) > 0 || (mPartial.active && mPartial.owner == kWindow))) {
        keepWindow(t);
        return;
    }
    endExchange(Status::NoReply);
}

void LinkMatcher::keepWindow(qint64)
{
    // The exchange ends for the window, but its request keeps its place in
    // line: whole, in order, before what is clicked next. None of it gone,
    // it is dropped once its hold from the click runs out.
    const qint64 dropAt = mWin.started ? -1 : mWin.issuedAt + mT.holdMaxMs;
    for (Segment &s : mQueue)
        if (s.owner == kWindow) {
            s.owner = kWindowKept;
            s.dropAt = dropAt;
        }
    if (mPartial.owner == kWindow)
        mPartial.owner = kWindowKept;
    mWin.active = false;
    mWin.status = Status::Held;
}

LinkMatcher::UnsentWhy LinkMatcher::heldBy() const
{
    // What keeps a window command from going.
    if (mPartial.active && mPartial.owner != kWindow && mPartial.owner != kWindowKept) {
        if (onPort(mPartial.owner))
            return UnsentWhy::TerminalUnfinished;
        // A gone sender's half that bytes queued before the window's command
        // would finish (its rest, others' bytes): the line held those. (A
        // close drops those bytes: the half is what it leaves.)
        const auto own = std::find_if(mQueue.cbegin(), mQueue.cend(),
                                      [](const Segment &s) { return s.owner == kWindow || s.owner == kWindowKept; });
        if (!mInClose && (unsentOf(mPartial.owner) > 0 || othersAhead(own)))
            return UnsentWhy::LineBusy;
        return UnsentWhy::LeftUnfinished;
    }
    return UnsentWhy::LineBusy;
}

void LinkMatcher::dropKept(qint64 t)
{
    // A kept command none of which went is dropped when its hold from the
    // click runs out, and at once behind a half command whose sender is gone
    // that nothing queued finishes (the controller would join the two).
    // (Bytes of others queued before it go first and join the half: it is
    // judged once its turn comes.)
    const bool leftHalf = mPartial.active && !onPort(mPartial.owner) && unsentOf(mPartial.owner) == 0;
    for (auto it = mQueue.begin(); it != mQueue.end();) {
        if (it->owner != kWindowKept || it->dropAt < 0 || !((leftHalf && !othersAhead(it)) || t >= it->dropAt)) {
            ++it;
            continue;
        }
        mDropped.push_back(Drop{heldBy(), false});
        mUnsent -= it->bytes.size();
        unqueued(it->cmd, it->bytes.size());
        it = mQueue.erase(it);
    }
    joinNeighbours();
}

void LinkMatcher::joinNeighbours()
{
    // A sender's bytes that came to stand side by side (what stood between
    // them went or was taken back) are one stretch again, as if queued so:
    // they wait, go and are taken back together, never a command's head
    // without its tail. (Window commands stay apart: each has its own end.)
    for (size_t i = 1; i < mQueue.size();) {
        Segment &a = mQueue[i - 1];
        const Segment &b = mQueue[i];
        if (a.owner != b.owner || a.owner == kWindow || a.owner == kWindowKept || a.cmd != b.cmd || a.rest != b.rest) {
            ++i;
            continue;
        }
        a.bytes += b.bytes;
        a.at = qMin(a.at, b.at);
        if (a.frontAt < 0 || (b.frontAt >= 0 && b.frontAt < a.frontAt))
            a.frontAt = b.frontAt;
        mQueue.erase(mQueue.begin() + qsizetype(i));
    }
}

bool LinkMatcher::windowLeft() const
{
    // All of the exchange's request has left the driver.
    return unsentOf(kWindow) == 0 && mLeft >= mWin.handedEnd;
}

void LinkMatcher::recheck(qint64 t)
{
    // End conditions the link's own doing may have made true.
    checkLeftHalf();
    dropKept(t);
    checkExchange(t);
}

qsizetype LinkMatcher::unsentOf(Owner owner) const
{
    qsizetype n = 0;
    for (const Segment &s : mQueue)
        if (s.owner == owner)
            n += s.bytes.size();
    return n;
}

bool LinkMatcher::owesAnything() const
{
    return std::any_of(mLedger.cbegin(), mLedger.cend(), [](const Entry &e) { return e.owed != 0; });
}

bool LinkMatcher::unclearOfOther(Owner owner) const
{
    // Someone else's answer of unknown length is open, or answers that
    // follow one are still owed.
    return std::any_of(mLedger.cbegin(), mLedger.cend(), [owner](const Entry &e) {
        return e.owner != owner && (e.owed < 0 || (e.owed > 0 && e.afterUnknown));
    });
}

void LinkMatcher::settle(qint64 t)
{
    // Quiet lines that were over by `t` stay over whatever comes next.
    if (mLateFrom >= 0 && t - qMax(mLateFrom, mLastArrival) >= mLateMs)
        mLateFrom = -1;
    if (mReopenFrom >= 0 && t - qMax(mReopenFrom, mLastArrival) >= mT.replyTimeoutMs)
        mReopenFrom = -1;
}

int LinkMatcher::partialNeed(const QByteArray &b)
{
    const MrcWire::Command *c = b.isEmpty() ? nullptr : MrcWire::find(quint8(b.at(0)));
    if (!c)
        return 0;
    int len = c->requestLength;
    if (len == 0) // EB first n angles...: its length is in its third byte
        len = b.size() < 3 ? 3 : 3 + quint8(b.at(2));
    return qMax(0, len - int(b.size()));
}

bool LinkMatcher::windowMayStart(qint64 t) const
{
    // Not into another owner's half command, not while anything handed over
    // is still owed, not while a late answer may still come.
    if (mPartial.active || owesAnything())
        return false;
    if (mReopenFrom >= 0 && t - qMax(mReopenFrom, mLastArrival) < mT.replyTimeoutMs)
        return false;
    // Not heard quiet since the opening or since bytes that were not the
    // window's: the device may be printing on its own, and a request sent
    // into that would have the output's next bytes taken for its answer.
    if (mLastUnasked >= 0 && t - mLastUnasked < mT.quietGapMs)
        return false;
    return mLateFrom < 0 || t - qMax(mLateFrom, mLastArrival) >= mLateMs;
}

void LinkMatcher::restFirst(qint64 t)
{
    // The rest of a half-handed command goes before anyone else's bytes,
    // also when its sender gave it up or left (then it is nobody's): the
    // controller joins whatever comes next to its half.
    if (!mPartial.active || mQueue.empty() || mQueue.front().owner == mPartial.owner)
        return;
    // What stands first now has come to the head of the line: its 5 s run
    // from here, also when the rest is put before it.
    markFront(t);
    const Owner owner = mPartial.owner;
    // (Each piece stays with the window command it is of.)
    std::vector<Segment> rest;
    qsizetype got = 0;
    for (auto it = mQueue.begin(); it != mQueue.end() && got < partialNeed(mPartial.bytes);) {
        if (it->owner != owner) {
            ++it;
            continue;
        }
        const qsizetype n = qMin<qsizetype>(partialNeed(mPartial.bytes) - got, it->bytes.size());
        if (!rest.empty() && rest.back().cmd == it->cmd)
            rest.back().bytes += it->bytes.left(n);
        else
            rest.push_back(Segment{owner, it->bytes.left(n), it->at, t, -1, it->cmd, true});
        got += n;
        it->bytes.remove(0, n);
        it = it->bytes.isEmpty() ? mQueue.erase(it) : it + 1;
    }
    joinNeighbours();
    for (auto it = rest.rbegin(); it != rest.rend(); ++it)
        mQueue.push_front(*it);
}

void LinkMatcher::dropHeld(qint64 t)
{
    // Another sender's bytes have waited out the hold behind a half command
    // whose sender is still on the port: sent now, the controller would
    // join them to that half. They are taken back instead.
    while (!mQueue.empty()) {
        const Segment &s = mQueue.front();
        if (s.owner == kWindow || s.owner == kWindowKept || !mPartial.active || !onPort(mPartial.owner)
            || mPartial.owner == s.owner || s.frontAt < 0 || t - s.frontAt < mT.holdMaxMs)
            return;
        // The terminal whose bytes they were is told (it beeps).
        if (isTerminal(s.owner) && mTerminals.contains(s.owner))
            mTakenBack.emplace_back(s.owner, s.bytes.size());
        mUnsent -= s.bytes.size();
        unqueued(s.cmd, s.bytes.size());
        mQueue.pop_front();
    }
}

void LinkMatcher::checkLeftHalf()
{
    // The controller holds half a command whose sender is gone and nothing
    // queued finishes it: the window's request would be joined to it. Bytes
    // of others queued before the request go first and join the half (that
    // is how a terminal finishes it): the request is judged once they went.
    if (!mWin.active || mWin.started || !mPartial.active || onPort(mPartial.owner) || unsentOf(mPartial.owner) > 0)
        return;
    const auto request = std::find_if(mQueue.cbegin(), mQueue.cend(), [](const Segment &s) { return s.owner == kWindow; });
    if (!othersAhead(request))
        endExchange(Status::Unsent);
}

bool LinkMatcher::othersAhead(std::deque<Segment>::const_iterator at) const
{
    // Bytes queued before `at` that are not the window's.
    return std::any_of(mQueue.cbegin(), at, [](const Segment &s) { return s.owner != kWindow && s.owner != kWindowKept; });
}

bool LinkMatcher::mayGo(const Segment &s, qint64 t) const
{
    if (s.owner == kWindow || s.owner == kWindowKept) {
        // The window's request never joins someone else's half command.
        if (mPartial.active && mPartial.owner != s.owner)
            return false;
        // One without a reply waits for nothing else: nothing that comes
        // can be taken for its answer.
        if (s.owner == kWindowKept || mWin.replyless)
            return true;
        return mWin.started || windowMayStart(t);
    }
    // The rest of the command the controller is in the middle of.
    if (mPartial.active && mPartial.owner == s.owner)
        return true;
    // Behind the half command of a sender still on the port: its rest comes
    // first, however long its sender pauses (a person typing), until the
    // hold runs out (see dropHeld()).
    if (mPartial.active && onPort(mPartial.owner))
        return false;
    // Others wait holdMaxMs at most at the head of the line.
    if (s.frontAt >= 0 && t - s.frontAt >= mT.holdMaxMs)
        return true;
    // Answers owed before a close may still come after the opening: they
    // must not be taken for anything new.
    if (mReopenFrom >= 0 && t - qMax(mReopenFrom, mLastArrival) < mT.replyTimeoutMs)
        return false;
    // A half command whose sender is gone: joined to these bytes it is
    // another command, which may go only once the line is quiet.
    if (mPartial.active && t - qMax(mPartial.lastAt, mLastArrival) < mT.quietGapMs)
        return false;
    return !unclearOfOther(s.owner);
}

void LinkMatcher::markFront(qint64 t)
{
    // A rest put first does not keep what follows it from the head of the
    // line (its 5 s run while the rest goes).
    for (Segment &s : mQueue) {
        if (s.frontAt < 0)
            s.frontAt = t;
        if (!s.rest)
            break;
    }
}

QByteArray LinkMatcher::take(qsizetype max, qint64 t, std::vector<Owner> *owners)
{
    QByteArray out;
    if (!mOpen)
        return out;
    tick(t);
    while (out.size() < max && !mQueue.empty()) {
        restFirst(t);
        dropHeld(t);
        if (mQueue.empty())
            break;
        markFront(t);
        Segment &s = mQueue.front();
        if (!mayGo(s, t))
            break;
        const Owner owner = s.owner;
        const quint64 cmd = s.cmd;
        if (owner == kWindow && !mWin.started)
            mWin.started = true;
        const qsizetype n = qMin(max - out.size(), s.bytes.size());
        const QByteArray chunk = s.bytes.left(n);
        s.bytes.remove(0, n);
        s.dropAt = -1; // begun: it goes on
        mUnsent -= n;
        if (s.bytes.isEmpty())
            mQueue.pop_front();
        handOver(owner, chunk, t, cmd);
        if (owner == kWindow) {
            mWin.progressAt = t;
            mWin.handedEnd = mHanded;
        }
        if (owners)
            owners->insert(owners->end(), chunk.size(), owner);
        out += chunk;
    }
    // What was handed may have left a half command nothing finishes.
    recheck(t);
    // What is first in line now is so from here, also when nothing more is
    // taken for a while (a paced piece held by the device).
    markFront(t);
    return out;
}

void LinkMatcher::handOver(Owner owner, const QByteArray &bytes, qint64 t, quint64 cmd)
{
    if (WinCmd *w = winCmd(cmd)) {
        w->queued -= bytes.size();
        w->unleft += bytes.size();
    }
    // Cut as the controller cuts what it reads.
    for (const char x : bytes) {
        ++mHanded;
        mUnleft.push_back(Unleft{x, owner, cmd});
        if (mPartial.active) {
            mPartial.bytes += x;
            mPartial.owner = owner;
            mPartial.lastAt = t;
            if (partialNeed(mPartial.bytes) == 0) {
                const int reply = MrcWire::find(quint8(mPartial.bytes.at(0)))->replyLength;
                mPartial = {};
                addEntry(owner, reply);
            }
            continue;
        }
        if (const MrcWire::Command *c = MrcWire::find(quint8(x))) {
            if (c->requestLength == 1) {
                addEntry(owner, c->replyLength);
            } else {
                mPartial.active = true;
                mPartial.owner = owner;
                mPartial.bytes = QByteArray(1, x);
                mPartial.lastAt = t;
            }
            continue;
        }
        addEntry(owner, -1);
    }
    if (isTerminal(owner) && !bytes.isEmpty())
        mLastTerminalOut = owner;
}

void LinkMatcher::addEntry(Owner owner, int reply)
{
    // The last open entry of the owner, when the last of all is its.
    const Entry *last = mLedger.empty() || mLedger.back().owner != owner ? nullptr : &mLedger.back();
    const bool afterUnknown = last && (last->owed < 0 || (last->owed > 0 && last->afterUnknown));
    if (reply < 0 && last && last->owed < 0) {
        // More bytes that are no command: one answer of unknown length,
        // timed from these.
        Entry &e = mLedger.back();
        e.end = mHanded;
        e.leftAt = e.firstAt = -1;
        e.got = false;
        return;
    }
    if (reply != 0)
        mLedger.push_back(Entry{owner, mHanded, reply, false, -1, -1, afterUnknown});
}

void LinkMatcher::left(qint64 total, qint64 t)
{
    if (!mOpen || total <= mLeft)
        return;
    const qint64 was = mLeft;
    mLeft = qMin(total, mHanded);
    for (qint64 i = was; i < mLeft && !mUnleft.empty(); ++i) {
        // As the controller reads them.
        const auto [x, owner, cmd] = mUnleft.front();
        mUnleft.pop_front();
        if (WinCmd *w = winCmd(cmd)) {
            --w->unleft;
            ++w->left;
        }
        Partial &p = mLeftPartial;
        if (!p.active && !MrcWire::find(quint8(x)))
            continue;
        p.active = true;
        p.owner = owner;
        p.bytes += x;
        p.lastAt = t;
        if (partialNeed(p.bytes) == 0)
            p = {};
    }
    pruneWinCmds();
    for (Entry &e : mLedger)
        if (e.leftAt < 0 && e.end <= mLeft)
            e.leftAt = t;
    if (mWin.active && mWin.started)
        mWin.progressAt = t;
}

LinkMatcher::WinCmd *LinkMatcher::winCmd(quint64 id)
{
    if (id == 0)
        return nullptr;
    for (WinCmd &w : mWinCmds)
        if (w.id == id)
            return &w;
    return nullptr;
}

void LinkMatcher::unqueued(quint64 cmd, qsizetype n)
{
    // Bytes of a window command taken out of the line (not handed over).
    if (WinCmd *w = winCmd(cmd)) {
        w->queued -= n;
        pruneWinCmds();
    }
}

void LinkMatcher::pruneWinCmds()
{
    // Commands all of which left (or none of which is on its way any more).
    std::erase_if(mWinCmds, [](const WinCmd &w) { return w.queued <= 0 && w.unleft <= 0; });
}

void LinkMatcher::reportCut(bool deviceGone, bool held)
{
    // Every window command a close drops or cuts before all of it left the
    // driver is told, in the order clicked, with whether part of it went:
    // also one without a reply that counted as done once handed over. The
    // running exchange with a reply tells its fate by its own status.
    const UnsentWhy why = deviceGone ? UnsentWhy::PortFailed : held ? heldBy() : UnsentWhy::PortClosed;
    for (const WinCmd &w : mWinCmds) {
        if (w.queued <= 0 && w.unleft <= 0)
            continue;
        if (mWin.active && w.id == mWin.cmd) {
            if (!mWin.replyless)
                continue;
            mWin.dropped = true;
        }
        mDropped.push_back(Drop{why, w.left > 0});
    }
    mWinCmds.clear();
}

bool LinkMatcher::awaitingLeft() const
{
    // The window's request counts too, also a half command that is owed
    // nothing yet: whether it left decides how its exchange ends.
    if (mWin.active && mWin.started && mLeft < mWin.handedEnd)
        return true;
    for (const Entry &e : mLedger)
        if (e.owed != 0)
            return e.leftAt < 0;
    return false;
}

// --- what comes in ----------------------------------------------------------------------

void LinkMatcher::received(const QByteArray &bytes, qint64 t)
{
    if (bytes.isEmpty())
        return;
    mArrivalAt = t;
    QByteArray rest = bytes;
    while (!rest.isEmpty()) {
        popDone();
        if (mLedger.empty()) {
            unasked(rest);
            break;
        }
        Entry &e = mLedger.front();
        if (!e.got)
            e.firstAt = t;
        e.got = true;
        const Owner owner = e.owner;
        if (e.owed < 0) {
            deliver(owner, rest); // open until the line is quiet
            break;
        }
        const qsizetype k = qMin<qsizetype>(e.owed, rest.size());
        e.owed -= int(k);
        deliver(owner, rest.left(k));
        rest.remove(0, k);
    }
    mLastArrival = t;
    if (mWin.active && mWin.started)
        mWin.progressAt = t;
    popDone();
    checkExchange(t);
}

void LinkMatcher::popDone()
{
    while (!mLedger.empty() && mLedger.front().owed == 0)
        mLedger.pop_front();
}

void LinkMatcher::deliver(Owner owner, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // Not the window's: the device's own output may look like anyone's
    // answer, so the window's next request waits for it to pause too.
    if (owner != kWindow)
        mLastUnasked = mArrivalAt;
    if (owner == kNobody)
        return; // owed to nobody: dropped
    if (owner == kWindow) {
        if (!mWin.active)
            return;
        mWin.reply += bytes.left(mT.replyLimit - mWin.reply.size());
        if (mWin.reply.size() >= mT.replyLimit)
            endExchange(Status::Complete);
        return;
    }
    if (owner == kAnyone) {
        unasked(bytes);
        return;
    }
    if (!mTerminals.contains(owner))
        return;
    if (!mDeliveries.empty() && mDeliveries.back().terminal == owner)
        mDeliveries.back().bytes += bytes;
    else
        mDeliveries.push_back(Delivery{owner, bytes});
}

void LinkMatcher::unasked(const QByteArray &bytes)
{
    // The device's own output (or a late answer nobody waits for any more).
    mLastUnasked = mArrivalAt;
    if (const Owner to = route())
        deliver(to, bytes);
}

LinkMatcher::Owner LinkMatcher::route() const
{
    if (mLastTerminalOut != kNobody && mTerminals.contains(mLastTerminalOut))
        return mLastTerminalOut;
    return mTerminals.isEmpty() ? kNobody : mTerminals.first();
}

// --- time -------------------------------------------------------------------------------

void LinkMatcher::tick(qint64 t)
{
    settle(t);
    restFirst(t);
    dropHeld(t);
    markFront(t);
    expire(t);
    checkLeftHalf();
    dropKept(t);
    if (mWin.active && !mWin.started && t - mWin.issuedAt >= mT.holdMaxMs)
        endExchange(Status::Unsent); // the line never let it go
    if (mWin.active && mWin.started && t - mWin.progressAt >= mT.replyTimeoutMs) {
        // Neither its request moves nor an answer comes. One without a reply
        // only waits for the line: what is left of it keeps its place.
        if (mWin.replyless)
            keepWindow(t);
        else
            endExchange(Status::NoReply);
    }
    checkExchange(t);
    markFront(t);
}

void LinkMatcher::expire(qint64 t)
{
    while (true) {
        popDone();
        if (mLedger.empty())
            return;
        const Entry &e = mLedger.front();
        if (e.leftAt < 0)
            return; // its time starts once its bytes have left
        const qint64 at = deadline(e);
        if (t < at)
            return;
        endFront(e.owed >= 0 || !e.got, t);
    }
}

qint64 LinkMatcher::deadline(const Entry &e) const
{
    // A known answer: a reply bound of silence after its bytes left or after
    // the last byte that came. One of unknown length: a quiet gap, the reply
    // bound at most after its first byte (or its bytes' leaving, if later).
    const qint64 from = qMax(e.leftAt, mLastArrival);
    if (e.owed >= 0)
        return from + mT.replyTimeoutMs;
    return e.got ? qMin(from + mT.quietGapMs, qMax(e.leftAt, e.firstAt) + mT.replyTimeoutMs) : from + mT.quietGapMs;
}

void LinkMatcher::endFront(bool timedOut, qint64 t)
{
    const Entry e = mLedger.front();
    mLedger.pop_front();
    if (timedOut) {
        // Its answer may still come: the window's next request waits for a
        // quiet line first.
        mLateFrom = t;
        mLateMs = mT.lateReplyMs;
    }
    if (e.owner == kWindow && mWin.active) {
        if (timedOut)
            endExchange(Status::NoReply);
        else
            checkExchange(t);
    }
}

qint64 LinkMatcher::wakeAt(qint64 t) const
{
    // Only what is still to come: what was due by `t` has been done.
    qint64 next = -1;
    auto due = [&next, t](qint64 at) {
        if (at > t)
            next = next < 0 ? at : qMin(next, at);
    };
    for (const Entry &e : mLedger) {
        if (e.owed == 0)
            continue;
        if (e.leftAt >= 0)
            due(deadline(e));
        break;
    }
    if (mWin.active) {
        if (!mWin.started) {
            due(mWin.issuedAt + mT.holdMaxMs);
            // (One without a reply waits for no quiet line.)
            if (mLateFrom >= 0 && !mWin.replyless)
                due(qMax(mLateFrom, mLastArrival) + mLateMs);
            if (mReopenFrom >= 0 && !mWin.replyless)
                due(qMax(mReopenFrom, mLastArrival) + mT.replyTimeoutMs);
            if (mLastUnasked >= 0 && !mWin.replyless)
                due(mLastUnasked + mT.quietGapMs);
        } else {
            due(mWin.progressAt + mT.replyTimeoutMs);
        }
    }
    for (const Segment &s : mQueue)
        if (s.owner == kWindowKept && s.dropAt >= 0)
            due(s.dropAt);
    if (!mQueue.empty()) {
        const Segment &s = mQueue.front();
        if (s.owner != kWindow && s.owner != kWindowKept && !mayGo(s, t)) {
            due((s.frontAt >= 0 ? s.frontAt : t) + mT.holdMaxMs);
            if (mReopenFrom >= 0)
                due(qMax(mReopenFrom, mLastArrival) + mT.replyTimeoutMs);
            if (mPartial.active)
                due(qMax(mPartial.lastAt, mLastArrival) + mT.quietGapMs);
        }
    }
    return next;
}

// --- the window's exchange ----------------------------------------------------------------

void LinkMatcher::checkExchange(qint64)
{
    if (!mWin.active || !mWin.started || unsentOf(kWindow) > 0)
        return;
    if (mPartial.active && mPartial.owner == kWindow)
        return;
    if (mWin.expected != 0)
        for (const Entry &e : mLedger)
            if (e.owner == kWindow && e.owed != 0)
                return;
    endExchange(mWin.expected < 0 && mWin.reply.isEmpty() ? Status::NoReply : Status::Complete);
}

void LinkMatcher::endExchange(Status status)
{
    if (!mWin.active)
        return;
    const Status asked = status;
    if (status == Status::NoReply && !mWin.started)
        status = Status::Unsent; // given up before any of it went
    // Its request, or a part of it, has not left the driver: no answer was
    // waited for.
    if (status == Status::NoReply && !windowLeft())
        status = Status::Held;
    if (status == Status::Unsent) {
        // Say what held it.
        mWin.unsentWhy = heldBy();
    }
    if (mWin.replyless && !mWin.started && (status == Status::Unsent || status == Status::Lost) && !mWin.dropped) {
        // A command without a reply dropped: the window says so.
        mWin.dropped = true;
        mDropped.push_back(Drop{status == Status::Lost        ? UnsentWhy::PortFailed
                                : asked == Status::NoReply ? UnsentWhy::PortClosed
                                                           : mWin.unsentWhy});
    }
    mWin.active = false;
    mWin.status = status;
    // A command without a reply that has begun to go is never taken back:
    // the rest keeps its place and goes, whole (a close drops it and tells).
    if (mWin.replyless && mWin.started)
        for (Segment &seg : mQueue)
            if (seg.owner == kWindow)
                seg.owner = kWindowKept;
    // What did not go is taken back; what went is owed to nobody.
    takeBack(kWindow);
    for (Entry &e : mLedger)
        if (e.owner == kWindow)
            e.owner = kNobody;
    if (mPartial.owner == kWindow)
        mPartial.owner = kNobody;
}

void LinkMatcher::takeBack(Owner owner)
{
    // The rest of a command of the owner that is half handed over stays (as
    // nobody's): the controller joins its half to whatever comes next.
    QByteArray partial = mPartial.active && mPartial.owner == owner ? mPartial.bytes : QByteArray();
    for (auto it = mQueue.begin(); it != mQueue.end();) {
        if (it->owner != owner) {
            ++it;
            continue;
        }
        qsizetype keep = 0;
        while (keep < it->bytes.size() && !partial.isEmpty() && partialNeed(partial) > 0)
            partial += it->bytes.at(keep++);
        mUnsent -= it->bytes.size() - keep;
        unqueued(it->cmd, it->bytes.size() - keep);
        if (keep == 0) {
            it = mQueue.erase(it);
            continue;
        }
        it->bytes.truncate(keep);
        it->owner = kNobody;
        ++it;
    }
    joinNeighbours();
}
