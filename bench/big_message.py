#!/usr/bin/env python3
"""A message with one big attachment: peak memory and time of store, export, send and receive.

Writes a message with one attachment of SIZE MB of random bytes (base64, 76-character
lines), then for SIZE and twice SIZE (200 and 400 MB by default), each in a fresh profile:

  - `cp` of the message file (the baseline for store and export), and cp followed by a
    sync of the copy (storing syncs every file before it is renamed in);
  - `mirelo-cli store` of it into Inbox;
  - `mirelo-cli export` of the stored message to a file;
  - `mirelo-cli send` of it from Later to the aiosmtpd server of tests/net/smtp_server.py;
  - `mirelo-cli fetch` of it from a Dovecot of this run (plain POP3 on loopback).

Every step is checked: the stored attachment file, the exported file's attachment, the
attachment of what the SMTP server received and the fetched attachment file each hash to
the original bytes. Prints the peak resident memory of each step (/usr/bin/time -v, else
wait4), the ratios of the larger size's peaks to the smaller's (aim: <= 1.10) and the
times of store and export against cp (aim: <= 3). Needs root (Dovecot hands the mail to
`nobody`) and about 6 times SIZE of free disk; everything lives in a temporary directory
in the build directory (never /tmp, which may be memory) and is removed at the end.

usage: bench/big_message.py [BUILD_DIR] [--size MB] [--keep-dir]
"""
import argparse
import base64
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from receive import ACCOUNT, PASSWORD, USER, Dovecot, bench_env, mail_user_ids, make_pki, timed  # noqa: E402
from send import start_server, wait_arrived  # noqa: E402

MB = 1024 * 1024
PEAK_AIM = 100.0       # MB, each step with SIZE
GROWTH_AIM = 1.10      # peak at twice SIZE against SIZE
TIME_AIM = 3.0         # store and export against cp


def write_message(path, size_mb, tag):
    """The message file (CRLF lines) and the SHA-256 of its attachment's bytes."""
    digest = hashlib.sha256()
    seed = hashlib.sha256(tag.encode()).digest()
    with open(path, "wb") as f:
        f.write((f"From: Big Sender <sender@example.org>\r\nTo: {USER}@example.org\r\n"
                 f"Subject: A big attachment ({size_mb} MB)\r\nDate: Fri, 18 Dec 2026 10:00:00 +0000\r\n"
                 f"Message-ID: <big-{tag}@example.org>\r\nMIME-Version: 1.0\r\n"
                 "Content-Type: multipart/mixed; boundary=\"big-boundary\"\r\n\r\n"
                 "--big-boundary\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                 "The attachment is a big file of random bytes.\r\n\r\n"
                 "--big-boundary\r\nContent-Type: application/octet-stream\r\n"
                 "Content-Transfer-Encoding: base64\r\n"
                 "Content-Disposition: attachment; filename=\"big.bin\"\r\n\r\n").encode())
        left = size_mb * MB
        counter = 0
        while left > 0:
            # 57 bytes make one 76-character line; a piece of 57 * 16384 bytes.
            n = min(left, 57 * 16384)
            block = b""
            while len(block) < n:
                block += hashlib.sha256(seed + counter.to_bytes(8, "little")).digest() * 64
                counter += 1
            block = block[:n]
            digest.update(block)
            f.write(base64.encodebytes(block).replace(b"\n", b"\r\n"))
            left -= n
        f.write(b"\r\n--big-boundary--\r\n")
    return digest.hexdigest()


def file_hash(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(MB), b""):
            h.update(chunk)
    return h.hexdigest()


def attachment_hash(path):
    """The SHA-256 of the decoded base64 part named big.bin in a message file, read in
    pieces (the part's lines up to the next boundary line)."""
    h = hashlib.sha256()
    state = "before"
    pending = b""
    with open(path, "rb") as f:
        for line in f:
            s = line.rstrip(b"\r\n")
            if state == "before":
                if b"big.bin" in s:
                    state = "header"
            elif state == "header":
                if not s:
                    state = "data"
            elif state == "data":
                if s.startswith(b"--"):
                    break
                pending += s
                if len(pending) >= 4 * 65536:
                    cut = len(pending) - len(pending) % 4
                    h.update(base64.b64decode(pending[:cut]))
                    pending = pending[cut:]
    if state != "data":
        return None
    h.update(base64.b64decode(pending))
    return h.hexdigest()


def stored_attachment(inbox):
    names = [n for n in os.listdir(inbox) if ".attach." in n] if os.path.isdir(inbox) else []
    return os.path.join(inbox, names[0]) if len(names) == 1 else None


def make_profile(cli, root, name, ca, pop3port, smtpport, env):
    profile = os.path.join(root, f"profile-{name}")
    os.makedirs(profile, mode=0o700)
    with open(os.path.join(profile, "config"), "w") as f:
        f.write(f"[Options]\r\nCAFile={ca}\r\n")
    account = (f"email={USER}@example.org\npop3server=127.0.0.1\npop3port={pop3port}\npop3user={USER}\n"
               f"pop3pass={PASSWORD}\npop3ssl=0\npop3keeponsrv=1\n"
               f"smtpserver=127.0.0.1\nsmtpport={smtpport}\nsmtpssl=0\n").encode()
    subprocess.run([cli, "--profile", profile, "account-add", ACCOUNT], input=account, check=True,
                   stdout=subprocess.DEVNULL, env=env)
    return profile


def step(label, argv, env, check=True):
    t, rc, rss, _, err = timed(argv, env=env)
    if check and rc != 0:
        sys.exit(f"{label} failed (exit {rc}):\n{err}")
    return t, rss


def run_size(cli, root, size_mb, ca, dovecot, uid, gid, smtp_port, out_dir, arrived_before, env):
    tag = f"{size_mb}mb-{os.getpid()}"
    work = os.path.join(root, f"size-{size_mb}")
    os.makedirs(work)
    source = os.path.join(work, "message.eml")
    want = write_message(source, size_mb, tag)
    figures = {}

    copy = os.path.join(work, "copy.eml")
    figures["cp"] = step("cp", ["cp", source, copy], env)
    if file_hash(copy) != file_hash(source):
        sys.exit("cp made a different file")
    os.unlink(copy)
    # Storing syncs what it wrote before it renames it in: cp with the same sync, for a fair look.
    figures["cp+sync"] = step("cp+sync", ["sh", "-c", 'cp "$0" "$1" && sync "$1"', source, copy], env)
    os.unlink(copy)

    profile = make_profile(cli, root, f"{size_mb}", ca, dovecot.pop3, smtp_port, env)
    mail = os.path.join(profile, "Mail", ACCOUNT)
    figures["store"] = step("mirelo-cli store", [cli, "--profile", profile, "store", ACCOUNT, "Inbox", source], env)
    stored = stored_attachment(os.path.join(mail, "Inbox"))
    if not stored or file_hash(stored) != want:
        sys.exit(f"store: the stored attachment ({stored}) is not the original's bytes")
    name = os.path.basename(stored).split(".attach.")[0]

    exported = os.path.join(work, "exported.eml")
    figures["export"] = step("mirelo-cli export", [cli, "--profile", profile, "export", ACCOUNT, "Inbox", name,
                                                   exported], env)
    if attachment_hash(exported) != want:
        sys.exit("export: the exported message's attachment is not the original's bytes")
    os.unlink(exported)

    subprocess.run([cli, "--profile", profile, "store", ACCOUNT, "Later", source], check=True,
                   stdout=subprocess.DEVNULL, env=env)
    figures["send"] = step("mirelo-cli send", [cli, "--profile", profile, "send", ACCOUNT], env)
    if wait_arrived(out_dir, arrived_before + 1, timeout=600) != arrived_before + 1:
        sys.exit("send: the message did not arrive at the SMTP server")
    received = sorted((n for n in os.listdir(os.path.join(out_dir, "bench")) if n.endswith(".eml")))[-1]
    received = os.path.join(out_dir, "bench", received)
    if attachment_hash(received) != want:
        sys.exit("send: the attachment the server received is not the original's bytes")
    os.unlink(received)

    maildir = os.path.join(dovecot.dir, "home", USER, "Maildir")
    for sub in ("cur", "new", "tmp"):
        d = os.path.join(maildir, sub)
        os.makedirs(d, exist_ok=True)
        for n in os.listdir(d):
            os.unlink(os.path.join(d, n))
    target = os.path.join(maildir, "new", f"{int(time.time())}.M{size_mb}P1.big")
    shutil.move(source, target)
    for root_dir, dirs, files in os.walk(os.path.join(dovecot.dir, "home")):
        for n in dirs + files:
            os.chown(os.path.join(root_dir, n), uid, gid)
    fetch_profile = make_profile(cli, root, f"{size_mb}-fetch", ca, dovecot.pop3, smtp_port, env)
    figures["receive"] = step("mirelo-cli fetch", [cli, "--profile", fetch_profile, "fetch", ACCOUNT], env)
    fetched = stored_attachment(os.path.join(fetch_profile, "Mail", ACCOUNT, "Inbox"))
    if not fetched or file_hash(fetched) != want:
        sys.exit(f"receive: the fetched attachment ({fetched}) is not the original's bytes")
    shutil.rmtree(work)
    shutil.rmtree(profile)
    shutil.rmtree(fetch_profile)
    return figures


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--size", type=int, default=200, help="the smaller attachment in MB (the other is twice it)")
    ap.add_argument("--keep-dir", action="store_true")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    cli = os.path.join(build, "bin", "mirelo-cli")
    if not os.path.exists(cli):
        sys.exit(f"{cli} is missing: build first")
    uid, gid = mail_user_ids()
    env = bench_env()

    root = tempfile.mkdtemp(prefix="big-message-", dir=build)
    smtp = dovecot = None
    try:
        os.chmod(root, 0o755)  # Dovecot's mail processes run as nobody
        srv = os.path.join(root, "server")
        os.makedirs(os.path.join(srv, "home", USER))
        os.chmod(srv, 0o755)
        ca, cert, key = make_pki(srv)
        dovecot = Dovecot(srv, cert, key)
        dovecot.start(uid, gid)
        out_dir = os.path.join(root, "received")
        smtp, ports = start_server(out_dir, cert, key, limit=4096 * MB)
        smtp_port = ports["bench"]
        sizes = (args.size, 2 * args.size)
        results = {}
        for n, size in enumerate(sizes):
            results[size] = run_size(cli, root, size, ca, dovecot, uid, gid, smtp_port, out_dir, n, env)
    finally:
        if smtp:
            smtp.terminate()
            smtp.wait()
        if dovecot:
            dovecot.stop()
        if args.keep_dir:
            print(f"kept {root}")
        else:
            shutil.rmtree(root, ignore_errors=True)

    small, large = sizes
    print(f"attachment: {small} MB and {large} MB of random bytes (every copy checked by SHA-256)")
    print(f"{'step':<8} {'peak ' + str(small) + ' MB':>14} {'peak ' + str(large) + ' MB':>14} {'growth':>8} "
          f"{'time ' + str(small):>10} {'time ' + str(large):>10}")
    worst_peak = worst_growth = 0.0
    for key in ("cp", "cp+sync", "store", "export", "send", "receive"):
        (ts, rs), (tl, rl) = results[small][key], results[large][key]
        growth = rl / rs if rs else 0.0
        print(f"{key:<8} {rs:>11.1f} MB {rl:>11.1f} MB {growth:>8.2f} {ts:>9.2f}s {tl:>9.2f}s")
        if not key.startswith("cp"):
            worst_peak = max(worst_peak, rs, rl)
            worst_growth = max(worst_growth, growth)
    for key in ("store", "export"):
        for size in sizes:
            ratio = results[size][key][0] / results[size]["cp"][0]
            synced = results[size][key][0] / results[size]["cp+sync"][0]
            print(f"ratio {key}/cp at {size} MB: {ratio:.2f}  (aim: <= {TIME_AIM:.0f}); "
                  f"against cp+sync: {synced:.2f}")
    print(f"highest peak: {worst_peak:.1f} MB  (aim: <= {PEAK_AIM:.0f} MB at {small} MB)")
    print(f"largest growth of a peak from {small} to {large} MB: {worst_growth:.2f}  (aim: <= {GROWTH_AIM:.2f})")


if __name__ == "__main__":
    main()
