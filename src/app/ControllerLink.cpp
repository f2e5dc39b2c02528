#include "app/ControllerLink.h"

#include "app/Module1.h"
#include "app/SerialPorts.h"
#include "prefs/TerminalPreferClass.h"

#include <QDeadlineTimer>

ControllerLink::ControllerLink(QObject *parent)
    : QObject(parent), MySerial(new QSerialPort(this))
{
    connect(MySerial, &QSerialPort::errorOccurred, this, &ControllerLink::onError);
    connect(MySerial, &QSerialPort::readyRead, this, &ControllerLink::onReadyRead);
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
    mRcvData.clear();
    mRcvDone = false;
    mConnected = true;
    emit connectedChanged(true);
    return true;
}

void ControllerLink::PortClose(bool userDisconnect)
{
    if (!userDisconnect && Module1::gPref && Module1::gPref->mNotAutoDisconnect)
        return;
    closePort();
}

bool ControllerLink::Send(const QByteArray &data, QObject *sender, int timeoutMs)
{
    mCmd = QByteArrayLiteral("TerminalCommand");
    mTw = sender;
    if (!mConnected || !MySerial->isOpen())
        return false;
    MySerial->flush();
    if (MySerial->write(data) != data.size())
        return false;
    QDeadlineTimer deadline(timeoutMs);
    while (MySerial->isOpen() && MySerial->bytesToWrite() > 0) {
        if (deadline.hasExpired() || !MySerial->waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
    }
    if (!MySerial->isOpen())
        return false;
    if (MySerial->bytesToWrite() > 0) {
        // Timed out (a silent device behind flow control): drop what is left
        // so the next send does not queue behind it.
        MySerial->clear(QSerialPort::Output);
        return false;
    }
    return true;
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
    if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError)
        closePort();
}

void ControllerLink::onReadyRead()
{
    mRcvData += MySerial->readAll();
    if (mRcvData.size() > kRcvLimit)
        mRcvData.remove(0, mRcvData.size() - kRcvLimit);
}

void ControllerLink::closePort()
{
    const bool was = mConnected || MySerial->isOpen();
    if (MySerial->isOpen())
        MySerial->close();
    MySerial->clearError();
    mOpenPath.clear();
    mConnected = false;
    setConnectedST(false);
    if (was)
        emit connectedChanged(false);
}
