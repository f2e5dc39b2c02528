#include "serial/SerialConnection.h"

#include "serial/SerialLog.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {
// The device numbers of the program's side of pseudo-terminals (Unix 98).
constexpr unsigned int kPtySlaveMajorFirst = 136;
constexpr unsigned int kPtySlaveMajorLast = 143;
} // namespace

SerialConnection::SerialConnection(QObject *parent)
    : SerialConnection(kSendQueueMax, parent)
{}

SerialConnection::SerialConnection(qint64 queueLimit, QObject *parent)
    : QObject(parent)
    , mQueueLimit(queueLimit)
{
    connect(&mPort, &QSerialPort::readyRead, this, &SerialConnection::onReadyRead);
    connect(&mPort, &QSerialPort::errorOccurred, this, &SerialConnection::onError);
    connect(&mPort, &QSerialPort::bytesWritten, this, &SerialConnection::onBytesWritten);
    mDrain.setSingleShot(true);
    connect(&mDrain, &QTimer::timeout, this, &SerialConnection::onDrain);
    mClock.start();
    mRetry.setSingleShot(true);
    connect(&mRetry, &QTimer::timeout, this, &SerialConnection::onRetry);
}

SerialConnection::~SerialConnection()
{
    // The port is a member: disconnect before it closes in its own
    // destructor, so no signal reaches a half-destroyed object. What waits
    // to be sent is dropped first: a tty closed with bytes in its driver
    // would wait for a device that may never read them.
    mPort.disconnect(this);
    if (mPort.isOpen())
        discardAndClose();
}

bool SerialConnection::settingsSupported(const LineSettings &s)
{
    if (s.stop == 1)
        return false; // 1.5 stop bits exist only on Windows
    return s.bits >= 0 && s.bits <= 3 && s.parity >= 0 && s.parity <= 2 && s.stop >= 0 && s.stop <= 2 && s.baud > 0;
}

bool SerialConnection::open(const QString &location, const LineSettings &s)
{
    close();
    mPending.clear();
    mHandedTotal = mTakenAtClose = mLeftAtClose = 0;
    mHoldAfter = -1;
    mLastDepth = -1;
    mSettings = s;
    if (!settingsSupported(s) || location.isEmpty()) {
        qCInfo(lcSerial) << "not opening" << location << "with unsupported settings";
        return false;
    }

    static const QSerialPort::DataBits bits[] = {QSerialPort::Data5, QSerialPort::Data6, QSerialPort::Data7,
                                                 QSerialPort::Data8};
    static const QSerialPort::Parity parity[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                 QSerialPort::EvenParity};
    mPort.setPortName(location);
    mPort.setBaudRate(s.baud);
    mPort.setDataBits(bits[s.bits]);
    mPort.setParity(parity[s.parity]);
    mPort.setStopBits(s.stop == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    mPort.setFlowControl(s.cts       ? QSerialPort::HardwareControl
                             : s.xon ? QSerialPort::SoftwareControl
                                     : QSerialPort::NoFlowControl);
    if (!mPort.open(QIODevice::ReadWrite)) {
        qCInfo(lcSerial) << "cannot open" << location << mPort.error() << mPort.errorString();
        mPort.clearError();
        return false;
    }
    if (s.xon && !setSoftwareFlowControl(s.cts)) {
        qCInfo(lcSerial) << "cannot set XON/XOFF on" << location;
        close();
        return false;
    }
    // Devices without modem lines refuse this ("Inappropriate ioctl"); the
    // port works all the same, so the refusal is ignored (see onError).
    if (!s.keepDtr)
        mPort.setDataTerminalReady(s.dtr);
    // With a bound on its read buffer Qt turns its read notifier on again at
    // each read, so a read that had to "try again" does not leave the port
    // deaf. Every arrival is taken at once (onReadyRead): the bound is never
    // reached.
    mPort.setReadBufferSize(kSendQueueMax);
    mPort.clearError();
    qCInfo(lcSerial).nospace() << "opened " << location << ": " << s.baud << " baud, " << (s.bits + 5)
                               << "NOE"[s.parity] << (s.stop == 2 ? 2 : 1) << (s.cts ? ", CTS" : "")
                               << (s.xon ? ", XON/XOFF" : "") << ", send queue " << mQueueLimit;
    return true;
}

bool SerialConnection::setSoftwareFlowControl(bool alsoCts)
{
    // Qt applies one flow control at a time (CTS when both are asked, set at
    // opening); the tty takes XON/XOFF beside it. Qt's XON/XOFF also lets
    // any byte from the device restart a paused line (IXANY): a device that
    // prints while it holds the line would get everything that waits. Only
    // its XON restarts the line here.
    termios tio{};
    const int fd = int(mPort.handle());
    if (fd < 0 || ::tcgetattr(fd, &tio) != 0)
        return false;
    if (alsoCts)
        tio.c_cflag |= CRTSCTS;
    tio.c_iflag |= IXON | IXOFF;
    tio.c_iflag &= ~IXANY;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

void SerialConnection::close()
{
    if (mPort.isOpen()) {
        qCInfo(lcSerial) << "closing" << mPort.portName() << "with" << queued() << "bytes unsent";
        discardAndClose();
    }
    mPort.clearError();
}

void SerialConnection::closeSent()
{
    if (!mPort.isOpen() || (queued() > 0 && knowsDriverQueue())) {
        close();
        return;
    }
    qCInfo(lcSerial) << "closing" << mPort.portName();
    discardAndClose(false);
    mPort.clearError();
}

void SerialConnection::drainOut(int boundMs)
{
    if (!mPort.isOpen())
        return;
    QDeadlineTimer bound(qMax(0, boundMs));
    mHoldAfter = -1;
    mDrain.stop();
    if (mQueueBytes > 0)
        handOver(mQueueBytes);
    while (mPort.isOpen() && mPort.bytesToWrite() > 0 && !bound.hasExpired())
        mPort.waitForBytesWritten(int(qMax<qint64>(1, bound.remainingTime())));
    while (mPort.isOpen() && driverOutput() > 0 && !bound.hasExpired()) {
        pollfd p{-1, 0, 0};
        ::poll(&p, 0, 1);
    }
}

bool SerialConnection::isOpen() const
{
    return mPort.isOpen();
}

QString SerialConnection::location() const
{
    return mPort.portName();
}

void SerialConnection::onReadyRead()
{
    // Qt's read buffer grows by a block of 16 KB for each arrival, however
    // small; taking the bytes at once keeps a steady stream from piling up
    // blocks until the terminal reads.
    mPending += mPort.readAll();
    emit dataAvailable();
}

QByteArray SerialConnection::readAll()
{
    QByteArray out = std::exchange(mPending, QByteArray());
    if (mPort.isOpen())
        out += mPort.readAll();
    return out;
}

QByteArray SerialConnection::readNow()
{
    QByteArray out = readAll();
    if (!mPort.isOpen())
        return out;
    // What the driver holds beyond Qt's buffer. A line discipline passes on
    // 4 KB at a time and refills from the driver's buffers within moments:
    // after a full block, look again briefly for the next (bounded, as a
    // stream that never stops would go on).
    const int fd = int(mPort.handle());
    QDeadlineTimer bound(20);
    char buf[4096];
    bool fullBlock = false;
    while (out.size() < kSendQueueMax) {
        // Only what is there: never a read that could block.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, fullBlock && !bound.hasExpired() ? 2 : 0) != 1 || !(p.revents & POLLIN))
            break;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, n);
        fullBlock = n == ssize_t(sizeof buf);
    }
    return out;
}

void SerialConnection::discardInput()
{
    const qint64 had = mPending.size() + (mPort.isOpen() ? mPort.bytesAvailable() : 0);
    mPending.clear();
    if (!mPort.isOpen())
        return;
    int inDriver = 0;
    if (::ioctl(int(mPort.handle()), FIONREAD, &inDriver) != 0)
        inDriver = 0;
    // One read takes what the line discipline holds (4 KB); the rest still
    // waits in the driver's buffers and would come in later. Flushing the
    // driver's input takes it all, Qt's buffer with it.
    mPort.clear(QSerialPort::Input);
    if (had + inDriver > 0)
        qCInfo(lcSerial) << "discarded" << had << "bytes read and at least" << inDriver << "in the driver";
}

void SerialConnection::flush()
{
    // Qt writes without asking whether the driver has room, and takes a full
    // driver ("try again") for a write error; so only when it has room.
    // Never from inside the port's bytesWritten: Qt would lose the count of
    // what it writes then.
    if (!mPort.isOpen() || mPort.bytesToWrite() == 0 || mInBytesWritten)
        return;
    pollfd p{int(mPort.handle()), POLLOUT, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT))
        mPort.flush();
}

SerialConnection::SendResult SerialConnection::send(const QByteArray &data, Sender sender)
{
    if (!mPort.isOpen())
        return SendResult::Closed;
    if (queued() + data.size() > mQueueLimit) {
        qCInfo(lcSerial) << "send of" << data.size() << "bytes refused on" << mPort.portName() << ":" << queued()
                         << "of" << mQueueLimit << "queued";
        return SendResult::Refused;
    }
    if (data.isEmpty())
        return SendResult::Queued;
    if (!mQueue.isEmpty() && mQueue.last().sender == sender)
        mQueue.last().bytes += data;
    else
        mQueue.append(Segment{sender, data});
    mQueueBytes += data.size();
    emit queuedBytes(data, sender);
    feed();
    // flush() gives the driver what it takes right now, so a typed key
    // leaves before any other pending work.
    if (mPieceSize == 0)
        flush();
    return SendResult::Queued;
}

void SerialConnection::feed()
{
    if (!mPort.isOpen() || mQueue.isEmpty() || mHoldAfter == 0)
        return;
    if (mPort.bytesToWrite() > 0)
        return; // bytesWritten brings the next part
    if (mPieceSize <= 0) {
        // A few KB at a time: the port's write notifier hands them to the
        // driver as the device drains; the rest stays here.
        handOver(kHandOver);
        return;
    }
    // One piece at a time: not before the driver has reported the last one
    // taken (Qt tells one turn of the event loop after the write, and until
    // then a line that counts only what the driver took reads empty), nor
    // while a look at the driver is already due.
    if (!mHanded.isEmpty() || mDrain.isActive())
        return;
    if (const qint64 waiting = driverOutput(); waiting > 0) {
        waitForDrain(waiting);
        return;
    }
    mLastDepth = -1;
    handOver(mPieceSize);
    // Into the driver now rather than on the port's next turn (not from
    // inside bytesWritten: see flush).
    flush();
}

void SerialConnection::waitForDrain(qint64 waiting)
{
    // The last piece is still on its way out, at ten bits a byte: the driver
    // is asked again once that time has passed. A wait of whole milliseconds
    // is a precise timer; what is left below a millisecond goes by turns of
    // the event loop, which only read the clock until the time has come.
    // A queue that has not moved by then (a device holding the line) is
    // looked at half as often each time.
    const qint64 now = mClock.nsecsElapsed();
    if (waiting != mLastDepth) {
        const qint64 baud = qMax<qint64>(mPort.baudRate(), 1);
        mLastDepth = waiting;
        mDueNs = now + waiting * 10 * 1000000000LL / baud;
        mBackOffMs = 0;
    }
    if (now < mDueNs + kDrainGraceNs) {
        mDrain.setTimerType(Qt::PreciseTimer);
        mDrain.start(int(qMax<qint64>(0, mDueNs - now) / 1000000));
        return;
    }
    mBackOffMs = qBound(1, mBackOffMs * 2, kMaxDrainPollMs);
    mDrain.setTimerType(Qt::CoarseTimer);
    mDrain.start(mBackOffMs);
}

void SerialConnection::onDrain()
{
    if (mDrain.interval() == 0 && mClock.nsecsElapsed() < mDueNs) {
        mDrain.start(0); // not yet: no look at the driver
        return;
    }
    feed();
}

void SerialConnection::handOver(qint64 n)
{
    // A reader may take in what arrived before these bytes go (it must not
    // send from there).
    emit aboutToHandOver();
    if (!mPort.isOpen())
        return;
    if (mHoldAfter >= 0)
        n = qMin(n, mHoldAfter);
    QByteArray out;
    while (n > 0 && !mQueue.isEmpty()) {
        Segment &head = mQueue.first();
        const qint64 k = qMin<qint64>(n, head.bytes.size());
        out.append(head.bytes.constData(), k);
        if (!mHanded.isEmpty() && mHanded.last().sender == head.sender)
            mHanded.last().n += k;
        else
            mHanded.append(Span{head.sender, k});
        n -= k;
        if (k == head.bytes.size())
            mQueue.removeFirst();
        else
            head.bytes.remove(0, k);
    }
    mQueueBytes -= out.size();
    if (mHoldAfter >= 0)
        mHoldAfter -= out.size();
    if (out.isEmpty())
        return;
    mHandedTotal += out.size();
    mPort.write(out); // fails only on a closed port
    emit handedOver();
}

qint64 SerialConnection::driverOutput() const
{
    if (mProbe)
        return mProbe();
    int n = 0;
    if (::ioctl(int(mPort.handle()), TIOCOUTQ, &n) != 0)
        return 0;
    return n;
}

qint64 SerialConnection::takenTotal() const
{
    return mPort.isOpen() ? mHandedTotal - mPort.bytesToWrite() : mTakenAtClose;
}

qint64 SerialConnection::leftTotal() const
{
    return mPort.isOpen() ? qMax<qint64>(0, takenTotal() - driverQueue()) : mLeftAtClose;
}

bool SerialConnection::knowsDriverQueue() const
{
    if (mProbe)
        return true;
    // A pseudo-terminal's side the program opens reports an empty queue
    // whatever its reader has not taken yet.
    struct stat st{};
    const int fd = int(mPort.handle());
    if (!mPort.isOpen() || fd < 0 || ::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return true;
    const unsigned int dev = major(st.st_rdev);
    return !(dev >= kPtySlaveMajorFirst && dev <= kPtySlaveMajorLast);
}

qint64 SerialConnection::driverQueue() const
{
    return mPort.isOpen() ? qMax<qint64>(0, driverOutput()) : 0;
}

void SerialConnection::setDriverQueueProbe(std::function<qint64()> probe)
{
    mProbe = std::move(probe);
}

void SerialConnection::onBytesWritten(qint64 n)
{
    // The driver takes the handed bytes in the order they were handed.
    for (qint64 left = n; left > 0 && !mHanded.isEmpty();) {
        Span &head = mHanded.first();
        const Sender sender = head.sender;
        const qint64 k = qMin(left, head.n);
        head.n -= k;
        left -= k;
        if (head.n == 0)
            mHanded.removeFirst();
        emit sentBy(sender);
    }
    mInBytesWritten = true;
    emit bytesWritten(n);
    feed();
    mInBytesWritten = false;
}

void SerialConnection::setPieceSize(qint64 bytes)
{
    mPieceSize = qMax<qint64>(0, bytes);
    feed();
}

void SerialConnection::holdBehind(Sender sender)
{
    qint64 at = 0, pos = 0;
    for (const Segment &seg : std::as_const(mQueue)) {
        pos += seg.bytes.size();
        if (seg.sender == sender)
            at = pos;
    }
    mHoldAfter = at;
}

void SerialConnection::releaseHold()
{
    mHoldAfter = -1;
    feed();
}

qint64 SerialConnection::queued() const
{
    return mQueueBytes + (mPort.isOpen() ? mPort.bytesToWrite() : 0);
}

qint64 SerialConnection::pendingOf(Sender sender) const
{
    qint64 n = unsentOf(sender);
    for (const Span &span : mHanded)
        if (span.sender == sender)
            n += span.n;
    return n;
}

qint64 SerialConnection::unsentOf(Sender sender) const
{
    qint64 n = 0;
    for (const Segment &seg : mQueue)
        if (seg.sender == sender)
            n += seg.bytes.size();
    return n;
}

void SerialConnection::dropUnsent(Sender sender, qint64 keep)
{
    qint64 removed = 0, hold = mHoldAfter, pos = 0;
    for (auto it = mQueue.begin(); it != mQueue.end();) {
        const qint64 size = it->bytes.size();
        if (it->sender != sender) {
            pos += size;
            ++it;
            continue;
        }
        const qint64 k = qMin(keep, size);
        keep -= k;
        const qint64 cut = size - k;
        if (hold > pos + k)
            hold -= qMin(cut, hold - (pos + k));
        removed += cut;
        pos += k;
        if (k == 0) {
            it = mQueue.erase(it);
        } else {
            it->bytes.truncate(k);
            ++it;
        }
    }
    // Neighbours from other senders join again.
    for (qsizetype i = mQueue.size() - 1; i > 0; --i)
        if (mQueue.at(i).sender == mQueue.at(i - 1).sender) {
            mQueue[i - 1].bytes += mQueue.at(i).bytes;
            mQueue.removeAt(i);
        }
    mQueueBytes -= removed;
    if (mHoldAfter >= 0)
        mHoldAfter = hold;
    if (removed > 0)
        qCInfo(lcSerial) << "took back" << removed << "unsent bytes on" << mPort.portName();
}

void SerialConnection::clearQueue()
{
    mQueue.clear();
    mQueueBytes = 0;
    mHanded.clear();
    mDrain.stop();
    mRetry.stop();
}

void SerialConnection::discardAndClose(bool dropDriverOutput)
{
    // What is still queued is discarded, in Qt's buffer and (unless kept to
    // go out) in the driver's: a tty being closed would otherwise wait for it
    // to drain. On a device that is gone the discard fails and reports an
    // error: that is no news.
    mClosing = true;
    mTakenAtClose = takenTotal();
    // What the driver says it holds is dropped with it; the rest has left.
    // (A pseudo-terminal says nothing: what it holds counts as gone out,
    // though a reader that has not read it yet loses it.)
    mLeftAtClose = mTakenAtClose - (dropDriverOutput ? driverQueue() : 0);
    clearQueue();
    if (dropDriverOutput)
        mPort.clear(QSerialPort::Output);
    mPort.close();
    mClosing = false;
}

bool SerialConnection::tryAgain() const
{
    // Qt reports the driver's "try again" (EAGAIN: a paused line, a full
    // driver) as a resource error, with the system's text for it.
    return errno == EAGAIN || errno == EWOULDBLOCK || mPort.errorString() == qt_error_string(EAGAIN);
}

bool SerialConnection::deviceGone() const
{
    // A hung-up tty (unplugged adapter, a pseudo-terminal's master closed)
    // reports a hang-up or an error to poll; a removed device node has no
    // links left.
    const int fd = int(mPort.handle());
    pollfd p{fd, 0, 0};
    if (fd < 0 || (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))))
        return true;
    struct stat st{};
    return ::fstat(fd, &st) != 0 || st.st_nlink == 0;
}

void SerialConnection::onError(QSerialPort::SerialPortError e)
{
    if (mClosing)
        return;
    switch (e) {
    case QSerialPort::ReadError:
    case QSerialPort::ResourceError:
    case QSerialPort::WriteError:
        break;
    default:
        // Timeouts of a wait, modem-line refusals and the like: the port
        // goes on working.
        if (e != QSerialPort::NoError && mPort.isOpen())
            qCInfo(lcSerial) << "ignored" << e << "on" << mPort.portName() << mPort.errorString();
        return;
    }
    if (!mPort.isOpen())
        return;
    if (e == QSerialPort::ResourceError && tryAgain() && !deviceGone()) {
        // The device paused the line: nothing is lost, the bytes wait. Qt
        // goes on when the driver takes bytes again; the retry makes sure.
        qCInfo(lcSerial) << "driver busy on" << mPort.portName() << "- waiting";
        mPort.clearError();
        mRetry.start(10);
        return;
    }
    qCInfo(lcSerial) << e << "on" << mPort.portName() << mPort.errorString() << "- closing it";
    dropPort();
}

void SerialConnection::onRetry()
{
    if (!mPort.isOpen())
        return;
    // A read that had to try again left Qt's read notifier off: a read turns
    // it on again.
    mPending += mPort.readAll();
    flush();
    feed();
    // Still paused: look again, less often while it lasts.
    if (mPort.bytesToWrite() > 0)
        mRetry.start(qMin(mRetry.interval() * 2, kMaxDrainPollMs));
    if (!mPending.isEmpty())
        emit dataAvailable();
}

void SerialConnection::dropPort()
{
    // Qt repeats the failure on every turn of the event loop until the port
    // is closed, so it is closed on the first one. What arrived before stays
    // to be read; what waited to be sent is discarded.
    if (!mPort.isOpen())
        return;
    mPending += mPort.readAll();
    discardAndClose();
    mPort.clearError();
    emit lost();
}
