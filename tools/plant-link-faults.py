#!/usr/bin/env python3
"""Plants faults in the controller link, one at a time, in a copy of the
tree, and runs the link simulation (CI's fixed scenarios) against each: a
fault the simulation does not catch is a hole in its oracle.

    tools/plant-link-faults.py [--blind | --hidden | --list-file PATH]
                               [--realtime] [--workers K]
                               [--scenarios N] [--seed S] [--extra N]
                               [--only TEXT] [--names A,B] [--jobs J]

FAULTS, planted by default, are the faults written beside the simulation.
BLIND_FAULTS (--blind) were written from the link's code and the README
alone, by someone who had not read the link's tests. HIDDEN (--hidden) are
the faults the simulation cannot see, each with why; tst_controllerlink
catches them. --list-file PATH plants instead the FAULTS list of the Python
file at PATH, in the same form (name, file path in the tree, text as it
stands, text with the fault).

--realtime also builds and runs the link's real-time tests (pseudo-terminals,
the Qt event loop) in the scratch build and records which of them failed; a
test that does not end within --rt-timeout is ended and counts as caught
("hang"), as does a simulation that does not end. --workers K plants K faults
side by side, each in a scratch copy of its own with a build dir of its own.
--extra N adds N scenarios from a seed the simulation draws, as CI does.

The source tree is never changed: each fault is planted in a scratch copy
(under $TMPDIR/kt-link-faults-<tree>/wK) that is built in a build dir of its own
(with ccache when it is on PATH); a copy is only brought up to date, so a
second run rebuilds what changed. The tree without a fault is run first: a
real-time test that fails there does not count as catching. Prints a table:
the fault, what caught it, after how many scenarios (with the seed and the
oracle's message), which real-time tests failed.
"""
import argparse
import concurrent.futures
import importlib.util
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
M = "src/controller/LinkMatcher.cpp"
L = "src/controller/ControllerLink.cpp"

# (name, file, text as it stands, text with the fault)
FAULTS = [
    ("late-answer quiet line counted from the time-out, not the last byte", M,
     "return mLateFrom < 0 || t - qMax(mLateFrom, mLastArrival) >= mLateMs;",
     "return mLateFrom < 0 || t - mLateFrom >= mLateMs;"),
    ("the window's 5 s hold counted from reaching the head of the line, not the click", M,
     "if (mWin.active && !mWin.started && t - mWin.issuedAt >= mT.holdMaxMs)",
     "if (mWin.active && !mWin.started && t - [&] { for (const Segment &s : mQueue) if (s.owner == kWindow && s.frontAt >= 0) return s.frontAt; return t; }() >= mT.holdMaxMs)"),
    ("taking back also drops the rest of a half-sent command", M,
     "QByteArray partial = mPartial.active && mPartial.owner == owner ? mPartial.bytes : QByteArray();",
     "QByteArray partial;"),
    ("a leaving terminal's known answers shown in the other terminal", M,
     "e.owner = e.owed < 0 && !followed ? kAnyone : kNobody;",
     "e.owner = kAnyone;"),
    ("no quiet wait behind another sender's half command", M,
     "    if (mPartial.active && onPort(mPartial.owner))\n        return false;",
     ""),
    ("the matcher ticked before the driver is read in ControllerLink::service()", L,
     "    placeInput();\n    if (mPort->isOpen())\n        mMatch.left(mPort->leftTotal(), now());\n    mMatch.tick(now());",
     "    mMatch.tick(now());\n    placeInput();\n    if (mPort->isOpen())\n        mMatch.left(mPort->leftTotal(), now());\n    mMatch.tick(now());"),
    ("an answer length one short", M,
     "const int reply = MrcWire::find(quint8(mPartial.bytes.at(0)))->replyLength;",
     "const int reply = qMax(0, MrcWire::find(quint8(mPartial.bytes.at(0)))->replyLength - 1);"),
    ("a known answer's second not restarted by bytes that came", M,
     "    if (e.owed >= 0)\n        return from + mT.replyTimeoutMs;",
     "    if (e.owed >= 0)\n        return e.leftAt + mT.replyTimeoutMs;"),
    ("a close keeping the ledger", M,
     "    mUnleft.clear();\n    mLedger.clear();",
     "    mUnleft.clear();"),
    ("a given-up exchange's answers kept by the window", M,
     "    for (Entry &e : mLedger)\n        if (e.owner == kWindow)\n            e.owner = kNobody;",
     ""),
    ("bytes counted as left one late", M,
     "    mLeft = qMin(total, mHanded);",
     "    mLeft = qMin(total - 1, mHanded);"),
    ("no waiting behind an open answer of unknown length", M,
     "    return std::any_of(mLedger.cbegin(), mLedger.cend(), [owner](const Entry &e) {\n        return e.owner != owner && (e.owed < 0 || (e.owed > 0 && e.afterUnknown));\n    });",
     "    (void)owner;\n    return false;"),
    ("no quiet second after reopening", M,
     "        mReopenFrom = t;",
     "        (void)t;"),
    ("the window's request sent into the device's own output (no quiet gap after it)", M,
     "    if (mLastUnasked >= 0 && t - mLastUnasked < mT.quietGapMs)\n        return false;",
     ""),
    ("a leaving terminal drops what the driver held (placed after it is off the port)", L,
     "    placeInput();\n    apply();\n    mMatch.detach(ownerOf(terminal));",
     "    placeInput();\n    mMatch.detach(ownerOf(terminal));"),
    ("a close does not hand over the rest of the command being sent", L,
     "        if (!rest.isEmpty())\n            mPort->send(rest, &mFeedTag, &owners);",
     "        (void)rest;"),
    ("a vanished device's last bytes not read", L,
     "    const QByteArray in = mPort->readAll();\n    if (!in.isEmpty())\n        mMatch.received(in, now());\n    // A device that went away",
     "    // A device that went away"),
    ("a close drops what waits in the driver before reading it", L,
     "        // reply). The command being handed over is never cut: its rest goes,",
     "        // reply). The command being handed over is never cut: its rest goes,\n        mPort->readNow();"),
    # Progress, take-backs, a close's rest and exact outcomes.
    ("bytes behind a connected half taken back 5 s after they were queued, not 5 s at the head", M,
     "|| mPartial.owner == s.owner || s.frontAt < 0 || t - s.frontAt < mT.holdMaxMs)",
     "|| mPartial.owner == s.owner || s.frontAt < 0 || t - s.at < mT.holdMaxMs)"),
    ("bytes that would finish a gone sender's half taken back after 5 s instead of sent", M,
     "        if (s.owner == kWindow || s.owner == kWindowKept || !mPartial.active || !onPort(mPartial.owner)\n",
     "        if (s.owner == kWindow || s.owner == kWindowKept || !mPartial.active\n"),
    ("a leaving terminal's text answer shown elsewhere while its later commands are owed", M,
     "e.owner = e.owed < 0 && !followed ? kAnyone : kNobody;",
     "e.owner = e.owed < 0 ? kAnyone : kNobody;"),
    ("a close hands over a byte of the command queued behind the one being sent", M,
     "const qsizetype n = qMin<qsizetype>(partialNeed(mPartial.bytes), s.bytes.size());",
     "const qsizetype n = qMin<qsizetype>(partialNeed(mPartial.bytes) + 1, s.bytes.size());"),
    ("a terminal's Disconnect closes the port under the window's exchange", L,
     "    if (keepOpen() || mExchange)\n        return; // wanted again meanwhile",
     "    if (keepOpen())\n        return; // wanted again meanwhile"),
    ("a command without a reply that went ends NoReply", M,
     "endExchange(mWin.expected < 0 && mWin.reply.isEmpty() ? Status::NoReply : Status::Complete);",
     "endExchange(mWin.expected <= 0 && mWin.reply.isEmpty() ? Status::NoReply : Status::Complete);"),
    ("a command without a reply waits for the quiet lines (the opening's 100 ms)", M,
     "        if (s.owner == kWindowKept || mWin.replyless)\n            return true;",
     "        if (s.owner == kWindowKept)\n            return true;"),
    ("the next click takes back a command without a reply that has not gone", M,
     "    if (mWin.replyless && (unsentOf(kWindow) > 0 || (mPartial.active && mPartial.owner == kWindow))) {",
     "    if (false && mWin.replyless && (unsentOf(kWindow) > 0 || (mPartial.active && mPartial.owner == kWindow))) {"),
    ("bytes taken back after the hold make no sign", M,
     "            mTakenBack.emplace_back(s.owner, s.bytes.size());",
     "            (void)0;"),
    ("a request held in the driver ends NoReply", M,
     "    if (status == Status::NoReply && !windowLeft())",
     "    if (false && status == Status::NoReply && !windowLeft())"),
    ("a known answer's second half as long", M,
     "        return from + mT.replyTimeoutMs;",
     "        return from + mT.replyTimeoutMs / 2;"),
    ("why a request was not sent: the two half commands swapped", M,
     "return onPort(mPartial.owner) ? UnsentWhy::TerminalUnfinished : UnsentWhy::LeftUnfinished;",
     "return onPort(mPartial.owner) ? UnsentWhy::LeftUnfinished : UnsentWhy::TerminalUnfinished;"),
    ("the hold's wake-up a second late", M,
     "            due((s.frontAt >= 0 ? s.frontAt : t) + mT.holdMaxMs);",
     "            due((s.frontAt >= 0 ? s.frontAt : t) + mT.holdMaxMs + 1000);"),
    # What left the driver, the head of the line, a click behind a gone half.
    ("bytes queued while a paced piece waits start their 5 s at the head only at a later look", M,
     "    // taking: its 5 s at the head run from here.)\n    markFront(t);",
     "    // taking: its 5 s at the head run from here.)"),
    ("a click behind a gone sender's half ends at once though bytes queued before it finish the half", M,
     "    if (!othersAhead(request))",
     "    if (true)"),
    ("a kept command behind a gone sender's half dropped though bytes queued before it finish the half", M,
     "!((leftHalf && !othersAhead(it)) || t >= it->dropAt)",
     "!(leftHalf || t >= it->dropAt)"),
]

# Faults the simulation cannot see, with why; tst_controllerlink catches each
# (run with --hidden to plant them and see them pass the simulation).
HIDDEN = [
    # The port reports every write in the same instant, and the link then
    # ticks the matcher, which ends what the hand-over left to end.
    ("what a hand-over leaves to end is looked at only at the next tick", M,
     "    // What was handed may have left a half command nothing finishes.\n    recheck(t);",
     "    checkExchange(t);"),
    # Each alone leaves the link's count of what left the driver at most one
    # look late (the oracle allows a look up to the connection's longest
    # poll late), or a request that is only half a command ending a second
    # after the link saw it leave rather than after it left (the oracle sets
    # no upper bound on a NoReply).
    ("the window's request that is half a command not looked at in the driver", M,
     "    if (mWin.active && mWin.started && mLeft < mWin.handedEnd)\n        return true;\n",
     ""),
    ("what left the driver not looked at before a hand-over", L,
     "        placeInput();\n        mMatch.left(mPort->leftTotal(), now());\n        mPort->setPieceSize(piece);",
     "        placeInput();\n        mPort->setPieceSize(piece);"),
    ("the driver looked at less often with each call in one turn, not each look", L,
     "        if (mLeftPollAt <= t) {",
     "        if (true) {"),
    # The piece that ends a take goes to the driver, or waits for it only as
    # long as the one before takes to leave: the link's next tick, on the
    # port's report of the write, marks what is first in line.
    ("bytes first in line once a hand-over ends start their 5 s only when more is taken", M,
     "    // taken for a while (a paced piece held by the device).\n    markFront(t);",
     "    // taken for a while (a paced piece held by the device)."),
]

# Faults planted without reading the link's tests: each a slip a developer
# could make in the link, its port or its callers, each changing something
# the README promises. Run with --blind.
P = "src/controller/LinkPort.cpp"
W = "src/controller/MrcWire.cpp"
TW = "src/windows/mrc/TestWindow.cpp"
TT = "src/windows/terminal/TerminalWindow.cpp"
TS = "src/windows/terminal/TerminalServices.cpp"

BLIND_FAULTS = [
    # --- LinkMatcher ---
    ("open_not_heard_quiet", M,
     "    mLastUnasked = t;\n",
     ""),
    ("dropped_answer_not_heard", M,
     "    if (owner != kWindow)\n        mLastUnasked = mArrivalAt;",
     "    if (owner > kAnyone)\n        mLastUnasked = mArrivalAt;"),
    ("late_quiet_short", M,
     "mLateMs = mT.lateReplyMs;",
     "mLateMs = mT.quietGapMs;"),
    ("known_deadline_from_left", M,
     "    if (e.owed >= 0)\n        return from + mT.replyTimeoutMs;",
     "    if (e.owed >= 0)\n        return e.leftAt + mT.replyTimeoutMs;"),
    ("unknown_ends_at_cap", M,
     "qMin(from + mT.quietGapMs, qMax(e.leftAt, e.firstAt)",
     "qMax(from + mT.quietGapMs, qMax(e.leftAt, e.firstAt)"),
    ("silent_unknown_not_late", M,
     "endFront(e.owed >= 0 || !e.got, t);",
     "endFront(e.owed >= 0, t);"),
    ("rest_waits_like_others", M,
     "    if (mPartial.active && mPartial.owner == s.owner)\n        return true;\n",
     ""),
    ("held_dropped_from_queueing", M,
     "|| s.frontAt < 0 || t - s.frontAt < mT.holdMaxMs)",
     "|| s.frontAt < 0 || t - s.at < mT.holdMaxMs)"),
    ("hold_counted_from_queueing", M,
     "if (s.frontAt >= 0 && t - s.frontAt >= mT.holdMaxMs)\n        return true;",
     "if (t - s.at >= mT.holdMaxMs)\n        return true;"),
    ("owes_forgets_unknown", M,
     "[](const Entry &e) { return e.owed != 0; }",
     "[](const Entry &e) { return e.owed > 0; }"),
    ("join_not_retimed", M,
     "        e.end = mHanded;\n        e.leftAt = e.firstAt = -1;\n        e.got = false;\n",
     "        e.end = mHanded;\n"),
    ("window_counts_as_last_out", M,
     "if (isTerminal(owner) && !bytes.isEmpty())\n        mLastTerminalOut = owner;",
     "if (owner != kNobody && !bytes.isEmpty())\n        mLastTerminalOut = owner;"),
    ("output_to_last_attached", M,
     "return mTerminals.isEmpty() ? kNobody : mTerminals.first();",
     "return mTerminals.isEmpty() ? kNobody : mTerminals.last();"),
    ("close_keeps_sender", M,
     "    mPartial.owner = kNobody; // whoever sent it is off the port now\n",
     ""),
    ("close_counts_handed_half", M,
     "    mPartial = mLeftPartial;\n    mPartial.owner",
     "    mPartial.owner"),
    ("open_forgets_held_half", M,
     "    mLeftPartial = mPartial;\n",
     "    mLeftPartial = {};\n"),
    ("close_sends_next_command", M,
     "qMin<qsizetype>(partialNeed(mPartial.bytes), s.bytes.size());",
     "s.bytes.size();"),
    ("eb_length_short", M,
     "len = b.size() < 3 ? 3 : 3 + quint8(b.at(2));",
     "len = b.size() < 3 ? 3 : 2 + quint8(b.at(2));"),
    ("request_timed_from_click", M,
     "        if (owner == kWindow) {\n            mWin.progressAt = t;\n            mWin.handedEnd = mHanded;",
     "        if (owner == kWindow) {\n            mWin.handedEnd = mHanded;"),
    ("unsent_reasons_swapped", M,
     "onPort(mPartial.owner) ? UnsentWhy::TerminalUnfinished : UnsentWhy::LeftUnfinished",
     "onPort(mPartial.owner) ? UnsentWhy::LeftUnfinished : UnsentWhy::TerminalUnfinished"),
    ("given_up_unsent_says_noreply", M,
     "    if (status == Status::NoReply && !mWin.started)\n        status = Status::Unsent; // given up before any of it went\n",
     ""),
    ("takeback_cuts_half", M,
     "QByteArray partial = mPartial.active && mPartial.owner == owner ? mPartial.bytes : QByteArray();",
     "QByteArray partial;"),
    ("timed_before_leaving", M,
     "        if (e.leftAt < 0)\n            return; // its time starts once its bytes have left\n",
     ""),
    ("no_wake_for_quiet_gap", M,
     "            if (mLastUnasked >= 0 && !mWin.replyless)\n                due(mLastUnasked + mT.quietGapMs);\n",
     ""),
    ("no_wake_for_gone_half", M,
     "            if (mPartial.active)\n                due(qMax(mPartial.lastAt, mLastArrival) + mT.quietGapMs);\n",
     ""),
    ("late_quiet_ignores_arrivals", M,
     "if (mLateFrom >= 0 && t - qMax(mLateFrom, mLastArrival) >= mLateMs)\n        mLateFrom = -1;",
     "if (mLateFrom >= 0 && t - mLateFrom >= mLateMs)\n        mLateFrom = -1;"),
    ("after_unknown_not_waited", M,
     "return e.owner != owner && (e.owed < 0 || (e.owed > 0 && e.afterUnknown));",
     "return e.owner != owner && e.owed < 0;"),
    # --- ControllerLink ---
    ("judged_before_placed", L,
     "    placeInput();\n    if (mPort->isOpen())\n        mMatch.left(mPort->leftTotal(), now());\n    mMatch.tick(now());\n    apply();\n    pump();",
     "    if (mPort->isOpen())\n        mMatch.left(mPort->leftTotal(), now());\n    mMatch.tick(now());\n    placeInput();\n    apply();\n    pump();"),
    ("handed_before_placed", L,
     "        placeInput();\n        mMatch.left(mPort->leftTotal(), now());\n        mPort->setPieceSize(piece);",
     "        mMatch.left(mPort->leftTotal(), now());\n        mPort->setPieceSize(piece);"),
    ("detach_before_placing", L,
     "    placeInput();\n    apply();\n    mMatch.detach(ownerOf(terminal));",
     "    mMatch.detach(ownerOf(terminal));\n    placeInput();\n    apply();"),
    ("close_cuts_command", L,
     "        if (!rest.isEmpty())\n            mPort->send(rest, &mFeedTag, &owners);\n",
     ""),
    ("close_ignores_drain_arrivals", L,
     "        mClosing = false;\n        placeInput();\n        mMatch.left(mPort->leftTotal(), now());\n    }",
     "        mClosing = false;\n    }"),
    ("move_keeps_port_open", L,
     "    if (mMatch.expected() == 0 && mConnected && mRcvStatus != RcvStatus::Lost && !keepOpen())\n        scheduleClose(0);\n",
     ""),
    ("later_wake_kept", L,
     "if (mLedgerAt < 0 || mLedgerAt > t + ms)",
     "if (mLedgerAt < 0 || mLedgerAt < t + ms)"),
    ("status_line_stays", L,
     "    setConnectedST(false);\n    if (was)",
     "    if (was)"),
    ("unplug_as_close", L,
     "    mMatch.closed(now(), true);\n    apply();\n    finishClose();",
     "    mMatch.closed(now(), false);\n    apply();\n    finishClose();"),
    ("detach_no_service", L,
     "    pruneTerminals();\n    service();\n}",
     "    pruneTerminals();\n}"),
    # --- SerialLinkPort, QtLinkClock ---
    ("readnow_reads_qt_only", P,
     "QByteArray SerialLinkPort::readNow()\n{\n    return mConn->readNow();",
     "QByteArray SerialLinkPort::readNow()\n{\n    return mConn->readAll();"),
    ("closesent_drops_driver", P,
     "void SerialLinkPort::closeSent()\n{\n    mConn->closeSent();",
     "void SerialLinkPort::closeSent()\n{\n    mConn->close();"),
    ("left_counts_taken", P,
     "    return mConn->leftTotal();",
     "    return mConn->takenTotal();"),
    ("send_without_sender", P,
     "    mConn->send(data, sender);",
     "    mConn->send(data);"),
    ("clock_absolute_as_delay", P,
     "qBound<qint64>(0, atMs - now(), ",
     "qBound<qint64>(0, atMs, "),
    ("bytes_written_not_forwarded", P,
     "    connect(mConn, &SerialConnection::bytesWritten, this, &LinkPort::bytesWritten);\n",
     ""),
    # --- the callers, the wire table ---
    ("repeat_behind_left_half", TW,
     "            if (mRepeat && status != Status::Refused\n                && !(status == Status::Unsent && l->mRcvUnsentWhy == ControllerLink::UnsentWhy::LeftUnfinished))",
     "            if (mRepeat && status != Status::Refused)"),
    ("window_close_keeps_command", TW,
     "            l->cancelCommand();\n            l->PortClose(false);",
     "            l->PortClose(false);"),
    ("terminal_reads_before_close", TT,
     "        TerminalServices::linkPortClose(this);\n        if (const QByteArray arrived = TerminalServices::linkReadAll(this); !arrived.isEmpty())\n            SetReceiveData(arrived);\n    } else {",
     "        const QByteArray arrived = TerminalServices::linkReadAll(this);\n        TerminalServices::linkPortClose(this);\n        if (!arrived.isEmpty())\n            SetReceiveData(arrived);\n    } else {"),
    ("terminal_close_before_detach", TS,
     "    Module1::gTw->detachTerminal(tw);\n    Module1::gTw->PortClose(false);",
     "    Module1::gTw->PortClose(false);\n    Module1::gTw->detachTerminal(tw);"),
    ("read_stops_before_last", W,
     "kAddressCount - start);",
     "kAddressCount - start - 1);"),
    # --- written after the mends: commands without a reply, the memory of
    # each port's controller, take-back beeps, a request held in the driver,
    # waits that end at once ---
    ("replyless_waits_quiet", M,
     "        if (s.owner == kWindowKept || mWin.replyless)\n            return true;",
     "        if (s.owner == kWindowKept)\n            return true;"),
    ("kept_hold_from_next_click", M,
     "void LinkMatcher::keepWindow(qint64)\n{\n    // The exchange ends for the window, but its request keeps its place in\n    // line: whole, in order, before what is clicked next. None of it gone,\n    // it is dropped once its hold from the click runs out.\n    const qint64 dropAt = mWin.started ? -1 : mWin.issuedAt + mT.holdMaxMs;",
     "void LinkMatcher::keepWindow(qint64 t)\n{\n    // The exchange ends for the window, but its request keeps its place in\n    // line: whole, in order, before what is clicked next. None of it gone,\n    // it is dropped once its hold from the click runs out.\n    const qint64 dropAt = mWin.started ? -1 : t + mT.holdMaxMs;"),
    ("kept_dropped_when_begun", M,
     "        s.dropAt = -1; // begun: it goes on\n",
     ""),
    ("takeback_not_told", M,
     "        if (isTerminal(s.owner) && mTerminals.contains(s.owner))\n            mTakenBack.emplace_back(s.owner, s.bytes.size());\n",
     ""),
    ("held_said_noreply", M,
     "    if (status == Status::NoReply && !windowLeft())\n        status = Status::Held;\n",
     ""),
    ("close_drops_kept_silently", M,
     "        if (s.owner == kWindowKept && s.dropAt >= 0)\n            mDropped.push_back(",
     "        if (s.owner == kWindowKept && s.dropAt >= 0 && deviceGone)\n            mDropped.push_back("),
    ("device_forgets_owed", M,
     "    mOwedAtClose = d.owedAtClose;\n",
     ""),
    ("port_memory_not_kept", L,
     "        if (!mLastPath.isEmpty())\n            mDevices.insert(mLastPath, mMatch.device());\n",
     ""),
    ("closing_window_takes_back_move", L,
     "    // A command without a reply awaits nothing: it still goes.\n    mMatch.supersede(now());",
     "    mMatch.giveUp(LinkMatcher::Status::NoReply, now());"),
    ("pump_stale_left", L,
     "        placeInput();\n        mMatch.left(mPort->leftTotal(), now());\n        mPort->setPieceSize(piece);",
     "        placeInput();\n        mPort->setPieceSize(piece);"),
    ("dropped_without_beep", TW,
     "        for (const ControllerLink::UnsentWhy why : l->takeDropped()) {\n            kt::beep();\n",
     "        for (const ControllerLink::UnsentWhy why : l->takeDropped()) {\n"),
    ("every_terminal_beeps", TT,
     "    if (terminal == this)\n        kt::beep();",
     "    kt::beep();"),
    ("dropped_told_twice", TW,
     "            if (status != Status::Refused && !l->mRcvDropped) {",
     "            if (status != Status::Refused) {"),
]


# --- the runner --------------------------------------------------------------------------

# The link's real-time tests (on pseudo-terminals and the Qt event loop), and the
# program's wiring of it (tst_menus builds the application object).
REALTIME_TESTS = ["tst_controllerlink", "tst_link_exchanges", "tst_mrc_window", "tst_terminal_connection",
                  "tst_link_port", "tst_menus"]
SIM = "tst_link_simulation"


def run(cmd, cwd, env=None, timeout=None):
    """Runs `cmd` in a process group of its own; on a timeout the whole group
    is ended (a test may have started children) and the result says so."""
    with tempfile.TemporaryFile(mode="w+") as out:
        p = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT, text=True,
                             start_new_session=True)
        timedOut = False
        try:
            p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            timedOut = True
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            p.wait()
        out.seek(0)
        text = out.read()
    return subprocess.CompletedProcess(cmd, None if timedOut else p.returncode, text, None)


def sync_tree(root, dst):
    """Makes `dst` a copy of the tree (without build dirs and .git), copying
    only files whose content differs, so a build there stays incremental."""
    skip = shutil.ignore_patterns("build*", ".git")
    seen = set()
    for d, dirs, files in os.walk(root):
        rel = os.path.relpath(d, root)
        ignored = skip(d, dirs + files)
        dirs[:] = [x for x in dirs if x not in ignored]
        os.makedirs(os.path.join(dst, rel), exist_ok=True)
        seen.add(os.path.normpath(rel))
        for f in files:
            if f in ignored:
                continue
            a, b = os.path.join(d, f), os.path.join(dst, rel, f)
            seen.add(os.path.normpath(os.path.join(rel, f)))
            with open(a, "rb") as fa:
                data = fa.read()
            if os.path.exists(b):
                with open(b, "rb") as fb:
                    if fb.read() == data:
                        continue
            with open(b, "wb") as fb:
                fb.write(data)
            shutil.copymode(a, b)
    for d, dirs, files in os.walk(dst, topdown=False):
        rel = os.path.relpath(d, dst)
        for f in files:
            if os.path.normpath(os.path.join(rel, f)) not in seen:
                os.remove(os.path.join(d, f))
        if os.path.normpath(rel) not in seen:
            shutil.rmtree(d, ignore_errors=True)


class Worker:
    def __init__(self, work, index):
        self.dir = os.path.join(work, "w%d" % index)
        self.src = os.path.join(self.dir, "src-tree")
        self.build = os.path.join(self.dir, "build")
        self.realtime = []


def last_error(text):
    lines = text.strip().splitlines()
    errors = [x for x in lines if "error:" in x or "Error" in x]
    return (errors[0] if errors else (lines[-1] if lines else "?"))[:160]


def setup(w, args):
    os.makedirs(w.dir, exist_ok=True)
    sync_tree(ROOT, w.src)
    cmd = ["cmake", "-S", w.src, "-B", w.build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo"]
    if shutil.which("ccache"):
        cmd.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
    r = run(cmd, cwd=w.dir)
    if r.returncode:
        return "configure failed: " + last_error(r.stdout)
    if args.realtime:
        r = run(["ctest", "-N"], cwd=w.build)
        listed = set(re.findall(r"Test +#\d+: (\S+)", r.stdout))
        w.realtime = [t for t in REALTIME_TESTS if t in listed]
    r = build(w, args)
    return None if r is None else "build failed: " + r


def build(w, args):
    r = run(["cmake", "--build", w.build, "-j", str(args.jobs), "--target", SIM] + w.realtime, cwd=w.dir)
    return None if r.returncode == 0 else last_error(r.stdout)


def sim_timeout(args):
    return args.sim_timeout or 120 + (args.scenarios + args.extra) // 1500


def run_sim(w, args):
    env = dict(os.environ, KT_LINK_SIM_SEED=str(args.seed), KT_LINK_SIM_SCENARIOS=str(args.scenarios),
               KT_LINK_SIM_EXTRA=str(args.extra), QT_QPA_PLATFORM="offscreen")
    r = run([os.path.join(w.build, "tests", SIM)], cwd=w.dir, env=env, timeout=sim_timeout(args))
    if r.returncode is None:
        return {"res": "hang", "n": "-", "seed": "-", "msg": "no end within %ds" % sim_timeout(args)}
    if r.returncode == 0:
        return {"res": "not caught", "n": str(args.scenarios + args.extra), "seed": "-", "msg": ""}
    m = re.search(r"scenario (\d+) of \d+: seed (\d+).*?\n(at [^\n]*)", r.stdout, re.S)
    fail = re.search(r"FAIL!\s*:\s*\S+\s+(.*)", r.stdout)
    if m:
        return {"res": "caught", "n": m.group(1), "seed": m.group(2), "msg": m.group(3).strip()[:160]}
    if r.returncode < 0:
        return {"res": "crash", "n": "-", "seed": "-", "msg": "signal %d; %s" % (-r.returncode, last_error(r.stdout))}
    return {"res": "caught?", "n": "-", "seed": "-",
            "msg": (fail.group(1) if fail else r.stdout.strip().splitlines()[-1])[:160]}


def ctest_once(w, tests, args):
    """Runs `tests` with ctest; returns {test: (status, first failure line)}."""
    pattern = "^(%s)$" % "|".join(tests)
    r = run(["ctest", "-R", pattern, "-j", str(args.rt_jobs), "--output-on-failure"], cwd=w.build,
            timeout=args.rt_timeout)
    got = {}
    blocks = re.split(r"\n(?=\s*\d+/\d+ Test +#\d+: )", "\n" + r.stdout)
    for b in blocks:
        m = re.match(r"\s*\d+/\d+ Test +#\d+: (\S+) \.*\s*(\*\*\*)?([^\n]*?)\s+[\d.]+ sec", b)
        if not m:
            continue
        name, what = m.group(1), m.group(3).strip()
        if what.startswith("Passed"):
            got[name] = ("pass", "")
            continue
        status = "hang" if "Timeout" in what else "fail"
        fail = re.search(r"FAIL!\s*:\s*(.*)", b)
        crash = re.search(r"Received signal[^\n]*|Segmentation fault|Aborted", b)
        got[name] = (status, (fail.group(1) if fail else crash.group(0) if crash else what)[:160])
    started = set(re.findall(r"Start +\d+: (\S+)", r.stdout))
    for t in tests:
        if t in got:
            continue
        if r.returncode is not None:
            got[t] = ("fail", "no result: " + last_error(r.stdout))
        elif t in started:  # still running when the bound ran out
            got[t] = ("hang", "no end within %ds" % args.rt_timeout)
        else:  # waited behind tests that hang
            got[t] = ("not run", "")
    return got


def run_realtime(w, args):
    got = ctest_once(w, w.realtime, args)
    # A test that failed is run once more: one that passes then failed by
    # chance (a busy machine) as well as by the fault.
    again = [t for t, (s, _) in got.items() if s == "fail"]
    if again:
        second = ctest_once(w, again, args)
        for t in again:
            s, msg = got[t]
            got[t] = (s + (" 2/2" if second[t][0] != "pass" else " 1/2"), msg)
    return got


def run_one(w, name, rel, was, fault, args):
    row = {"name": name, "file": rel, "sim": None, "rt": {}, "note": ""}
    path = os.path.join(w.src, rel)
    with open(path) as f:
        original = f.read()
    if was is not None and original.count(was) != 1:
        row["note"] = "NOT PLANTED: the code to change was not found once"
        return row
    try:
        if was is not None:
            with open(path, "w") as f:
                f.write(original.replace(was, fault))
        err = build(w, args)
        if err:
            row["note"] = "BUILD FAILED: " + err
            return row
        row["sim"] = run_sim(w, args)
        if args.realtime and w.realtime:
            row["rt"] = run_realtime(w, args)
    finally:
        if was is not None:
            with open(path, "w") as f:
                f.write(original)
    return row


def verdict(row, baseline):
    if row["note"]:
        return row["note"].split(":")[0]
    sim = row["sim"]["res"] != "not caught"
    rt = [t for t, (s, _) in row["rt"].items()
          if s not in ("pass", "not run") and not s.endswith("1/2") and baseline.get(t, "pass") == "pass"]
    return "+".join((["simulation"] if sim else []) + (["real-time"] if rt else [])) or "NOTHING"


def rt_text(row, baseline):
    out = []
    for t, (s, msg) in sorted(row["rt"].items()):
        if s == "pass":
            continue
        flaky = " (fails unplanted too)" if baseline.get(t, "pass") != "pass" else ""
        out.append("%s %s%s%s" % (t.replace("tst_", ""), s, flaky, (": " + msg) if msg else ""))
    return "; ".join(out)


def load_list_file(path):
    """The FAULTS list of the Python file at `path`, checked: each fault a
    (name, file, text as it stands, text with the fault) of strings, its file
    one of the tree's, given relative to the tree. Raises ValueError."""
    if not os.path.isfile(path):
        raise ValueError("%s: no such file" % path)
    sys.dont_write_bytecode = True  # no __pycache__ beside the list
    spec = importlib.util.spec_from_file_location("kt_link_fault_list", path)
    module = importlib.util.module_from_spec(spec)
    try:
        spec.loader.exec_module(module)
    except Exception as e:
        raise ValueError("%s: %s: %s" % (path, type(e).__name__, e))
    faults = getattr(module, "FAULTS", None)
    if not isinstance(faults, (list, tuple)):
        raise ValueError("%s defines no FAULTS list" % path)
    seen = set()
    for i, f in enumerate(faults):
        where = "%s: FAULTS[%d]" % (path, i)
        if not isinstance(f, (list, tuple)) or len(f) != 4 or not all(isinstance(x, str) for x in f):
            raise ValueError(where + " is not (name, file, text as it stands, text with the fault), all strings")
        name, rel = f[0], f[1]
        norm = os.path.normpath(rel)
        # The file is planted in the scratch copy: a path that leaves the
        # tree would change a file outside it.
        if os.path.isabs(rel) or norm == ".." or norm.startswith(".." + os.sep):
            raise ValueError("%s (%s): %s is not a path inside the tree" % (where, name, rel))
        if not os.path.isfile(os.path.join(ROOT, norm)):
            raise ValueError("%s (%s): the tree has no file %s" % (where, name, rel))
        if name in seen:
            raise ValueError("%s: the name %r is given twice" % (where, name))
        seen.add(name)
    return [tuple(f) for f in faults]


def pick_names(values, known):
    """The names in --names values, comma-separated; a name that holds commas
    itself is taken whole (the longest run of pieces that is a name wins).
    Returns (names, pieces that are no name)."""
    known = set(known)
    names, unknown = set(), []
    for value in values:
        pieces = value.split(",")
        i = 0
        while i < len(pieces):
            for j in range(len(pieces), i, -1):
                if ",".join(pieces[i:j]) in known:
                    names.add(",".join(pieces[i:j]))
                    i = j
                    break
            else:
                unknown.append(pieces[i])
                i += 1
    return names, unknown


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--scenarios", type=int, default=100000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--extra", type=int, default=0,
                    help="scenarios more from a seed the simulation draws (CI's KT_LINK_SIM_EXTRA)")
    ap.add_argument("--only", action="append",
                    help="run the faults whose name holds this text (may be given again)")
    ap.add_argument("--names", action="append",
                    help="comma-separated fault names, exactly (may be given again)")
    ap.add_argument("--jobs", type=int, default=4, help="build jobs per worker")
    which = ap.add_mutually_exclusive_group()
    which.add_argument("--blind", action="store_true", help="the faults of BLIND_FAULTS")
    which.add_argument("--hidden", action="store_true",
                       help="plant the faults the simulation cannot see (HIDDEN) instead")
    which.add_argument("--list-file", metavar="PATH",
                       help="plant the FAULTS list of this Python file instead of the lists here")
    ap.add_argument("--realtime", action="store_true", help="also run the link's real-time tests")
    ap.add_argument("--workers", type=int, default=1, help="scratch copies running faults side by side")
    ap.add_argument("--rt-jobs", type=int, default=len(REALTIME_TESTS),
                    help="real-time tests run side by side per worker")
    ap.add_argument("--rt-timeout", type=int, default=240, help="bound of one ctest run (s): then a hang")
    ap.add_argument("--sim-timeout", type=int, default=0, help="bound of one simulation run (s): then a hang")
    ap.add_argument("--no-baseline", action="store_true", help="skip the run of the tree without a fault")
    ap.add_argument("--json", help="also write the rows here")
    args = ap.parse_args()

    if args.list_file:
        try:
            faults = load_list_file(args.list_file)
        except ValueError as e:
            print(e)
            return 2
    else:
        faults = BLIND_FAULTS if args.blind else HIDDEN if args.hidden else FAULTS
    names, unknown = pick_names(args.names, [f[0] for f in faults]) if args.names else (None, [])
    if unknown:
        print("no fault of that list is named:", " / ".join(unknown))
        return 2
    faults = [f for f in faults
              if (not args.only or any(o in f[0] for o in args.only)) and (not names or f[0] in names)]

    # One scratch place per tree, so that two worktrees can run it at once.
    work = os.path.join(tempfile.gettempdir(), "kt-link-faults-%08x" % (zlib.crc32(ROOT.encode()) & 0xFFFFFFFF))
    workers = [Worker(work, i) for i in range(max(1, args.workers))]
    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        errors = list(pool.map(lambda w: setup(w, args), workers))
    if any(errors):
        print("\n".join(e for e in errors if e))
        return 2
    if args.realtime:
        print("real-time tests:", " ".join(workers[0].realtime), flush=True)

    free = queue.Queue()
    for w in workers:
        free.put(w)
    lock = threading.Lock()

    def job(f):
        w = free.get()
        try:
            row = run_one(w, *f, args)
        finally:
            free.put(w)
        with lock:
            sim = row["sim"] or {"res": "-", "n": "-"}
            rt = ",".join(t for t, (s, _) in row["rt"].items() if s != "pass")
            print("%-11s %-8s %-40s %s %s" % (sim["res"], sim["n"], row["name"], rt, row["note"]), flush=True)
        return row

    jobs = [] if args.no_baseline else [("(no fault)", "README.md", None, None)]
    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        rows = list(pool.map(job, jobs + faults))
    baseline = {}
    if not args.no_baseline:
        base = rows.pop(0)
        baseline = {t: s for t, (s, _) in base["rt"].items()}
        if base["note"] or base["sim"]["res"] != "not caught" or any(s != "pass" for s in baseline.values()):
            print("The tree without a fault fails:", base["note"], base["sim"], rt_text(base, {}))

    print()
    print("| fault | file | caught by | simulation | scenarios | seed | what the oracle said | real-time tests failed |")
    print("|---|---|---|---|---|---|---|---|")
    for row in rows:
        sim = row["sim"] or {"res": "-", "n": "-", "seed": "-", "msg": ""}
        print("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
            row["name"], os.path.basename(row["file"]), verdict(row, baseline), sim["res"], sim["n"], sim["seed"],
            sim["msg"].replace("|", "/"), rt_text(row, baseline).replace("|", "/")))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"args": vars(args), "baseline": baseline, "rows": rows}, f, indent=1)
    return 0 if all(verdict(r, baseline) not in ("NOTHING", "NOT PLANTED", "BUILD FAILED") for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
