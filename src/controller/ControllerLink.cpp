#include "controller/ControllerLink.h"

#include "controller/MrcWire.h"
#include "prefs/TerminalPreferClass.h"
#include "serial/SerialConnection.h"
#include "serial/SerialPorts.h"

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
    , mQuietTimer(new QTimer(this))
    , mOwedTimer(new QTimer(this))
    , mCloseTimer(new QTimer(this))
{
    MySerial->setObjectName(QStringLiteral("MySerial"));
    connect(MySerial, &SerialConnection::lost, this, &ControllerLink::onLost);
    connect(MySerial, &SerialConnection::dataAvailable, this, &ControllerLink::onReadyRead);
    connect(MySerial, &SerialConnection::bytesWritten, this, &ControllerLink::onBytesWritten);
    connect(MySerial, &SerialConnection::sentBy, this, &ControllerLink::onSentBy);
    mReplyTimer->setSingleShot(true);
    mReplyTimer->setInterval(kReplyTimeoutMs);
    connect(mReplyTimer, &QTimer::timeout, this, &ControllerLink::onReplyTimeout);
    mQuietTimer->setSingleShot(true);
    mQuietTimer->setInterval(kQuietGapMs);
    connect(mQuietTimer, &QTimer::timeout, this, &ControllerLink::onQuietGap);
    mOwedTimer->setSingleShot(true);
    connect(mOwedTimer, &QTimer::timeout, this, &ControllerLink::updateHold);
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
    return !mTerminals.isEmpty(); // a terminal still works through the port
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
    mTerminals.append(Inbox{terminal, {}});
    mCloseTimer->stop();
}

void ControllerLink::detachTerminal(QObject *terminal)
{
    if (terminal && MySerial->isOpen())
        MySerial->dropUnsent(terminal);
    mTerminals.removeIf([terminal](const Inbox &in) { return in.terminal.isNull() || in.terminal == terminal; });
}

QByteArray ControllerLink::takeTerminalData(QObject *terminal)
{
    Inbox *in = inboxOf(terminal);
    return in ? std::exchange(in->data, QByteArray()) : QByteArray();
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
    // A command still waiting is given up: its unsent bytes are taken back
    // and what it is owed is dropped when it comes.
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
    mParts = MrcWire::parts(bytes);
    mExpected = replyLength;
    mPhase = Phase::Held;
    mTag ^= 1;
    mWaiting = true;
    updateHold(); // the request goes out now, or once a late reply is done
}

void ControllerLink::release()
{
    const QByteArray request = std::exchange(mRequest, QByteArray());
    MySerial->setPieceSize(pieceSize());
    // The driver may take the whole request within send(): the state is set
    // before.
    mPhase = Phase::Sending;
    mReplyTimer->start();
    if (!MySerial->isOpen() || MySerial->send(request, tag()) != SerialConnection::SendResult::Queued) {
        // The device went away just now, or the queue filled while the
        // request waited.
        mWaiting = false;
        mReplyTimer->stop();
        mRcvStatus = MySerial->isOpen() ? RcvStatus::Refused : RcvStatus::Lost;
        mRcvDone = true;
    }
}

qint64 ControllerLink::requestOut() const
{
    return MySerial->isOpen() ? requestSize() - MySerial->pendingOf(tag()) : 0;
}

qint64 ControllerLink::answerable() const
{
    // The reply bytes the commands that have wholly left can have brought.
    const qint64 out = requestOut();
    qint64 n = 0;
    for (const MrcWire::Part &p : std::as_const(mParts)) {
        if (p.end > out)
            break;
        if (p.reply < 0)
            return kRcvLimit;
        n += p.reply;
    }
    return n;
}

void ControllerLink::firstCommandLeft()
{
    // Whatever came before the request's first command had wholly left is
    // not its reply. With terminals on the port it is theirs; else it is
    // thrown away, also what still waits in the driver.
    mPhase = Phase::Collecting;
    if (!mTerminals.isEmpty())
        toTerminal(MySerial->readNow());
    else
        MySerial->discardInput();
}

void ControllerLink::endCommand(RcvStatus status, bool closing)
{
    if (!mWaiting)
        return;
    mWaiting = false;
    mReplyTimer->stop();
    mQuietTimer->stop();
    if (status == RcvStatus::Lost)
        mPhase = Phase::Held; // nothing more comes of it
    if (status != RcvStatus::Complete)
        giveUp(closing);
    mRequest.clear();
    mRcvStatus = status;
    mRcvDone = true; // the reply is stored by now
}

void ControllerLink::giveUp(bool closing)
{
    // What the controller received of the request, in whole commands, is
    // answered later: those answers are owed and dropped when they come.
    qint64 sent = 0;
    if (mPhase == Phase::Held || !MySerial->isOpen()) {
        // Nothing of it went out.
    } else if (closing) {
        // Closing drops what Qt and the driver still hold of it.
        const qint64 out = requestOut() - MySerial->driverQueue();
        for (const MrcWire::Part &p : std::as_const(mParts))
            if (p.end <= out)
                sent = p.end;
    } else {
        // The unsent rest is taken back at a command boundary, so the
        // controller never sees half a command.
        const qint64 handed = requestSize() - MySerial->unsentOf(tag());
        sent = requestSize();
        for (const MrcWire::Part &p : std::as_const(mParts))
            if (p.end >= handed) {
                sent = p.end;
                break;
            }
        MySerial->dropUnsent(tag(), sent - handed);
    }
    if (mExpected < 0 || sent == 0)
        return;
    qint64 owed = -mRcvData.size();
    for (const MrcWire::Part &p : std::as_const(mParts))
        if (p.end <= sent && p.reply > 0)
            owed += p.reply;
    if (owed <= 0)
        return;
    mOwed = (owesReply() ? mOwed : 0) + owed;
    mOwedDeadline = QDeadlineTimer(kLateReplyMs);
}

void ControllerLink::onReplyTimeout()
{
    if (mWaiting && mExpected < 0 && !mRcvData.isEmpty())
        endCommand(RcvStatus::Complete);
    else
        endCommand(RcvStatus::NoReply);
}

void ControllerLink::onQuietGap()
{
    if (mWaiting && mExpected < 0 && !mRcvData.isEmpty())
        endCommand(RcvStatus::Complete);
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

bool ControllerLink::owesReply()
{
    if (mOwed > 0 && mOwedDeadline.hasExpired())
        mOwed = 0;
    return mOwed > 0;
}

void ControllerLink::updateHold()
{
    if (!MySerial->isOpen())
        return;
    if (owesReply()) {
        // A late reply may still come: nothing sent after the commands that
        // owe it goes out until it has come or its time is up, so it cannot
        // be taken for the next one.
        MySerial->holdBehind(&mTags[mTag ^ (mWaiting ? 1 : 0)]);
        mOwedTimer->start(int(qMax<qint64>(1, mOwedDeadline.remainingTime())));
        return;
    }
    mOwedTimer->stop();
    if (mWaiting && mPhase == Phase::Held)
        release();
    MySerial->releaseHold();
}

void ControllerLink::onBytesWritten(qint64)
{
    if (!mWaiting || mPhase == Phase::Held)
        return;
    const qint64 out = requestOut();
    if (mPhase == Phase::Sending && out >= mParts.first().end)
        firstCommandLeft();
    if (out >= requestSize() && mExpected == 0) {
        endCommand(RcvStatus::Complete);
        // Nothing to wait for: the exchange is over, and the port closes as
        // after any exchange (not from inside the port's own signal).
        if (!keepOpen())
            scheduleClose(0);
        return;
    }
    mReplyTimer->start(); // the request is still going out, or has just left
}

void ControllerLink::onSentBy(const void *sender)
{
    if (sender && sender != &mTags[0] && sender != &mTags[1])
        mLastTerminalOut = sender;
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
    onReadyRead();
    mOwed = 0;
    closePort(RcvStatus::Lost);
}

void ControllerLink::onReadyRead()
{
    QByteArray data = MySerial->readAll();
    if (data.isEmpty())
        return;
    bool lateReplyDone = false;
    if (owesReply()) {
        const qsizetype k = qMin<qint64>(mOwed, data.size());
        data.remove(0, k);
        mOwed -= k;
        lateReplyDone = mOwed == 0;
    }
    if (!mWaiting || mPhase != Phase::Collecting) {
        // Before the request has left: never its reply.
        toTerminal(data);
    } else {
        // No more than the commands that have left can have brought.
        const qint64 limit = qMin<qint64>(answerable(), mExpected < 0 ? kRcvLimit : mExpected);
        const qsizetype room = qsizetype(limit - mRcvData.size());
        const qsizetype take = qBound<qsizetype>(0, room, data.size());
        mRcvData += data.left(take);
        toTerminal(data.mid(take));
        if ((mExpected >= 0 && mRcvData.size() >= mExpected) || mRcvData.size() >= kRcvLimit)
            endCommand(RcvStatus::Complete);
        else if (take > 0 && mExpected < 0)
            mQuietTimer->start();
        else if (take > 0)
            mReplyTimer->start(); // the reply is coming: the silence counts from here
    }
    // What waited behind the late reply goes out now, after everything of
    // this read found its place.
    if (lateReplyDone)
        updateHold();
}

ControllerLink::Inbox *ControllerLink::route()
{
    pruneTerminals();
    if (mTerminals.isEmpty())
        return nullptr;
    if (Inbox *in = inboxOf(mLastTerminalOut))
        return in;
    // No attached terminal has sent yet: the first one attached.
    return &mTerminals.first();
}

ControllerLink::Inbox *ControllerLink::inboxOf(const void *terminal)
{
    if (!terminal)
        return nullptr;
    for (Inbox &in : mTerminals)
        if (in.terminal.data() == terminal)
            return &in;
    return nullptr;
}

void ControllerLink::pruneTerminals()
{
    mTerminals.removeIf([](const Inbox &in) { return in.terminal.isNull(); });
}

void ControllerLink::toTerminal(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    Inbox *in = route();
    if (!in)
        return; // no terminal uses the port: nobody's
    in->data += bytes;
    if (in->data.size() > kRcvLimit)
        in->data.remove(0, in->data.size() - kRcvLimit);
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
    MySerial->closeSent();
    finishClose();
}

void ControllerLink::closePort(RcvStatus waiting)
{
    endCommand(waiting, true); // while the port is open: what went out is known
    MySerial->close();
    finishClose();
}

void ControllerLink::finishClose()
{
    const bool was = mConnected;
    mConnected = false;
    mCloseTimer->stop();
    mOwedTimer->stop();
    mOpenPath.clear();
    mTerminals.clear();
    mLastTerminalOut = nullptr;
    setConnectedST(false);
    if (was)
        emit connectedChanged(false);
}
