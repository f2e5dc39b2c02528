#include "controller/ControllerLink.h"

#include "app/Module1.h"
#include "serial/SerialPorts.h"
#include "prefs/TerminalPreferClass.h"
#include "controller/MrcWire.h"

ControllerLink::ControllerLink(QObject *parent)
    : QObject(parent), MySerial(new QSerialPort(this)), mReplyTimer(new QTimer(this)), mQuietTimer(new QTimer(this)),
      mOwedTimer(new QTimer(this))
{
    connect(MySerial, &QSerialPort::errorOccurred, this, &ControllerLink::onError);
    connect(MySerial, &QSerialPort::readyRead, this, &ControllerLink::onReadyRead);
    connect(MySerial, &QSerialPort::bytesWritten, this, &ControllerLink::onBytesWritten);
    mReplyTimer->setSingleShot(true);
    connect(mReplyTimer, &QTimer::timeout, this, &ControllerLink::onReplyTimeout);
    mQuietTimer->setSingleShot(true);
    mQuietTimer->setInterval(kQuietGapMs);
    connect(mQuietTimer, &QTimer::timeout, this, &ControllerLink::onQuietGap);
    mOwedTimer->setSingleShot(true);
    connect(mOwedTimer, &QTimer::timeout, this, &ControllerLink::pump);
}

ControllerLink::~ControllerLink()
{
    if (MySerial->isOpen())
        MySerial->close();
}

bool ControllerLink::PortOpen()
{
    if (!Module1::gPref || !Module1::gPref->mPortInfo)
        return false;
    const QString path = SerialPorts::devicePath(*Module1::gPref->mPortInfo);
    if (path.isEmpty())
        return false;
    if (mConnected && MySerial->isOpen()) {
        if (path == mOpenPath)
            return true;
        // The controller port was changed in the port-settings dialog while
        // the link was open on the old one: leave that one for the new one.
        closePort();
    }
    MySerial->setPortName(path);
    if (!MySerial->open(QIODevice::ReadWrite))
        return false;
    mOpenPath = path;
    // A pseudo-terminal refuses some of these (modem lines); the port still
    // works, so the results are not checked.
    MySerial->setBaudRate(kBaudRate);
    MySerial->setDataBits(QSerialPort::Data8);
    MySerial->setParity(QSerialPort::NoParity);
    MySerial->setStopBits(QSerialPort::OneStop);
    MySerial->setFlowControl(QSerialPort::NoFlowControl);
    MySerial->clearError();
    mQueuedTotal = mWrittenTotal = 0;
    mConnected = true;
    emit connectedChanged(true);
    return true;
}

void ControllerLink::PortClose(bool userDisconnect)
{
    if (userDisconnect) {
        mOwed = 0;
        closePort();
        return;
    }
    if (Module1::gPref && Module1::gPref->mNotAutoDisconnect)
        return;
    mTerminals.removeAll(QPointer<QObject>());
    if (!mTerminals.isEmpty())
        return; // a terminal still works through the port
    closePort();
}

bool ControllerLink::Send(const QByteArray &data, QObject *sender)
{
    mCmd = QByteArrayLiteral("TerminalCommand");
    mTw = sender;
    if (!mConnected || !MySerial->isOpen())
        return false;
    if (pendingWrite() + data.size() > kMaxQueued)
        return false;
    mOut += data;
    mQueuedTotal += data.size();
    pump();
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
    return mOut.size() + (MySerial->isOpen() ? qsizetype(MySerial->bytesToWrite()) : 0);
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
    mReplyTimer->stop();
    if (bytes.isEmpty() || !PortOpen() || pendingWrite() + bytes.size() > kMaxQueued) {
        mRcvStatus = RcvStatus::Refused;
        mRcvDone = true;
        return;
    }
    // Whatever the controller sent before this command is not its reply.
    MySerial->waitForReadyRead(0);
    onReadyRead();
    if (!MySerial->isOpen()) { // the device went away just now
        mRcvStatus = RcvStatus::Refused;
        mRcvDone = true;
        return;
    }
    mOut += bytes;
    mQueuedTotal += bytes.size();
    mCommandEnd = mQueuedTotal;
    mExpected = replyLength;
    mWaiting = true;
    pump();
    if (!mOwedTimer->isActive())
        armReply();
}

void ControllerLink::endCommand(RcvStatus status)
{
    if (!mWaiting)
        return;
    mWaiting = false;
    mReplyTimer->stop();
    mQuietTimer->stop();
    if (status == RcvStatus::NoReply && mExpected > 0 && mWrittenTotal >= mCommandEnd && mConnected) {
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

qsizetype ControllerLink::writePiece() const
{
    const TerminalPreferClass *pref = Module1::gPref;
    if (pref && pref->mConnectType == 1) {
        const qint32 size = pref->mWirelessWriteSize;
        return size >= 1 && size <= 16 ? size : 1;
    }
    return kWritePiece;
}

bool ControllerLink::owesReply()
{
    if (mOwed > 0 && mOwedDeadline.hasExpired())
        mOwed = 0;
    return mOwed > 0;
}

void ControllerLink::pump()
{
    if (!MySerial->isOpen() || mOut.isEmpty() || MySerial->bytesToWrite() > 0)
        return;
    if (owesReply()) {
        // A late reply may still come: nothing more goes out until it has
        // come or its time is up, so it cannot be taken for the next one.
        if (mWaiting)
            mReplyTimer->stop();
        mOwedTimer->start(int(qMax<qint64>(1, mOwedDeadline.remainingTime())));
        return;
    }
    const qsizetype piece = qMin(writePiece(), mOut.size());
    const qint64 n = MySerial->write(mOut.constData(), piece);
    if (n > 0)
        mOut.remove(0, n);
    if (mWaiting && !mReplyTimer->isActive())
        armReply();
}

void ControllerLink::armReply()
{
    // Time for a long reply to come in too: 2 ms a byte, slower than any
    // line the controller is reached by.
    mReplyTimer->start(kReplyTimeoutMs + 2 * qMax(mExpected, 0));
}

void ControllerLink::onBytesWritten(qint64 n)
{
    mWrittenTotal += n;
    if (mWaiting) {
        if (mWrittenTotal >= mCommandEnd && mExpected == 0) {
            endCommand(RcvStatus::Complete);
        } else {
            armReply(); // the line moves: the bound counts from here
        }
    }
    pump();
}

void ControllerLink::setConnectedST(bool visible)
{
    if (mConnectedST == visible)
        return;
    mConnectedST = visible;
    emit connectedSTChanged(visible);
}

void ControllerLink::onError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError) {
        mOwed = 0;
        closePort();
    }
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
            pump(); // what waited behind the late reply goes out now
    }
    if (!mWaiting) {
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
    if (take > 0 && mExpected < 0)
        mQuietTimer->start();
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

void ControllerLink::closePort()
{
    const bool was = mConnected || MySerial->isOpen();
    mConnected = false; // before the command ends: nothing is owed on a closed line
    endCommand(RcvStatus::NoReply);
    mOwedTimer->stop();
    mOut.clear();
    if (MySerial->isOpen())
        MySerial->close();
    MySerial->clearError();
    mOpenPath.clear();
    mQueuedTotal = mWrittenTotal = 0;
    mTerminals.clear();
    setConnectedST(false);
    if (was)
        emit connectedChanged(false);
}
