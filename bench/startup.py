#!/usr/bin/env python3
"""Start-up time of Mirelo's main window with 50 accounts, beside an empty Qt Widgets window.

Each program is launched RUNS times; the time is from the launch until the program prints
"shown" at its window's first paint. Under Xvfb when it is installed (a real X server maps
the window), else on Qt's offscreen platform. Prints the medians and their ratio.

usage: bench/startup.py [BUILD_DIR] [--runs N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def time_launch(cmd, env):
    start = time.perf_counter()
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    line = p.stdout.readline()
    elapsed = time.perf_counter() - start
    p.wait(timeout=60)
    if b"shown" not in line:
        sys.exit(f"{cmd[0]} did not report its window (exit {p.returncode})")
    return elapsed


def make_profile(path, cli, count):
    for i in range(count):
        data = (f"email=user{i}@example.org\npop3server=pop{i}.example.org\npop3user=user{i}\n"
                f"pop3pass=secret{i}\nsmtpserver=smtp{i}.example.org\n").encode()
        subprocess.run([cli, "--profile", path, "account-add", f"Account {i:02d}"], input=data,
                       check=True, stdout=subprocess.DEVNULL)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=os.path.join(here, "..", "build"))
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--accounts", type=int, default=50)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    mirelo = os.path.join(build, "bin", "mirelo")
    cli = os.path.join(build, "bin", "mirelo-cli")
    empty = os.path.join(build, "bench", "bench_empty_window")

    env = dict(os.environ)
    env.pop("MIRELO_PROFILE", None)
    env["MIRELO_EXIT_WHEN_SHOWN"] = "1"
    env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    xvfb = None
    if shutil.which("Xvfb"):
        display = ":97"
        xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)
        env["DISPLAY"] = display
        env["QT_QPA_PLATFORM"] = "xcb"
        platform = "Xvfb (xcb)"
    else:
        env["QT_QPA_PLATFORM"] = "offscreen"
        platform = "offscreen"

    try:
        with tempfile.TemporaryDirectory() as tmp:
            profile = os.path.join(tmp, "Profile")
            make_profile(profile, cli, args.accounts)
            # One warm-up launch each, so both start from a warm file cache.
            time_launch([empty], env)
            time_launch([mirelo, "--profile", profile], env)
            base, ours = [], []
            for _ in range(args.runs):
                base.append(time_launch([empty], env))
                ours.append(time_launch([mirelo, "--profile", profile], env))
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()

    b, m = statistics.median(base), statistics.median(ours)
    print(f"platform: {platform}; runs: {args.runs}; accounts: {args.accounts}")
    print(f"empty Qt window : median {b * 1000:7.1f} ms  (min {min(base) * 1000:.1f})")
    print(f"Mirelo main     : median {m * 1000:7.1f} ms  (min {min(ours) * 1000:.1f})")
    print(f"ratio           : {m / b:.2f}x  (aim: within 2x)")


if __name__ == "__main__":
    main()
