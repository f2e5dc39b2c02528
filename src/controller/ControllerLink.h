#pragma once
// The controller link: the one connection to the MR-C3024 controller, held in
// Module1::gTw from start-up (before the first terminal window) to the end of
// the run.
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
// when it is not open, empties mRcvData and clears mRcvDone, queues its
// bytes and waits for its reply. The reply is complete when the bytes the
// command expects have arrived, or, for raw bytes whose reply length the
// table cannot tell, when the line has been quiet for kQuietGapMs after the
// first byte. With no complete reply within kReplyTimeoutMs of the request
// going out (plus 2 ms for each byte expected) the exchange ends with what
// came (maybe nothing) and mRcvStatus says NoReply (a reply that never stops
// coming ends there too). A command that cannot be
// carried (no saved port, a port that will not open, arguments with nothing
// to send, a full queue) ends at once with mRcvStatus Refused. mRcvData is
// stored before mRcvDone turns true.
//
// A late reply is never taken as the next command's: when an exchange ends
// without its whole reply, the bytes still owed are dropped as they arrive,
// and nothing more is written until they have come or kLateReplyMs have
// passed; bytes waiting when a command starts are not its reply.
// Bytes that arrive while no command waits go to the terminal side.
//
// Writing never waits: everything sent (a terminal's bytes, the commands) is
// queued in order and handed to the port as it drains (bytesWritten). On a
// wireless connection (connection type 1) the bytes go out in pieces of the
// saved wireless write size (1 to 16; anything else counts as 1), each piece
// once the previous one has left; otherwise in pieces of up to kWritePiece.
// The queue holds at most kMaxQueued bytes: a send that would pass it is
// refused whole (Send() returns false), nothing of it is sent. Closing the
// port (Disconnect, an unplugged device) discards the queue.
//
// PortClose(false) ends an exchange or a terminal's connection: the port
// stays open while "Don't disconnect automatically." is set or a terminal
// is still attached. PortClose(true), the window's "Disconnect", always
// closes.
//
// Unplugging (the device gone, a pty's master closed): Qt reports ReadError
// or ResourceError and would repeat it hundreds of thousands of times a second
// while the port stays open, so the link closes the port at the first one;
// a waiting command ends with NoReply.

#include "prefs/SerialPortInfo.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <QTimer>
#include <optional>

class ControllerLink : public QObject {
    Q_OBJECT
public:
    static constexpr qint32 kBaudRate = 115200;
    static constexpr int kReplyTimeoutMs = 1000;
    static constexpr int kQuietGapMs = 100;
    static constexpr int kLateReplyMs = 1000;
    static constexpr qsizetype kMaxQueued = 64 * 1024;
    static constexpr qsizetype kWritePiece = 4096;
    static constexpr qsizetype kRcvLimit = 1 << 16;

    enum class RcvStatus { Idle, Waiting, Complete, NoReply, Refused };

    explicit ControllerLink(QObject *parent = nullptr);
    ~ControllerLink() override;

    // Opens the saved controller port (Module1::gPref->mPortInfo) with the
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

    // Bytes handed to the port and not yet reported written, plus the queue.
    qsizetype pendingWrite() const;

    // The open connection.
    QSerialPort *MySerial = nullptr;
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
    void onError(QSerialPort::SerialPortError error);
    void onReadyRead();
    void onBytesWritten(qint64 n);
    void onReplyTimeout();
    void onQuietGap();
    void closePort();
    void pump();
    bool owesReply();
    void armReply();
    void startCommand(const QByteArray &bytes, int replyLength);
    void endCommand(RcvStatus status);
    void toTerminal(const QByteArray &bytes);
    qsizetype writePiece() const;

    bool mConnectedST = false;
    // The device path the port was opened on.
    QString mOpenPath;

    // Write queue: bytes not yet handed to the port.
    QByteArray mOut;
    // Counters over the whole stream of the open port: bytes queued and
    // bytes the port reported written.
    qint64 mQueuedTotal = 0;
    qint64 mWrittenTotal = 0;

    // The command waiting for its reply.
    bool mWaiting = false;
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
