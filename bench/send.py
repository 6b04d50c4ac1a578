#!/usr/bin/env python3
"""Sending 500 queued messages: `mirelo-cli send` against msmtp, one process per
message as a shell script would send them, to the same local SMTP server.

Generates COUNT messages (plain, HTML with an attachment, alternating), stores
them in an account's Later folder with `mirelo-cli store`, starts the aiosmtpd
server of tests/net/smtp_server.py on loopback, then in one run times
`mirelo-cli send` and `msmtp` over the same files, checks that every message
arrived each time and prints both times and their ratio (Mirelo / msmtp).

usage: bench/send.py [BUILD_DIR] [--count N]
"""
import argparse
import base64
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_messages(directory, count):
    paths = []
    attachment = base64.encodebytes(bytes(range(256)) * 16).decode()
    for i in range(count):
        head = (f"From: Bench <bench@example.org>\r\nTo: Rcpt {i} <rcpt{i}@example.org>\r\n"
                f"Cc: copy@example.org\r\nSubject: Bench message {i}\r\n"
                f"Message-ID: <bench-{i}@example.org>\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n"
                "MIME-Version: 1.0\r\n")
        if i % 2 == 0:
            body = ("Content-Type: text/plain; charset=utf-8\r\n\r\n"
                    + "".join(f"Line {n} of message {i}.\r\n" for n in range(40)))
        else:
            body = ("Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                    "Content-Type: text/html; charset=utf-8\r\n\r\n"
                    + "".join(f"<p>Paragraph {n} of message {i}.</p>\r\n" for n in range(40))
                    + "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                      "Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\n"
                    + attachment.replace("\n", "\r\n") + "--b--\r\n")
        path = os.path.join(directory, f"{i:04d}.eml")
        with open(path, "wb") as f:
            f.write((head + body).encode())
        paths.append(path)
    return paths


def arrived(out_dir):
    d = os.path.join(out_dir, "bench")
    return len([n for n in os.listdir(d) if n.endswith(".json")]) if os.path.isdir(d) else 0


def start_server(out_dir):
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    for _ in range(3):
        port = free_port()
        proc = subprocess.Popen([python, os.path.join(HERE, "..", "tests", "net", "smtp_server.py"), "--out", out_dir,
                                 "--server", f"bench:{port}:plain:none"],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        line = proc.stdout.readline()
        if b"READY" in line:
            return proc, port
        proc.wait()
    sys.exit("the SMTP server did not start: " + line.decode(errors="replace"))


def wait_arrived(out_dir, want, timeout=60):
    deadline = time.monotonic() + timeout
    while arrived(out_dir) < want and time.monotonic() < deadline:
        time.sleep(0.05)
    return arrived(out_dir)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--count", type=int, default=500)
    args = ap.parse_args()
    cli = os.path.join(os.path.abspath(args.build), "bin", "mirelo-cli")
    msmtp = shutil.which("msmtp")
    if not os.path.exists(cli):
        sys.exit(f"{cli} is missing: build first")
    if not msmtp:
        sys.exit("msmtp is not installed (scripts/setup.sh installs it)")

    with tempfile.TemporaryDirectory() as tmp:
        files_dir = os.path.join(tmp, "files")
        os.makedirs(files_dir)
        profile = os.path.join(tmp, "profile")
        out_dir = os.path.join(tmp, "received")
        paths = make_messages(files_dir, args.count)
        server, port = start_server(out_dir)
        try:
            env = dict(os.environ)
            env.pop("MIRELO_PROFILE", None)
            env.pop("MIRELO_PROTOCOL_LOG", None)
            account = f"email=bench@example.org\nsmtpserver=127.0.0.1\nsmtpport={port}\n".encode()
            subprocess.run([cli, "--profile", profile, "account-add", "Bench"], input=account, check=True,
                           stdout=subprocess.DEVNULL, env=env)
            subprocess.run([cli, "--profile", profile, "store", "Bench", "Later"] + paths, check=True,
                           stdout=subprocess.DEVNULL, env=env)

            start = time.perf_counter()
            r = subprocess.run([cli, "--profile", profile, "send", "Bench"], stderr=subprocess.DEVNULL, env=env)
            mirelo_time = time.perf_counter() - start
            if r.returncode != 0:
                sys.exit(f"mirelo-cli send failed (exit {r.returncode})")
            got = wait_arrived(out_dir, args.count)
            left = len([n for n in os.listdir(os.path.join(profile, "Mail", "Bench", "Later")) if n.endswith(".msg")])
            if got != args.count or left:
                sys.exit(f"mirelo-cli: {got} of {args.count} arrived, {left} left in Later")

            config = os.path.join(tmp, "msmtprc")
            with open(config, "w") as f:
                f.write(f"account default\nauth off\ntls off\nhost 127.0.0.1\nport {port}\n"
                        "from bench@example.org\n")
            os.chmod(config, 0o600)
            start = time.perf_counter()
            for path in paths:
                with open(path, "rb") as f:
                    subprocess.run([msmtp, "-C", config, "-t"], stdin=f, check=True, env=env)
            msmtp_time = time.perf_counter() - start
            got = wait_arrived(out_dir, 2 * args.count)
            if got != 2 * args.count:
                sys.exit(f"msmtp: {got - args.count} of {args.count} arrived")
        finally:
            server.terminate()
            server.wait()

    print(f"messages:          {args.count} (all arrived, both ways)")
    print(f"mirelo-cli send:   {mirelo_time:.3f} s  ({mirelo_time / args.count * 1000:.2f} ms per message)")
    print(f"msmtp, per file:   {msmtp_time:.3f} s  ({msmtp_time / args.count * 1000:.2f} ms per message)")
    print(f"ratio Mirelo/msmtp: {mirelo_time / msmtp_time:.2f}  (aim: <= 1.0)")


if __name__ == "__main__":
    main()
