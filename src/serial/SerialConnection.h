#pragma once
// The one owner of an open serial port, for a terminal's own port and for
// the controller link alike: a QSerialPort with the line settings, a send
// queue that never blocks and a quiet end when the device goes away.
//
// Sending: send() puts the bytes at the end of the queue and returns at
// once; the event loop hands them to the driver as the device drains, so
// everything sent leaves in the order it was sent. The queue is bounded (by
// the number given at construction; a terminal's is kSendQueueMax): a send
// that would pass the bound is refused whole. Each send may name its sender;
// the connection keeps who sent which bytes until the driver has taken them,
// so a sender can take back what has not gone yet (dropUnsent) and a reader
// can tell whose bytes went out last (sentBy). Qt is handed a few KB at a
// time, the rest waits in the queue where it can still be taken back.
// Closing (or losing the device) discards what is still queued, in the queue
// and in the driver, so it returns at once even toward a device that reads
// nothing; closeSent() closes a port whose queue is empty and leaves what the
// driver holds to go out.
//
// Pacing (setPieceSize): the queue can hand the bytes over in pieces of a
// few bytes, each piece once the previous one has left, for a line whose far
// end takes only so much at a time (a wireless module). "Left" is when the
// driver reports its output queue empty; a pseudo-terminal has none, there a
// piece has left when the driver took it. The driver is asked when its queue
// should have drained at the line's rate (ten bits a byte), below a
// millisecond where it takes less, so pieces of one byte still keep close to
// the line's pace.
// While the driver's queue does not move (a device holding the line), it is
// asked less and less often. A hold
// (holdBehind) keeps the queue from handing over what was sent after a given
// sender's bytes until it is lifted.
//
// Errors: a read or write failure, or the device going away, closes the port
// at once (Qt would otherwise repeat the failure endlessly) and emits lost().
// "Try again" from the driver (a device that paused the line with XOFF or
// CTS) is no failure: the port stays open, the queue whole, and the bytes go
// on once the device takes them again.
// Events (opening, closing, failures, refused sends) are logged under the
// category "kestroterminal.serial", silent unless enabled.
//
// What the platform cannot do is refused at open time, so a refused open
// beeps and the terminal stays disconnected, as for any port that fails:
// 1.5 stop bits (Linux has only 1 and 2). XON/XOFF is set on the tty itself
// after opening, beside CTS flow control when both are asked (Qt takes one at
// a time); only the device's XON restarts a line it paused, not any byte it
// sends.
// A DTR line the device cannot take (a pseudo-terminal, an adapter without
// modem lines) is set as far as the device allows and never stops the port
// from working.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>
#include <functional>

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
    // Leave the DTR line as the device opened it (dtr is then not used).
    bool keepDtr = false;
};

class SerialConnection : public QObject {
    Q_OBJECT
public:
    // A terminal's bound of the send queue.
    static constexpr qint64 kSendQueueMax = 1024 * 1024;
    // Bytes handed to Qt at a time on an unpaced line.
    static constexpr qint64 kHandOver = 4096;
    // The longest wait between two looks at a driver queue that does not move.
    static constexpr int kMaxDrainPollMs = 100;

    // Who sent some bytes (any address the sender owns; nullptr: nobody).
    using Sender = const void *;

    explicit SerialConnection(QObject *parent = nullptr);
    // A connection whose send queue holds at most `queueLimit` bytes.
    SerialConnection(qint64 queueLimit, QObject *parent);
    ~SerialConnection() override;

    // Whether this platform can open a port with these settings at all.
    static bool settingsSupported(const LineSettings &s);
    qint64 queueLimit() const { return mQueueLimit; }
    enum class SendResult {
        Queued,  // every byte is queued behind what was sent before
        Closed,  // the port is not open: nothing happens
        Refused, // the queue would pass its bound: nothing is queued
    };

    // Opens the device at `location` (a device path such as /dev/ttyUSB0, or
    // a port name the system resolves) with the settings. False when the
    // settings cannot be applied or the device does not open; the port is
    // then closed.
    bool open(const QString &location, const LineSettings &s);
    // Closes the port when it is open, discarding what is still queued and
    // what the driver holds; emits nothing.
    void close();
    // Closes the port, leaving what the driver holds to go out; for a port
    // whose queue is empty (what is still queued is discarded). With bytes
    // still queued it discards the driver's too (a tty's close would wait
    // for them), but on a driver that cannot tell what it holds (a
    // pseudo-terminal, whose close never waits): there what the driver took
    // stays for the reader.
    void closeSent();
    // The driver reports what it holds (driverQueue()): false on a device
    // that cannot tell, such as a pseudo-terminal, unless a probe stands in.
    bool knowsDriverQueue() const;
    bool isOpen() const;
    // Hands everything queued to the driver at once (no pieces, no hold) and
    // waits, `boundMs` at most, until it has left the driver; for a close
    // that must not cut what is on its way out. Waits in place: bytesWritten
    // is emitted from within for what Qt reports meanwhile (Qt reports its
    // last write on the event loop's next turn; takenTotal() counts it at
    // once).
    void drainOut(int boundMs);

    // Everything received and not read yet, one byte per byte (also what
    // arrived just before the device went away).
    QByteArray readAll();
    // As readAll(), and also what the driver holds at this moment.
    QByteArray readNow();
    // Throws away every byte received and not read yet: those Qt holds and
    // those still in the driver, however many.
    void discardInput();
    // Hands as much of the queue to the driver as it takes now, without
    // waiting.
    void flush();
    // Queues the bytes behind everything sent before and returns at once.
    SendResult send(const QByteArray &data, Sender sender = nullptr);
    // Bytes queued and not yet taken by the driver.
    qint64 queued() const;
    // Bytes of `sender` not yet taken by the driver.
    qint64 pendingOf(Sender sender) const;
    // Bytes of `sender` not yet handed over at all (these can be taken back).
    qint64 unsentOf(Sender sender) const;
    // Takes back the unsent bytes of `sender` but the first `keep` of them.
    void dropUnsent(Sender sender, qint64 keep = 0);
    // Bytes the driver holds that have not left yet (0 on a device that
    // cannot tell, such as a pseudo-terminal).
    qint64 driverQueue() const;
    // Counts since the port was last opened, in the order the bytes were
    // queued: bytes handed to Qt (they can no longer be taken back), bytes
    // the driver took of those, and bytes that have left the driver. After a
    // close they keep their last values: what had left before it.
    qint64 handedTotal() const { return mHandedTotal; }
    qint64 takenTotal() const;
    qint64 leftTotal() const;

    // Pieces of at most `bytes` each, one at a time (0: no pacing, the
    // driver takes what it can). Applies from the next piece on.
    void setPieceSize(qint64 bytes);
    qint64 pieceSize() const { return mPieceSize; }
    // Hands over nothing sent after the last unsent bytes of `sender` (all
    // of the queue when it has none) until releaseHold(); sends still queue.
    void holdBehind(Sender sender);
    void releaseHold();

    // Where the depth of the driver's output queue comes from (the tty's
    // own count unless set): a line that behaves as a UART does.
    void setDriverQueueProbe(std::function<qint64()> probe);

    const LineSettings &settings() const { return mSettings; }
    QString location() const;
    QSerialPort *port() { return &mPort; }

signals:
    // Input waits on the port.
    void dataAvailable();
    // The driver took `n` more bytes of the queue (after sentBy for each
    // sender whose bytes they were, in order).
    void bytesWritten(qint64 n);
    void sentBy(SerialConnection::Sender sender);
    // `data` of `sender` went into the queue (emitted within send(), before
    // any of it is handed over).
    void queuedBytes(const QByteArray &data, SerialConnection::Sender sender);
    // Bytes are about to be handed to Qt, and have just been.
    void aboutToHandOver();
    void handedOver();
    // The open device went away (unplugged, read or write failure). The port
    // is already closed when this is emitted; emitted once per opening.
    void lost();

private:
    struct Segment {
        Sender sender;
        QByteArray bytes;
    };
    struct Span {
        Sender sender;
        qint64 n;
    };
    void onError(QSerialPort::SerialPortError e);
    void onReadyRead();
    void onBytesWritten(qint64 n);
    void onRetry();
    void onDrain();
    void feed();
    void waitForDrain(qint64 waiting);
    void handOver(qint64 n);
    qint64 driverOutput() const;
    bool tryAgain() const;
    bool deviceGone() const;
    void dropPort();
    void discardAndClose(bool dropDriverOutput = true);
    void clearQueue();
    bool setSoftwareFlowControl(bool alsoCts);

    QSerialPort mPort;
    QByteArray mPending;
    // Bytes sent and not yet given to Qt, by sender, in order.
    QList<Segment> mQueue;
    qint64 mQueueBytes = 0;
    qint64 mHandedTotal = 0;
    qint64 mTakenAtClose = 0;
    qint64 mLeftAtClose = 0;
    // Bytes given to Qt and not yet taken by the driver, by sender, in order.
    QList<Span> mHanded;
    // While held: the bytes at the head of the queue that may still go.
    qint64 mHoldAfter = -1;
    // How long past the time it should have left the last piece is still
    // watched closely before the waits grow.
    static constexpr qint64 kDrainGraceNs = 1000000;
    QTimer mDrain; // waits for the driver's output queue to empty
    QElapsedTimer mClock;
    qint64 mDueNs = 0; // when the driver's queue should be empty (mClock)
    int mBackOffMs = 0;
    qint64 mLastDepth = -1;
    QTimer mRetry; // after "try again": looks again, less and less often
    std::function<qint64()> mProbe;
    LineSettings mSettings;
    qint64 mQueueLimit = kSendQueueMax;
    qint64 mPieceSize = 0;
    bool mClosing = false;
    bool mInBytesWritten = false;
};
