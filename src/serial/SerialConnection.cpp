#include "serial/SerialConnection.h"

#include <poll.h>
#include <termios.h>

SerialConnection::SerialConnection(QObject *parent)
    : QObject(parent)
{
    connect(&mPort, &QSerialPort::readyRead, this, &SerialConnection::onReadyRead);
    connect(&mPort, &QSerialPort::errorOccurred, this, &SerialConnection::onError);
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
    return s.bits >= 0 && s.bits <= 3 && s.parity >= 0 && s.parity <= 2
        && s.stop >= 0 && s.stop <= 2 && s.baud > 0;
}

bool SerialConnection::open(const QString &location, const LineSettings &s)
{
    close();
    mPending.clear();
    mSettings = s;
    if (!settingsSupported(s) || location.isEmpty())
        return false;

    static const QSerialPort::DataBits bits[] = { QSerialPort::Data5, QSerialPort::Data6,
                                                  QSerialPort::Data7, QSerialPort::Data8 };
    static const QSerialPort::Parity parity[] = { QSerialPort::NoParity, QSerialPort::OddParity,
                                                  QSerialPort::EvenParity };
    mPort.setPortName(location);
    mPort.setBaudRate(s.baud);
    mPort.setDataBits(bits[s.bits]);
    mPort.setParity(parity[s.parity]);
    mPort.setStopBits(s.stop == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    mPort.setFlowControl(s.cts ? QSerialPort::HardwareControl
                               : s.xon ? QSerialPort::SoftwareControl
                                       : QSerialPort::NoFlowControl);
    if (!mPort.open(QIODevice::ReadWrite)) {
        mPort.clearError();
        return false;
    }
    if (s.xon && s.cts && !setBothFlowControls()) {
        close();
        return false;
    }
    // Devices without modem lines refuse this ("Inappropriate ioctl"); the
    // port works all the same, so the refusal is ignored (see onError).
    mPort.setDataTerminalReady(s.dtr);
    mPort.clearError();
    return true;
}

bool SerialConnection::setBothFlowControls()
{
    // Qt applies one flow control at a time (here CTS, set at opening); the
    // tty takes XON/XOFF beside it.
    termios tio {};
    const int fd = int(mPort.handle());
    if (fd < 0 || ::tcgetattr(fd, &tio) != 0)
        return false;
    tio.c_cflag |= CRTSCTS;
    tio.c_iflag |= IXON | IXOFF;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

void SerialConnection::close()
{
    if (mPort.isOpen())
        discardAndClose();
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

void SerialConnection::flush()
{
    // Qt writes without asking whether the driver has room, and takes a full
    // driver ("try again") for a write error; so only when it has room.
    if (!mPort.isOpen() || mPort.bytesToWrite() == 0)
        return;
    pollfd p {int(mPort.handle()), POLLOUT, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT))
        mPort.flush();
}

SerialConnection::SendResult SerialConnection::send(const QByteArray &data)
{
    if (!mPort.isOpen())
        return SendResult::Closed;
    if (mPort.bytesToWrite() + data.size() > kSendQueueMax)
        return SendResult::Refused;
    // Qt's write buffer is the queue: write() appends the whole of it (it
    // fails only on a closed port), and the port's write notifier hands it
    // to the driver as the device drains. flush() gives the driver what it
    // takes right now, so a typed key leaves before any other pending work.
    if (mPort.write(data) != data.size())
        return SendResult::Closed;
    flush();
    return SendResult::Queued;
}

qint64 SerialConnection::queued() const
{
    return mPort.isOpen() ? mPort.bytesToWrite() : 0;
}

void SerialConnection::discardAndClose()
{
    // What is still queued is discarded, in Qt's buffer and in the driver's
    // (a tty being closed would otherwise wait for it to drain). On a device
    // that is gone the discard fails and reports an error: that is no news.
    mClosing = true;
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
        return;
    }
    if (!mPort.isOpen())
        return;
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
