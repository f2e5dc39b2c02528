#pragma once
// What the benchmark programs share: readings of this process from /proc,
// a raw pseudo-terminal whose master side plays the device, a terminal
// connected to it, and the real event loop they run in.

#include <QByteArray>
#include <QString>

#include <functional>

class TerminalWindow;

namespace bench {

// A "Vm...:" line of /proc/self/status in KB (VmRSS now, VmHWM the peak);
// 0 when it cannot be read.
long procStatusKb(const QByteArray &key);
// Starts the peak of resident memory again from the current size.
void resetPeakRss();
// CPU seconds of the whole process, every thread, user and system.
double processCpuSeconds();

// A pseudo-terminal pair in raw mode, the master non-blocking so the device
// never sits in write() while nobody reads. False when none can be made.
struct RawPty {
    int master = -1;
    int slave = -1;
    QString slavePath;
};
bool openRawPty(RawPty &pty);

// A new terminal window given the pair's slave side as the only port, at
// 921600 baud, with Connect pressed. Null, with a message on stderr, when
// it did not connect.
TerminalWindow *connectedTerminal(const RawPty &pty);
// Closes the terminal (Qt deletes it), then both sides of the pair, and
// forgets the port list given.
void closeTerminal(TerminalWindow *t, RawPty &pty);

// Runs a real event loop for `ms`, as the program runs: idle time is spent
// in poll.
void runEventLoop(int ms);
// Runs a real event loop until `done` holds (asked every 20 ms) or `limitMs`
// have passed.
void runUntil(const std::function<bool()> &done, int limitMs);

} // namespace bench
