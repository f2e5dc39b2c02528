#pragma once
// The machine's serial ports, the one place every port list of the program
// comes from (the terminal's port popup, the port-settings dialog).
//
// available() lists QSerialPortInfo::availablePorts() in the platform's
// order, each as a SerialPortInfo record: mName is the port's name
// (portName(), e.g. "ttyUSB0"), both driver names its device path
// (systemLocation(), e.g. "/dev/ttyUSB0"). On Linux Qt lists /dev/ttyS*,
// ttyUSB*, ttyACM* and rfcomm*, never pseudo-terminals.
//
// Tests hand the program ports through setPortsForTesting(): from then on
// available() returns that list instead of the machine's (a pseudo-terminal
// is given as testPort("pts/3", "/dev/pts/3")); clearPortsForTesting()
// goes back to the machine's list. Nothing in the shipped program sets it.

#include "prefs/SerialPortInfo.h"

#include <QList>
#include <QString>

namespace SerialPorts {

QList<SerialPortInfo> available();

void setPortsForTesting(const QList<SerialPortInfo> &ports);
void clearPortsForTesting();

// A port record with this name and device path.
SerialPortInfo testPort(const QString &name, const QString &devicePath);

// The path QSerialPort opens for a port: its driver name (the device path)
// when it has one, else its name (QSerialPort takes "ttyUSB0" as well).
QString devicePath(const SerialPortInfo &port);

} // namespace SerialPorts
