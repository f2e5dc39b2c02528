#include "windows/terminal/core/SerialConnection.h"

#include <QDeadlineTimer>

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
    if (s.xon && s.cts)
        return false; // one flow control at a time
    return s.bits >= 0 && s.bits <= 3 && s.parity >= 0 && s.parity <= 2
        && s.stop >= 0 && s.stop <= 2 && s.baud > 0;
}

int SerialConnection::sendTimeoutMs(qsizetype bytes, const LineSettings &s)
{
    // Start bit, data bits, parity bit, stop bits (1.5 counted as 2).
    const int frameBits = 1 + (5 + qBound(0, s.bits, 3)) + (s.parity != 0 ? 1 : 0)
        + (s.stop == 0 ? 1 : 2);
    const qint64 baud = s.baud > 0 ? s.baud : 1;
    const qint64 lineMs = (qint64(bytes) * frameBits * 1000 + baud - 1) / baud;
    return int(qMin<qint64>(lineMs + kSendMarginMs, 3600 * 1000));
}

bool SerialConnection::open(const QString &location, const LineSettings &s)
{
    close();
    mPending.clear();
    mSettings = s;
    mLostWhileSending = false;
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
    // Devices without modem lines refuse this ("Inappropriate ioctl"); the
    // port works all the same, so the refusal is ignored (see onError).
    mPort.setDataTerminalReady(s.dtr);
    mPort.clearError();
    return true;
}

void SerialConnection::close()
{
    if (mPort.isOpen())
        mPort.close();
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
    if (mPort.isOpen())
        mPort.flush();
}

bool SerialConnection::send(const QByteArray &data)
{
    if (!mPort.isOpen())
        return false;
    mSending = true;
    mPort.flush();
    bool ok = mPort.write(data) == data.size();
    if (ok) {
        QDeadlineTimer deadline(sendTimeoutMs(mPort.bytesToWrite(), mSettings));
        while (mPort.isOpen() && !mLostWhileSending && mPort.bytesToWrite() > 0
               && !deadline.hasExpired()) {
            if (!mPort.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
                break;
        }
        ok = mPort.isOpen() && !mLostWhileSending && mPort.bytesToWrite() == 0;
        if (!ok && mPort.isOpen() && !mLostWhileSending) {
            // Timed out (flow control held the line, or the device stopped
            // reading): drop the rest so that the next send starts clean.
            mPort.clear(QSerialPort::Output);
        }
    }
    mSending = false;
    if (mPort.isOpen())
        mPort.clearError(); // a timeout is no error of the port
    if (mLostWhileSending) {
        mLostWhileSending = false;
        dropPort();
    }
    return ok;
}

void SerialConnection::onError(QSerialPort::SerialPortError e)
{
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
    if (mSending) {
        // Inside send(): the wait loop sees the flag and returns first.
        mLostWhileSending = true;
        return;
    }
    dropPort();
}

void SerialConnection::dropPort()
{
    // Qt repeats the failure on every turn of the event loop until the port
    // is closed, so it is closed on the first one. What arrived before stays
    // to be read.
    if (!mPort.isOpen())
        return;
    mPending += mPort.readAll();
    mPort.close();
    mPort.clearError();
    emit lost();
}
