#pragma once
// A UART's driver output queue for a connection opened on a pseudo-terminal.
// A pseudo-terminal's driver always reports an empty output queue; this
// line makes the connection see what a UART's driver would hold: every byte
// the driver takes waits in its queue and leaves at the line's rate (ten
// bits a byte), or not at all while the line is stalled (a device holding
// it with XOFF or CTS). The bytes still reach the device at once, as before.
// The driver takes bytes when the connection writes them (takenTotal), not
// when Qt gets round to reporting it; closing the port empties its queue.

#include <QElapsedTimer>
#include <QMetaObject>

class SerialConnection;

namespace kt::test {

class UartLine {
public:
    UartLine(SerialConnection &connection, int baud);
    ~UartLine();
    UartLine(const UartLine &) = delete;
    UartLine &operator=(const UartLine &) = delete;
    // While stalled nothing leaves the driver's queue.
    void setStalled(bool stalled);
    // Bytes the driver holds now.
    qint64 depth();
    // How often the connection asked for the depth.
    int looks() const { return mLooks; }

private:
    void drain();
    void take();

    SerialConnection &mConnection;
    QMetaObject::Connection mWritten;
    QMetaObject::Connection mClosing;
    QElapsedTimer mClock;
    qint64 mBitsPerSecond;
    qint64 mDepth = 0;
    qint64 mTaken = 0; // of the connection's takenTotal()
    qint64 mBits = 0; // bits sent of the byte at the head
    qint64 mLastNs = 0;
    bool mStalled = false;
    int mLooks = 0;
};

} // namespace kt::test
