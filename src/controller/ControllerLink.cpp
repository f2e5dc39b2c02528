#include "controller/ControllerLink.h"

#include "controller/MrcWire.h"
#include "prefs/TerminalPreferClass.h"
#include "serial/SerialConnection.h"
#include "serial/SerialLog.h"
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
    : ControllerLink(std::move(preferences), nullptr, nullptr, parent)
{
}

ControllerLink::ControllerLink(Preferences preferences, LinkPort *port, LinkClock *clock, QObject *parent)
    : QObject(parent)
    , mPreferences(std::move(preferences))
    , mMatch(kMaxQueued, LinkMatcher::Timing{kReplyTimeoutMs, kQuietGapMs, kLateReplyMs, kHoldMaxMs, kRcvLimit})
{
    if (!port) {
        auto *serial = new SerialLinkPort(kMaxQueued, this);
        MySerial = serial->connection();
        MySerial->setObjectName(QStringLiteral("MySerial"));
        port = serial;
    }
    if (!clock) {
        mOwnClock = std::make_unique<QtLinkClock>();
        clock = mOwnClock.get();
    }
    mPort = port;
    mClock = clock;
    mClock->onWake = [this] { onWake(); };
    connect(mPort, &LinkPort::lost, this, &ControllerLink::onLost);
    connect(mPort, &LinkPort::dataAvailable, this, &ControllerLink::service);
    connect(mPort, &LinkPort::bytesWritten, this, &ControllerLink::onBytesWritten);
    connect(mPort, &LinkPort::queuedBytes, this, &ControllerLink::onQueued);
    connect(mPort, &LinkPort::handedOver, this, &ControllerLink::pump);
}

ControllerLink::~ControllerLink()
{
    mPort->disconnect(this);
    mClock->disarm();
    mClock->onWake = nullptr;
}

const TerminalPreferClass *ControllerLink::prefs() const
{
    return mPreferences ? mPreferences() : nullptr;
}

QString ControllerLink::savedPath() const
{
    const TerminalPreferClass *pref = prefs();
    return pref && pref->mPortInfo ? SerialPorts::devicePath(*pref->mPortInfo) : QString();
}

bool ControllerLink::PortOpen()
{
    const QString path = savedPath();
    if (path.isEmpty())
        return false;
    if (mConnected && mPort->isOpen()) {
        if (path == mOpenPath) {
            mCloseAt = -1; // wanted again before it closed
            return true;
        }
        // The controller port was changed in the port-settings dialog while
        // the link was open on the old one: leave that one for the new one.
        closePort(RcvStatus::NoReply);
    }
    if (!mPort->open(path, linkSettings()))
        return false;
    // Another port is another device: it holds no half command of the one
    // before and owes nothing. What the one before holds is kept for when
    // its port opens again.
    if (path != mLastPath) {
        if (!mLastPath.isEmpty())
            mDevices.insert(mLastPath, mMatch.device());
        mMatch.setDevice(mDevices.take(path));
        mLastPath = path;
    }
    mOpenPath = path;
    mConnected = true;
    mMatch.opened(now());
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

void ControllerLink::followSavedPort()
{
    if (!mConnected)
        return;
    const QString path = savedPath();
    if (!path.isEmpty() && path == mOpenPath)
        return;
    // Nothing more goes to the old controller: not a terminal's bytes, not
    // the window's next command.
    closePort(RcvStatus::NoReply);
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
    if (!mConnected || !mPort->isOpen() || pendingWrite() + data.size() > kMaxQueued)
        return false;
    if (!mMatch.queue(sender ? ownerOf(sender) : LinkMatcher::kAnyone, data, now()))
        return false;
    pump();
    return true;
}

void ControllerLink::attachTerminal(QObject *terminal)
{
    if (!terminal || inboxOf(terminal))
        return;
    if (Inbox *in = inboxOf(terminal, true))
        in->attached = true; // what it had not taken yet stays
    else
        mTerminals.append(Inbox{terminal, terminal, {}, true});
    if (mConnected)
        mMatch.attach(ownerOf(terminal));
    mCloseAt = -1;
}

void ControllerLink::detachTerminal(QObject *terminal)
{
    if (!terminal || !inboxOf(terminal))
        return;
    // What the device already sent is placed first, and handed out while
    // the terminal is still on the port: it stays for the terminal to take.
    // What it has not handed over yet is taken back; what it is still owed
    // is nobody's now, and an answer of unknown length it waited for ends
    // here.
    placeInput();
    apply();
    mMatch.detach(ownerOf(terminal));
    if (Inbox *in = inboxOf(terminal))
        in->attached = false;
    pruneTerminals();
    service();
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
    return mMatch.unsent() + qsizetype(mPort->queued());
}

qsizetype ControllerLink::pendingWriteOf(QObject *sender) const
{
    return mMatch.unsentOf(ownerOf(sender));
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
    // A command without a reply awaits nothing: it still goes.
    mMatch.supersede(now());
    apply();
    mRcvData.clear();
    mRcvDone = false;
    mRcvStatus = RcvStatus::Idle;
    service();
}

void ControllerLink::startCommand(const QByteArray &bytes, int replyLength)
{
    // A command still waiting is given up: its bytes not handed over are
    // taken back and what it is owed is nobody's. One without a reply keeps
    // its place in line instead and goes before this one.
    mMatch.supersede(now());
    apply();
    mRcvData.clear();
    mRcvDone = false;
    mRcvDropped = false;
    mRcvOpenFailed = false;
    mRcvStatus = RcvStatus::Waiting;
    const bool open = !bytes.isEmpty() && PortOpen();
    if (!open || pendingWrite() + bytes.size() > kMaxQueued || !mMatch.issue(bytes, replyLength, now())) {
        // A saved port that would not open, as against no port saved.
        mRcvOpenFailed = !bytes.isEmpty() && !open && !savedPath().isEmpty();
        mRcvStatus = RcvStatus::Refused;
        mRcvDone = true;
        return;
    }
    mCloseAt = -1;
    mExchange = true;
    service(); // the request goes out now, or once the line lets it
}

// --- carrying out what the matcher decides --------------------------------------------------

void ControllerLink::placeInput()
{
    // Everything the driver holds is placed before anything is judged late
    // and before more bytes go out.
    if (!mPort->isOpen())
        return;
    const QByteArray in = mPort->readNow();
    if (!in.isEmpty())
        mMatch.received(in, now());
}

void ControllerLink::service()
{
    if (mClosing)
        return;
    placeInput();
    if (mPort->isOpen())
        mMatch.left(mPort->leftTotal(), now());
    mMatch.tick(now());
    apply();
    pump();
}

void ControllerLink::pump()
{
    if (mPumping || mClosing || !mPort->isOpen())
        return;
    mPumping = true;
    // MySerial holds one piece (or one hand-over) at a time: what waits
    // behind it stays in the matcher's line, where it can still be held or
    // taken back.
    while (mPort->isOpen() && mMatch.unsent() > 0) {
        const qint64 piece = pieceSize();
        // Paced, the next piece waits in MySerial while the one before goes
        // out (MySerial hands it over once that one has left); straight on,
        // the next few KB once the driver took the last.
        if (piece > 0 ? mPort->unsentOf(&mFeedTag) > 0 : mPort->queued() > 0)
            break;
        // What came and what left are known before the matcher ticks: an
        // exchange is not judged on a stale count of what left the driver.
        placeInput();
        mMatch.left(mPort->leftTotal(), now());
        mPort->setPieceSize(piece);
        LinkPort::Owners owners;
        const QByteArray out = mMatch.take(piece > 0 ? piece : SerialConnection::kHandOver, now(), &owners);
        if (out.isEmpty())
            break;
        mPort->send(out, &mFeedTag, &owners);
    }
    mPumping = false;
    apply();
    schedule();
}

void ControllerLink::apply()
{
    for (const LinkMatcher::Delivery &d : mMatch.takeDeliveries())
        toTerminal(reinterpret_cast<const void *>(d.terminal), d.bytes);
    for (const auto &[owner, n] : mMatch.takeTakenBack()) {
        if (Inbox *in = inboxOf(reinterpret_cast<const void *>(owner))) {
            qCInfo(lcSerial) << "controller link: took back" << n
                             << "bytes of a terminal that waited 5 s behind another sender's unfinished command";
            mSendDropped.append(in->terminal);
        }
    }
    for (const Dropped &d : mMatch.takeDropped()) {
        qCInfo(lcSerial) << "controller link: a command of the MR-C3024 window"
                         << (d.partSent ? "was cut: only part of it was sent" : "was dropped: nothing of it was sent")
                         << "(reason" << int(d.why) << ")";
        mDroppedWhy.append(d);
        mDropSignalDue = true;
    }

    if (mDropSignalDue || !mSendDropped.isEmpty())
        tell();
    if (!mExchange)
        return;
    mRcvData = mMatch.reply();
    if (mMatch.exchangeRunning())
        return;
    mExchange = false;
    switch (mMatch.status()) {
    case LinkMatcher::Status::Complete:
        mRcvStatus = RcvStatus::Complete;
        break;
    case LinkMatcher::Status::Lost:
        mRcvStatus = RcvStatus::Lost;
        break;
    case LinkMatcher::Status::Refused:
        mRcvStatus = RcvStatus::Refused;
        break;
    case LinkMatcher::Status::Unsent:
        mRcvStatus = RcvStatus::Unsent;
        mRcvUnsentWhy = mMatch.unsentWhy();
        break;
    case LinkMatcher::Status::Held:
        mRcvStatus = RcvStatus::Held;
        break;
    default:
        mRcvStatus = RcvStatus::NoReply;
        break;
    }
    mRcvDropped = mMatch.dropped();
    mRcvDone = true; // the reply is stored by now
    // The window does not wait on a command without a reply: the port closes
    // after it as after any exchange.
    if (mMatch.expected() == 0 && mConnected && mRcvStatus != RcvStatus::Lost && !keepOpen())
        scheduleClose(0);
}

void ControllerLink::schedule()
{
    if (mClosing || !mPort->isOpen())
        return;
    const qint64 t = now();
    qint64 next = mMatch.wakeAt(t);
    auto due = [&next](qint64 at) { next = next < 0 ? at : qMin(next, at); };
    if (mMatch.awaitingLeft() || (mPort->queued() == 0 && mPort->driverQueue() > 0 && mMatch.owesAnything())) {
        // The oldest owed bytes are still in the driver: their time starts
        // once they have left; a stalled driver is looked at less and less
        // often (the wait grows with each look, not with each call in one
        // turn).
        if (mLeftPollAt <= t) {
            mLeftPollAt = t + mLeftPollMs;
            mLeftPollMs = qMin(mLeftPollMs * 2, SerialConnection::kMaxDrainPollMs);
        }
        due(mLeftPollAt);
    } else {
        mLeftPollMs = 1;
        mLeftPollAt = -1;
    }
    if (next < 0)
        return;
    const int ms = int(qBound<qint64>(0, next - t, qint64(kReplyTimeoutMs)));
    if (mLedgerAt < 0 || mLedgerAt > t + ms)
        mLedgerAt = t + ms;
    rearm();
}

void ControllerLink::onQueued(const QByteArray &data, const void *sender)
{
    if (sender == &mFeedTag)
        return;
    // Bytes sent straight through MySerial take their place in the link's
    // line like any others.
    mPort->dropUnsent(sender);
    const LinkMatcher::Owner owner =
        sender && inboxOf(sender) ? ownerOf(sender) : LinkMatcher::kAnyone;
    mMatch.queue(owner, data, now());
    mPumpDue = true;
    rearm();
}

void ControllerLink::onBytesWritten(qint64)
{
    if (mClosing)
        return;
    pump();
    // What has left the driver is asked once this turn is over: a driver
    // queue counted beside the port may not have the bytes yet.
    mLedgerAt = now();
    rearm();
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
    const QByteArray in = mPort->readAll();
    if (!in.isEmpty())
        mMatch.received(in, now());
    // What had left the driver before the loss reached the device.
    mMatch.left(mPort->leftTotal(), now());
    // A device that went away owes nothing: the one plugged in next starts
    // afresh.
    mMatch.closed(now(), true);
    apply();
    finishClose();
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
        mTerminals.removeAt(i);
        mMatch.detach(ownerOf(key));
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
    // Never told from inside a hand-over (a reader may send): then on the
    // event loop's next turn.
    if (!mPumping && !mClosing) {
        emit terminalDataAvailable();
        return;
    }
    if (!std::exchange(mDataSignalDue, true))
        rearm();
}

void ControllerLink::scheduleClose(int ms)
{
    // Closes once the line, the queue and the driver have sent what they
    // hold, so the last command is not cut off; a device that does not take
    // it within kCloseDrainMs has it dropped. ms < 0: at once when nothing
    // waits.
    mCloseBy = now() + kCloseDrainMs;
    mCloseMoved = mPort->isOpen() ? mPort->leftTotal() : -1;
    mCloseIntervalMs = qMax(0, ms);
    if (ms >= 0) {
        mCloseAt = now() + ms;
        rearm();
    } else {
        onCloseTimer();
    }
}

void ControllerLink::onCloseTimer()
{
    if (!mConnected)
        return;
    if (keepOpen() || mExchange)
        return; // wanted again meanwhile
    if (!mPort->isOpen()) {
        closePort(RcvStatus::NoReply);
        return;
    }
    // The bound runs from the last time the line moved, that is, bytes
    // left the driver (a hand-over to the port is no sign the device takes
    // anything): a program that was busy meanwhile has not given the device
    // its time.
    mMatch.left(mPort->leftTotal(), now());
    const qint64 moved = mPort->leftTotal();
    if (moved != mCloseMoved) {
        mCloseMoved = moved;
        mCloseBy = qMax(mCloseBy, now() + kCloseDrainMs);
    }
    if (now() >= mCloseBy) {
        closePort(RcvStatus::NoReply, true); // the device does not take it
        return;
    }
    if (mMatch.unsent() > 0 || mPort->queued() > 0 || mPort->driverQueue() > 0) {
        mCloseIntervalMs = qBound(1, mCloseIntervalMs * 2, SerialConnection::kMaxDrainPollMs);
        mCloseAt = now() + mCloseIntervalMs;
        rearm();
        return;
    }
    closePort(RcvStatus::NoReply);
}

QList<ControllerLink::Dropped> ControllerLink::takeDropped()
{
    return std::exchange(mDroppedWhy, {});
}

void ControllerLink::tell()
{
    // Never from inside a hand-over or a close (a listener may send): then
    // on the event loop's next turn.
    if (mPumping || mClosing) {
        mTellDue = true;
        rearm();
        return;
    }
    mTellDue = false;
    for (const QPointer<QObject> &t : std::exchange(mSendDropped, {}))
        if (t)
            emit terminalSendDropped(t);
    if (std::exchange(mDropSignalDue, false))
        emit commandDropped();
}

void ControllerLink::onWake()
{
    mArmedAt = -1;
    const qint64 t = now();
    if (std::exchange(mDataSignalDue, false))
        emit terminalDataAvailable();
    if (mTellDue)
        tell();
    if (std::exchange(mPumpDue, false))
        pump();
    if (mCloseAt >= 0 && mCloseAt <= t) {
        mCloseAt = -1;
        onCloseTimer();
    }
    if (mLedgerAt >= 0 && mLedgerAt <= t) {
        mLedgerAt = -1;
        service();
    }
    rearm();
}

void ControllerLink::rearm()
{
    qint64 at = -1;
    auto due = [&at](qint64 v) {
        if (v >= 0 && (at < 0 || v < at))
            at = v;
    };
    due(mLedgerAt);
    due(mCloseAt);
    if (mPumpDue || mDataSignalDue || mTellDue)
        due(now());
    if (at == mArmedAt)
        return;
    mArmedAt = at;
    if (at < 0)
        mClock->disarm();
    else
        mClock->wakeAt(at);
}

void ControllerLink::closePort(RcvStatus waiting, bool lineStuck)
{
    if (mClosing)
        return;
    if (mPort->isOpen()) {
        // What the device already sent is placed first (it may finish the
        // reply). The command being handed over is never cut: its rest goes,
        // and what the driver holds leaves, before the port closes; what
        // waits behind it in the line is dropped.
        placeInput();
        mMatch.left(mPort->leftTotal(), now());
        mMatch.tick(now());
        LinkPort::Owners owners;
        const QByteArray rest = mMatch.restOfCommand(now(), &owners);
        mClosing = true;
        if (!rest.isEmpty())
            mPort->send(rest, &mFeedTag, &owners);
        const qint64 lineMs = (mPort->queued() + mPort->driverQueue()) * 10 * 1000 / kBaudRate;
        mPort->drainOut(int(qMin<qint64>(lineMs + 100, kCloseDrainMs)));
        mClosing = false;
        placeInput();
        mMatch.left(mPort->leftTotal(), now());
    }
    if (!mPort->isOpen())
        mMatch.giveUp(waiting == RcvStatus::Lost ? LinkMatcher::Status::Lost : LinkMatcher::Status::NoReply, now());
    mClosing = true;
    // What has all gone to the driver stays for the device to read; what
    // the device held back is dropped. A driver that cannot tell what it
    // holds (a pseudo-terminal) is never flushed: what the link counted as
    // gone must reach the device, or the controller would be left with a
    // command cut where the link cannot see it.
    if (mPort->isOpen()
        && (!mPort->knowsDriverQueue() || (mPort->queued() == 0 && mPort->driverQueue() == 0)))
        mPort->closeSent();
    else
        mPort->close();
    mClosing = false;
    // What the driver still held is gone with the close.
    mMatch.left(mPort->leftTotal(), now());
    mMatch.closed(now(), false, lineStuck);
    apply();
    finishClose();
}

void ControllerLink::finishClose()
{
    const bool was = mConnected;
    mConnected = false;
    mCloseAt = -1;
    mLedgerAt = -1;
    mLeftPollAt = -1;
    mLeftPollMs = 1;
    rearm();
    mExchange = false;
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
