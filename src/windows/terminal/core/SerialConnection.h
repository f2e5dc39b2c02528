#pragma once
// A terminal's own serial connection: a QSerialPort with the terminal's line
// settings, a bounded send and a quiet end when the device goes away.
//
// What the platform cannot do is refused at open time, so a refused open
// beeps and the terminal stays disconnected, as for any port that fails:
//  - 1.5 stop bits (Linux has only 1 and 2);
//  - XON/XOFF and CTS flow control together (one flow control at a time).
// A DTR line the device cannot take (a pseudo-terminal, an adapter without
// modem lines) is set as far as the device allows and never stops the port
// from working.

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

// The line settings as the terminal's controls give them: the rate itself,
// data bits as 0..3 for 5..8, parity 0 none / 1 odd / 2 even, stop bits
// 0 / 1 / 2 for 1 / 1.5 / 2.
struct LineSettings {
    qint32 baud = 9600;
    int bits = 3;
    int parity = 0;
    int stop = 0;
    bool xon = false;
    bool cts = false;
    bool dtr = false;
};

class SerialConnection : public QObject {
    Q_OBJECT
public:
    explicit SerialConnection(QObject *parent = nullptr);
    ~SerialConnection() override;

    // Whether this platform can open a port with these settings at all.
    static bool settingsSupported(const LineSettings &s);
    // How long a send of `bytes` may wait to go out: the line time of the
    // bytes at the settings' rate and frame, plus a fixed margin.
    static int sendTimeoutMs(qsizetype bytes, const LineSettings &s);
    static constexpr int kSendMarginMs = 500;

    // Opens the device at `location` (a device path such as /dev/ttyUSB0, or
    // a port name the system resolves) with the settings. False when the
    // settings cannot be applied or the device does not open; the port is
    // then closed.
    bool open(const QString &location, const LineSettings &s);
    // Closes the port when it is open; emits nothing.
    void close();
    bool isOpen() const;

    // Everything received and not read yet, one byte per byte (also what
    // arrived just before the device went away).
    QByteArray readAll();
    // Hands what Qt still buffers for writing to the driver without waiting.
    void flush();
    // Flush, write, then wait until the bytes have left Qt's buffer, for at
    // most sendTimeoutMs(). Nothing happens while closed. A send that times
    // out drops what it could not write, so the next send does not wait
    // behind it. True when every byte went out.
    bool send(const QByteArray &data);

    const LineSettings &settings() const { return mSettings; }
    QString location() const;
    QSerialPort *port() { return &mPort; }

signals:
    // Input waits on the port.
    void dataAvailable();
    // The open device went away (unplugged, read or write failure). The port
    // is already closed when this is emitted; emitted once per opening.
    void lost();

private:
    void onError(QSerialPort::SerialPortError e);
    void onReadyRead();
    void dropPort();

    QSerialPort mPort;
    QByteArray mPending;
    LineSettings mSettings;
    bool mSending = false;
    bool mLostWhileSending = false;
};
