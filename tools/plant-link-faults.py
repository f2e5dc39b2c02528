#!/usr/bin/env python3
"""Plants faults in the controller link, one at a time, in a copy of the
tree, and runs the link simulation (CI's fixed scenarios) against each: a
fault the simulation does not catch is a hole in its oracle.

    tools/plant-link-faults.py [--scenarios N] [--only NAME] [--jobs J] [--hidden]

The source tree is never changed: each fault is planted in a scratch copy
(under $TMPDIR/kt-link-faults-<tree>) that is built in a build dir of its own with
ccache when there is one. Prints a table: the fault, whether it was caught, after how many
scenarios, and the failure the oracle reported.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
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


def run(cmd, cwd, env=None, timeout=None):
    return subprocess.run(cmd, cwd=cwd, env=env, timeout=timeout, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--scenarios", type=int, default=100000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--only", action="append",
                    help="run the faults whose name holds this text (may be given again)")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--hidden", action="store_true",
                    help="plant the faults the simulation cannot see instead")
    args = ap.parse_args()

    # One scratch place per tree, so that two worktrees can run it at once.
    work = os.path.join(tempfile.gettempdir(), "kt-link-faults-%08x" % (zlib.crc32(ROOT.encode()) & 0xFFFFFFFF))
    src = os.path.join(work, "src-tree")
    build = os.path.join(work, "build")
    os.makedirs(work, exist_ok=True)
    # A copy of the tree (without build dirs); the original is not touched.
    if os.path.exists(src):
        shutil.rmtree(src)
    shutil.copytree(ROOT, src, ignore=shutil.ignore_patterns("build*", ".git"))
    launcher = ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"] if shutil.which("ccache") else []
    r = run(["cmake", "-S", src, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo"] + launcher, cwd=work)
    if r.returncode:
        print(r.stdout)
        return 2

    rows = []
    for name, rel, was, fault in (HIDDEN if args.hidden else FAULTS):
        if args.only and not any(o in name for o in args.only):
            continue
        path = os.path.join(src, rel)
        with open(path) as f:
            original = f.read()
        if original.count(was) != 1:
            rows.append((name, rel, "NOT PLANTED", "-", "the code to change was not found once"))
            continue
        with open(path, "w") as f:
            f.write(original.replace(was, fault))
        try:
            r = run(["cmake", "--build", build, "-j", str(args.jobs), "--target", "tst_link_simulation"], cwd=work)
            if r.returncode:
                rows.append((name, rel, "BUILD FAILED", "-", r.stdout.strip().splitlines()[-1][:100]))
                continue
            env = dict(os.environ, KT_LINK_SIM_SEED=str(args.seed), KT_LINK_SIM_SCENARIOS=str(args.scenarios),
                       QT_QPA_PLATFORM="offscreen")
            r = run([os.path.join(build, "tests", "tst_link_simulation")], cwd=work, env=env, timeout=3600)
            m = re.search(r"scenario (\d+) of \d+: seed (\d+).*?\n(at [^\n]*)", r.stdout, re.S)
            if r.returncode and m:
                rows.append((name, rel, "caught", m.group(1), "seed %s: %s" % (m.group(2), m.group(3)[:110])))
            elif r.returncode:
                rows.append((name, rel, "caught?", "-", r.stdout.strip().splitlines()[-1][:110]))
            else:
                rows.append((name, rel, "NOT CAUGHT", str(args.scenarios), ""))
        finally:
            with open(path, "w") as f:
                f.write(original)
        print("%-12s %-8s %s" % (rows[-1][2], rows[-1][3], name), flush=True)

    print()
    print("| fault | file | result | scenarios | what the oracle said |")
    print("|---|---|---|---|---|")
    for name, rel, res, n, what in rows:
        print("| %s | %s | %s | %s | %s |" % (name, os.path.basename(rel), res, n, what.replace("|", "/")))
    return 0 if all(r[2] == "caught" for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
