#!/usr/bin/env python3
"""`mirelo-cli list` of a big folder beside a bare directory read that stats every header file.

Both sides are processes started the same way, their output thrown away: the list is
`mirelo-cli --profile P list Acc Inbox`; the bare read is `find` reading the folder and
stating each "*.msg" file (the least any check of the folder can cost, plus a process start).
The list runs once first to make the folder's summary (that run is printed apart, with the
summary removed: the cost of a rebuild), then RUNS times each, alternating. Prints medians
and the ratio.

usage: bench/cli_list.py [BUILD_DIR] [--messages N] [--runs N]
"""
import argparse
import base64
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def timed(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def make_folder(profile, n):
    inbox = os.path.join(profile, "Mail", "Acc", "Inbox")
    os.makedirs(inbox)
    with open(os.path.join(profile, "acc.ini"), "wb") as f:
        f.write(b"[Accounts]\r\ncnt=1\r\n[0]\r\nname=Acc\r\n")
    with open(os.path.join(profile, "Mail", "Acc", "mailstats.ini"), "wb") as f:
        f.write(b"[Sorts]\r\nInbox=2\r\n")
    for i in range(n):
        mid = f"msg{i}@example.org"
        subject = base64.b64encode(f"Звіт {i}".encode()).decode()
        head = (f"From: Sender {i % 97} <s{i % 97}@example.org>\r\nTo: Ann Lee <ann@example.org>\r\n"
                f"Subject: =?UTF-8?B?{subject}?=\r\nDate: Tue, {1 + i % 28} Dec 2026 10:{10 + i % 50}:00 +0200\r\n"
                f"Message-ID: <{mid}>\r\nX-Priority: 3\r\nSize: {1000 + i}\r\nAttach: 0\r\nUnread: 1\r\n\r\n")
        with open(os.path.join(inbox, mid + ".msg"), "wb") as f:
            f.write(head.encode())
        with open(os.path.join(inbox, mid + ".body.txt"), "wb") as f:
            f.write(b"Body\r\n")
    return inbox


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=os.path.join(here, "..", "build"))
    ap.add_argument("--messages", type=int, default=50000)
    ap.add_argument("--runs", type=int, default=7)
    a = ap.parse_args()
    cli = os.path.join(a.build, "bin", "mirelo-cli")
    find = shutil.which("find")
    tmp = tempfile.mkdtemp(prefix="bench-cli-list-")
    try:
        profile = tmp + "/"
        inbox = make_folder(profile, a.messages)
        listing = [cli, "--profile", profile, "list", "Acc", "Inbox"]
        bare = [find, inbox, "-maxdepth", "1", "-name", "*.msg", "-printf", "%s %T@ %C@ %i %f\n"]
        timed(bare)  # the file cache warmed
        rebuilds = []
        for _ in range(3):
            summary = os.path.join(inbox, ".mirelo-summary")
            if os.path.exists(summary):
                os.remove(summary)
            rebuilds.append(timed(listing))
        lists, bares = [], []
        for _ in range(a.runs):
            lists.append(timed(listing))
            bares.append(timed(bare))
        l, b, r = statistics.median(lists), statistics.median(bares), statistics.median(rebuilds)
        print(f"messages                          : {a.messages}")
        print(f"mirelo-cli list, summary rebuilt  : {r:.3f} s (median of {len(rebuilds)})")
        print(f"mirelo-cli list                   : {l:.3f} s (median of {len(lists)})")
        print(f"find: directory read + stat each  : {b:.3f} s (median of {len(bares)})")
        print(f"list / bare read                  : {l / b:.2f}x  (aim: within 1.5x)")
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
