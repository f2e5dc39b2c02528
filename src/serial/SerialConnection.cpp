#include "serial/SerialConnection.h"

#include "serial/SerialLog.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

SerialConnection::SerialConnection(QObject *parent)
    : SerialConnection(kSendQueueMax, parent)
{}

SerialConnection::SerialConnection(qint64 queueLimit, QObject *parent)
    : QObject(parent)
    , mQueueLimit(queueLimit)
{
    connect(&mPort, &QSerialPort::readyRead, this, &SerialConnection::onReadyRead);
    connect(&mPort, &QSerialPort::errorOccurred, this, &SerialConnection::onError);
    connect(&mPort, &QSerialPort::bytesWritten, this, &SerialConnection::onBytesWritten);
    mDrain.setSingleShot(true);
    connect(&mDrain, &QTimer::timeout, this, &SerialConnection::feed);
}

SerialConnection::~SerialConnection()
{
    // The port is a member: disconnect before it closes in its own
    // destructor, so no signal reaches a half-destroyed object.
    mPort.disconnect(this);
}

bool SerialConnection::settingsSupported(const LineSettings &s)
{
    if (s.stop == 1)
        return false; // 1.5 stop bits exist only on Windows
    return s.bits >= 0 && s.bits <= 3 && s.parity >= 0 && s.parity <= 2 && s.stop >= 0 && s.stop <= 2 && s.baud > 0;
}

bool SerialConnection::open(const QString &location, const LineSettings &s)
{
    close();
    mPending.clear();
    mHold = false;
    mSettings = s;
    if (!settingsSupported(s) || location.isEmpty()) {
        qCInfo(lcSerial) << "not opening" << location << "with unsupported settings";
        return false;
    }

    static const QSerialPort::DataBits bits[] = {QSerialPort::Data5, QSerialPort::Data6, QSerialPort::Data7,
                                                 QSerialPort::Data8};
    static const QSerialPort::Parity parity[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                 QSerialPort::EvenParity};
    mPort.setPortName(location);
    mPort.setBaudRate(s.baud);
    mPort.setDataBits(bits[s.bits]);
    mPort.setParity(parity[s.parity]);
    mPort.setStopBits(s.stop == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    mPort.setFlowControl(s.cts       ? QSerialPort::HardwareControl
                             : s.xon ? QSerialPort::SoftwareControl
                                     : QSerialPort::NoFlowControl);
    if (!mPort.open(QIODevice::ReadWrite)) {
        qCInfo(lcSerial) << "cannot open" << location << mPort.error() << mPort.errorString();
        mPort.clearError();
        return false;
    }
    if (s.xon && s.cts && !setBothFlowControls()) {
        qCInfo(lcSerial) << "cannot set both flow controls on" << location;
        close();
        return false;
    }
    // Devices without modem lines refuse this ("Inappropriate ioctl"); the
    // port works all the same, so the refusal is ignored (see onError).
    if (!s.keepDtr)
        mPort.setDataTerminalReady(s.dtr);
    mPort.clearError();
    qCInfo(lcSerial).nospace() << "opened " << location << ": " << s.baud << " baud, " << (s.bits + 5)
                               << "NOE"[s.parity] << (s.stop == 2 ? 2 : 1) << (s.cts ? ", CTS" : "")
                               << (s.xon ? ", XON/XOFF" : "") << ", send queue " << mQueueLimit;
    return true;
}

bool SerialConnection::setBothFlowControls()
{
    // Qt applies one flow control at a time (here CTS, set at opening); the
    // tty takes XON/XOFF beside it.
    termios tio{};
    const int fd = int(mPort.handle());
    if (fd < 0 || ::tcgetattr(fd, &tio) != 0)
        return false;
    tio.c_cflag |= CRTSCTS;
    tio.c_iflag |= IXON | IXOFF;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

void SerialConnection::close()
{
    if (mPort.isOpen()) {
        qCInfo(lcSerial) << "closing" << mPort.portName() << "with" << queued() << "bytes unsent";
        discardAndClose();
    }
    mPort.clearError();
}

bool SerialConnection::isOpen() const
{
    return mPort.isOpen();
}

QString SerialConnection::location() const
{
    return mPort.portName();
}

void SerialConnection::onReadyRead()
{
    // Qt's read buffer grows by a block of 16 KB for each arrival, however
    // small; taking the bytes at once keeps a steady stream from piling up
    // blocks until the terminal reads.
    mPending += mPort.readAll();
    emit dataAvailable();
}

QByteArray SerialConnection::readAll()
{
    QByteArray out = std::exchange(mPending, QByteArray());
    if (mPort.isOpen())
        out += mPort.readAll();
    return out;
}

void SerialConnection::discardInput()
{
    const qint64 had = mPending.size() + (mPort.isOpen() ? mPort.bytesAvailable() : 0);
    mPending.clear();
    if (!mPort.isOpen())
        return;
    int inDriver = 0;
    if (::ioctl(int(mPort.handle()), FIONREAD, &inDriver) != 0)
        inDriver = 0;
    // One read takes what the line discipline holds (4 KB); the rest still
    // waits in the driver's buffers and would come in later. Flushing the
    // driver's input takes it all, Qt's buffer with it.
    mPort.clear(QSerialPort::Input);
    if (had + inDriver > 0)
        qCInfo(lcSerial) << "discarded" << had << "bytes read and at least" << inDriver << "in the driver";
}

void SerialConnection::flush()
{
    // Qt writes without asking whether the driver has room, and takes a full
    // driver ("try again") for a write error; so only when it has room.
    // Never from inside the port's bytesWritten: Qt would lose the count of
    // what it writes then.
    if (!mPort.isOpen() || mPort.bytesToWrite() == 0 || mInBytesWritten)
        return;
    pollfd p{int(mPort.handle()), POLLOUT, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT))
        mPort.flush();
}

SerialConnection::SendResult SerialConnection::send(const QByteArray &data)
{
    if (!mPort.isOpen())
        return SendResult::Closed;
    if (queued() + data.size() > mQueueLimit) {
        qCInfo(lcSerial) << "send of" << data.size() << "bytes refused on" << mPort.portName() << ":" << queued()
                         << "of" << mQueueLimit << "queued";
        return SendResult::Refused;
    }
    mQueue += data;
    feed();
    // flush() gives the driver what it takes right now, so a typed key
    // leaves before any other pending work.
    if (mPieceSize == 0)
        flush();
    return SendResult::Queued;
}

void SerialConnection::feed()
{
    if (!mPort.isOpen() || mHold || mQueue.isEmpty())
        return;
    if (mPieceSize <= 0) {
        // Qt's write buffer takes the rest of the queue (write() fails only
        // on a closed port); the port's write notifier hands it to the
        // driver as the device drains.
        mPort.write(mQueue);
        mQueue.clear();
        return;
    }
    if (mPort.bytesToWrite() > 0)
        return; // bytesWritten brings the next piece
    if (const qint64 waiting = driverOutput(); waiting > 0) {
        // The last piece is still on its way out: ten bits a byte.
        const qint64 baud = qMax<qint64>(mPort.baudRate(), 1);
        mDrain.start(int(qBound(qint64(1), waiting * 10000 / baud, qint64(1000))));
        return;
    }
    const qint64 n = qMin<qint64>(mPieceSize, mQueue.size());
    mPort.write(mQueue.constData(), n);
    mQueue.remove(0, n);
}

qint64 SerialConnection::driverOutput() const
{
    int n = 0;
    if (::ioctl(int(mPort.handle()), TIOCOUTQ, &n) != 0)
        return 0;
    return n;
}

void SerialConnection::onBytesWritten(qint64 n)
{
    mInBytesWritten = true;
    emit bytesWritten(n);
    feed();
    mInBytesWritten = false;
}

void SerialConnection::setPieceSize(qint64 bytes)
{
    mPieceSize = qMax<qint64>(0, bytes);
    feed();
}

void SerialConnection::setHold(bool hold)
{
    mHold = hold;
    feed();
}

qint64 SerialConnection::queued() const
{
    return mQueue.size() + (mPort.isOpen() ? mPort.bytesToWrite() : 0);
}

void SerialConnection::discardAndClose()
{
    // What is still queued is discarded, in Qt's buffer and in the driver's
    // (a tty being closed would otherwise wait for it to drain). On a device
    // that is gone the discard fails and reports an error: that is no news.
    mClosing = true;
    mQueue.clear();
    mDrain.stop();
    mPort.clear(QSerialPort::Output);
    mPort.close();
    mClosing = false;
}

void SerialConnection::onError(QSerialPort::SerialPortError e)
{
    if (mClosing)
        return;
    switch (e) {
    case QSerialPort::ReadError:
    case QSerialPort::ResourceError:
    case QSerialPort::WriteError:
        break;
    default:
        // Timeouts of a wait, modem-line refusals and the like: the port
        // goes on working.
        if (e != QSerialPort::NoError && mPort.isOpen())
            qCInfo(lcSerial) << "ignored" << e << "on" << mPort.portName() << mPort.errorString();
        return;
    }
    if (!mPort.isOpen())
        return;
    qCInfo(lcSerial) << e << "on" << mPort.portName() << mPort.errorString() << "- closing it";
    dropPort();
}

void SerialConnection::dropPort()
{
    // Qt repeats the failure on every turn of the event loop until the port
    // is closed, so it is closed on the first one. What arrived before stays
    // to be read; what waited to be sent is discarded.
    if (!mPort.isOpen())
        return;
    mPending += mPort.readAll();
    discardAndClose();
    mPort.clearError();
    emit lost();
}
