#pragma once
// What the benchmark programs share: readings of this process from /proc,
// and a raw pseudo-terminal whose master side plays the device.

#include <QByteArray>
#include <QString>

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

} // namespace bench
