"""A third round of link faults, written from the link's code and the README
alone by someone who had not read the link's tests. Each is a small slip a
developer could make: (name, file, the text as it stands, the text with the
fault). Run them with

    python3 tools/plant-link-faults.py --list-file tools/link_faults_round3.py --realtime

Each comment says what the fault breaks for the user.
"""

M = "src/controller/LinkMatcher.cpp"
L = "src/controller/ControllerLink.cpp"
P = "src/controller/LinkPort.cpp"
TW = "src/windows/mrc/TestWindow.cpp"
TT = "src/windows/terminal/TerminalWindow.cpp"
TS = "src/windows/terminal/TerminalServices.cpp"

FAULTS = [
    # --- LinkMatcher ---------------------------------------------------------------------
    # A read given up by a new click keeps its place and still goes out (its
    # answer then dropped), instead of being taken back out of the queue.
    ("supersede_keeps_reads", M,
     "if (mWin.replyless && (unsentOf(kWindow) > 0 || (mPartial.active && mPartial.owner == kWindow))) {",
     "if (unsentOf(kWindow) > 0 || (mPartial.active && mPartial.owner == kWindow)) {"),
    # A kept MOVE none of which went is dropped only after its 5 s have
    # passed by a millisecond, and no wake-up comes then: it may go late.
    ("kept_drop_one_ms_late", M,
     "|| t >= it->dropAt)) {",
     "|| t > it->dropAt)) {"),
    # A kept MOVE behind a gone sender's half is dropped at once even though
    # the rest of that half is still queued and will finish it.
    ("kept_dropped_despite_queued_rest", M,
     "const bool leftHalf = mPartial.active && !onPort(mPartial.owner) && unsentOf(mPartial.owner) == 0;",
     "const bool leftHalf = mPartial.active && !onPort(mPartial.owner);"),
    # A kept MOVE dropped behind a half command says "the line did not come
    # free" whatever held it.
    ("kept_drop_says_busy", M,
     "        mDropped.push_back(heldBy());",
     "        mDropped.push_back(UnsentWhy::LineBusy);"),
    # A dropped kept MOVE still counts as queued: the port stays open two
    # seconds after the exchange instead of closing once the line is empty.
    ("kept_drop_keeps_count", M,
     "        mUnsent -= it->bytes.size();\n        it = mQueue.erase(it);",
     "        it = mQueue.erase(it);"),
    # Kept MOVEs dropped by an unplugged controller say "the port to the
    # controller was closed first" instead of "the controller's port failed".
    ("kept_close_always_closed", M,
     "mDropped.push_back(deviceGone ? UnsentWhy::PortFailed : UnsentWhy::PortClosed);",
     "mDropped.push_back(UnsentWhy::PortClosed);"),
    # A close within the quiet second after reopening (answers owed at the
    # close before may still come) forgets them: the next opening sends at
    # once and a late answer is taken for the new request's.
    ("reopen_quiet_not_carried", M,
     "mOwedAtClose = !deviceGone && (owesAnything() || mReopenFrom >= 0);",
     "mOwedAtClose = !deviceGone && owesAnything();"),
    # The late-answer quiet second of one port's controller is kept for
    # another port chosen in "Port Set": its first request waits for nothing.
    ("late_quiet_crosses_ports", M,
     "    mOwedAtClose = d.owedAtClose;\n    mLateFrom = mReopenFrom = -1;\n",
     "    mOwedAtClose = d.owedAtClose;\n"),
    # A request held behind the window's own kept MOVE (its rest held by the
    # device) says "a terminal's command ... is unfinished".
    ("kept_half_blamed_on_terminal", M,
     "if (mPartial.active && mPartial.owner != kWindow && mPartial.owner != kWindowKept)",
     "if (mPartial.active && mPartial.owner != kWindow)"),
    # A "Send Data" line of writes only (no reply) that went ends saying
    # "(no reply from the controller)" or the held text, instead of nothing.
    ("replyless_says_noreply", M,
     "endExchange(mWin.expected < 0 && mWin.reply.isEmpty() ? Status::NoReply : Status::Complete);",
     "endExchange(mWin.expected <= 0 && mWin.reply.isEmpty() ? Status::NoReply : Status::Complete);"),
    # A raw "Send Data" line ending in half a command (F7 00) ends at once
    # with no reply instead of waiting its second.
    ("half_request_ends_at_once", M,
     "    if (mPartial.active && mPartial.owner == kWindow)\n        return;\n    if (mWin.expected != 0)",
     "    if (mWin.expected != 0)"),
    # "Disconnect" while a MOVE is half sent sends its rest but ends the
    # exchange as not answered instead of complete.
    ("close_rest_not_complete", M,
     "    if (mWin.replyless)\n        checkExchange(t);\n    return out;",
     "    return out;"),
    # The one-second cap of an answer of unknown length runs from its last
    # byte, not its first: a device printing steadily keeps it open forever.
    ("unknown_cap_from_last_byte", M,
     "        if (!e.got)\n            e.firstAt = t;",
     "        e.firstAt = t;"),
    # The rest of a gone sender's half command counts as a terminal's bytes
    # out: the device's own output then goes to the first terminal instead of
    # the one that sent last.
    ("rest_counts_as_last_out", M,
     "    if (isTerminal(owner) && !bytes.isEmpty())\n        mLastTerminalOut = owner;",
     "    if ((isTerminal(owner) || owner == kNobody) && !bytes.isEmpty())\n        mLastTerminalOut = owner;"),
    # More typed text joining an answer of unknown length that got bytes
    # before: if nothing comes for it, it is not counted as an answer that
    # did not come (no quiet second before the window's next request).
    ("joined_unknown_keeps_got", M,
     "        e.leftAt = e.firstAt = -1;\n        e.got = false;",
     "        e.leftAt = e.firstAt = -1;"),
    # The request's bytes leaving the driver no longer restart its second: a
    # slow line ends the exchange a second after the request was handed over.
    ("leaving_not_progress", M,
     "            e.leftAt = t;\n    if (mWin.active && mWin.started)\n        mWin.progressAt = t;\n}",
     "            e.leftAt = t;\n}"),
    # No wake-up for a kept MOVE's 5 s: it is dropped (and told) only when
    # something else wakes the link.
    ("no_wake_for_kept_drop", M,
     "    for (const Segment &s : mQueue)\n        if (s.owner == kWindowKept && s.dropAt >= 0)\n            due(s.dropAt);\n",
     ""),
    # A MOVE whose request does not move for a second (the device holds the
    # line) is given up and its rest taken back instead of keeping its place.
    ("stalled_move_taken_back", M,
     "        if (mWin.replyless)\n            keepWindow(t);\n        else\n            endExchange(Status::NoReply);",
     "        endExchange(Status::NoReply);"),
    # A terminal's own rest of a half command, held at the head of the line
    # for 5 s (a held line), is dropped and the terminal beeps: the
    # controller is left with the half.
    ("own_rest_dropped_after_hold", M,
     "|| mPartial.owner == s.owner || s.frontAt < 0 || t - s.frontAt < mT.holdMaxMs)",
     "|| s.frontAt < 0 || t - s.frontAt < mT.holdMaxMs)"),
    # A click behind a gone sender's half ends at once even when a
    # terminal's bytes queued before it would finish that half.
    ("left_half_ignores_queued_terminal", M,
     "    if (!othersAhead(request))\n        endExchange(Status::Unsent);",
     "    (void)request;\n    endExchange(Status::Unsent);"),
    # Answers still owed to a given-up exchange stay the window's: they land
    # in the next request's reply.
    ("given_up_answers_stay_window", M,
     "    for (Entry &e : mLedger)\n        if (e.owner == kWindow)\n            e.owner = kNobody;\n",
     ""),

    # --- ControllerLink ---------------------------------------------------------------------
    # An unsent request gives the reason of the one before (or "the line did
    # not come free"), and "Repeat" reads on behind a left half.
    ("unsent_reason_stale", L,
     "        mRcvStatus = RcvStatus::Unsent;\n        mRcvUnsentWhy = mMatch.unsentWhy();",
     "        mRcvStatus = RcvStatus::Unsent;"),
    # The matcher is told of the opening before it is given the device of
    # the port: switching ports loses what each controller holds and owes.
    ("port_memory_set_after_open", L,
     "    if (!mPort->open(path, linkSettings()))\n        return false;\n"
     "    // Another port is another device: it holds no half command of the one\n"
     "    // before and owes nothing. What the one before holds is kept for when\n"
     "    // its port opens again.\n"
     "    if (path != mLastPath) {\n"
     "        if (!mLastPath.isEmpty())\n"
     "            mDevices.insert(mLastPath, mMatch.device());\n"
     "        mMatch.setDevice(mDevices.take(path));\n"
     "        mLastPath = path;\n"
     "    }\n"
     "    mOpenPath = path;\n"
     "    mConnected = true;\n"
     "    mMatch.opened(now());\n",
     "    if (!mPort->open(path, linkSettings()))\n        return false;\n"
     "    mMatch.opened(now());\n"
     "    // Another port is another device: it holds no half command of the one\n"
     "    // before and owes nothing. What the one before holds is kept for when\n"
     "    // its port opens again.\n"
     "    if (path != mLastPath) {\n"
     "        if (!mLastPath.isEmpty())\n"
     "            mDevices.insert(mLastPath, mMatch.device());\n"
     "        mMatch.setDevice(mDevices.take(path));\n"
     "        mLastPath = path;\n"
     "    }\n"
     "    mOpenPath = path;\n"
     "    mConnected = true;\n"),
    # The close's wait for the driver counts bytes, not bits: what the
    # driver holds is cut off at the close.
    ("close_drain_bits_forgotten", L,
     "(mPort->queued() + mPort->driverQueue()) * 10 * 1000 / kBaudRate;",
     "(mPort->queued() + mPort->driverQueue()) * 1000 / kBaudRate;"),
    # The closing after an exchange does not wait for the link's own queue:
    # a kept MOVE still in line is dropped ("closed first") by the close.
    ("auto_close_ignores_line", L,
     "if (mMatch.unsent() > 0 || mPort->queued() > 0 || mPort->driverQueue() > 0) {",
     "if (mPort->queued() > 0 || mPort->driverQueue() > 0) {"),
    # What the controller sent just before it was unplugged is not placed:
    # the last bytes of a reply or of a terminal's answer are lost.
    ("lost_drops_last_input", L,
     "    const QByteArray in = mPort->readAll();\n    if (!in.isEmpty())\n        mMatch.received(in, now());\n",
     ""),
    # The link's wake-ups no longer tell the matcher what left the driver:
    # answers are timed from a stale count once everything was handed over.
    ("service_skips_left", L,
     "    placeInput();\n    if (mPort->isOpen())\n        mMatch.left(mPort->leftTotal(), now());\n    mMatch.tick(now());",
     "    placeInput();\n    mMatch.tick(now());"),
    # A drop or take-back found while handing bytes over arms no wake-up:
    # the window's beep and text (and a terminal's beep) come late or never.
    ("deferred_tell_not_armed", L,
     "    if (mPumpDue || mDataSignalDue || mTellDue)",
     "    if (mPumpDue || mDataSignalDue)"),

    # --- LinkPort ----------------------------------------------------------------------------
    # The link's clock timer repeats: after a wake-up with nothing due it
    # keeps firing (at 0 ms: a core spinning).
    ("clock_timer_repeats", P,
     "    mTimer.setSingleShot(true);\n",
     ""),
    # The wireless write size never reaches the serial connection: a paced
    # connection writes each piece straight on, not once the one before left.
    ("piece_size_ignored", P,
     "    mConn->setPieceSize(bytes);",
     "    (void)bytes;"),
    # The link reads the driver's queue as empty: a close no longer waits for
    # what the driver holds, and may leave it to go out after the close.
    ("driver_queue_unseen", P,
     "    return mConn->driverQueue();",
     "    return 0;"),

    # --- the windows --------------------------------------------------------------------------
    # A dropped MOVE's text gives the reason of the last exchange, not its own.
    ("dropped_text_from_exchange", TW,
     "c.EditField1->AppendText(QString::fromLatin1(Module1::gEOM) + unsentText(int(why)));",
     "c.EditField1->AppendText(QString::fromLatin1(Module1::gEOM) + unsentText(int(l->mRcvUnsentWhy)));"),
    # "Repeat" reads again behind a half command the controller holds.
    ("repeat_into_left_half", TW,
     "            if (mRepeat && status != Status::Refused\n"
     "                && !(status == Status::Unsent && l->mRcvUnsentWhy == ControllerLink::UnsentWhy::LeftUnfinished))",
     "            if (mRepeat && status != Status::Refused)"),
    # A port that failed during an exchange says "(nothing was sent: ...)"
    # instead of "(the controller's port failed and was closed)".
    ("lost_says_nothing_sent", TW,
     "c.EditField1->AppendText(QString::fromLatin1(Module1::gEOM) + kPortLost());",
     "c.EditField1->AppendText(QString::fromLatin1(Module1::gEOM) + kUnsentFailed());"),
    # A terminal's send the link refuses (queue full, port closed) does not beep.
    ("refused_link_send_silent", TS,
     "    if (Module1::gTw && !Module1::gTw->Send(data, tw))\n        kt::beep();",
     "    if (Module1::gTw)\n        Module1::gTw->Send(data, tw);"),
    # When "Disconnect" in the MR-C3024 window closes the port, what came for
    # a terminal on it just before does not show there.
    ("link_close_loses_terminal_data", TT,
     "        c.ConnectPB->setCaption(kConnect());\n"
     "        // What came for this terminal before the close still shows.\n"
     "        if (const QByteArray arrived = TerminalServices::linkReadAll(this); !arrived.isEmpty())\n"
     "            SetReceiveData(arrived);\n",
     "        c.ConnectPB->setCaption(kConnect());\n"),
]
