#pragma once
// What the controller link works through, and nothing more: the port it
// reads and writes (LinkPort), and a clock with one wake-up (LinkClock). The
// program fills them with the serial connection (SerialLinkPort) and a Qt
// timer (QtLinkClock); a test can fill them with a simulated line and a
// clock of its own, and so run the link itself on virtual time.
//
// The port is SerialConnection's part the link uses (see there for what each
// call does): opening and closing, the send queue with its senders, pacing,
// reading what came (also what the driver still holds), the counts of what
// is queued, still in the driver, and has left it, the one wait in place
// (drainOut: a close that must not cut what is on its way out), and the
// signals the link acts on. send() may be told whose each byte is (the link
// knows); the serial connection has no use for it.
//
// The clock: now() in ms since some fixed start, and one wake-up at a time:
// wakeAt() arms it (replacing the one armed), disarm() drops it. When it
// fires, onWake runs on the event loop, never from within wakeAt().

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

struct LineSettings;
class SerialConnection;

class LinkPort : public QObject {
    Q_OBJECT
public:
    using Sender = const void *;
    // Whose each byte of a send is (the link's owners), when told.
    using Owners = std::vector<quintptr>;

    explicit LinkPort(QObject *parent = nullptr)
        : QObject(parent)
    {}

    virtual bool open(const QString &location, const LineSettings &s) = 0;
    virtual void close() = 0;
    virtual void closeSent() = 0;
    virtual bool isOpen() const = 0;
    virtual void drainOut(int boundMs) = 0;
    virtual QByteArray readAll() = 0;
    virtual QByteArray readNow() = 0;
    virtual void send(const QByteArray &data, Sender sender, const Owners *owners = nullptr) = 0;
    virtual qint64 queued() const = 0;
    virtual qint64 unsentOf(Sender sender) const = 0;
    virtual void dropUnsent(Sender sender) = 0;
    virtual qint64 driverQueue() const = 0;
    // The driver tells what it holds; false where it reports nothing (a
    // pseudo-terminal): what it took counts as left, and it is never flushed.
    virtual bool knowsDriverQueue() const { return true; }
    virtual qint64 leftTotal() const = 0;
    virtual void setPieceSize(qint64 bytes) = 0;

signals:
    void dataAvailable();
    void bytesWritten(qint64 n);
    void queuedBytes(const QByteArray &data, const void *sender);
    void handedOver();
    void lost();
};

class LinkClock {
public:
    virtual ~LinkClock() = default;
    virtual qint64 now() const = 0;
    virtual void wakeAt(qint64 atMs) = 0;
    virtual void disarm() = 0;
    std::function<void()> onWake;
};

// The program's port: a SerialConnection.
class SerialLinkPort : public LinkPort {
    Q_OBJECT
public:
    SerialLinkPort(qint64 queueLimit, QObject *parent = nullptr);
    SerialConnection *connection() const { return mConn; }

    bool open(const QString &location, const LineSettings &s) override;
    void close() override;
    void closeSent() override;
    bool isOpen() const override;
    void drainOut(int boundMs) override;
    QByteArray readAll() override;
    QByteArray readNow() override;
    void send(const QByteArray &data, Sender sender, const Owners *owners = nullptr) override;
    qint64 queued() const override;
    qint64 unsentOf(Sender sender) const override;
    void dropUnsent(Sender sender) override;
    qint64 driverQueue() const override;
    bool knowsDriverQueue() const override;
    qint64 leftTotal() const override;
    void setPieceSize(qint64 bytes) override;

private:
    SerialConnection *mConn;
};

// The program's clock: a QElapsedTimer and a single-shot QTimer.
class QtLinkClock : public LinkClock {
public:
    QtLinkClock();
    qint64 now() const override { return mClock.elapsed(); }
    void wakeAt(qint64 atMs) override;
    void disarm() override { mTimer.stop(); }

private:
    QElapsedTimer mClock;
    QTimer mTimer;
};
