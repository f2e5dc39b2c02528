#pragma once
// The controller link: the one connection to the MR-C3024 controller, held
// by the application from start-up (before the first terminal window) to the
// end of the run. It reads the preferences it works by (the saved controller
// port, the connection type, the wireless write size, "Don't disconnect
// automatically.") through the function it is made with.
//
// Line settings: 115200 bit/s, 8 data bits, no parity, 1 stop bit, no flow
// control: the controller's own serial settings. (A pseudo-terminal takes
// 8N1 and ignores the rate, so tests run on one.)
//
// Who uses what:
//  - A terminal whose chosen port is the saved controller port connects with
//    PortOpen() and attachTerminal(), reads mConnected, sends with Send()
//    (mCmd = "TerminalCommand", mTw = the terminal), takes what the
//    controller sends outside a command's reply with takeTerminalData()
//    (terminalDataAvailable tells when), and disconnects with
//    detachTerminal() and PortClose(false).
//  - The MR-C3024 window issues the commands (MoveMotors, ReadMotorGroup,
//    the three memory reads, SendBytes), polls mRcvDone, takes mRcvData and
//    ends each exchange with PortClose(false); its "Disconnect" is
//    PortClose(true).
//  - The port-settings dialog's OK stores the chosen port in mSerialPort.
//  - ConnectedST is the link's status line: a flag with a signal
//    (connectedSTChanged); the terminal sets it after a true PortOpen(), and
//    it drops to false whenever the port closes.
//
// Commands (the bytes are in MrcWire's table): each opens the saved port
// when it is not open, empties mRcvData and clears mRcvDone, and waits for
// its reply. Bytes that came while no command waited are thrown away just
// before the request goes out, however many, so they are never its reply.
// The reply is complete when the bytes the command expects have arrived.
// Otherwise the exchange ends when no byte has come for kReplyTimeoutMs:
// the time counts from the request going out (each byte of it that leaves
// starts it again) and each reply byte that arrives starts it again, so a
// slow controller or a slow line completes while a silent controller ends
// about a second after the request. For raw bytes whose reply length the
// table cannot tell, the reply ends when the line has been quiet for
// kQuietGapMs after its first byte, and at the latest kReplyTimeoutMs after
// the request went out (a reply that never stops coming). An exchange that
// ends without its whole reply keeps what came (maybe nothing) and mRcvStatus
// says NoReply. A command that cannot be carried (no saved port, a port that
// will not open, arguments with nothing to send, a full queue) ends at once
// with mRcvStatus Refused. mRcvData is stored before mRcvDone turns true.
//
// A late reply is never taken as the next command's: when an exchange ends
// without its whole reply, the bytes still owed are dropped as they arrive,
// and nothing more is written until they have come or kLateReplyMs have
// passed. Bytes that arrive while no command waits go to the terminal side.
//
// Writing never waits: everything sent (a terminal's bytes, the commands)
// goes through the one queue of the port's SerialConnection (MySerial), in
// order, kMaxQueued bytes at most: a send that would pass it is refused whole
// (Send() returns false). On a wireless connection (connection type 1) the
// queue hands the bytes over in pieces of the saved wireless write size (1 to
// 16; anything else counts as 1), each piece once the previous one has left.
// Closing the port discards the queue and what the driver still holds.
//
// PortClose(false) ends an exchange or a terminal's connection: the port
// stays open while "Don't disconnect automatically." is set or a terminal
// is still attached. PortClose(true), the window's "Disconnect", always
// closes.
//
// Failures: a write error or a vanished device (unplugged, a pty's master
// closed) closes the port at once; a waiting command ends then with
// mRcvStatus Lost, and the next command or PortOpen() opens the port anew.

#include "prefs/SerialPortInfo.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>

class SerialConnection;
class TerminalPreferClass;

class ControllerLink : public QObject {
    Q_OBJECT
public:
    static constexpr qint32 kBaudRate = 115200;
    static constexpr int kReplyTimeoutMs = 1000;
    static constexpr int kQuietGapMs = 100;
    static constexpr int kLateReplyMs = 1000;
    static constexpr qsizetype kMaxQueued = 64 * 1024;
    static constexpr qsizetype kRcvLimit = 1 << 16;

    enum class RcvStatus { Idle, Waiting, Complete, NoReply, Refused, Lost };

    // The preferences the link works by; nullptr while there are none.
    using Preferences = std::function<const TerminalPreferClass *()>;

    explicit ControllerLink(Preferences preferences, QObject *parent = nullptr);
    ~ControllerLink() override;

    // Opens the saved controller port (the preferences' mPortInfo) with the
    // link's line settings. True when that port is open afterwards (also when
    // it already was); false with no saved port, no preferences, or a port
    // that cannot be opened. Open on another port (the saved port was changed
    // since), the link closes that one first.
    bool PortOpen();

    // Closes the port (see above for when false keeps it open).
    void PortClose(bool userDisconnect);

    // Queues data unchanged for the port. Sets mCmd to "TerminalCommand" and
    // mTw to `sender`. False when not connected or when the queue cannot
    // take all of it (then nothing of it is queued).
    bool Send(const QByteArray &data, QObject *sender);

    // A terminal works through the link from attach to detach.
    void attachTerminal(QObject *terminal);
    void detachTerminal(QObject *terminal);
    // What the controller sent outside a command's reply since the last
    // call (the newest kRcvLimit bytes at most).
    QByteArray takeTerminalData();

    // --- the controller's commands ---
    void MoveMotors(qint32 first, qint32 count, const QByteArray &values);
    void ReadMotorGroup(qint32 group);
    void ReadExternalEEPROM(qint32 start, qint32 length);
    void ReadInternalEEPROM(qint32 start, qint32 length);
    void ReadSRAM(qint32 start, qint32 length);
    void SendBytes(const QByteArray &bytes, bool waitReply);
    // The command's owner went away: its reply is no longer awaited (what
    // still arrives of it is dropped) and mRcvDone is set with NoReply.
    void cancelCommand();

    bool connectedST() const { return mConnectedST; }
    void setConnectedST(bool visible);

    // Bytes queued and not yet handed to the driver.
    qsizetype pendingWrite() const;

    // The connection (open while mConnected).
    SerialConnection *MySerial = nullptr;
    // True while the port is open.
    bool mConnected = false;
    // The port chosen in the port-settings dialog (its OK stores it here).
    std::optional<SerialPortInfo> mSerialPort;
    // The command being carried ("TerminalCommand" for a terminal's send).
    QByteArray mCmd;
    // The terminal window that sent last (a TerminalWindow).
    QPointer<QObject> mTw;
    // The reply of the last command and whether it has ended; see above.
    QByteArray mRcvData;
    bool mRcvDone = false;
    RcvStatus mRcvStatus = RcvStatus::Idle;
    // Set by the MR-C3024 window before each move.
    bool mMoveMotor = false;

signals:
    void connectedChanged(bool connected);
    void connectedSTChanged(bool visible);
    void terminalDataAvailable();

private:
    void onLost();
    void onReadyRead();
    void onBytesWritten(qint64 n);
    void onReplyTimeout();
    void onQuietGap();
    void closePort(RcvStatus waiting);
    bool owesReply();
    void updateHold();
    void release();
    void startCommand(const QByteArray &bytes, int replyLength);
    void endCommand(RcvStatus status);
    void toTerminal(const QByteArray &bytes);
    const TerminalPreferClass *prefs() const;
    qint64 pieceSize() const;

    Preferences mPreferences;
    bool mConnectedST = false;
    // The device path the port was opened on.
    QString mOpenPath;

    // Counters over the whole stream of the open port: bytes queued and
    // bytes the driver took.
    qint64 mQueuedTotal = 0;
    qint64 mWrittenTotal = 0;

    // The command waiting for its reply.
    bool mWaiting = false;
    // Its request, until it goes into the queue (held back while a late
    // reply is owed).
    QByteArray mRequest;
    bool mReleased = false;
    qint64 mCommandEnd = 0; // the stream position after its last byte
    int mExpected = 0;      // reply bytes, -1: up to a quiet gap
    // Reply bytes of an ended command still to be dropped, until the deadline.
    qint64 mOwed = 0;
    QDeadlineTimer mOwedDeadline;

    QTimer *mReplyTimer = nullptr;
    QTimer *mQuietTimer = nullptr;
    QTimer *mOwedTimer = nullptr;

    QByteArray mTerminalData;
    QList<QPointer<QObject>> mTerminals;
};
