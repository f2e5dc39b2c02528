"""Faults planted in the controller link and the windows around it, written
from the program's code and the README alone, by a hand that had not read
the link's tests or the simulation: closes of the link (Disconnect, the close
after each exchange and its 2-second bound, closes that cut a command in the
driver, what the MR-C3024 window is told of a close that drops or cuts a
command, a driver that hides its queue), port changes, and the windows' glue
(the window's notes kept under a reply, the beep with the window closed,
terminals joining and leaving the link).

    python3 tools/plant-link-faults.py --list-file tools/link_faults_round4.py \\
        --realtime --workers 2 --jobs 2

Each entry: (name, file in the tree, text as it stands, text with the fault);
each text stands exactly once in its file. PORT_SET_FAULTS are faults in the
code that makes Port Set close the link on the old port and lets a terminal
join the link only on the port it is open on; they are part of FAULTS once
that code is in the tree (PORT_SET_IN_TREE).
"""
import os

M = "src/controller/LinkMatcher.cpp"
L = "src/controller/ControllerLink.cpp"
S = "src/serial/SerialConnection.cpp"
TW = "src/windows/mrc/TestWindow.cpp"
TT = "src/windows/terminal/TerminalWindow.cpp"
TS = "src/windows/terminal/TerminalServices.cpp"
APP = "src/app/ui/App.cpp"
PS = "src/windows/shell/PortSettingWindow.cpp"

FAULTS = [
    # --- the close after an exchange and its bound -----------------------------------------
    # A line that moved once and then stalls is waited on for ever: the port never closes
    # after the exchange (what a held device has not taken is never dropped).
    ("close_moved_not_updated", L,
     "    if (moved != mCloseMoved) {\n        mCloseMoved = moved;\n        mCloseBy",
     "    if (moved != mCloseMoved) {\n        mCloseBy"),
    # The close after an exchange gives a held line one second, not two, before it drops
    # what the device has not taken.
    ("close_bound_half", L,
     "    mCloseBy = now() + kCloseDrainMs;\n    mCloseMoved",
     "    mCloseBy = now() + kCloseDrainMs / 2;\n    mCloseMoved"),
    # The close after an exchange does not wait for what the driver still holds: on a slow or
    # pausing line it closes while a MOVE is still leaving, cutting it.
    ("close_ignores_driver_queue", L,
     "    if (mMatch.unsent() > 0 || mPort->queued() > 0 || mPort->driverQueue() > 0) {",
     "    if (mMatch.unsent() > 0 || mPort->queued() > 0) {"),
    # A close on a pseudo-terminal with bytes still queued flushes what the driver took:
    # bytes the link counted as sent never reach the reader (a cut command).
    ("pty_flushed_when_queued", L,
     "        && (!mPort->knowsDriverQueue() || (mPort->queued() == 0 && mPort->driverQueue() == 0)))",
     "        && (mPort->queued() == 0 && mPort->driverQueue() == 0))"),
    # A close on a tty leaves bytes the held driver still holds to go out later and counts
    # them as sent: no command is told cut, and the device gets them after the port closed.
    ("close_keeps_held_driver", L,
     "        && (!mPort->knowsDriverQueue() || (mPort->queued() == 0 && mPort->driverQueue() == 0)))",
     "        && (!mPort->knowsDriverQueue() || mPort->queued() == 0))"),
    # The close's wait in place reckons one bit per byte instead of ten: Disconnect with a
    # few KB in the driver closes before they left, cutting the command being sent.
    ("disconnect_drain_bits", L,
     "(mPort->queued() + mPort->driverQueue()) * 10 * 1000 / kBaudRate;",
     "(mPort->queued() + mPort->driverQueue()) * 1000 / kBaudRate;"),
    # Disconnect no longer sends the rest of the command half handed over: the controller
    # is left with a cut command.
    ("disconnect_rest_not_sent", L,
     "        if (!rest.isEmpty())\n            mPort->send(rest, &mFeedTag, &owners);",
     "        if (rest.isEmpty())\n            mPort->send(rest, &mFeedTag, &owners);"),
    # Disconnect does not take in what the device already sent first: an answer waiting in
    # the driver is lost instead of completing the reply or showing in its terminal.
    ("disconnect_no_place_first", L,
     "        // waits behind it in the line is dropped.\n        placeInput();\n",
     "        // waits behind it in the line is dropped.\n"),
    # What left the driver as the port closed is not counted: commands that went whole are
    # told cut (a beep and a note for a MOVE that reached the controller).
    ("close_left_not_counted", L,
     "    // What the driver still held is gone with the close.\n    mMatch.left(mPort->leftTotal(), now());\n",
     "    // What the driver still held is gone with the close.\n"),
    # A close leaves the link's terminals marked attached: the port then never closes after
    # the window's exchanges, and a terminal that connects again gets no answers.
    ("close_terminals_stay_attached", L,
     "    for (Inbox &in : mTerminals)\n        in.attached = false;\n    pruneTerminals();",
     "    pruneTerminals();"),
    # The link leaving a port that is no longer the saved one only asks for the soft close:
    # kept open (a terminal, "Don't disconnect"), the old port is reopened under the matcher.
    ("portopen_switch_soft_close", L,
     "        closePort(RcvStatus::NoReply);\n    }\n    if (!mPort->open(path, linkSettings()))",
     "        PortClose(false);\n    }\n    if (!mPort->open(path, linkSettings()))"),
    # What the controller on the port left holds is not kept when another port opens: going
    # back to it, a click is joined to the half command it still holds.
    ("device_half_not_kept", L,
     "        if (!mLastPath.isEmpty())\n            mDevices.insert(mLastPath, mMatch.device());",
     "        if (mLastPath.isEmpty())\n            mDevices.insert(mLastPath, mMatch.device());"),
    # A terminal that leaves the link loses what the device sent it just before (placed, but
    # handed out only after it is off the port).
    ("detach_places_late", L,
     "    placeInput();\n    apply();\n    mMatch.detach(ownerOf(terminal));",
     "    placeInput();\n    mMatch.detach(ownerOf(terminal));"),

    # --- what a close tells the window ----------------------------------------------------
    # A command handed over whole but still in the driver at the close is told "only part of
    # it was sent" although none of it left.
    ("cut_part_by_unleft", M,
     "        mDropped.push_back(Drop{why, w.left > 0});",
     "        mDropped.push_back(Drop{why, w.unleft > 0});"),
    # Commands handed to the port but not left the driver are not told when a close drops
    # them: a MOVE behind a line of writes is lost without a word.
    ("cut_skips_handed", M,
     "        if (w.queued <= 0 && w.unleft <= 0)\n            continue;\n        if (mWin.active && w.id == mWin.cmd) {",
     "        if (w.queued <= 0)\n            continue;\n        if (mWin.active && w.id == mWin.cmd) {"),
    # The exchange whose reply the view waits for is told cut as well: a second beep and a
    # second line beside "(the request has not left ...)".
    ("cut_reports_own_reply", M,
     "            if (!mWin.replyless)\n                continue;\n            mWin.dropped = true;",
     "            mWin.dropped = true;"),
    # The list of commands on their way is not emptied at a close: a later close tells the
    # same cut commands again (beeps for commands long gone).
    ("cut_list_not_cleared", M,
     "        mDropped.push_back(Drop{why, w.left > 0});\n    }\n    mWinCmds.clear();",
     "        mDropped.push_back(Drop{why, w.left > 0});\n    }"),
    # A device that went away with bytes in its driver is told as a held line, not as a port
    # that failed.
    ("cut_reason_order", M,
     "deviceGone ? UnsentWhy::PortFailed : held ? heldBy() : UnsentWhy::PortClosed;",
     "held ? heldBy() : deviceGone ? UnsentWhy::PortFailed : UnsentWhy::PortClosed;"),
    # Disconnect that finds handed bytes stuck in the driver says "the port ... was closed
    # first" instead of what held the line.
    ("cut_held_not_seen", M,
     "    reportCut(deviceGone, lineStuck || !mUnleft.empty());",
     "    reportCut(deviceGone, lineStuck);"),
    # A command without a reply dropped after its 5 s (or behind a gone sender's half) says
    # the port was closed first.
    ("drop_reason_status", M,
     "                                : asked == Status::NoReply ? UnsentWhy::PortClosed",
     "                                : status == Status::Unsent ? UnsentWhy::PortClosed"),

    # --- what the controller holds after a close ------------------------------------------
    # A close that threw away part of a command in the driver counts the controller as
    # holding what was handed over, not what left: the next click is joined to the cut half.
    ("close_half_by_handed", M,
     "    mPartial = mLeftPartial;\n    mPartial.owner = kNobody;",
     "    mPartial.owner = kNobody;"),
    # The half command a close leaves keeps its sender: a window command cut by a close counts
    # as the window's own, and the next click goes and is joined to it.
    ("close_half_owner_kept", M,
     "    mPartial.owner = kNobody; // whoever sent it is off the port now\n",
     ""),
    # After a close that left answers owed, a second close soon after forgets them: the next
    # opening does not wait the quiet second and a late answer is taken for a new one.
    ("owed_at_close_forgets_reopen", M,
     "    mOwedAtClose = !deviceGone && (owesAnything() || mReopenFrom >= 0);",
     "    mOwedAtClose = !deviceGone && owesAnything();"),
    # After opening again, the half a controller holds is not carried into the count of what
    # left: a close that then cuts what finished it forgets the half.
    ("reopen_left_half_forgotten", M,
     "    // The controller still holds the half command it had.\n    mLeftPartial = mPartial;\n",
     ""),
    # The rest a close sends of the window's request does not move the request's end: the
    # exchange is judged on what left before the rest (NoReply in place of Held).
    ("rest_handed_end", M,
     "        handOver(owner, chunk, t, cmd);\n        if (owner == kWindow)\n            mWin.handedEnd = mHanded;\n",
     "        handOver(owner, chunk, t, cmd);\n"),
    # A command without a reply whose rest went at the close is not complete: it ends as if
    # it had no answer although all of it went.
    ("rest_no_check", M,
     "    if (mWin.replyless)\n        checkExchange(t);\n    return out;",
     "    return out;"),
    # A kept command dropped after its hold leaves the sender's two stretches apart: the
    # later one waits out a second hold.
    ("dropkept_no_join", M,
     "        it = mQueue.erase(it);\n    }\n    joinNeighbours();\n}",
     "        it = mQueue.erase(it);\n    }\n}"),

    # --- the serial connection's close ----------------------------------------------------
    # The close after an exchange throws away what the driver holds: a MOVE handed over
    # just before never reaches the controller (also on a pseudo-terminal).
    ("closesent_flushes", S,
     "    discardAndClose(false);\n    mPort.clearError();",
     "    discardAndClose();\n    mPort.clearError();"),
    # The first pseudo-terminal major counts as a driver that tells its queue: a close there
    # flushes bytes its reader has not read yet.
    ("pty_major_off_by_one", S,
     "    return !(dev >= kPtySlaveMajorFirst && dev <= kPtySlaveMajorLast);",
     "    return !(dev > kPtySlaveMajorFirst && dev <= kPtySlaveMajorLast);"),
    # Disconnect's wait in place looks at the driver only once: it closes while the driver
    # still sends the command being sent.
    ("drain_polls_once", S,
     "    while (mPort.isOpen() && driverOutput() > 0 && !bound.hasExpired()) {",
     "    if (mPort.isOpen() && driverOutput() > 0 && !bound.hasExpired()) {"),

    # --- the MR-C3024 window --------------------------------------------------------------
    # The notes of dropped commands are never forgotten: every later reply repeats them.
    ("notes_never_cleared", TW,
     "void TestWindow::beginCommand()\n{\n    mDropNotes.clear();\n}",
     "void TestWindow::beginCommand()\n{\n}"),
    # The reply replaces the view after the notes were put back: Disconnect with commands in
    # line shows only the reply's line.
    ("notes_before_reply", TW,
     "                SetResultHex(l->mRcvData, true);\n                noteUnfinished(int(status));\n"
     "                // The reply replaces the view, not what was told meanwhile\n"
     "                // of the commands clicked before it.\n"
     "                for (const QString &note : std::as_const(mDropNotes))\n"
     "                    c.EditField1->AppendText(note);\n",
     "                // The reply replaces the view, not what was told meanwhile\n"
     "                // of the commands clicked before it.\n"
     "                for (const QString &note : std::as_const(mDropNotes))\n"
     "                    c.EditField1->AppendText(note);\n"
     "                SetResultHex(l->mRcvData, true);\n                noteUnfinished(int(status));\n"),
    # One beep for all the commands a close dropped, not one each.
    ("one_beep_for_all", TW,
     "        for (const ControllerLink::Dropped &d : l->takeDropped()) {\n            kt::beep();\n",
     "        const QList<ControllerLink::Dropped> dropped = l->takeDropped();\n"
     "        if (!dropped.isEmpty())\n            kt::beep();\n"
     "        for (const ControllerLink::Dropped &d : dropped) {\n"),
    # A cut command says "nothing was sent" and a dropped one "only part of it was sent".
    ("part_text_swapped", TW,
     "(d.partSent ? partSentText(int(d.why)) : unsentText(int(d.why)));",
     "(d.partSent ? unsentText(int(d.why)) : partSentText(int(d.why)));"),
    # A dropped "Send Data" line is drawn again as an empty reply with its note twice.
    ("hex_dropped_redrawn", TW,
     "            if (status != Status::Refused && !l->mRcvDropped) {",
     "            if (status != Status::Refused) {"),
    # "Disconnect" only ends the exchange: with a terminal on the port or "Don't disconnect
    # automatically." ticked the port stays open.
    ("disconnect_soft", TW,
     "        l->PortClose(true);",
     "        l->PortClose(false);"),
    # Closing the window mid-exchange gives the command up but never closes the port.
    ("window_close_no_portclose", TW,
     "            l->cancelCommand();\n            l->PortClose(false);\n",
     "            l->cancelCommand();\n"),

    # --- the beep with the window closed --------------------------------------------------
    # The beeps for dropped commands come while the window is open (twice each) and never
    # while it is closed.
    ("closed_beep_inverted", TW,
     "        if (current())\n            return; // the window tells it",
     "        if (!current())\n            return; // the window tells it"),
    # With the window closed, one beep fewer than commands dropped (none for one).
    ("closed_beep_one_less", TW,
     "        for (qsizetype n = link->takeDropped().size(); n > 0; --n)",
     "        for (qsizetype n = link->takeDropped().size(); n > 1; --n)"),
    # The program never listens for drops while the window is closed: they beep nowhere,
    # and the window opened next takes them silently.
    ("closed_beep_not_connected", APP,
     "    TestWindow::tellDropsWhileClosed(Module1::gTw, this);\n",
     ""),

    # --- terminals joining and leaving the link -------------------------------------------
    # A terminal's Disconnect asks the link to close while it is still attached: the port
    # stays open after the last terminal left.
    ("term_close_before_detach", TS,
     "    Module1::gTw->detachTerminal(tw);\n    Module1::gTw->PortClose(false);",
     "    Module1::gTw->PortClose(false);\n    Module1::gTw->detachTerminal(tw);"),
    # A terminal reads what came for it before it leaves the link, so what the link places
    # as it leaves does not show (unless the port then closes). Maybe equivalent when the
    # port closes with it: the closed link's signal reads it then.
    ("term_read_before_detach", TT,
     "        TerminalServices::linkPortClose(this);\n"
     "        if (const QByteArray arrived = TerminalServices::linkReadAll(this); !arrived.isEmpty())\n"
     "            SetReceiveData(arrived);\n    } else {",
     "        if (const QByteArray arrived = TerminalServices::linkReadAll(this); !arrived.isEmpty())\n"
     "            SetReceiveData(arrived);\n"
     "        TerminalServices::linkPortClose(this);\n    } else {"),
    # A terminal switched off the controller's port while connected through the link stays
    # attached to it (its own port is closed instead, which is not open).
    ("term_leave_link_wrong_cond", TT,
     "            if (mConnected && mController) {\n                RbPortClose();",
     "            if (mConnected && !mController) {\n                RbPortClose();"),
    # A terminal connected through the link when the link closes still counts as connected.
    ("term_link_close_ignored", TT,
     "    if (!connected && mController && mConnected) {",
     "    if (connected && mController && mConnected) {"),
]

PORT_SET_FAULTS = [
    # Port Set's Cancel leaves the link open on the forgotten port: a terminal cannot open
    # it as a port of its own and the link keeps talking to it.
    ("followsaved_cancel_kept", L,
     "    if (!path.isEmpty() && path == mOpenPath)\n        return;",
     "    if (path.isEmpty() || path == mOpenPath)\n        return;"),
    # Port Set to another port only asks for the soft close: with a terminal on the link or
    # "Don't disconnect automatically." the old port stays open.
    ("followsaved_soft_close", L,
     "    // the window's next command.\n    closePort(RcvStatus::NoReply);",
     "    // the window's next command.\n    PortClose(false);"),
    # Port Set's Cancel does not tell the link: it stays open on the forgotten port.
    ("cancel_no_follow", PS,
     "        Module1::gPref->mPortInfo.reset();\n"
     "    // The port is no longer the controller's: the link lets it go now, so\n"
     "    // that a terminal can open it as a port of its own.\n"
     "    if (ControllerLink *link = Module1::gTw)\n        link->followSavedPort();\n",
     "        Module1::gPref->mPortInfo.reset();\n"),
    # Port Set's OK on another port does not tell the link: a terminal's bytes and the next
    # command go to the old controller.
    ("ok_no_follow", PS,
     "    // more goes to the controller there (the same port: it stays open).\n"
     "    if (ControllerLink *link = Module1::gTw)\n        link->followSavedPort();\n",
     "    // more goes to the controller there (the same port: it stays open).\n"),
    # A terminal joins the link whatever port it is open on: a terminal meant for the new
    # port talks to the old controller.
    ("join_any_port", TS,
     "    return hasControllerPort() && Module1::gTw && Module1::gTw->mConnected\n"
     "        && Module1::gTw->openPath() == SerialPorts::devicePath(*Module1::gPref->mPortInfo);",
     "    return hasControllerPort() && Module1::gTw && Module1::gTw->mConnected;"),
    # A terminal already on the link that selects the saved port again, with the link open
    # on another port, stays joined to the old port.
    ("rejoin_old_port", TT,
     "            if (mConnected && (!mController || !TerminalServices::linkOnControllerPort())) {",
     "            if (mConnected && !mController && !TerminalServices::linkOnControllerPort()) {"),
]

_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def _in_tree(rel, text):
    try:
        with open(os.path.join(_ROOT, rel), encoding="utf-8") as f:
            return text in f.read()
    except OSError:
        return False


# The Port Set code is in the tree once the link can follow the saved port.
PORT_SET_IN_TREE = _in_tree("src/controller/ControllerLink.cpp", "void ControllerLink::followSavedPort()")
if PORT_SET_IN_TREE:
    FAULTS += PORT_SET_FAULTS
