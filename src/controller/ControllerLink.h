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
//    controller sends to it with takeTerminalData() (terminalDataAvailable
//    tells when), and disconnects with detachTerminal() and PortClose(false).
//  - The MR-C3024 window issues the commands (MoveMotors, ReadMotorGroup,
//    the three memory reads, SendBytes), polls mRcvDone, takes mRcvData and
//    ends each exchange with PortClose(false); its "Disconnect" is
//    PortClose(true).
//  - The port-settings dialog's OK stores the chosen port in mSerialPort;
//    after its OK and its Cancel it calls followSavedPort().
//  - ConnectedST is the link's status line: a flag with a signal
//    (connectedSTChanged); the terminal sets it after a true PortOpen(), and
//    it drops to false whenever the port closes.
//
// Commands (the bytes are in MrcWire's table): each opens the saved port
// when it is not open, empties mRcvData and clears mRcvDone, queues its
// request and waits for its reply.
//
// Matching answers: the controller answers the commands it gets one at a
// time, in order, and the table knows each answer's length. LinkMatcher
// (see there) holds the line of what waits to go, the ledger of what is owed
// for what went, and the rules of when the window's request may go; the
// link feeds it what happens on the port, with times, and carries out what
// it decides. Bytes sent straight through MySerial take their place in that
// line too (owned by no one in particular). Everything the driver holds is
// read and placed before an entry is judged late and before more bytes go.
// When Qt reports a write plays no part in this.
//
// The command's exchange ends Complete once its request has gone and every
// answer owed to it came; NoReply when an answer does not come within
// kReplyTimeoutMs (kQuietGapMs for bytes that are no command and got no
// byte) or when its request, begun, does not move for kReplyTimeoutMs.
// It ends Unsent when none of its request went: it could not go within
// kHoldMaxMs of the call (an answer still owed, another sender's half
// command, a late answer's quiet second, the quiet second after an opening
// that followed a close with answers owed, or the device's own output that
// does not pause for kQuietGapMs), it was given up first, or at once when
// the controller holds half a command whose sender is gone that nothing
// queued before the request finishes (mRcvUnsentWhy says which). Before its
// request goes the line must have been heard quiet for kQuietGapMs since
// the opening and since the last byte that was not the exchange's own. An exchange that ends without its whole reply keeps
// what came (maybe nothing). A command that cannot be carried (no saved
// port, a port that will not open, arguments with nothing to send, a full
// queue) ends at once with mRcvStatus Refused. mRcvData is stored before
// mRcvDone turns true. A command without a reply (moves, writes, control
// commands) is complete once its request has gone out, and the port then
// closes as after any exchange (see PortClose(false)). It waits only for
// what was queued before it and for another sender's half command (no
// quiet line, nothing owed: nothing can be taken for its answer), and a new
// command or cancelCommand() never takes it back: it keeps its place and
// goes first. Dropped unsent (5 s after its click, behind a half command
// whose sender is gone, the port closing or failing first), it is told
// through commandDropped() with why (takeDropped()). An exchange whose
// request has not all left the driver when it ends (the device holds the
// line) ends Held, not NoReply; its answer is nobody's.
//
// A command with a reply that is given up (a new command, cancelCommand(),
// its time running out, the port closing) takes every byte of it not yet
// handed over back out of the line, but not the rest of a command it had
// partly handed over, and never anything a terminal sent; what did go out
// stays owed, to nobody. A closed port owes nothing: closing ends every
// entry. What the controller on a port holds (a half command a gone sender
// left) is remembered per port across opening others.
//
// Terminals: each sees the answers to its own bytes. Bytes that come while
// nothing is owed go to the terminal whose bytes were handed over last;
// before any attached terminal has sent, to the terminal that attached
// first. Each byte goes to one terminal only. Bytes of a terminal taken back
// after the hold behind another sender's half command are told with
// terminalSendDropped() (the terminal beeps). A terminal that detaches has
// what it had not handed over taken back; its known answers still coming
// are nobody's, and an answer of unknown length it was getting becomes the
// device's own output. What the driver holds is read and handed out before
// the terminal is off the port. What came for a terminal stays for it to
// take after it detaches or the port closes.
//
// Writing never waits: everything sent (a terminal's bytes, the commands)
// waits in the line, then goes through the port's SerialConnection
// (MySerial), in order, kMaxQueued bytes at most: a send that would pass it
// is refused whole (Send() returns false). On a wireless connection
// (connection type 1) the bytes are handed over in pieces of the saved
// wireless write size (1 to 16; anything else counts as 1), each piece once
// the previous one has left; MySerial holds the next piece meanwhile.
//
// PortClose(false) ends an exchange or a terminal's connection: the port
// stays open while "Don't disconnect automatically." is set or a terminal
// is still attached; otherwise it closes once the line and what the driver
// holds have gone (at most kCloseDrainMs later; then the rest is dropped).
// PortClose(true), the window's "Disconnect", first places what the device
// already sent (also what the driver holds), hands over the rest of the
// command being sent, drops what waits behind it, waits (in place, for the
// line time of what the driver holds and a little more, kCloseDrainMs at
// most) until the driver has sent it, places what came meanwhile and
// closes. The end of the program drops the queue and what the driver holds
// at once.
//
// The port and the clock: the link reads and writes through a LinkPort (the
// serial connection, MySerial) and times everything on a LinkClock with one
// wake-up (a Qt timer), so a test can run it on a simulated line and a
// virtual clock; its wait in place (the close's drain) is the port's.
//
// Failures: a write error or a vanished device (unplugged, a pty's master
// closed) closes the port at once; a waiting command ends then with
// mRcvStatus Lost, and the next command or PortOpen() opens the port anew.
// A device that only pauses the line (XOFF, CTS) is no failure.

#include "controller/LinkMatcher.h"
#include "controller/LinkPort.h"
#include "controller/MrcWire.h"
#include "prefs/SerialPortInfo.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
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
    static constexpr int kCloseDrainMs = 2000;
    // The longest a command waits to go out behind a line that is not quiet.
    static constexpr int kHoldMaxMs = 5000;

    enum class RcvStatus { Idle, Waiting, Complete, NoReply, Refused, Lost, Unsent, Held };
    using UnsentWhy = LinkMatcher::UnsentWhy;
    using Dropped = LinkMatcher::Drop;

    // The preferences the link works by; nullptr while there are none.
    using Preferences = std::function<const TerminalPreferClass *()>;

    explicit ControllerLink(Preferences preferences, QObject *parent = nullptr);
    // A link that works through `port` and `clock` in place of a serial
    // connection and a Qt timer (MySerial is then nullptr). Both outlive it.
    ControllerLink(Preferences preferences, LinkPort *port, LinkClock *clock, QObject *parent = nullptr);
    ~ControllerLink() override;

    // Opens the saved controller port (the preferences' mPortInfo) with the
    // link's line settings. True when that port is open afterwards (also when
    // it already was); false with no saved port, no preferences, or a port
    // that cannot be opened. Open on another port (the saved port was changed
    // since), the link closes that one first. A port other than the one
    // opened last is another device: it owes nothing and holds no half
    // command.
    bool PortOpen();

    // Closes the port (see above for when false keeps it open).
    void PortClose(bool userDisconnect);

    // The device path the port is open on; empty while it is closed.
    QString openPath() const { return mOpenPath; }
    // The saved controller port was changed or forgotten (the port-settings
    // dialog's OK or Cancel). Open on a port that is not the saved one any
    // more, the link closes it at once, as PortClose(true) does: the
    // terminals on it see it close, and what came for them stays theirs.
    // Open on the saved port still (or closed), nothing changes.
    void followSavedPort();

    // Queues data unchanged for the port. Sets mCmd to "TerminalCommand" and
    // mTw to `sender`. False when not connected or when the queue cannot
    // take all of it (then nothing of it is queued).
    bool Send(const QByteArray &data, QObject *sender);

    // A terminal works through the link from attach to detach; at detach
    // what it sent and has not gone yet is dropped.
    void attachTerminal(QObject *terminal);
    void detachTerminal(QObject *terminal);
    // What the controller sent to `terminal` since the last call (the
    // newest kRcvLimit bytes at most).
    QByteArray takeTerminalData(QObject *terminal);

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

    // Bytes queued and not yet handed to the driver (of `sender` only).
    qsizetype pendingWrite() const;
    qsizetype pendingWriteOf(QObject *sender) const;

    // The connection (open while mConnected); nullptr on a port of another
    // kind.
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
    // With mRcvStatus Unsent: what held the request.
    UnsentWhy mRcvUnsentWhy = UnsentWhy::LineBusy;
    // The command had no reply and was dropped with nothing of it sent: it
    // was told through commandDropped() (the window says it there).
    bool mRcvDropped = false;
    // The command was refused because the saved port would not open (it is
    // gone, or taken): the window says so.
    bool mRcvOpenFailed = false;
    // Window commands that will not reach the controller whole, since the
    // last call, in click order, each with why and whether part of it went:
    // commands without a reply dropped unsent (the running exchange's or
    // earlier ones a newer click left in line), and any window command a
    // close dropped or cut before all of it left the driver, but the
    // exchange with a reply the close ends (its status tells). commandDropped()
    // tells when; each is also in the serial log.
    QList<Dropped> takeDropped();
    // Set by the MR-C3024 window before each move.
    bool mMoveMotor = false;

signals:
    void connectedChanged(bool connected);
    void connectedSTChanged(bool visible);
    void terminalDataAvailable();
    // A window command was dropped or cut (takeDropped()).
    void commandDropped();
    // Bytes `terminal` sent were taken back after waiting out the hold
    // behind another sender's half command: refused, as a send beyond the
    // queue's bound is.
    void terminalSendDropped(QObject *terminal);

private:
    struct Inbox {
        QPointer<QObject> terminal;
        const void *key;
        QByteArray data;
        // Off the port (detached, or the port closed): it only keeps what
        // came for the terminal until taken.
        bool attached;
    };
    void onLost();
    void onQueued(const QByteArray &data, const void *sender);
    void onBytesWritten(qint64 n);
    void service();
    void pump();
    void placeInput();
    void apply();
    void schedule();
    void closePort(RcvStatus waiting, bool lineStuck = false);
    void finishClose();
    bool keepOpen();
    void startCommand(const QByteArray &bytes, int replyLength);
    void scheduleClose(int ms);
    void onCloseTimer();
    void onWake();
    // Arms the clock's one wake-up for the soonest of what is due.
    void rearm();
    void toTerminal(const void *terminal, const QByteArray &bytes);
    void tell();
    Inbox *inboxOf(const void *terminal, bool detachedToo = false);
    void pruneTerminals();
    const TerminalPreferClass *prefs() const;
    // The device path of the saved controller port; empty when none is saved.
    QString savedPath() const;
    qint64 pieceSize() const;
    qint64 now() const { return mClock->now(); }
    static LinkMatcher::Owner ownerOf(const void *p) { return LinkMatcher::Owner(p); }

    Preferences mPreferences;
    bool mConnectedST = false;
    // The device path the port was opened on.
    QString mOpenPath;
    // The device path opened last (kept across closes).
    QString mLastPath;
    // What the controllers on the other ports opened hold, by device path.
    QHash<QString, LinkMatcher::Device> mDevices;
    // Not told yet: window commands dropped unsent (why), terminals whose
    // bytes were taken back.
    QList<Dropped> mDroppedWhy;
    bool mDropSignalDue = false;
    QList<QPointer<QObject>> mSendDropped;
    bool mTellDue = false;
    // The port and the clock the link works through (its own unless given;
    // its own port is a child).
    std::unique_ptr<LinkClock> mOwnClock;
    LinkPort *mPort = nullptr;
    LinkClock *mClock = nullptr;

    // What waits to go, what is owed for what went, whose each byte is.
    LinkMatcher mMatch;
    // The window's exchange runs (its end is not stored in mRcv* yet).
    bool mExchange = false;
    // Looks at a driver queue that holds the oldest owed entry's bytes: the
    // next look, and the wait after it.
    qint64 mLeftPollAt = -1;
    int mLeftPollMs = 1;
    bool mPumping = false;
    bool mClosing = false;
    bool mDataSignalDue = false;
    // The link's own bytes in MySerial's queue (what the matcher let go).
    const char mFeedTag = 0;

    // What the clock's wake-up is for (times on mClock, -1: nothing): the
    // next look at the ledger, the next look at a close that waits for the
    // line to empty (every mCloseIntervalMs, until mCloseBy), and work left
    // for the event loop's next turn (a hand-over, telling the terminals).
    qint64 mLedgerAt = -1;
    qint64 mCloseAt = -1;
    int mCloseIntervalMs = 0;
    qint64 mCloseBy = 0;
    // What had moved (handed over and left the driver) at the last look:
    // the close's bound runs from the last time the line moved.
    qint64 mCloseMoved = -1;
    bool mPumpDue = false;
    qint64 mArmedAt = -1;

    // The attached terminals in the order they attached, with what the
    // controller sent each of them.
    QList<Inbox> mTerminals;
};
