#!/usr/bin/env python3
"""Sending 500 queued messages: `mirelo-cli send` against msmtp, one process per
message as a shell script would send them, to the same local SMTP server.

Generates COUNT messages (plain, HTML with an attachment, alternating), stores
them in an account's Later folder with `mirelo-cli store`, starts the aiosmtpd
server of tests/net/smtp_server.py on loopback, then in one run times
`mirelo-cli send` (one process for all), `msmtp` (one process per file) and
`mirelo-cli send` once per message (each stored alone in Later first, untimed),
checks that every message arrived each time and prints the times and the ratios
to msmtp: one Mirelo process against 500 msmtp starts, and process for process.
Then `mirelo-cli send` once more over TLS from the first byte and over STARTTLS
(a certificate authority made for the run), with the ratio STARTTLS / TLS.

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
sys.path.insert(0, HERE)
from receive import make_pki  # noqa: E402  (the same throwaway authority)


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


def arrived(out_dir, server="bench"):
    d = os.path.join(out_dir, server)
    return len([n for n in os.listdir(d) if n.endswith(".json")]) if os.path.isdir(d) else 0


def find_programs(build):
    """mirelo-cli of the build and msmtp, or the exit that says which is missing."""
    cli = os.path.join(os.path.abspath(build), "bin", "mirelo-cli")
    msmtp = shutil.which("msmtp")
    if not os.path.exists(cli):
        sys.exit(f"{cli} is missing: build first")
    if not msmtp:
        sys.exit("msmtp is not installed (scripts/setup.sh --tests installs it)")
    return cli, msmtp


def start_server(out_dir, cert, key, limit=None):
    """The test SMTP servers (plain, TLS, STARTTLS); limit: the largest message in bytes."""
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    size = f":{limit}" if limit else ""
    for _ in range(3):
        ports = {"bench": free_port(), "tls": free_port(), "starttls": free_port()}
        proc = subprocess.Popen([python, os.path.join(HERE, "..", "tests", "net", "smtp_server.py"), "--out", out_dir,
                                 "--cert", cert, "--key", key,
                                 "--server", f"bench:{ports['bench']}:plain:none{size}",
                                 "--server", f"tls:{ports['tls']}:tls:none",
                                 "--server", f"starttls:{ports['starttls']}:starttls:none"],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        line = proc.stdout.readline()
        if b"READY" in line:
            return proc, ports
        proc.wait()
    sys.exit("the SMTP server did not start: " + line.decode(errors="replace"))


def wait_arrived(out_dir, want, timeout=60, server="bench"):
    deadline = time.monotonic() + timeout
    while arrived(out_dir, server) < want and time.monotonic() < deadline:
        time.sleep(0.05)
    return arrived(out_dir, server)


def mirelo_send(cli, profile, paths, server, host, port, ssl, ca, out_dir, env):
    """mirelo-cli send of every file from a fresh profile (smtpssl: 0, 1 or 2); its time."""
    os.makedirs(profile, mode=0o700)
    if ca:
        with open(os.path.join(profile, "config"), "w") as f:
            f.write(f"[Options]\r\nCAFile={ca}\r\n")
    account = f"email=bench@example.org\nsmtpserver={host}\nsmtpport={port}\nsmtpssl={ssl}\n".encode()
    subprocess.run([cli, "--profile", profile, "account-add", "Bench"], input=account, check=True,
                   stdout=subprocess.DEVNULL, env=env)
    subprocess.run([cli, "--profile", profile, "store", "Bench", "Later"] + paths, check=True,
                   stdout=subprocess.DEVNULL, env=env)
    start = time.perf_counter()
    r = subprocess.run([cli, "--profile", profile, "send", "Bench"], stderr=subprocess.PIPE, env=env)
    took = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit(f"mirelo-cli send ({server}) failed (exit {r.returncode}): {r.stderr.decode(errors='replace')}")
    got = wait_arrived(out_dir, len(paths), server=server)
    left = len([n for n in os.listdir(os.path.join(profile, "Mail", "Bench", "Later")) if n.endswith(".msg")])
    if got != len(paths) or left:
        sys.exit(f"mirelo-cli ({server}): {got} of {len(paths)} arrived, {left} left in Later")
    return took


def mirelo_send_each(cli, profile, paths, port, out_dir, env, arrived_before):
    """Each message its own `mirelo-cli send` process, as msmtp is run: the message is
    stored in Later (not timed), then one send run takes it; the sum of the send runs."""
    os.makedirs(profile, mode=0o700)
    account = f"email=bench@example.org\nsmtpserver=127.0.0.1\nsmtpport={port}\nsmtpssl=0\n".encode()
    subprocess.run([cli, "--profile", profile, "account-add", "Bench"], input=account, check=True,
                   stdout=subprocess.DEVNULL, env=env)
    took = 0.0
    for path in paths:
        subprocess.run([cli, "--profile", profile, "store", "Bench", "Later", path], check=True,
                       stdout=subprocess.DEVNULL, env=env)
        start = time.perf_counter()
        r = subprocess.run([cli, "--profile", profile, "send", "Bench"], stderr=subprocess.PIPE, env=env)
        took += time.perf_counter() - start
        if r.returncode != 0:
            sys.exit(f"mirelo-cli send of {path} failed (exit {r.returncode}): {r.stderr.decode(errors='replace')}")
    got = wait_arrived(out_dir, arrived_before + len(paths)) - arrived_before
    if got != len(paths):
        sys.exit(f"mirelo-cli, one process per message: {got} of {len(paths)} arrived")
    return took


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--count", type=int, default=500)
    args = ap.parse_args()
    cli, msmtp = find_programs(args.build)

    with tempfile.TemporaryDirectory() as tmp:
        files_dir = os.path.join(tmp, "files")
        os.makedirs(files_dir)
        profile = os.path.join(tmp, "profile")
        out_dir = os.path.join(tmp, "received")
        paths = make_messages(files_dir, args.count)
        pki = os.path.join(tmp, "pki")
        os.makedirs(pki)
        ca, cert, key = make_pki(pki)
        server, ports = start_server(out_dir, cert, key)
        port = ports["bench"]
        try:
            env = dict(os.environ)
            env.pop("MIRELO_PROFILE", None)
            env.pop("MIRELO_PROTOCOL_LOG", None)
            mirelo_time = mirelo_send(cli, profile, paths, "bench", "127.0.0.1", port, 0, None, out_dir, env)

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
            each_time = mirelo_send_each(cli, os.path.join(tmp, "profile-each"), paths, port, out_dir, env,
                                         2 * args.count)
            secured = {mode: mirelo_send(cli, os.path.join(tmp, f"profile-{mode}"), paths, mode, "localhost",
                                         ports[mode], ssl, ca, out_dir, env)
                       for mode, ssl in (("tls", 1), ("starttls", 2))}
        finally:
            server.terminate()
            server.wait()

    print(f"messages:          {args.count} (all arrived, every way)")
    print(f"mirelo-cli send, one process:  {mirelo_time:.3f} s  ({mirelo_time / args.count * 1000:.2f} ms per message)")
    print(f"mirelo-cli send, per message:  {each_time:.3f} s  ({each_time / args.count * 1000:.2f} ms per message)")
    print(f"msmtp, per file:               {msmtp_time:.3f} s  ({msmtp_time / args.count * 1000:.2f} ms per message)")
    print(f"ratio Mirelo/msmtp, one process: {mirelo_time / msmtp_time:.2f}  (aim: <= 1.0)")
    print(f"ratio Mirelo/msmtp, per message: {each_time / msmtp_time:.2f}  (both start a process per message)")
    tls, starttls = secured["tls"], secured["starttls"]
    print(f"mirelo-cli send, TLS from the start: {tls:.3f} s  ({tls / args.count * 1000:.2f} ms per message)")
    print(f"mirelo-cli send, STARTTLS:           {starttls:.3f} s  ({starttls / args.count * 1000:.2f} ms per message)")
    print(f"ratio STARTTLS/TLS: {starttls / tls:.2f}  (aim: <= 1.1)")


if __name__ == "__main__":
    main()
