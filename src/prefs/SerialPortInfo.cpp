/*
 * Fills a port record from Qt's port info, taking the port name and the system location as Latin-1
 * bytes, the location serving as both driver names.
 */
#include "prefs/SerialPortInfo.h"

#include <QSerialPortInfo>

SerialPortInfo::SerialPortInfo(const QSerialPortInfo &port)
    : mName(nameBytes(port.portName()))
    , mInputDriverName(port.systemLocation().toLatin1())
    , mOutputDriverName(port.systemLocation().toLatin1())
{}

QByteArray SerialPortInfo::nameBytes(const QString &portName)
{
    return portName.toLatin1();
}
