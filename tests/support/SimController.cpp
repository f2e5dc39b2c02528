/*
 * Plays the controller on the master side of a pseudo-terminal. A socket notifier hands each read
 * to onReadable, which appends it to received and mPending. parse then takes whole requests off
 * the front of mPending, updating the memories, positions and moves and queueing replies. Each
 * queued reply carries a due time on mClock. One single-shot timer drives sendNext, which writes
 * replies whole or byte by byte and re-arms the timer through startTimer while any remain.
 */
#include "support/SimController.h"

#include "support/ControllerRequests.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <cerrno>
#include <unistd.h>

namespace kt::test {

namespace {
// D7 to DB read the motor positions six at a time: 0-5, 6-11, ... 24-29.
constexpr quint8 kFirstGroupRead = 0xD7;
constexpr bool isGroupRead(quint8 c)
{
    return c >= kFirstGroupRead && c <= 0xDB;
}
} // namespace

SimController::SimController(QObject *parent)
    : QObject(parent)
{
    // Each address holds a value that tests can predict from its index: at 0x1234, external holds
    // 0x34, internal 0xCB, and sram (0x1234 * 7 + 3) & 0xFF = 0x6F.
    for (int i = 0; i < 0x10000; ++i) {
        external[i] = char(i & 0xFF);
        internal[i] = char(0xFF - (i & 0xFF));
        sram[i] = char((i * 7 + 3) & 0xFF);
    }
    for (int m = 0; m < 32; ++m)
        positions[m] = char(100 + m);
    mClock.start();
    mTimer.setSingleShot(true);
    // Delays and gaps are never shorter than asked (a coarse timer may fire
    // up to 5 % early), so tests may bound the time a reply takes from below.
    mTimer.setTimerType(Qt::PreciseTimer);
    connect(&mTimer, &QTimer::timeout, this, &SimController::sendNext);
    if (mPty.isValid()) {
        mNotifier = new QSocketNotifier(mPty.masterFd(), QSocketNotifier::Read, this);
        connect(mNotifier, &QSocketNotifier::activated, this, &SimController::onReadable);
    }
}

SimController::~SimController()
{
    delete mNotifier;
}

void SimController::unplug()
{
    // The notifier goes before the master closes, so it never watches a closed descriptor;
    // stopping the timer drops any reply still queued.
    delete mNotifier;
    mNotifier = nullptr;
    mTimer.stop();
    mPty.closeSlaveKeeper();
    mPty.closeMaster();
}

qsizetype SimController::sendUnread(int n, char value)
{
    const QByteArray bytes(n, value);
    qsizetype done = 0;
    // Until the line takes no more for 200 ms and for twenty tries in a row
    // (on a busy machine 200 ms can pass between two tries).
    QDeadlineTimer idle(200);
    int refused = 0;
    // It ends when all n bytes went, or only once the 200 ms idle time has run out and twenty
    // writes in a row were refused; each refusal runs the event loop for up to 10 ms.
    while (done < n && (!idle.hasExpired() || refused < 20)) {
        const ssize_t k = ::write(mPty.masterFd(), bytes.constData() + done, size_t(n - done));
        if (k > 0) {
            done += k;
            idle.setRemainingTime(200);
            refused = 0;
        } else {
            ++refused;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    return done;
}

void SimController::setReading(bool on)
{
    if (mNotifier)
        mNotifier->setEnabled(on);
}

void SimController::onReadable()
{
    char buf[4096];
    const ssize_t n = ::read(mPty.masterFd(), buf, sizeof buf);
    // A read of 0, or EIO, leaves the descriptor readable, so the notifier would fire again at
    // once. It is switched off and re-enabled 20 ms later, unless unplug removed it meanwhile.
    if (n <= 0) {
        // The program closed the port: nothing to read until it opens again.
        if (mNotifier && (n == 0 || errno == EIO)) {
            mNotifier->setEnabled(false);
            QTimer::singleShot(20, this, [this] {
                if (mNotifier)
                    mNotifier->setEnabled(true);
            });
        }
        return;
    }
    received.append(buf, n);
    mPending.append(buf, n);
    parse();
}

void SimController::parse()
{
    auto u = [this](int i) { return quint8(mPending.at(i)); };
    for (;;) {
        if (mPending.isEmpty())
            return;
        const quint8 c = u(0);
        // As used here, 0 means no request starts with this byte, so it is dropped one byte at a
        // time; a negative length means the request is still incomplete, so parsing waits for more
        // bytes.
        const int len = pendingRequestLength(mPending);
        if (len == 0) {
            unknown.append(mPending.at(0));
            mPending.remove(0, 1);
            continue;
        }
        if (len < 0)
            return;
        // Requests of three bytes or more carry a little-endian address in bytes 1 and 2, so F2 34
        // 12 00 reads external[0x1234]; F4 and B4 below use bytes 2 and 3 instead, with the value
        // in byte 4.
        const int addr = len >= 3 ? u(1) | (u(2) << 8) : 0;
        commands.append(char(c));
        switch (c) {
        case 0xF2:
            queueReply(external.mid(addr, 1));
            break;
        case 0xB3:
            queueReply(internal.mid(addr, 1));
            break;
        case 0xF7:
            queueReply(sram.mid(addr, 1));
            break;
        case 0xF8:
            sram[addr] = mPending.at(3);
            break;
        case 0xF4:
            external[u(2) | (u(3) << 8)] = mPending.at(4);
            break;
        case 0xB4:
            internal[u(2) | (u(3) << 8)] = mPending.at(4);
            break;
        case 0xD2:
            queueReply(positions.mid(u(1) & 31, 1));
            break;
        case 0xE0:
        case 0xE1:
        case 0xE2:
            queueReply(QByteArray(1, char(u(1))));
            break;
        case 0xEB: {
            // Byte 2 counts the angles that start at byte 3; angles for motors past 31 are
            // recorded in moves but not applied.
            const Move m{u(1), mPending.mid(3, u(2))};
            moves.append(m);
            for (int i = 0; i < m.angles.size() && m.first + i < 32; ++i)
                positions[m.first + i] = m.angles.at(i);
            break;
        }
        case 0xE6:
            moves.append(Move{u(1), mPending.mid(2, 1)});
            positions[u(1) & 31] = mPending.at(2);
            break;
        default:
            if (isGroupRead(c))
                queueReply(positions.mid((c - kFirstGroupRead) * 6, 6));
            break;
        }
        // The request leaves mPending only after it is handled, because the cases above read its
        // bytes by index.
        mPending.remove(0, len);
    }
}

void SimController::queueReply(const QByteArray &reply)
{
    if (silent)
        return;
    // delayNext's count is used up one reply at a time; while silent, replies never consume it.
    int delay = delayMs;
    if (mDelayCount > 0) {
        --mDelayCount;
        delay = mDelayOnce;
    }
    mReplies.append(Reply{reply, mClock.elapsed() + delay});
    // While the timer runs or a reply is still going out byte by byte, sendNext arms the timer for
    // this reply when its turn comes.
    if (!mTimer.isActive() && mSending.isEmpty())
        startTimer();
}

void SimController::startTimer()
{
    qint64 due = mReplies.first().due;
    // The first byte of a reply also waits byteGapMs after the last byte sent: a reply due at 50,
    // a last byte at 45 and a 10 ms gap give 55.
    if (byteGapMs > 0 && mLastByte >= 0)
        due = qMax(due, mLastByte + byteGapMs);
    mTimer.start(int(qMax<qint64>(0, due - mClock.elapsed())));
}

void SimController::sendNext()
{
    if (mSending.isEmpty()) {
        if (mReplies.isEmpty())
            return;
        mSending = mReplies.takeFirst().bytes;
        ++replies;
    }
    // In byte mode one byte goes out per timeout, and the next byte of the same reply is timed
    // before any other reply is looked at.
    if (splitReplies || byteGapMs > 0) {
        mPty.write(mSending.left(1));
        mSending.remove(0, 1);
        mLastByte = mClock.elapsed();
        if (!mSending.isEmpty()) {
            mTimer.start(byteGapMs > 0 ? byteGapMs : splitGapMs);
            return;
        }
    } else {
        // Every reply due by now goes out at once: the answers to requests
        // read together follow each other on the line with no gap.
        const qint64 now = mClock.elapsed();
        while (!mReplies.isEmpty() && mReplies.first().due <= now) {
            mSending += mReplies.takeFirst().bytes;
            ++replies;
        }
        mPty.write(mSending);
        mSending.clear();
    }
    if (!mReplies.isEmpty())
        startTimer();
}

} // namespace kt::test
