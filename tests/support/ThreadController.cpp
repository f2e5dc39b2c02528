/*
 * Runs the simulated controller on a thread of its own: run() repeatedly, under mLock, takes the
 * program's bytes off the pseudo-terminal master onto a timed wire (pullLocked), moves those whose
 * time has come to the controller (advanceLocked), parses them while reading (takeLocked,
 * parseLocked), queues answers (addLocked) and writes due ones back (sendDueLocked), then polls
 * until the next deadline. Every public member takes the same mutex, and those that change what
 * the loop must do write to the wake pipe so its poll returns at once. Opening and closing the
 * port move the counters mPulled, mLeft and mOpenedAt and drop what the program never read,
 * trimming mArrivals and each entry's delivered bytes to match.
 */
#include "support/ThreadController.h"

#include "support/ControllerRequests.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace kt::test {

namespace {
// Scrambles all 32 bits through alternating shift-xors and multiplies, so inputs one apart give
// unrelated outputs; memoryValue() and hash() keep only its low byte.
quint32 mix(quint32 x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}
} // namespace

quint8 ThreadController::memoryValue(Memory memory, int address)
{
    // Neighbouring addresses of one memory never hold the same value.
    const quint32 m = quint32(memory) + 1;
    // The memory's number (1 to 3) times 0x10001 keeps the keys of different memories apart for
    // every address from 0 to 65535, so each memory has its own sequence of values.
    const quint8 base = quint8(mix(m * 0x10001U + quint32(address)));
    const quint8 before = quint8(mix(m * 0x10001U + quint32(address - 1)));
    // Only the raw value of address - 1 is compared, so the XOR makes this byte differ from that
    // raw value.
    return base == before ? quint8(base ^ 0x5A) : base;
}

ThreadController::ThreadController(quint32 seed)
    : mRng(seed)
{
    // With no pseudo-terminal, or no wake pipe, no thread starts; wake() and the destructor then
    // only touch descriptors that are not negative.
    if (!mPty.isValid() || ::pipe2(mWake, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    // Started last, once every member it uses is set up.
    mThread = std::thread([this] { run(); });
}

ThreadController::~ThreadController()
{
    // Set before the wake so the loop, woken out of a poll of up to 200 ms, sees it at its next
    // turn.
    mStop = true;
    wake();
    if (mThread.joinable())
        mThread.join();
    // Closed only after the join, so the thread never polls a closed descriptor.
    for (int fd : mWake)
        if (fd >= 0)
            ::close(fd);
}

void ThreadController::wake()
{
    if (mWake[1] >= 0) {
        const char c = 1;
        // The pipe is non-blocking: when it is full the byte is dropped, but the read end is still
        // readable, so the loop wakes all the same.
        [[maybe_unused]] const ssize_t n = ::write(mWake[1], &c, 1);
    }
}

void ThreadController::setTiming(const Timing &timing)
{
    std::lock_guard<std::mutex> g(mLock);
    mTiming = timing;
}

ThreadController::Timing ThreadController::timing() const
{
    std::lock_guard<std::mutex> g(mLock);
    return mTiming;
}

void ThreadController::setSilentIf(std::function<bool(const QByteArray &)> silent)
{
    std::lock_guard<std::mutex> g(mLock);
    mSilentIf = std::move(silent);
}

void ThreadController::setAnswerFreeBytes(bool on)
{
    std::lock_guard<std::mutex> g(mLock);
    mAnswerFree = on;
}

void ThreadController::setReading(bool on)
{
    {
        std::lock_guard<std::mutex> g(mLock);
        mReading = on;
        // On resuming, what reached the controller meanwhile (mInbox) is parsed at once.
        takeLocked(Clock::now());
    }
    wake();
}

bool ThreadController::reading() const
{
    std::lock_guard<std::mutex> g(mLock);
    return mReading;
}

int ThreadController::sendUnasked(const QByteArray &bytes)
{
    int serial;
    {
        std::lock_guard<std::mutex> g(mLock);
        Exchange e;
        e.serial = int(mLog.size());
        e.unasked = true;
        e.answer = bytes;
        e.readAt = Clock::now();
        e.opening = mOpening;
        mLog.append(e);
        // Due now, but sendDueLocked() serves mDue only from its front, so it waits behind every
        // answer queued before it.
        mDue.append(Due{int(mLog.size() - 1), e.readAt, mTiming.byteGapUs});
        serial = e.serial;
    }
    wake();
    return serial;
}

void ThreadController::resetParser()
{
    std::lock_guard<std::mutex> g(mLock);
    mPending.clear();
}

void ThreadController::setLine(int baud)
{
    std::lock_guard<std::mutex> g(mLock);
    // Ten bits a byte: at 9600 baud, 10000000000 / 9600 gives 1041666 ns a byte; baud 0 or below
    // makes the time 0, and bytes reach the controller as soon as they are taken.
    mByteTime = std::chrono::nanoseconds(baud > 0 ? 10000000000LL / baud : 0);
    mOpen = false; // until the port is known to be open
}

void ThreadController::setStalled(bool stalled)
{
    {
        std::lock_guard<std::mutex> g(mLock);
        const auto now = Clock::now();
        // The line is brought up to now under the old state first, so bytes due before the change
        // still arrive, and while stalled none do.
        advanceLocked(now);
        if (mStalled && !stalled)
            retimeWireLocked(now);
        mStalled = stalled;
    }
    wake();
}

bool ThreadController::stalled() const
{
    std::lock_guard<std::mutex> g(mLock);
    return mStalled;
}

void ThreadController::portOpened()
{
    std::lock_guard<std::mutex> g(mLock);
    // A second opening without a close between counts nothing, so mOpening grows once per opening.
    if (mOpen)
        return;
    // What the program had not read at its last close and came in after it
    // is no part of this opening.
    loseUnreadLocked(0);
    mOpen = true;
    ++mOpening;
}

void ThreadController::portClosing()
{
    {
        std::lock_guard<std::mutex> g(mLock);
        if (!mOpen)
            return;
        // Brought up to now first, so bytes whose time has passed count as having reached the
        // controller rather than as flushed.
        advanceLocked(Clock::now());
        mOpen = false;
        // The driver's flush: whatever of this opening had not reached the
        // controller never will. That is what the line holds and what is
        // still in the pseudo-terminal (the program's flush there drops only
        // what the kernel had not passed on yet).
        mLeft += mWire.size();
        mWire.clear();
        mWireAt.clear();
        if (mPty.masterFd() >= 0) {
            char buf[4096];
            for (;;) {
                // Takes everything still in the pseudo-terminal, polling 2 ms each time until
                // nothing more comes.
                pollfd p{mPty.masterFd(), POLLIN, 0};
                if (::poll(&p, 1, 2) <= 0 || !(p.revents & POLLIN))
                    break;
                const ssize_t n = ::read(mPty.masterFd(), buf, sizeof buf);
                if (n <= 0)
                    break;
                mPulled += n;
                mLeft += n;
            }
        }
        // Every byte pulled has now left (the wire is empty), so the next opening counts from
        // here.
        mOpenedAt = mPulled;
        // What came and the program did not read is gone with the port.
        loseUnreadLocked(2);
    }
    wake();
}

qint64 ThreadController::leftSinceOpen()
{
    qint64 left;
    {
        // The line is brought up to now here too, so what the program sees
        // of it does not wait for this thread to be scheduled.
        std::lock_guard<std::mutex> g(mLock);
        const auto now = Clock::now();
        advanceLocked(now);
        // Pulled bytes get their times only in pullLocked(); the second advance delivers those
        // already due, as all of them are when the byte time is 0 and the line is not stalled
        // (each is due at now).
        pullLocked(now);
        advanceLocked(now);
        // Clamped at 0.
        left = qMax<qint64>(0, mLeft - mOpenedAt);
    }
    wake();
    return left;
}

void ThreadController::loseUnreadLocked(int waitMs)
{
    // Reads on the pair's own slave descriptor (the program's tty) what
    // the program never read; those bytes did not reach it.
    const int fd = mPty.slaveFd();
    if (fd < 0)
        return;
    qsizetype lost = 0;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // waitMs is the wait of each poll: 0 takes only what is already there, a close waits 2 ms
        // each time for bytes still coming.
        if (::poll(&p, 1, waitMs) <= 0 || !(p.revents & POLLIN))
            break;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        lost += n;
    }
    // They are the last that came: take them off the arrivals.
    while (lost > 0 && !mArrivals.isEmpty()) {
        Arrival &a = mArrivals.last();
        const qsizetype k = qMin(lost, a.bytes.size());
        a.bytes.chop(k);
        mLog[a.serial].delivered.chop(k);
        lost -= k;
        if (a.bytes.isEmpty())
            mArrivals.removeLast();
    }
}

QList<ThreadController::Exchange> ThreadController::log() const
{
    std::lock_guard<std::mutex> g(mLock);
    return mLog;
}

QByteArray ThreadController::received() const
{
    std::lock_guard<std::mutex> g(mLock);
    return mReceived;
}

QByteArray ThreadController::sentBytes() const
{
    std::lock_guard<std::mutex> g(mLock);
    return mSent;
}

QList<ThreadController::Arrival> ThreadController::arrivals() const
{
    std::lock_guard<std::mutex> g(mLock);
    return mArrivals;
}

int ThreadController::openings() const
{
    std::lock_guard<std::mutex> g(mLock);
    return mOpening;
}

qsizetype ThreadController::receivedCount() const
{
    std::lock_guard<std::mutex> g(mLock);
    return mReceived.size();
}

int ThreadController::commandCount() const
{
    std::lock_guard<std::mutex> g(mLock);
    int n = 0;
    for (const Exchange &e : mLog)
        n += e.unasked ? 0 : 1;
    return n;
}

bool ThreadController::outputIdle() const
{
    std::lock_guard<std::mutex> g(mLock);
    return mDue.isEmpty();
}

ThreadController::Clock::time_point ThreadController::lastOutputAt() const
{
    std::lock_guard<std::mutex> g(mLock);
    return mLastOut;
}

QByteArray ThreadController::partial() const
{
    std::lock_guard<std::mutex> g(mLock);
    return mPending;
}

bool ThreadController::waitOutputIdle(int ms)
{
    QDeadlineTimer d(ms);
    while (!outputIdle()) {
        if (d.hasExpired())
            return false;
        // Runs the program's event loop in turns of up to 2 ms while the thread sends, so the
        // program can read the answers being waited for.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

bool ThreadController::waitReceived(qsizetype n, int ms)
{
    QDeadlineTimer d(ms);
    while (receivedCount() < n) {
        if (d.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

quint8 ThreadController::hash(quint32 a, quint32 b) const
{
    // The low byte of a mix of both values; with the serial in b, the same command and argument
    // give different answers each time.
    return quint8(mix(a * 0x9E3779B1U ^ mix(b + 0x1234567U)));
}

void ThreadController::addLocked(const QByteArray &request, const QByteArray &answer, Clock::time_point now)
{
    Exchange e;
    e.serial = int(mLog.size());
    e.request = request;
    e.readAt = now;
    e.opening = mOpening;
    // Silent only when there is an answer to hold back; an entry with an empty answer gets no Due
    // and never holds up the queue.
    e.silent = !answer.isEmpty() && mSilentIf && mSilentIf(request);
    if (!e.silent)
        e.answer = answer;
    mLog.append(e);
    if (e.answer.isEmpty())
        return;
    // qMax makes a maximum below the minimum give exactly the minimum.
    std::uniform_int_distribution<int> delay(mTiming.delayMinMs, qMax(mTiming.delayMinMs, mTiming.delayMaxMs));
    mDue.append(Due{int(mLog.size() - 1), now + std::chrono::milliseconds(delay(mRng)), mTiming.byteGapUs});
}

void ThreadController::parseLocked(Clock::time_point now)
{
    auto u = [this](int i) { return quint8(mPending.at(i)); };
    while (!mPending.isEmpty()) {
        const quint8 c = u(0);
        // From how the result is used: 0 means the first byte starts no command, below 0 that the
        // command is not whole yet (the rest waits in mPending for more bytes), above 0 the length
        // of a whole command.
        const int len = pendingRequestLength(mPending);
        if (len == 0) {
            const QByteArray free = mPending.left(1);
            mPending.remove(0, 1);
            addLocked(free, mAnswerFree ? QByteArray(1, char(freeAnswer(c))) : QByteArray(), now);
            continue;
        }
        if (len < 0)
            return;
        const QByteArray request = mPending.left(len);
        mPending.remove(0, len);
        // The index addLocked() will give this entry, as it appends at mLog.size().
        const int serial = int(mLog.size());
        // Low byte first: F2 34 12 00 reads address 0x1234.
        const int address = len >= 3 ? quint8(request.at(1)) | (quint8(request.at(2)) << 8) : 0;
        QByteArray answer;
        switch (c) {
        case 0xF2:
            answer.append(char(memoryValue(Memory::External, address)));
            break;
        case 0xB3:
            answer.append(char(memoryValue(Memory::Internal, address)));
            break;
        case 0xF7:
            answer.append(char(memoryValue(Memory::Sram, address)));
            break;
        case 0xD2:
        case 0xE0:
        case 0xE1:
        case 0xE2:
            answer.append(char(hash(c << 8 | quint8(request.at(1)), quint32(serial))));
            break;
        default:
            // Each of the six bytes hashes a different index with the same serial; a command none
            // of these cases covers gets no answer.
            if (c >= 0xD7 && c <= 0xDB)
                for (int i = 0; i < 6; ++i)
                    answer.append(char(hash(c << 8 | quint32(i), quint32(serial))));
            break;
        }
        addLocked(request, answer, now);
    }
}

void ThreadController::sendDueLocked(Clock::time_point now)
{
    // Cleared each call: only a write that would block in this call sets it again, and run() then
    // polls the master for POLLOUT.
    mWriteBlocked = false;
    while (!mDue.isEmpty() && mDue.first().at <= now) {
        Due &d = mDue.first();
        Exchange &e = mLog[d.index];
        const QByteArray rest = e.answer.mid(e.sent.size());
        // With a gap the answer goes a byte at a time, the entry staying at the front and due
        // gapUs later after each byte.
        const QByteArray piece = d.gapUs > 0 ? rest.left(1) : rest;
        qsizetype done = 0;
        if (!mOpen) {
            // Counted as sent but never delivered and given no arrival.
            done = piece.size(); // onto a line nobody listens to
        } else {
            while (done < piece.size()) {
                const ssize_t n = ::write(mPty.masterFd(), piece.constData() + done, size_t(piece.size() - done));
                if (n > 0) {
                    done += n;
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else if (n < 0 && errno == EAGAIN) {
                    mWriteBlocked = true; // the rest when the program reads
                    break;
                } else {
                    // Any other failure, or a write of 0, cuts the answer to what has gone, so
                    // done() holds and the entry leaves the queue.
                    e.answer = e.sent + piece.left(done); // the line is gone
                    break;
                }
            }
        }
        now = Clock::now();
        if (done > 0) {
            const QByteArray out = piece.left(done);
            if (e.sent.isEmpty())
                e.firstAt = now;
            e.sent += out;
            mSent += out;
            e.lastAt = now;
            mLastOut = now;
            if (mOpen) {
                e.delivered += out;
                // Bytes of the same entry in the same opening extend its last arrival; anything in
                // between starts a new one.
                if (!mArrivals.isEmpty() && mArrivals.last().serial == e.serial && mArrivals.last().opening == mOpening)
                    mArrivals.last().bytes += out;
                else
                    mArrivals.append(Arrival{e.serial, mOpening, now, out});
            }
        }
        if (mWriteBlocked)
            return;
        if (e.done())
            mDue.removeFirst();
        else
            d.at = now + std::chrono::microseconds(d.gapUs);
    }
}

int ThreadController::timeoutMsLocked(Clock::time_point now) const
{
    // Wakes at least every 200 ms; a blocked write waits for POLLOUT instead of its due time, and
    // a stalled wire has no next arrival.
    auto next = now + std::chrono::milliseconds(200);
    if (!mDue.isEmpty() && !mWriteBlocked)
        next = qMin(next, mDue.first().at);
    if (!mWireAt.isEmpty() && !mStalled)
        next = qMin(next, mWireAt.first());
    const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(next - now).count();
    if (wait <= 0)
        return 0;
    // Rounded up so poll does not wake before the deadline and turn idle: 1500 µs waits 2 ms.
    return int((wait + 999) / 1000);
}

void ThreadController::pullLocked(Clock::time_point now)
{
    // The line takes the program's bytes out of the pseudo-terminal a few
    // at a time as they go (the rest waits there, as in the driver's
    // queue); all of them when it is as fast as the pseudo-terminal.
    const int fd = mPty.masterFd();
    if (fd < 0)
        return;
    // Only a line as fast as the pseudo-terminal and not stalled empties it at once; otherwise at
    // most kAhead bytes are on the wire, the rest waiting in the pseudo-terminal.
    const bool atOnce = mByteTime.count() == 0 && !mStalled;
    char buf[4096];
    for (;;) {
        const qsizetype room = atOnce ? qsizetype(sizeof buf) : kAhead - mWire.size();
        if (room <= 0)
            return;
        const ssize_t n = ::read(fd, buf, size_t(room));
        if (n <= 0)
            return;
        mPulled += n;
        for (ssize_t i = 0; i < n; ++i) {
            // One after the other from when the line is next free: three bytes read at t on an
            // idle line with 1 ms a byte reach the controller at t + 1, t + 2 and t + 3 ms.
            mLineFree = qMax(mLineFree, now) + mByteTime;
            mWire.append(buf[i]);
            mWireAt.append(mLineFree);
        }
    }
}

void ThreadController::retimeWireLocked(Clock::time_point from)
{
    mLineFree = from;
    // Times bytes from `from` at the line's rate: three waiting bytes at 1 ms a byte get from + 1,
    // + 2 and + 3 ms.
    for (auto &at : mWireAt) {
        mLineFree += mByteTime;
        at = mLineFree;
    }
}

void ThreadController::advanceLocked(Clock::time_point now)
{
    if (!mStalled) {
        qsizetype k = 0;
        // The wire is in time order, so the bytes that have arrived are its front.
        while (k < mWireAt.size() && mWireAt.at(k) <= now)
            ++k;
        if (k > 0) {
            mInbox += mWire.left(k);
            mWire.remove(0, k);
            mWireAt.remove(0, k);
            mLeft += k;
        }
    }
    takeLocked(now);
}

void ThreadController::takeLocked(Clock::time_point now)
{
    if (!mReading || mInbox.isEmpty())
        return;
    // Every byte read is recorded in mReceived, and mPending holds it until it makes a whole
    // command.
    mReceived += mInbox;
    mPending += mInbox;
    mInbox.clear();
    parseLocked(now);
}

void ThreadController::run()
{
    while (!mStop) {
        int timeout;
        short events;
        {
            std::lock_guard<std::mutex> g(mLock);
            auto now = Clock::now();
            advanceLocked(now);
            pullLocked(now);
            advanceLocked(now);
            // A fresh time, so answers due during the pulling and parsing go out in this turn.
            sendDueLocked(Clock::now());
            now = Clock::now();
            timeout = timeoutMsLocked(now);
            // POLLIN only while the wire has room: a readable master with no room would make every
            // poll return at once.
            const bool room = (mByteTime.count() == 0 && !mStalled) || mWire.size() < kAhead;
            events = short((room ? POLLIN : 0) | (mWriteBlocked ? POLLOUT : 0));
        }
        pollfd fds[2] = {{mWake[0], POLLIN, 0}, {mPty.masterFd(), events, 0}};
        const int r = ::poll(fds, mPty.masterFd() >= 0 ? 2 : 1, timeout);
        // On a timeout or an interrupted poll the loop simply takes another turn.
        if (r <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            // The read end is non-blocking, so this empties the pipe and then stops.
            while (::read(mWake[0], drain, sizeof drain) > 0) {
            }
        }
        // With nobody on the program's side the master keeps reporting a hang-up, and poll would
        // return at once every turn; the 5 ms sleep keeps the loop from spinning.
        if (fds[1].revents & (POLLHUP | POLLERR)) {
            // No reader on the program's side for now: look again shortly.
            ::poll(nullptr, 0, 5);
        }
    }
}

} // namespace kt::test
