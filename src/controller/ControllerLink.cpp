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
{
    MySerial->setObjectName(QStringLiteral("MySerial"));
    connect(MySerial, &SerialConnection::lost, this, &ControllerLink::onLost);
    connect(MySerial, &SerialConnection::dataAvailable, this, &ControllerLink::onReadyRead);
    connect(MySerial, &SerialConnection::bytesWritten, this, &ControllerLink::onBytesWritten);
    mReplyTimer->setSingleShot(true);
    mReplyTimer->setInterval(kReplyTimeoutMs);
    connect(mReplyTimer, &QTimer::timeout, this, &ControllerLink::onReplyTimeout);
    mQuietTimer->setSingleShot(true);
    mQuietTimer->setInterval(kQuietGapMs);
    connect(mQuietTimer, &QTimer::timeout, this, &ControllerLink::onQuietGap);
    mOwedTimer->setSingleShot(true);
    connect(mOwedTimer, &QTimer::timeout, this, &ControllerLink::updateHold);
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
        if (path == mOpenPath)
            return true;
        // The controller port was changed in the port-settings dialog while
        // the link was open on the old one: leave that one for the new one.
        closePort(RcvStatus::NoReply);
    }
    if (!MySerial->open(path, linkSettings()))
        return false;
    mOpenPath = path;
    mQueuedTotal = mWrittenTotal = 0;
    mConnected = true;
    emit connectedChanged(true);
    return true;
}

void ControllerLink::PortClose(bool userDisconnect)
{
    if (userDisconnect) {
        mOwed = 0;
        closePort(RcvStatus::NoReply);
        return;
    }
    if (const TerminalPreferClass *pref = prefs(); pref && pref->mNotAutoDisconnect)
        return;
    mTerminals.removeAll(QPointer<QObject>());
    if (!mTerminals.isEmpty())
        return; // a terminal still works through the port
    closePort(RcvStatus::NoReply);
}

bool ControllerLink::Send(const QByteArray &data, QObject *sender)
{
    mCmd = QByteArrayLiteral("TerminalCommand");
    mTw = sender;
    if (!mConnected || !MySerial->isOpen())
        return false;
    MySerial->setPieceSize(pieceSize());
    if (MySerial->send(data) != SerialConnection::SendResult::Queued)
        return false;
    mQueuedTotal += data.size();
    updateHold();
    return true;
}

void ControllerLink::attachTerminal(QObject *terminal)
{
    if (terminal && !mTerminals.contains(terminal))
        mTerminals.append(terminal);
}

void ControllerLink::detachTerminal(QObject *terminal)
{
    mTerminals.removeAll(QPointer<QObject>(terminal));
    mTerminals.removeAll(QPointer<QObject>());
}

QByteArray ControllerLink::takeTerminalData()
{
    QByteArray out;
    out.swap(mTerminalData);
    return out;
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
    // A command still waiting is given up: what it is owed is dropped when
    // it comes.
    endCommand(RcvStatus::NoReply);
    mRcvData.clear();
    mRcvDone = false;
    mRcvStatus = RcvStatus::Waiting;
    if (bytes.isEmpty() || !PortOpen() || MySerial->queued() + bytes.size() > kMaxQueued) {
        mRcvStatus = RcvStatus::Refused;
        mRcvDone = true;
        return;
    }
    mRequest = bytes;
    mExpected = replyLength;
    mReleased = false;
    mWaiting = true;
    updateHold(); // the request goes out now, or once a late reply is done
}

void ControllerLink::release()
{
    // Whatever the controller sent before this command is not its reply.
    MySerial->discardInput();
    const QByteArray request = std::exchange(mRequest, QByteArray());
    MySerial->setPieceSize(pieceSize());
    if (!MySerial->isOpen() || MySerial->send(request) != SerialConnection::SendResult::Queued) {
        // The device went away just now, or the queue filled while the
        // request waited.
        mWaiting = false;
        mRcvStatus = MySerial->isOpen() ? RcvStatus::Refused : RcvStatus::Lost;
        mRcvDone = true;
        return;
    }
    mReleased = true;
    mQueuedTotal += request.size();
    mCommandEnd = mQueuedTotal;
    mReplyTimer->start();
}

void ControllerLink::endCommand(RcvStatus status)
{
    if (!mWaiting)
        return;
    mWaiting = false;
    mRequest.clear();
    mReplyTimer->stop();
    mQuietTimer->stop();
    if (status == RcvStatus::NoReply && mExpected > 0 && mReleased && mWrittenTotal >= mCommandEnd && mConnected) {
        mOwed += mExpected - mRcvData.size();
        mOwedDeadline = QDeadlineTimer(kLateReplyMs);
    }
    mRcvStatus = status;
    mRcvDone = true; // the reply is stored by now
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
        // A late reply may still come: nothing more goes out until it has
        // come or its time is up, so it cannot be taken for the next one.
        MySerial->setHold(true);
        mOwedTimer->start(int(qMax<qint64>(1, mOwedDeadline.remainingTime())));
        return;
    }
    mOwedTimer->stop();
    if (mWaiting && !mReleased)
        release();
    MySerial->setHold(false);
}

void ControllerLink::onBytesWritten(qint64 n)
{
    const bool request = mWrittenTotal < mCommandEnd;
    mWrittenTotal += n;
    if (!mWaiting || !mReleased)
        return;
    if (mWrittenTotal >= mCommandEnd && mExpected == 0)
        endCommand(RcvStatus::Complete);
    else if (request)
        mReplyTimer->start(); // the request is still going out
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
    if (owesReply()) {
        const qsizetype k = qMin<qint64>(mOwed, data.size());
        data.remove(0, k);
        mOwed -= k;
        if (mOwed == 0)
            updateHold(); // what waited behind the late reply goes out now
    }
    if (!mWaiting || !mReleased) {
        toTerminal(data);
        return;
    }
    const qsizetype room = mExpected < 0 ? kRcvLimit - mRcvData.size() : mExpected - mRcvData.size();
    const qsizetype take = qBound<qsizetype>(0, room, data.size());
    mRcvData += data.left(take);
    toTerminal(data.mid(take));
    if ((mExpected >= 0 && mRcvData.size() >= mExpected) || mRcvData.size() >= kRcvLimit) {
        endCommand(RcvStatus::Complete);
        return;
    }
    if (take == 0)
        return;
    if (mExpected < 0)
        mQuietTimer->start();
    else
        mReplyTimer->start(); // the reply is coming: the silence counts from here
}

void ControllerLink::toTerminal(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    mTerminalData += bytes;
    if (mTerminalData.size() > kRcvLimit)
        mTerminalData.remove(0, mTerminalData.size() - kRcvLimit);
    emit terminalDataAvailable();
}

void ControllerLink::closePort(RcvStatus waiting)
{
    const bool was = mConnected || MySerial->isOpen();
    mConnected = false; // before the command ends: nothing is owed on a closed line
    endCommand(waiting);
    mOwedTimer->stop();
    MySerial->close();
    mOpenPath.clear();
    mQueuedTotal = mWrittenTotal = 0;
    mCommandEnd = 0;
    mTerminals.clear();
    setConnectedST(false);
    if (was)
        emit connectedChanged(false);
}
