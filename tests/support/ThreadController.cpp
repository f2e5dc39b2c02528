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
    const quint8 base = quint8(mix(m * 0x10001U + quint32(address)));
    const quint8 before = quint8(mix(m * 0x10001U + quint32(address - 1)));
    return base == before ? quint8(base ^ 0x5A) : base;
}

ThreadController::ThreadController(quint32 seed)
    : mRng(seed)
{
    if (!mPty.isValid() || ::pipe2(mWake, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    mThread = std::thread([this] { run(); });
}

ThreadController::~ThreadController()
{
    mStop = true;
    wake();
    if (mThread.joinable())
        mThread.join();
    for (int fd : mWake)
        if (fd >= 0)
            ::close(fd);
}

void ThreadController::wake()
{
    if (mWake[1] >= 0) {
        const char c = 1;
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
        mLog.append(e);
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
    return quint8(mix(a * 0x9E3779B1U ^ mix(b + 0x1234567U)));
}

void ThreadController::addLocked(const QByteArray &request, const QByteArray &answer, Clock::time_point now)
{
    Exchange e;
    e.serial = int(mLog.size());
    e.request = request;
    e.readAt = now;
    e.silent = !answer.isEmpty() && mSilentIf && mSilentIf(request);
    if (!e.silent)
        e.answer = answer;
    mLog.append(e);
    if (e.answer.isEmpty())
        return;
    std::uniform_int_distribution<int> delay(mTiming.delayMinMs, qMax(mTiming.delayMinMs, mTiming.delayMaxMs));
    mDue.append(Due{int(mLog.size() - 1), now + std::chrono::milliseconds(delay(mRng)), mTiming.byteGapUs});
}

void ThreadController::parseLocked(Clock::time_point now)
{
    auto u = [this](int i) { return quint8(mPending.at(i)); };
    while (!mPending.isEmpty()) {
        const quint8 c = u(0);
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
        const int serial = int(mLog.size());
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
    while (!mDue.isEmpty() && mDue.first().at <= now) {
        Due &d = mDue.first();
        Exchange &e = mLog[d.index];
        const QByteArray rest = e.answer.mid(e.sent.size());
        const QByteArray piece = d.gapUs > 0 ? rest.left(1) : rest;
        qsizetype done = 0;
        while (done < piece.size()) {
            const ssize_t n = ::write(mPty.masterFd(), piece.constData() + done, size_t(piece.size() - done));
            if (n > 0) {
                done += n;
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                break; // the line is gone: the rest is lost with it
            } else {
                pollfd p{mPty.masterFd(), POLLOUT, 0};
                ::poll(&p, 1, 5);
                if (mStop)
                    return;
            }
        }
        now = Clock::now();
        if (done > 0) {
            if (e.sent.isEmpty())
                e.firstAt = now;
            e.sent += piece.left(done);
            mSent += piece.left(done);
            e.lastAt = now;
            mLastOut = now;
        }
        if (done < piece.size())
            e.answer = e.sent; // lost: what went is all there is
        if (e.done())
            mDue.removeFirst();
        else
            d.at = now + std::chrono::microseconds(d.gapUs);
    }
}

int ThreadController::timeoutMsLocked(Clock::time_point now) const
{
    if (mDue.isEmpty())
        return 200;
    const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(mDue.first().at - now).count();
    if (wait <= 0)
        return 0;
    return int((wait + 999) / 1000);
}

void ThreadController::readInput()
{
    std::lock_guard<std::mutex> g(mLock);
    if (!mReading)
        return; // stopped while it waited
    char buf[4096];
    const ssize_t n = ::read(mPty.masterFd(), buf, sizeof buf);
    if (n <= 0)
        return;
    mReceived.append(buf, n);
    mPending.append(buf, n);
    parseLocked(Clock::now());
}

void ThreadController::run()
{
    while (!mStop) {
        int timeout;
        bool reading;
        {
            std::lock_guard<std::mutex> g(mLock);
            const auto now = Clock::now();
            sendDueLocked(now);
            timeout = timeoutMsLocked(Clock::now());
            reading = mReading;
        }
        pollfd fds[2] = {{mWake[0], POLLIN, 0}, {mPty.masterFd(), short(reading ? POLLIN : 0), 0}};
        const int r = ::poll(fds, reading ? 2 : 1, timeout);
        if (r <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(mWake[0], drain, sizeof drain) > 0) {
            }
        }
        if (reading && (fds[1].revents & POLLIN))
            readInput();
        else if (reading && (fds[1].revents & (POLLHUP | POLLERR))) {
            // No reader on the program's side for now: look again shortly.
            ::poll(nullptr, 0, 5);
        }
    }
}

} // namespace kt::test
