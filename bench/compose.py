#!/usr/bin/env python3
"""Send now of a message with a 10 MB attachment: `mirelo-cli compose` (the
editor's own build and send-now code, from the attachment file to the copy in
Outbox) against msmtp sending the very bytes Mirelo put on the wire, to the
same local SMTP server (tests/net/smtp_server.py on loopback).

Rounds alternate between the two; the medians are compared. The last line is
`compose: ratio R` (Mirelo / msmtp; aim <= 1.2).

usage: bench/compose.py [BUILD_DIR] [--rounds N] [--size-mb M]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from send import find_programs, make_pki, start_server, wait_arrived  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--size-mb", type=int, default=10)
    args = ap.parse_args()
    cli, msmtp = find_programs(args.build)

    with tempfile.TemporaryDirectory() as tmp:
        profile = os.path.join(tmp, "profile")
        out_dir = os.path.join(tmp, "received")
        attachment = os.path.join(tmp, "archive.bin")
        with open(attachment, "wb") as f:
            f.write(os.urandom(args.size_mb * 1024 * 1024))
        pki = os.path.join(tmp, "pki")
        os.makedirs(pki)
        _, cert, key = make_pki(pki)  # the server also listens with TLS; only plain is timed here
        server, ports = start_server(out_dir, cert, key)
        port = ports["bench"]
        try:
            env = dict(os.environ)
            env.pop("MIRELO_PROFILE", None)
            env.pop("MIRELO_PROTOCOL_LOG", None)
            account = (f"email=bench@example.org\nperson=Bench\nsmtpserver=127.0.0.1\nsmtpport={port}\n").encode()
            subprocess.run([cli, "--profile", profile, "account-add", "Bench"], input=account, check=True,
                           stdout=subprocess.DEVNULL, env=env)
            config = os.path.join(tmp, "msmtprc")
            with open(config, "w") as f:
                f.write(f"account default\nauth off\ntls off\nhost 127.0.0.1\nport {port}\n"
                        "from bench@example.org\n")
            os.chmod(config, 0o600)

            mirelo_times, msmtp_times = [], []
            arrived = 0
            wire = None
            for i in range(args.rounds):
                start = time.perf_counter()
                r = subprocess.run([cli, "--profile", profile, "compose", "Bench", "--to", "rcpt@example.org",
                                    "--subject", f"Bench {i}", "--attach", attachment],
                                   input=b"The archive, as promised.\n", stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, env=env)
                mirelo_times.append(time.perf_counter() - start)
                if r.returncode != 0:
                    sys.exit(f"mirelo-cli compose failed (exit {r.returncode}): {r.stderr.decode(errors='replace')}")
                arrived += 1
                if wait_arrived(out_dir, arrived) != arrived:
                    sys.exit("the message sent by mirelo-cli did not arrive")
                if wire is None:
                    d = os.path.join(out_dir, "bench")
                    first = sorted(n for n in os.listdir(d) if n.endswith(".eml"))[0]
                    wire = os.path.join(tmp, "wire.eml")
                    shutil.copy(os.path.join(d, first), wire)
                start = time.perf_counter()
                with open(wire, "rb") as f:
                    subprocess.run([msmtp, "-C", config, "rcpt@example.org"], stdin=f, check=True, env=env)
                msmtp_times.append(time.perf_counter() - start)
                arrived += 1
                if wait_arrived(out_dir, arrived) != arrived:
                    sys.exit("the message sent by msmtp did not arrive")
            outbox = os.path.join(profile, "Mail", "Bench", "Outbox")
            copies = len([n for n in os.listdir(outbox) if n.endswith(".msg")])
            if copies != args.rounds:
                sys.exit(f"{copies} copies in Outbox, {args.rounds} expected")
        finally:
            server.terminate()
            server.wait()

    m, s = statistics.median(mirelo_times), statistics.median(msmtp_times)
    size = os.path.getsize(attachment) if os.path.exists(attachment) else args.size_mb * 1024 * 1024
    print(f"attachment:             {args.size_mb} MB, {args.rounds} rounds each, alternating")
    print(f"mirelo-cli compose:     median {m:.3f} s  (all: {', '.join(f'{t:.3f}' for t in mirelo_times)})")
    print(f"msmtp, same bytes:      median {s:.3f} s  (all: {', '.join(f'{t:.3f}' for t in msmtp_times)})")
    print(f"compose: ratio {m / s:.2f}")


if __name__ == "__main__":
    main()
