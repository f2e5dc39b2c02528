#include "controller/ControllerLink.h"

#include "controller/MrcWire.h"
#include "prefs/TerminalPreferClass.h"
#include "serial/SerialConnection.h"
#include "serial/SerialPorts.h"

#include <algorithm>
#include <limits>

namespace {

// The controller's own line settings; the DTR line is left as it opens.
LineSettings linkSettings()
{
    LineSettings s;
    s.baud = ControllerLink::kBaudRate;
    s.keepDtr = true;
    return s;
}

} // namespace

ControllerLink::ControllerLink(Preferences preferences, QObject *parent)
    : QObject(parent)
    , MySerial(new SerialConnection(kMaxQueued, this))
    , mPreferences(std::move(preferences))
    , mReplyTimer(new QTimer(this))
    , mLedgerTimer(new QTimer(this))
    , mCloseTimer(new QTimer(this))
{
    mClock.start();
    MySerial->setObjectName(QStringLiteral("MySerial"));
    connect(MySerial, &SerialConnection::lost, this, &ControllerLink::onLost);
    connect(MySerial, &SerialConnection::dataAvailable, this, &ControllerLink::onReadyRead);
    connect(MySerial, &SerialConnection::bytesWritten, this, &ControllerLink::onBytesWritten);
    connect(MySerial, &SerialConnection::queuedBytes, this, &ControllerLink::onQueued);
    connect(MySerial, &SerialConnection::aboutToHandOver, this, &ControllerLink::onAboutToHandOver);
    connect(MySerial, &SerialConnection::handedOver, this, [this] {
        updateGone();
        mLedgerTimer->start(0);
    });
    mReplyTimer->setSingleShot(true);
    mReplyTimer->setInterval(kReplyTimeoutMs);
    connect(mReplyTimer, &QTimer::timeout, this, &ControllerLink::onReplyTimeout);
    mLedgerTimer->setSingleShot(true);
    connect(mLedgerTimer, &QTimer::timeout, this, &ControllerLink::service);
    mCloseTimer->setSingleShot(true);
    connect(mCloseTimer, &QTimer::timeout, this, &ControllerLink::onCloseTimer);
}

ControllerLink::~ControllerLink()
{
    MySerial->disconnect(this);
}

const TerminalPreferClass *ControllerLink::prefs() const
{
    return mPreferences ? mPreferences() : nullptr;
}

bool ControllerLink::PortOpen()
{
    const TerminalPreferClass *pref = prefs();
    if (!pref || !pref->mPortInfo)
        return false;
    const QString path = SerialPorts::devicePath(*pref->mPortInfo);
    if (path.isEmpty())
        return false;
    if (mConnected && MySerial->isOpen()) {
        if (path == mOpenPath) {
            mCloseTimer->stop(); // wanted again before it closed
            return true;
        }
        // The controller port was changed in the port-settings dialog while
        // the link was open on the old one: leave that one for the new one.
        closePort(RcvStatus::NoReply);
    }
    if (!MySerial->open(path, linkSettings()))
        return false;
    mOpenPath = path;
    mConnected = true;
    emit connectedChanged(true);
    return true;
}

void ControllerLink::PortClose(bool userDisconnect)
{
    if (userDisconnect) {
        closePort(RcvStatus::NoReply);
        return;
    }
    if (!keepOpen())
        scheduleClose(-1);
}

bool ControllerLink::keepOpen()
{
    if (const TerminalPreferClass *pref = prefs(); pref && pref->mNotAutoDisconnect)
        return true;
    pruneTerminals();
    // A terminal still works through the port.
    return std::any_of(mTerminals.cbegin(), mTerminals.cend(), [](const Inbox &in) { return in.attached; });
}

bool ControllerLink::Send(const QByteArray &data, QObject *sender)
{
    mCmd = QByteArrayLiteral("TerminalCommand");
    mTw = sender;
    if (!mConnected || !MySerial->isOpen())
        return false;
    MySerial->setPieceSize(pieceSize());
    return MySerial->send(data, sender) == SerialConnection::SendResult::Queued;
}

void ControllerLink::attachTerminal(QObject *terminal)
{
    if (!terminal || inboxOf(terminal))
        return;
    if (Inbox *in = inboxOf(terminal, true))
        in->attached = true; // what it had not taken yet stays
    else
        mTerminals.append(Inbox{terminal, terminal, {}, true});
    mCloseTimer->stop();
}

void ControllerLink::detachTerminal(QObject *terminal)
{
    if (!terminal || !inboxOf(terminal))
        return;
    // What the device already sent is placed first; it stays for the
    // terminal to take. What it has not handed over yet is taken back; what
    // it is still owed is nobody's now.
    if (MySerial->isOpen())
        take(MySerial->readNow());
    removeUnsent(terminal);
    disown(terminal);
    if (Inbox *in = inboxOf(terminal))
        in->attached = false;
    pruneTerminals();
}

QByteArray ControllerLink::takeTerminalData(QObject *terminal)
{
    Inbox *in = inboxOf(terminal, true);
    if (!in)
        return {};
    const QByteArray data = std::exchange(in->data, QByteArray());
    pruneTerminals();
    return data;
}

qsizetype ControllerLink::pendingWrite() const
{
    return qsizetype(MySerial->queued());
}

// --- commands ---------------------------------------------------------------------------

void ControllerLink::MoveMotors(qint32 first, qint32 count, const QByteArray &values)
{
    mCmd = QByteArrayLiteral("MoveMotors");
    const MrcWire::Request r = MrcWire::move(first, count, values);
    startCommand(r.bytes, r.replyLength);
}

void ControllerLink::ReadMotorGroup(qint32 group)
{
    mCmd = QByteArrayLiteral("ReadMotorGroup");
    const MrcWire::Request r = MrcWire::groupRead(group);
    startCommand(r.bytes, r.replyLength);
}

void ControllerLink::ReadExternalEEPROM(qint32 start, qint32 length)
{
    mCmd = QByteArrayLiteral("ReadExternalEEPROM");
    const MrcWire::Request r = MrcWire::memoryRead(MrcWire::Memory::ExternalEEPROM, start, length);
    startCommand(r.bytes, r.replyLength);
}

void ControllerLink::ReadInternalEEPROM(qint32 start, qint32 length)
{
    mCmd = QByteArrayLiteral("ReadInternalEEPROM");
    const MrcWire::Request r = MrcWire::memoryRead(MrcWire::Memory::InternalEEPROM, start, length);
    startCommand(r.bytes, r.replyLength);
}

void ControllerLink::ReadSRAM(qint32 start, qint32 length)
{
    mCmd = QByteArrayLiteral("ReadSRAM");
    const MrcWire::Request r = MrcWire::memoryRead(MrcWire::Memory::SRAM, start, length);
    startCommand(r.bytes, r.replyLength);
}

void ControllerLink::SendBytes(const QByteArray &bytes, bool waitReply)
{
    mCmd = QByteArrayLiteral("SendBytes");
    startCommand(bytes, waitReply ? MrcWire::expectedReply(bytes) : 0);
}

void ControllerLink::cancelCommand()
{
    endCommand(RcvStatus::NoReply);
    mRcvData.clear();
    mRcvDone = false;
    mRcvStatus = RcvStatus::Idle;
}

void ControllerLink::startCommand(const QByteArray &bytes, int replyLength)
{
    // A command still waiting is given up: its bytes not handed over are
    // taken back and what it is owed is nobody's.
    endCommand(RcvStatus::NoReply);
    mRcvData.clear();
    mRcvDone = false;
    mRcvStatus = RcvStatus::Waiting;
    if (bytes.isEmpty() || !PortOpen() || MySerial->queued() + bytes.size() > kMaxQueued) {
        mRcvStatus = RcvStatus::Refused;
        mRcvDone = true;
        return;
    }
    mCloseTimer->stop();
    mRequest = bytes;
    mExpected = replyLength;
    mWaiting = true;
    mReleased = false;
    mHeldSince = now();
    service(); // the request goes out now, or once the line is settled
}

bool ControllerLink::mayRelease()
{
    // Not while an answer of unknown length may still be coming, nor while
    // a late answer may (an entry ended without it): that one is given a
    // quiet line of kLateReplyMs first.
    if (mUnknownOpen > 0)
        return false;
    // Nor before a given-up command's answers have come or timed out: were
    // it to time out behind the new request, its late answer would be
    // taken for the new one's.
    for (const Entry &e : mLedger)
        if (!e.owner && e.owed != 0)
            return false;
    if (mTimedOutAt >= 0) {
        if (now() - qMax(mTimedOutAt, mLastArrival) < kLateReplyMs)
            return false;
        mTimedOutAt = -1;
    }
    return true;
}

void ControllerLink::release()
{
    mReleased = true;
    mCmdOpen = 0;
    const QByteArray request = std::exchange(mRequest, QByteArray());
    MySerial->setPieceSize(pieceSize());
    mReplyTimer->start();
    if (!MySerial->isOpen() || MySerial->send(request, &mWindowTag) != SerialConnection::SendResult::Queued) {
        // The device went away just now, or the queue filled while the
        // request waited.
        mWaiting = false;
        mReleased = false;
        mReplyTimer->stop();
        mRcvStatus = MySerial->isOpen() ? RcvStatus::Refused : RcvStatus::Lost;
        mRcvDone = true;
        return;
    }
    checkCommand(); // a command without a reply that went at once
}

void ControllerLink::checkCommand()
{
    if (!mWaiting || !mReleased || mCmdOpen > 0)
        return;
    if (MySerial->isOpen() && MySerial->unsentOf(&mWindowTag) > 0)
        return; // not all of it handed over yet
    // Every answer it waited for came (or it waits for none).
    endCommand(mExpected < 0 && mRcvData.isEmpty() ? RcvStatus::NoReply : RcvStatus::Complete);
}

void ControllerLink::endCommand(RcvStatus status)
{
    if (!mWaiting)
        return;
    mWaiting = false;
    mReplyTimer->stop();
    if (mReleased) {
        if (status != RcvStatus::Complete)
            removeUnsent(&mWindowTag); // at a command boundary
        disown(&mWindowTag);
    }
    mReleased = false;
    mRequest.clear();
    mCmdOpen = 0;
    mRcvStatus = status;
    mRcvDone = true; // the reply is stored by now
    // The window does not wait on a command without a reply: the port closes
    // after it as after any exchange.
    if (mExpected == 0 && mConnected && status != RcvStatus::Lost && !keepOpen())
        scheduleClose(0);
    mLedgerTimer->start(0);
}

void ControllerLink::onReplyTimeout()
{
    if (!mWaiting || !mReleased)
        return;
    if (mExpected < 0 && !mRcvData.isEmpty())
        endCommand(RcvStatus::Complete);
    else
        endCommand(RcvStatus::NoReply);
}

// --- the ledger --------------------------------------------------------------------------

void ControllerLink::onQueued(const QByteArray &data, const void *sender)
{
    // Cut into the table's commands: the controller answers each in turn.
    const bool window = sender == &mWindowTag;
    // Bytes sent by no one in particular are answered as the device's own
    // output is shown.
    const void *owner = sender ? sender : &mAnyTag;
    int from = 0;
    for (const MrcWire::Part &p : MrcWire::parts(data)) {
        mLedger.push_back(Entry{owner, mQueuedTotal + p.end, qint64(p.end - from), p.reply});
        from = p.end;
        if (p.reply < 0)
            ++mUnknownOpen;
        if (window && p.reply != 0 && mExpected != 0)
            ++mCmdOpen;
    }
    mQueuedTotal += data.size();
}

void ControllerLink::onAboutToHandOver()
{
    // Bytes about to go: what the device sent before them is not their
    // answer. With nothing handed over still owed, whatever the driver holds
    // is read now, so it is not taken for theirs.
    updateGone();
    popDone();
    if (mGone > 0)
        return;
    mInHandOver = true;
    take(MySerial->readNow());
    mInHandOver = false;
}

void ControllerLink::updateGone()
{
    if (!MySerial->isOpen())
        return;
    const qint64 handed = MySerial->handedTotal();
    // A command is answered once the controller has all of it; bytes that
    // are no command may be answered as they come.
    auto gone = [handed](const Entry &e) { return e.end <= handed || (e.owed < 0 && e.end - e.size < handed); };
    while (mGone < qsizetype(mLedger.size()) && gone(mLedger[mGone])) {
        // Bytes that go out after an answer of unknown length end it: what
        // comes from here on answers them (whoever sent last sees it).
        if (mUnknownOpen > 0)
            for (qsizetype i = 0; i < mGone; ++i)
                if (Entry &e = mLedger[i]; e.owed < 0) {
                    e.owed = 0;
                    --mUnknownOpen;
                    if (e.owner == &mWindowTag && mWaiting && mReleased)
                        --mCmdOpen;
                }
        const void *owner = mLedger[mGone].owner;
        if (owner && owner != &mWindowTag && owner != &mAnyTag)
            mLastTerminalOut = owner;
        ++mGone;
    }
}

void ControllerLink::popFront()
{
    mLedger.pop_front();
    --mGone;
    if (mLeft > 0)
        --mLeft;
}

void ControllerLink::popDone()
{
    while (mGone > 0 && mLedger.front().owed == 0)
        popFront();
}

bool ControllerLink::updateLeft()
{
    // Entries whose bytes have left the driver by now; false while the
    // oldest one handed over has not.
    const qint64 t = now();
    const qint64 left = MySerial->isOpen() ? MySerial->leftTotal() : std::numeric_limits<qint64>::max();
    while (mLeft < mGone && mLedger[mLeft].end <= left) {
        if (mLedger[mLeft].leftAt < 0)
            mLedger[mLeft].leftAt = t;
        ++mLeft;
    }
    return mLeft > 0 || mGone == 0;
}

void ControllerLink::endEntry(bool timedOut)
{
    // The oldest entry handed over ends: answered in full, quiet after an
    // answer of unknown length, or silent for too long.
    const Entry e = mLedger.front();
    popFront();
    if (e.owed < 0)
        --mUnknownOpen;
    if (timedOut)
        mTimedOutAt = now();
    if (e.owner == &mWindowTag && e.owed != 0 && mWaiting && mReleased) {
        --mCmdOpen;
        if (timedOut)
            endCommand(RcvStatus::NoReply); // it cannot be whole now
    }
}

void ControllerLink::take(QByteArray data)
{
    if (data.isEmpty())
        return;
    expire(); // what is over by now does not take these bytes
    const qint64 t = now();
    mLastArrival = t;
    while (!data.isEmpty()) {
        popDone();
        if (mGone == 0) {
            unasked(data);
            break;
        }
        // An answer to what went out before the command (or to it) comes:
        // the controller is working its way to the command's answer.
        if (mWaiting && mReleased)
            mReplyTimer->start();
        Entry &e = mLedger.front();
        if (e.leftAt < 0)
            e.leftAt = t; // an answer came: its request has left
        const void *owner = e.owner;
        if (e.owed < 0) {
            deliver(owner, data); // open until the line is quiet
            break;
        }
        const qsizetype k = qMin<qsizetype>(e.owed, data.size());
        e.owed -= int(k);
        deliver(owner, data.left(k));
        data.remove(0, k);
        if (e.owed == 0) {
            popFront();
            if (owner == &mWindowTag && mWaiting && mReleased)
                --mCmdOpen;
        }
    }
    checkCommand();
    if (!mInHandOver)
        mLedgerTimer->start(0);
}

void ControllerLink::deliver(const void *owner, const QByteArray &bytes)
{
    if (!owner || bytes.isEmpty())
        return; // owed to nobody: dropped
    if (owner == &mWindowTag) {
        if (!mWaiting)
            return;
        mRcvData += bytes.left(kRcvLimit - mRcvData.size());
        mReplyTimer->start(); // the reply is coming: the silence counts from here
        if (mRcvData.size() >= kRcvLimit)
            endCommand(RcvStatus::Complete);
        return;
    }
    if (owner == &mAnyTag) {
        if (Inbox *in = route())
            toTerminal(in->key, bytes);
        return;
    }
    toTerminal(owner, bytes);
}

void ControllerLink::unasked(const QByteArray &bytes)
{
    // Nothing handed over is owed: the device's own output. (A late answer
    // of an entry that ended without it comes here too; the next command's
    // request waits for a quiet line so that it is never taken for its.)
    if (Inbox *in = route())
        toTerminal(in->key, bytes);
}

qint64 ControllerLink::expire()
{
    // Ends the oldest entries whose time is over; returns when the next one's
    // is (-1: none runs).
    updateGone();
    const qint64 t = now();
    while (true) {
        popDone();
        if (mGone == 0)
            return -1;
        Entry &e = mLedger.front();
        if (!updateLeft() && e.leftAt < 0) {
            // Its time starts once its bytes have left the driver; a stalled
            // driver is looked at less and less often.
            const qint64 at = t + mLeftPollMs;
            mLeftPollMs = qMin(mLeftPollMs * 2, SerialConnection::kMaxDrainPollMs);
            return at;
        }
        mLeftPollMs = 1;
        const qint64 from = qMax(e.leftAt, mLastArrival);
        const qint64 at = e.owed < 0 ? qMin(from + kQuietGapMs, e.leftAt + kReplyTimeoutMs) : from + kReplyTimeoutMs;
        if (t < at)
            return at;
        endEntry(e.owed >= 0);
    }
}

void ControllerLink::service()
{
    qint64 next = expire();
    const qint64 t = now();
    auto due = [&next](qint64 at) { next = next < 0 ? at : qMin(next, at); };
    checkCommand();
    if (mWaiting && !mReleased) {
        if (t - mHeldSince >= kHoldMaxMs) {
            endCommand(RcvStatus::NoReply); // the line never settled
        } else if (mayRelease()) {
            release();
        } else {
            due(mHeldSince + kHoldMaxMs);
            if (mTimedOutAt >= 0)
                due(qMax(mTimedOutAt, mLastArrival) + kLateReplyMs);
        }
    }
    if (next < 0)
        return;
    const int ms = int(qBound<qint64>(0, next - now(), qint64(kReplyTimeoutMs)));
    if (!mLedgerTimer->isActive() || mLedgerTimer->remainingTime() > ms)
        mLedgerTimer->start(ms);
}

void ControllerLink::removeUnsent(const void *owner)
{
    // Takes back what `owner` has not handed over, keeping a command of it
    // that is partly handed over whole.
    if (!MySerial->isOpen())
        return;
    updateGone();
    const qint64 handed = MySerial->handedTotal();
    qint64 keep = 0, shift = 0;
    for (auto it = mLedger.begin() + qMax<qsizetype>(0, mGone - 1); it != mLedger.end();) {
        const qint64 start = it->end - it->size;
        if (it->end <= handed) {
            ++it;
            continue;
        }
        if (it->owner == owner && start >= handed) {
            shift += it->size;
            if (it->owed < 0)
                --mUnknownOpen;
            it = mLedger.erase(it);
            continue;
        }
        if (it->owner == owner)
            keep = it->end - handed;
        it->end -= shift;
        ++it;
    }
    mQueuedTotal -= shift;
    MySerial->dropUnsent(owner, keep);
}

void ControllerLink::disown(const void *owner)
{
    for (Entry &e : mLedger)
        if (e.owner == owner)
            e.owner = nullptr;
    if (mLastTerminalOut == owner)
        mLastTerminalOut = nullptr;
}

void ControllerLink::rebase()
{
    // The port closed: what had not left the driver is gone with it, and
    // nothing comes for it. What had left is still owed, to nobody, as far
    // as the table tells how much.
    const qint64 left = MySerial->leftTotal();
    for (auto it = mLedger.begin(); it != mLedger.end();) {
        // (An answer of unknown length ends with the port.)
        if (it->end > left || it->owed < 0) {
            if (it->owed < 0)
                --mUnknownOpen;
            it = mLedger.erase(it);
            continue;
        }
        it->owner = nullptr;
        it->end = 0;
        it->size = 0;
        if (it->leftAt < 0)
            it->leftAt = now();
        ++it;
    }
    mGone = mLeft = qsizetype(mLedger.size());
    mQueuedTotal = 0;
    mLastTerminalOut = nullptr;
    mLedgerTimer->start(0);
}

// --- the line ------------------------------------------------------------------------------

qint64 ControllerLink::pieceSize() const
{
    const TerminalPreferClass *pref = prefs();
    if (pref && pref->mConnectType == 1) {
        const qint32 size = pref->mWirelessWriteSize;
        return size >= 1 && size <= 16 ? size : 1;
    }
    return 0; // straight on
}

void ControllerLink::onBytesWritten(qint64)
{
    // While the request goes out, each piece the driver takes starts the
    // command's time again.
    if (mWaiting && mReleased && mRcvData.isEmpty())
        mReplyTimer->start();
    // A request held behind bytes still going out waits while they go.
    if (mWaiting && !mReleased)
        mHeldSince = now();
    mLedgerTimer->start(0);
}

void ControllerLink::setConnectedST(bool visible)
{
    if (mConnectedST == visible)
        return;
    mConnectedST = visible;
    emit connectedSTChanged(visible);
}

void ControllerLink::onLost()
{
    // The port is closed already; what came before the loss is still read.
    take(MySerial->readAll());
    closePort(RcvStatus::Lost);
    // A device that went away owes nothing: the one plugged in next starts
    // afresh.
    mLedger.clear();
    mGone = mLeft = 0;
    mUnknownOpen = 0;
    mTimedOutAt = -1;
}

void ControllerLink::onReadyRead()
{
    take(MySerial->readAll());
}

ControllerLink::Inbox *ControllerLink::route()
{
    pruneTerminals();
    if (Inbox *in = inboxOf(mLastTerminalOut))
        return in;
    // No attached terminal has sent yet: the first one attached.
    for (Inbox &in : mTerminals)
        if (in.attached)
            return &in;
    return nullptr;
}

ControllerLink::Inbox *ControllerLink::inboxOf(const void *terminal, bool detachedToo)
{
    if (!terminal)
        return nullptr;
    for (Inbox &in : mTerminals)
        if (in.key == terminal && !in.terminal.isNull() && (in.attached || detachedToo))
            return &in;
    return nullptr;
}

void ControllerLink::pruneTerminals()
{
    // Terminals that are gone, and detached ones that took what was theirs.
    for (qsizetype i = mTerminals.size() - 1; i >= 0; --i) {
        const Inbox &in = mTerminals.at(i);
        if (!in.terminal.isNull() && (in.attached || !in.data.isEmpty()))
            continue;
        const void *key = in.key;
        const bool attached = in.attached;
        mTerminals.removeAt(i);
        if (attached) {
            removeUnsent(key);
            disown(key);
        }
    }
}

void ControllerLink::toTerminal(const void *terminal, const QByteArray &bytes)
{
    Inbox *in = inboxOf(terminal);
    if (!in || bytes.isEmpty())
        return; // not attached (any more): nobody's
    in->data += bytes;
    if (in->data.size() > kRcvLimit)
        in->data.remove(0, in->data.size() - kRcvLimit);
    if (mInHandOver)
        QMetaObject::invokeMethod(this, &ControllerLink::terminalDataAvailable, Qt::QueuedConnection);
    else
        emit terminalDataAvailable();
}

void ControllerLink::scheduleClose(int ms)
{
    // Closes once the queue and the driver have sent what they hold, so the
    // last command is not cut off; a device that does not take it within
    // kCloseDrainMs has it dropped. ms < 0: at once when nothing waits.
    mCloseDeadline = QDeadlineTimer(kCloseDrainMs);
    mCloseTimer->setInterval(0);
    if (ms >= 0)
        mCloseTimer->start(ms);
    else
        onCloseTimer();
}

void ControllerLink::onCloseTimer()
{
    if (!mConnected)
        return;
    if (keepOpen() || mWaiting)
        return; // wanted again meanwhile
    if (!MySerial->isOpen() || mCloseDeadline.hasExpired()) {
        closePort(RcvStatus::NoReply); // the device does not take it: dropped
        return;
    }
    if (MySerial->queued() > 0 || MySerial->driverQueue() > 0) {
        mCloseTimer->start(qBound(1, mCloseTimer->interval() * 2, SerialConnection::kMaxDrainPollMs));
        return;
    }
    take(MySerial->readNow()); // what already came is placed first
    MySerial->closeSent();
    finishClose();
}

void ControllerLink::closePort(RcvStatus waiting)
{
    // What the device already sent is placed first (it may finish the
    // reply); then the queue and what the driver holds are dropped.
    if (MySerial->isOpen())
        take(MySerial->readNow());
    endCommand(waiting);
    MySerial->close();
    finishClose();
}

void ControllerLink::finishClose()
{
    const bool was = mConnected;
    mConnected = false;
    mCloseTimer->stop();
    rebase();
    mOpenPath.clear();
    // The terminals are off the port; what came for them stays theirs to
    // take.
    for (Inbox &in : mTerminals)
        in.attached = false;
    pruneTerminals();
    setConnectedST(false);
    if (was)
        emit connectedChanged(false);
}
