/*
 * Supplies every port list as SerialPortInfo records: available() converts Qt's enumerated ports
 * unless a test list is installed, which replaces them until cleared; testPort() builds a record
 * by hand and devicePath() picks the string QSerialPort opens.
 */
#include "serial/SerialPorts.h"

#include <QSerialPortInfo>
#include <optional>

namespace SerialPorts {

namespace {
// Unset means the machine's ports; a set but empty list makes available() report no ports at all.
std::optional<QList<SerialPortInfo>> gTestPorts;
}

QList<SerialPortInfo> available()
{
    if (gTestPorts)
        return *gTestPorts;
    QList<SerialPortInfo> out;
    const auto ports = QSerialPortInfo::availablePorts();
    out.reserve(ports.size());
    for (const QSerialPortInfo &p : ports)
        out.append(SerialPortInfo(p));
    return out;
}

void setPortsForTesting(const QList<SerialPortInfo> &ports)
{
    gTestPorts = ports;
}

void clearPortsForTesting()
{
    gTestPorts.reset();
}

SerialPortInfo testPort(const QString &name, const QString &devicePath)
{
    SerialPortInfo p;
    p.mName = SerialPortInfo::nameBytes(name);
    p.mInputDriverName = devicePath.toLatin1();
    p.mOutputDriverName = devicePath.toLatin1();
    return p;
}

QString devicePath(const SerialPortInfo &port)
{
    if (!port.mInputDriverName.isEmpty())
        return QString::fromLatin1(port.mInputDriverName);
    return QString::fromLatin1(port.mName);
}

} // namespace SerialPorts
