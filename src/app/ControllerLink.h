#pragma once
// The controller link: the one connection to the MR-C3024 controller, held in
// Module1::gTw from start-up (before the first terminal window) to the end of
// the run.
//
// Line settings: 115200 bit/s, 8 data bits, no parity, 1 stop bit, no flow
// control: the controller's own serial settings. (A pseudo-terminal takes
// 8N1 and ignores the rate, so tests run on one.)
//
// Who uses what:
//  - A terminal whose chosen port is the saved controller port connects with
//    PortOpen(), reads mConnected, sends through MySerial (or Send(), which
//    does the same with a bounded wait), setting mCmd = "TerminalCommand" and
//    mTw = itself before each send, and disconnects with PortClose().
//  - The port-settings dialog's OK stores the chosen port in mSerialPort.
//  - ConnectedST is the link's status line: the core holds no widget, so it
//    is a flag with a signal (connectedSTChanged); a window that shows the
//    link's state shows a label while it is true. PortOpen() does not set it;
//    the terminal sets it after a true PortOpen(), and it drops to false
//    whenever the port closes.
//
// Unplugging (the device gone, a pty's master closed): Qt reports ReadError
// or ResourceError and would repeat it hundreds of thousands of times a second
// while the port stays open, so the link closes the port at the first one.
//
// Failures are quiet: PortOpen() returns false and nothing is reported.

#include "prefs/SerialPortInfo.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <optional>

class ControllerLink : public QObject {
    Q_OBJECT
public:
    static constexpr qint32 kBaudRate = 115200;

    explicit ControllerLink(QObject *parent = nullptr);
    ~ControllerLink() override;

    // Opens the saved controller port (Module1::gPref->mPortInfo) with the
    // link's line settings. True when that port is open afterwards (also when
    // it already was); false with no saved port, no preferences, or a port
    // that cannot be opened. Open on another port (the saved port was changed
    // since), the link closes that one first.
    bool PortOpen();

    // Closes the port. userDisconnect true (a terminal's "Disconnect" button)
    // always closes; false (a terminal on the port disconnecting or closing,
    // an exchange of the MR-C3024 window ending) keeps the port open while
    // the preferences say "Don't disconnect automatically.".
    void PortClose(bool userDisconnect);

    // Flushes the port, writes data unchanged, then waits (at most timeoutMs) until it has gone out. Sets mCmd
    // to "TerminalCommand" and mTw to `sender`. False when not connected or
    // the write failed or timed out.
    bool Send(const QByteArray &data, QObject *sender, int timeoutMs = 3000);

    bool connectedST() const { return mConnectedST; }
    void setConnectedST(bool visible);

    // The open connection.
    QSerialPort *MySerial = nullptr;
    // True while the port is open.
    bool mConnected = false;
    // The port chosen in the port-settings dialog (its OK stores it here).
    std::optional<SerialPortInfo> mSerialPort;
    // The command being carried ("TerminalCommand" for a terminal's send).
    QByteArray mCmd;
    // The terminal window that sent last (a TerminalWindow).
    QPointer<QObject> mTw;
    // Bytes received from the controller since the last request (the newest
    // kRcvLimit bytes at most); mRcvDone becomes true once a complete reply
    // is stored.
    QByteArray mRcvData;
    bool mRcvDone = false;
    static constexpr qsizetype kRcvLimit = 1 << 16;

signals:
    void connectedChanged(bool connected);
    void connectedSTChanged(bool visible);

private:
    void onError(QSerialPort::SerialPortError error);
    void onReadyRead();
    void closePort();

    bool mConnectedST = false;
    // The device path the port was opened on.
    QString mOpenPath;
};
