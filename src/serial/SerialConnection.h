#pragma once
// A terminal's own serial connection: a QSerialPort with the terminal's line
// settings, a send queue that never blocks and a quiet end when the device
// goes away.
//
// Sending: send() puts the bytes at the end of the queue (Qt's write buffer)
// and returns at once; the event loop hands them to the driver as the device
// drains, so everything sent leaves in the order it was sent. The queue is
// bounded: a send that would pass kSendQueueMax is refused whole. Closing
// (or losing the device) discards what is still queued.
//
// What the platform cannot do is refused at open time, so a refused open
// beeps and the terminal stays disconnected, as for any port that fails:
// 1.5 stop bits (Linux has only 1 and 2). XON/XOFF and CTS flow control
// together are set on the tty itself after opening (Qt takes one at a time).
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
    // The most bytes that may wait in the send queue.
    static constexpr qint64 kSendQueueMax = 1024 * 1024;
    enum class SendResult {
        Queued,  // every byte is queued behind what was sent before
        Closed,  // the port is not open: nothing happens
        Refused, // the queue would pass kSendQueueMax: nothing is queued
    };

    // Opens the device at `location` (a device path such as /dev/ttyUSB0, or
    // a port name the system resolves) with the settings. False when the
    // settings cannot be applied or the device does not open; the port is
    // then closed.
    bool open(const QString &location, const LineSettings &s);
    // Closes the port when it is open, discarding what is still queued;
    // emits nothing.
    void close();
    bool isOpen() const;

    // Everything received and not read yet, one byte per byte (also what
    // arrived just before the device went away).
    QByteArray readAll();
    // Hands as much of the queue to the driver as it takes now, without
    // waiting.
    void flush();
    // Queues the bytes behind everything sent before and returns at once.
    SendResult send(const QByteArray &data);
    // Bytes queued and not yet handed to the driver.
    qint64 queued() const;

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
    void discardAndClose();
    bool setBothFlowControls();

    QSerialPort mPort;
    QByteArray mPending;
    LineSettings mSettings;
    bool mClosing = false;
};
