#pragma once
// A serial port as the preferences remember it: its name and its two driver
// names. Ports are recognised again by the name alone.

#include <QByteArray>

class QSerialPortInfo;

class SerialPortInfo {
public:
    // The port's name as the port list shows it (QSerialPortInfo::portName(),
    // e.g. "ttyUSB0"), as Latin-1 bytes.
    QByteArray mName;
    // Linux has one device node per port where other systems have an input
    // and an output driver; both names hold the node's path
    // (QSerialPortInfo::systemLocation(), e.g. "/dev/ttyUSB0").
    QByteArray mInputDriverName;
    QByteArray mOutputDriverName;

    // All three fields empty.
    SerialPortInfo() = default;
    // Copies the port's name and driver names at this moment.
    explicit SerialPortInfo(const QSerialPortInfo &port);

    // The bytes kept for a port name (Latin-1, the program's one text form).
    static QByteArray nameBytes(const QString &portName);
};
