#!/usr/bin/env python3
"""Receiving 2,000 messages over POP3: `mirelo-cli fetch` against mpop and fetchmail.

Starts a Dovecot of its own on free loopback ports (plain POP3 and POP3 over TLS)
with a throwaway configuration and a certificate authority made with openssl for
this run, fills one mailbox with COUNT generated messages (plain, HTML, both,
with attachments; utf-8, koi8-r, windows-1251 and iso-8859-1) written straight
into its Maildir, then times, over plain POP3 and over TLS, with mail kept on
the server each time (and mirelo-cli and mpop once more over the plain port
upgraded with STLS, against Mirelo over TLS from the first byte):

  - `mirelo-cli fetch` into a fresh profile (checks the *.msg header files of
    Mail/ACCOUNT/Inbox and the line count of `mirelo-cli list ACCOUNT Inbox`);
  - mpop, delivering to a maildir (checks the files and their Message-IDs);
    with eatmydata installed, once more with mpop's syncs made no-ops (Mirelo
    syncs once per run, mpop each message; the aim is against mpop as it is,
    and within 1.5 times mpop without its syncs);
  - fetchmail, delivering to a BSMTP file (checks the messages and Message-IDs).

Before that, mirelo-cli and mpop fetch 50 messages (one without a Date) from a
small server of this script that writes each status line and its data apart.

Prints the times, the ratios Mirelo/mpop and Mirelo/fetchmail and the peak
memory (maximum resident set) of each program, and (with build/bench/bench_store)
what parsing and storing the same messages costs without any connection. Needs root (Dovecot hands the
mail to `nobody`); everything lives in a temporary directory removed at the end.

usage: bench/receive.py [BUILD_DIR] [--count N] [--repeat N] [--keep-dir]
"""
import argparse
import base64
import ctypes
import os
import poplib
import pwd
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
USER = "bench"
PASSWORD = "Bench-pass-7"
ACCOUNT = "Bench"
MB = 1024 * 1024
TIME = "/usr/bin/time"
SPLIT_COUNT = 50
# A run's connection: False plain, True TLS from the first byte, "starttls".
SSL_VALUE = {False: 0, True: 1, "starttls": 2}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def die_with_parent():
    # The kernel ends the server when this script dies, however it dies.
    try:
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except OSError:
        pass


def listening(port):
    """Whether a socket listens on the loopback port, read from the kernel's table (a
    probe connection would make Dovecot start login processes)."""
    local = ":%04X" % port
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                for line in f.readlines()[1:]:
                    fields = line.split()
                    if len(fields) > 3 and fields[1].endswith(local) and fields[3] == "0A":
                        return True
        except OSError:
            pass
    return False


# ---------------------------------------------------------------- certificates

def make_pki(d):
    openssl = shutil.which("openssl")
    if not openssl:
        sys.exit("openssl is not installed (scripts/setup.sh installs it)")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    ca, ca_key = os.path.join(d, "ca.pem"), os.path.join(d, "ca.key")
    cert, key = os.path.join(d, "server.pem"), os.path.join(d, "server.key")
    csr, ext = os.path.join(d, "server.csr"), os.path.join(d, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n")
    quiet = dict(check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run([openssl, "req", "-x509"] + ec + ["-keyout", ca_key, "-out", ca, "-days", "2",
                    "-subj", "/CN=Mirelo Bench CA", "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign"], **quiet)
    subprocess.run([openssl, "req"] + ec + ["-keyout", key, "-out", csr, "-subj", "/CN=localhost"], **quiet)
    subprocess.run([openssl, "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
                    "-out", cert, "-days", "2", "-extfile", ext], **quiet)
    for p in (ca, cert, key):
        os.chmod(p, 0o644)  # Dovecot's processes that dropped root read them
    return ca, cert, key


# ---------------------------------------------------------------- messages

TEXTS = {
    "utf-8": ("Привіт, світе! Ünïcödé — “quotes” … ½ € ✓",
              "Це тестовий лист для виміру швидкості отримання пошти. Grüße aus Köln, ça va très bien."),
    "koi8-r": ("Привет, мир! Отчёт за квартал",
               "Это тестовое письмо для измерения скорости получения почты. Съешь же ещё этих мягких булок."),
    "windows-1251": ("Проверка связи: ёлка, щука, юла",
                     "Широкая электрификация южных губерний даст мощный толчок подъёму сельского хозяйства."),
    "iso-8859-1": ("Café déjà vu — naïve façade",
                   "Voix ambiguë d'un cœur qui au zéphyr préfère les jattes de kiwis. Größe, Straße, Mädchen."),
}
CHARSETS = list(TEXTS)
TEXTS["iso-8859-1"] = tuple(t.replace("—", "-").replace("œ", "oe") for t in TEXTS["iso-8859-1"])


def encoded_word(text, charset):
    raw = text.encode(charset)
    if charset == "iso-8859-1":
        q = "".join(chr(b) if (48 <= b <= 57 or 65 <= b <= 90 or 97 <= b <= 122) else
                    "_" if b == 32 else "=%02X" % b for b in raw)
        return f"=?{charset}?Q?{q}?="
    return f"=?{charset}?B?{base64.b64encode(raw).decode()}?="


def qp(raw):
    """Quoted-printable of bytes, lines of at most 76 characters, LF line ends."""
    out = []
    for line in raw.split(b"\n"):
        enc, cur = [], ""
        for b in line:
            c = chr(b) if (33 <= b <= 126 and b != 61) or b == 32 else "=%02X" % b
            if len(cur) + len(c) > 75:
                enc.append(cur + "=")
                cur = ""
            cur += c
        if cur.endswith(" "):
            cur = cur[:-1] + "=20"
        enc.append(cur)
        out.append("\n".join(enc))
    return "\n".join(out).encode("ascii")


def b64(raw):
    return base64.encodebytes(raw)  # 76-character lines, LF ends


def body_part(ctype, charset, text, encoding):
    raw = text.encode(charset)
    head = f"Content-Type: {ctype}; charset={charset}\nContent-Transfer-Encoding: {encoding}\n\n".encode()
    if encoding == "quoted-printable":
        return head + qp(raw) + b"\n"
    if encoding == "base64":
        return head + b64(raw)
    return head + raw + b"\n"


def make_message(i, rng):
    charset = CHARSETS[i % 4]
    kind = (i // 4) % 4  # 0 plain, 1 HTML, 2 alternative, 3 mixed with attachments
    subject_text, line = TEXTS[charset]
    encoding = {"utf-8": "base64" if i % 8 < 4 else "8bit", "koi8-r": "8bit",
                "windows-1251": "quoted-printable", "iso-8859-1": "quoted-printable"}[charset]
    paragraphs = [f"{line} ({i}.{n})" for n in range(rng.randint(5, 60))]
    plain = "\n".join(paragraphs) + "\n"
    html = ("<html><head><meta charset=\"" + charset + "\"></head><body>\n"
            + "".join(f"<p><b>{n}</b> {p}</p>\n" for n, p in enumerate(paragraphs)) + "</body></html>\n")
    day = 1 + i % 28
    head = (f"From: {encoded_word('Отправитель' if charset != 'iso-8859-1' else 'Expéditeur', charset)} "
            f"<sender{i % 37}@example.org>\n"
            f"To: Bench <bench@example.org>\n"
            f"Subject: {encoded_word(subject_text, charset)} #{i}\n"
            f"Date: Tue, {day:02d} Dec 2026 {i % 24:02d}:{i % 60:02d}:{(i * 7) % 60:02d} +0100\n"
            f"Message-ID: <bench-{i}@example.org>\n"
            "MIME-Version: 1.0\n").encode()
    if kind == 0:
        return head + body_part("text/plain", charset, plain, encoding)
    if kind == 1:
        return head + body_part("text/html", charset, html, encoding)
    alt = (b"Content-Type: multipart/alternative; boundary=\"alt-%d\"\n\n--alt-%d\n" % (i, i)
           + body_part("text/plain", charset, plain, encoding)
           + b"--alt-%d\n" % i + body_part("text/html", charset, html, encoding) + b"--alt-%d--\n" % i)
    if kind == 2:
        return head + alt
    parts = [alt]
    for a in range(1 + i % 3):
        size = 512 * 1024 if i % 250 == 3 and a == 0 else rng.randint(2_000, 40_000)
        data = rng.randbytes(size)
        if a == 1:
            name = f"filename*=utf-8''%D0%B7%D0%B2%D1%96%D1%82-{i}.pdf"
        else:
            name = f'filename="report-{i}-{a}.bin"'
        parts.append(f"Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
                     f"Content-Disposition: attachment; {name}\n\n".encode() + b64(data))
    sep = b"--mix-%d\n" % i
    return (head + b"Content-Type: multipart/mixed; boundary=\"mix-%d\"\n\n" % i
            + b"".join(sep + p for p in parts) + b"--mix-%d--\n" % i)


def fill_maildir(home, count, uid, gid):
    maildir = os.path.join(home, "Maildir")
    for sub in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(maildir, sub), exist_ok=True)  # again after a deleting run
    rng = random.Random(2026)
    total = 0
    for i in range(count):
        data = make_message(i, rng)
        total += len(data)
        # Dovecot numbers new mail in the order of the times in the names.
        with open(os.path.join(maildir, "new", f"{1700000000 + i}.M{i}P1.bench"), "wb") as f:
            f.write(data)
    for root, dirs, files in os.walk(home):
        for n in dirs + files:
            os.chown(os.path.join(root, n), uid, gid)
    os.chown(home, uid, gid)
    return total


# ---------------------------------------------------------------- Dovecot

class Dovecot:
    def __init__(self, d, cert, key):
        self.dir, self.cert, self.key = d, cert, key
        self.proc = None
        self.pop3 = self.pop3s = 0

    def start(self, uid, gid):
        dovecot = shutil.which("dovecot") or shutil.which("dovecot", path="/usr/sbin:/usr/local/sbin")
        if not dovecot:
            sys.exit("dovecot is not installed (scripts/setup.sh installs it)")
        with open(os.path.join(self.dir, "passwd"), "w") as f:
            f.write(f"{USER}:{{PLAIN}}{PASSWORD}::::::\n")
        os.chmod(os.path.join(self.dir, "passwd"), 0o644)
        log = os.path.join(self.dir, "dovecot.log")
        for _ in range(3):
            self.pop3, self.pop3s = free_port(), free_port()
            conf = os.path.join(self.dir, "dovecot.conf")
            with open(conf, "w") as f:
                f.write(f"base_dir = {self.dir}/run\nstate_dir = {self.dir}/state\nlog_path = {log}\n"
                        "protocols = pop3\nlisten = 127.0.0.1\nssl = yes\n"
                        f"ssl_cert = <{self.cert}\nssl_key = <{self.key}\ndisable_plaintext_auth = no\n"
                        "auth_mechanisms = plain\nauth_failure_delay = 0\n"
                        "mail_location = maildir:~/Maildir\n"
                        "passdb {\n  driver = passwd-file\n"
                        f"  args = scheme=PLAIN username_format=%u {self.dir}/passwd\n}}\n"
                        f"userdb {{\n  driver = static\n  args = uid={uid} gid={gid} home={self.dir}/home/%u\n}}\n"
                        "service anvil {\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n"
                        "service pop3-login {\n"
                        f"  inet_listener pop3 {{\n    port = {self.pop3}\n  }}\n"
                        f"  inet_listener pop3s {{\n    port = {self.pop3s}\n    ssl = yes\n  }}\n}}\n")
            self.proc = subprocess.Popen([dovecot, "-F", "-c", conf], stdout=subprocess.DEVNULL,
                                         stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and self.proc.poll() is None:
                if listening(self.pop3) and listening(self.pop3s):
                    return
                time.sleep(0.05)
            self.stop()
        tail = open(log, errors="replace").read()[-2000:] if os.path.exists(log) else ""
        sys.exit("Dovecot did not start:\n" + tail)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None


def warm_up(port, count):
    """One full pass with Python's POP3 client before any timing: Dovecot moves the
    mail from new/ to cur/ and builds its index and caches on the first visit,
    which would otherwise be charged to whichever program comes first."""
    p = poplib.POP3("127.0.0.1", port, timeout=60)
    try:
        p.user(USER)
        p.pass_(PASSWORD)
        n = p.stat()[0]
        p.uidl()
        for k in range(1, n + 1):
            p.retr(k)
    finally:
        p.quit()
    if n != count:
        sys.exit(f"the mailbox holds {n} messages, not {count}")


# ---------------------------------------------------------------- a server that writes status and data apart

class SplitServer:
    """A small POP3 server over the first messages of the mailbox, one of them
    without a Date, that writes each status line and its data in separate
    writes (as Courier, Mailutils and solid-pop3d do): a client that waits for
    each multi-line answer alone pays the peer's delayed acknowledgement."""

    def __init__(self, messages):
        import threading
        self.messages = [m.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n") for m in messages]
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        import threading
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.session, args=(conn,), daemon=True).start()

    def session(self, conn):
        f = conn.makefile("rb")
        msgs = self.messages

        def multi(status, data):
            conn.sendall(status + b"\r\n")
            body = b"\r\n".join(b"." + l if l.startswith(b".") else l for l in data.split(b"\r\n"))
            conn.sendall(body + (b"" if body.endswith(b"\r\n") or not body else b"\r\n") + b".\r\n")

        conn.sendall(b"+OK ready\r\n")
        try:
            for line in f:
                w = line.strip().split(b" ")
                cmd = w[0].upper()
                n = int(w[1]) if len(w) > 1 and w[1].isdigit() else 0
                ok = 1 <= n <= len(msgs)
                if cmd in (b"USER", b"PASS", b"DELE", b"RSET", b"NOOP"):
                    conn.sendall(b"+OK\r\n")
                elif cmd == b"CAPA":
                    multi(b"+OK", b"TOP\r\nUSER\r\nUIDL\r\nPIPELINING\r\n")
                elif cmd == b"STAT":
                    conn.sendall(b"+OK %d %d\r\n" % (len(msgs), sum(map(len, msgs))))
                elif cmd == b"LIST" and len(w) == 1:
                    multi(b"+OK", b"".join(b"%d %d\r\n" % (i + 1, len(m)) for i, m in enumerate(msgs)))
                elif cmd == b"UIDL" and len(w) == 1:
                    multi(b"+OK", b"".join(b"%d u%d\r\n" % (i + 1, i + 1) for i in range(len(msgs))))
                elif cmd == b"LIST" and ok:
                    conn.sendall(b"+OK %d %d\r\n" % (n, len(msgs[n - 1])))
                elif cmd == b"UIDL" and ok:
                    conn.sendall(b"+OK %d u%d\r\n" % (n, n))
                elif cmd == b"TOP" and ok:
                    m = msgs[n - 1]
                    multi(b"+OK", m[:m.find(b"\r\n\r\n") + 2])
                elif cmd == b"RETR" and ok:
                    multi(b"+OK %d octets" % len(msgs[n - 1]), msgs[n - 1])
                elif cmd == b"QUIT":
                    conn.sendall(b"+OK bye\r\n")
                    break
                else:
                    conn.sendall(b"-ERR no\r\n")
        except OSError:
            pass
        conn.close()

    def stop(self):
        self.sock.close()


def split_messages(count):
    rng = random.Random(2026)
    msgs = [make_message(i, rng) for i in range(count)]
    # One message without a Date, a third of the way in.
    k = count // 3
    msgs[k] = re.sub(rb"(?m)^Date: .*\n", b"", msgs[k], count=1)
    return msgs


# ---------------------------------------------------------------- timing

def timed(argv, env=None, stdin=None, cwd=None):
    """Runs a program to its end: wall seconds, exit code, its own peak RSS in MB,
    its CPU seconds (user + system) and its standard error (the tail). The peak comes from /usr/bin/time -v when it
    is there, else from wait4() on the child (which then counts the pages the forked
    child shared with this script before its exec as well)."""
    err = tempfile.TemporaryFile()
    report = None
    if os.access(TIME, os.X_OK):
        fd, report = tempfile.mkstemp(prefix="rusage-")
        os.close(fd)
        argv = [TIME, "-v", "-o", report] + argv
    # mpop and fetchmail sync what they deliver; without this, the first of them to
    # sync would also pay for writing out what the program before it left in memory.
    os.sync()
    start = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, stdin=stdin if stdin is not None else subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=err, cwd=cwd)
    try:
        _, status, usage = os.wait4(proc.pid, 0)
    except BaseException:
        proc.kill()
        proc.wait()
        raise
    elapsed = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    rss = usage.ru_maxrss / 1024.0
    cpu = usage.ru_utime + usage.ru_stime  # the wrapper's children: the program
    if report:
        with open(report) as f:
            m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read())
        os.unlink(report)
        if m:
            rss = int(m.group(1)) / 1024.0
    err.seek(0)
    text = err.read().decode(errors="replace")
    return elapsed, proc.returncode, rss, cpu, text[-3000:]


def message_ids(data):
    ids = set()
    for line in data.split(b"\n"):
        if line[:11].lower() == b"message-id:":
            ids.add(line[11:].strip())
    return ids


def expected_ids(count):
    return {b"<bench-%d@example.org>" % i for i in range(count)}


def server_count(port):
    p = poplib.POP3("127.0.0.1", port, timeout=60)
    try:
        p.user(USER)
        p.pass_(PASSWORD)
        return p.stat()[0]
    finally:
        p.quit()


def run_mirelo(cli, tmp, name, port, tls, ca, count, env, keep=True):
    profile = os.path.join(tmp, f"profile-{name}")
    os.makedirs(profile)
    with open(os.path.join(profile, "config"), "w") as f:
        f.write(f"[Options]\r\nCAFile={ca}\r\n")
    account = (f"email={USER}@example.org\npop3server={'localhost' if tls else '127.0.0.1'}\npop3port={port}\n"
               f"pop3user={USER}\npop3pass={PASSWORD}\npop3ssl={SSL_VALUE[tls]}\npop3keeponsrv={int(keep)}\n").encode()
    subprocess.run([cli, "--profile", profile, "account-add", ACCOUNT], input=account, check=True,
                   stdout=subprocess.DEVNULL, env=env)
    t, rc, rss, cpu, err = timed([cli, "--profile", profile, "fetch", ACCOUNT], env=env)
    if rc != 0:
        sys.exit(f"mirelo-cli fetch ({name}) failed (exit {rc}):\n{err}")
    inbox = os.path.join(profile, "Mail", ACCOUNT, "Inbox")
    headers = len([n for n in os.listdir(inbox) if n.endswith(".msg")]) if os.path.isdir(inbox) else 0
    listed = subprocess.run([cli, "--profile", profile, "list", ACCOUNT, "Inbox"], check=True,
                            stdout=subprocess.PIPE, env=env).stdout.count(b"\n")
    if headers != count or listed != count:
        sys.exit(f"mirelo-cli ({name}): {headers} header files and {listed} listed rows, not {count}")
    return t, rss, cpu


def run_mpop(mpop, tmp, name, port, tls, ca, count, env, keep=True):
    d = os.path.join(tmp, f"mpop-{name}")
    maildir = os.path.join(d, "Maildir")
    for sub in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(maildir, sub))
    conf = os.path.join(d, "mpoprc")
    with open(conf, "w") as f:
        f.write("defaults\n"
                f"account {ACCOUNT}\nhost {'localhost' if tls else '127.0.0.1'}\nport {port}\n"
                f"user {USER}\npassword {PASSWORD}\nauth user\n"
                + (f"tls on\ntls_starttls {'on' if tls == 'starttls' else 'off'}\ntls_trust_file {ca}\n"
                   if tls else "tls off\n")
                + f"keep {'on' if keep else 'off'}\nonly_new on\nuidls_file {d}/uidls\ndelivery maildir {maildir}\n")
    os.chmod(conf, 0o600)
    t, rc, rss, cpu, err = timed(mpop + ["--file", conf, "--quiet", ACCOUNT], env=env)
    if rc != 0:
        sys.exit(f"mpop ({name}) failed (exit {rc}):\n{err}")
    ids = set()
    files = 0
    for sub in ("new", "cur"):
        for n in os.listdir(os.path.join(maildir, sub)):
            files += 1
            with open(os.path.join(maildir, sub, n), "rb") as f:
                ids |= message_ids(f.read(8192))
    if files != count or ids != expected_ids(count):
        sys.exit(f"mpop ({name}): {files} files, {len(ids & expected_ids(count))} of {count} messages")
    return t, rss, cpu


def run_fetchmail(fetchmail, tmp, name, port, tls, ca, count, env):
    d = os.path.join(tmp, f"fetchmail-{name}")
    os.makedirs(d)
    rc_file = os.path.join(d, "fetchmailrc")
    with open(rc_file, "w") as f:
        f.write(f"set no syslog\n"
                f"poll {'localhost' if tls else '127.0.0.1'} protocol POP3 port {port} auth password\n"
                f"  user \"{USER}\" there with password \"{PASSWORD}\" is \"root\" here\n"
                f"  keep fetchall no rewrite\n"
                + (f"  ssl sslcertck sslcertfile \"{ca}\"\n" if tls else "  sslproto \"\"\n"))
    os.chmod(rc_file, 0o600)
    out = os.path.join(d, "mail.bsmtp")
    fenv = dict(env, FETCHMAILHOME=d)
    t, rc, rss, cpu, err = timed([fetchmail, "--fetchmailrc", rc_file, "--nosyslog", "--idfile", os.path.join(d, "ids"),
                             "--pidfile", os.path.join(d, "pid"), "--keep", "--all", "--bsmtp", out,
                             "--silent"], env=fenv, cwd=d)
    if rc != 0:
        sys.exit(f"fetchmail ({name}) failed (exit {rc}):\n{err}")
    with open(out, "rb") as f:
        data = f.read()
    delivered = sum(1 for line in data.split(b"\n") if line.startswith(b"MAIL FROM:"))
    ids = message_ids(data)
    if delivered != count or ids != expected_ids(count):
        sys.exit(f"fetchmail ({name}): {delivered} delivered, {len(ids & expected_ids(count))} of {count} messages")
    return t, rss, cpu


# ---------------------------------------------------------------- main

def mail_user_ids():
    """The user Dovecot hands the mail to (nobody); only root can start it so."""
    if os.geteuid() != 0:
        sys.exit("run as root: Dovecot hands the mail to the user nobody")
    try:
        nobody = pwd.getpwnam("nobody")
        return nobody.pw_uid, nobody.pw_gid
    except KeyError:
        return 65534, 65534


def bench_env():
    """This environment without what would point the programs at another profile or log."""
    env = dict(os.environ)
    for k in ("MIRELO_PROFILE", "MIRELO_PROTOCOL_LOG"):
        env.pop(k, None)
    return env


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--count", type=int, default=2000)
    ap.add_argument("--repeat", type=int, default=1, help="runs of each program; the best time counts")
    ap.add_argument("--keep-dir", action="store_true", help="leave the temporary directory (for a look)")
    args = ap.parse_args()
    cli = os.path.join(os.path.abspath(args.build), "bin", "mirelo-cli")
    mpop, fetchmail = shutil.which("mpop"), shutil.which("fetchmail")
    eatmydata = shutil.which("eatmydata")
    if not os.path.exists(cli):
        sys.exit(f"{cli} is missing: build first")
    if not mpop or not fetchmail:
        sys.exit("mpop and fetchmail are needed (scripts/setup.sh installs them)")
    uid, gid = mail_user_ids()
    env = bench_env()
    load = os.getloadavg()
    tmp = tempfile.mkdtemp(prefix="mirelo-receive-")
    server = None
    try:
        os.chmod(tmp, 0o755)  # Dovecot's mail processes run as nobody
        srv = os.path.join(tmp, "server")
        os.makedirs(srv)
        os.chmod(srv, 0o755)
        ca, cert, key = make_pki(srv)
        start = time.perf_counter()
        total = fill_maildir(os.path.join(srv, "home", USER), args.count, uid, gid)
        os.chmod(os.path.join(srv, "home"), 0o755)
        gen_time = time.perf_counter() - start
        server = Dovecot(srv, cert, key)
        server.start(uid, gid)
        warm_up(server.pop3, args.count)

        results = {}
        rounds = {}  # every run's time, in round order
        runs = [("mirelo", run_mirelo, cli), ("mpop", run_mpop, [mpop]), ("fetchmail", run_fetchmail, fetchmail)]
        if eatmydata:
            # Mirelo syncs once per run, mpop each message. This row shows mpop
            # with its syncs turned into no-ops.
            runs.append(("mpop-nosync", run_mpop, [eatmydata, mpop]))
        # A server that writes status and data apart, with one message without a Date.
        split = SplitServer(split_messages(SPLIT_COUNT))
        for r in range(args.repeat):
            for who, fn, prog in runs[:2]:
                t, rss, cpu = fn(prog, tmp, f"{who}-split-{r}", split.port, False, ca, SPLIT_COUNT, env)
                best = results.get((who, "split"), (None, 0.0, None))[0]
                results[(who, "split")] = (t if best is None else min(best, t), rss, cpu)
        split.stop()
        # Round by round, so every program and every kind of connection meets the
        # machine's slow spells alike.
        for r in range(args.repeat):
            for mode, port, tls in (("plain", server.pop3, False), ("tls", server.pop3s, True),
                                    ("starttls", server.pop3, "starttls")):
                for who, fn, prog in runs if mode != "starttls" else runs[:2]:
                    t, rss, cpu = fn(prog, tmp, f"{who}-{mode}-{r}", port, tls, ca, args.count, env)
                    best, peak, best_cpu = results.get((who, mode), (None, 0.0, None))
                    if best is None or t < best:
                        best, best_cpu = t, cpu
                    results[(who, mode)] = (best, max(peak, rss), best_cpu)
                    rounds.setdefault((who, mode), []).append(t)
        # The same messages parsed and stored with no connection at all: the part
        # of Mirelo's run that mpop, writing each message as it came, does not do.
        offline = None
        store_bench = os.path.join(os.path.abspath(args.build), "bench", "bench_store")
        if os.path.exists(store_bench):
            out = subprocess.run([store_bench, "--messages", os.path.join(srv, "home", USER, "Maildir"),
                                  str(max(3, args.repeat))], stdout=subprocess.PIPE, text=True, env=env)
            times = dict(re.findall(r"^(parse(?: and store)?)\s*: ([0-9.]+) s$", out.stdout, re.M))
            if out.returncode == 0 and len(times) == 2:
                offline = (float(times["parse"]), float(times["parse and store"]))
        # Last, as it empties the mailbox: a deleting account's run, DELE and the
        # sync before QUIT included, against mpop deleting as well; the mailbox
        # is filled again (and visited once) before each.
        deleting = {}
        for who, fn, prog in runs[:2]:
            if server_count(server.pop3) == 0:
                fill_maildir(os.path.join(srv, "home", USER), args.count, uid, gid)
                warm_up(server.pop3, args.count)
            t, rss, cpu = fn(prog, tmp, f"{who}-deleting", server.pop3, False, ca, args.count, env, keep=False)
            left = server_count(server.pop3)
            if left != 0:
                sys.exit(f"{who} (deleting): {left} messages left on the server")
            deleting[who] = t
    finally:
        if server:
            server.stop()
        if args.keep_dir:
            print(f"(temporary directory kept: {tmp})")
        else:
            shutil.rmtree(tmp, ignore_errors=True)

    n = args.count
    print(f"messages:  {n} in one mailbox, {total / MB:.1f} MB as stored "
          f"(plain, HTML, alternative, attachments; utf-8, koi8-r, windows-1251, iso-8859-1)")
    print(f"server:    Dovecot on loopback, mail kept on the server (but in the deleting row); all {n} arrived in every run "
          f"(generated in {gen_time:.1f} s)")
    if args.repeat > 1:
        print(f"times:     best of {args.repeat} rounds (each round runs every program once)")
    print(f"machine:   {os.cpu_count()} CPUs, load average {load[0]:.1f} at the start, "
          f"{os.getloadavg()[0]:.1f} at the end (CPU = user + system time of the program)")
    print()
    print(f"{'program':<18}{'plain POP3':>12}{'POP3 over TLS':>16}{'peak RSS':>12}"
          f"{'CPU plain':>12}{'CPU TLS':>10}")
    names = {"mirelo": "mirelo-cli fetch", "mpop": "mpop", "fetchmail": "fetchmail",
             "mpop-nosync": "mpop, no syncs"}
    peers = ["mpop", "fetchmail"] + (["mpop-nosync"] if eatmydata else [])
    for who in ["mirelo"] + peers:
        tp, mp, cp = results[(who, "plain")]
        tt, mt, ct = results[(who, "tls")]
        print(f"{names[who]:<18}{tp:>10.3f} s{tt:>14.3f} s{max(mp, mt):>9.1f} MB{cp:>10.2f} s{ct:>8.2f} s")
    print()
    print(f"{'ratio':<18}{'plain POP3':>12}{'POP3 over TLS':>16}   aim")
    for peer in peers:
        rp = results[("mirelo", "plain")][0] / results[(peer, "plain")][0]
        rt = results[("mirelo", "tls")][0] / results[(peer, "tls")][0]
        aim = {"mpop": "<= 1.0", "mpop-nosync": "<= 1.5"}.get(peer, "-")
        print(f"{'Mirelo/' + peer:<18}{rp:>12.2f}{rt:>16.2f}   {aim}")
    if args.repeat > 1:
        # The ratio of each round on its own, for how steady the comparison is.
        for mode in ("plain", "tls"):
            per = sorted(m / p for m, p in zip(rounds[("mirelo", mode)], rounds[("mpop", mode)]))
            print(f"Mirelo/mpop per round ({mode}): median {per[len(per) // 2]:.2f}, "
                  f"range {per[0]:.2f} to {per[-1]:.2f}")
    st, tt = results[("mirelo", "starttls")][0], results[("mirelo", "tls")][0]
    mst = results[("mpop", "starttls")][0]
    print(f"STARTTLS (STLS on the plain port): mirelo-cli {st:.3f} s, mpop {mst:.3f} s; "
          f"Mirelo STARTTLS / Mirelo TLS {st / tt:.2f} (aim <= 1.1), Mirelo/mpop {st / mst:.2f}")
    if args.repeat > 1:
        per = sorted(s / t for s, t in zip(rounds[("mirelo", "starttls")], rounds[("mirelo", "tls")]))
        print(f"Mirelo STARTTLS/TLS per round: median {per[len(per) // 2]:.2f}, range {per[0]:.2f} to {per[-1]:.2f}")
    md, pd = deleting["mirelo"], deleting["mpop"]
    print(f"deleting account (plain, once; DELE and the sync before QUIT included): mirelo-cli {md:.3f} s, "
          f"mpop {pd:.3f} s, ratio {md / pd:.2f}; Mirelo deleting / keeping {md / results[('mirelo', 'plain')][0]:.2f}")
    ms, ps = results[("mirelo", "split")][0], results[("mpop", "split")][0]
    print(f"status and data written apart ({SPLIT_COUNT} messages, one without a Date): "
          f"mirelo-cli {ms:.3f} s, mpop {ps:.3f} s, ratio {ms / ps:.2f}")
    if offline:
        base = results.get(("mpop-nosync", "plain"), results[("mpop", "plain")])[0]
        peer = "mpop without syncs" if eatmydata else "mpop"
        print(f"without a connection (bench_store, best of {max(3, args.repeat)}): parsing the {n} messages "
              f"{offline[0]:.3f} s, parsing and storing them {offline[1]:.3f} s = {offline[1] / base:.2f}x "
              f"the whole plain run of {peer}")
    peak = max(results[("mirelo", "plain")][1], results[("mirelo", "tls")][1])
    per_msg = results[("mirelo", "plain")][0] / n * 1000
    print()
    print(f"Mirelo: {per_msg:.2f} ms per message (plain); peak memory {peak:.1f} MB "
          f"(plain {results[('mirelo', 'plain')][1]:.1f}, TLS {results[('mirelo', 'tls')][1]:.1f}; aim: < 100 MB)")
    ok_mpop = all(results[("mirelo", m)][0] <= results[("mpop", m)][0] for m in ("plain", "tls"))
    nosync = ""
    if eatmydata:
        ok_nosync = all(results[("mirelo", m)][0] <= 1.5 * results[("mpop-nosync", m)][0] for m in ("plain", "tls"))
        nosync = f"within 1.5x of mpop without syncs {'met' if ok_nosync else 'NOT met'}; "
    print(f"aims: ratio to mpop {'met' if ok_mpop else 'NOT met'}; {nosync}"
          f"peak memory {'met' if peak < 100 else 'NOT met'}; "
          f"STARTTLS within 1.1x of TLS {'met' if st <= 1.1 * tt else 'NOT met'}")


if __name__ == "__main__":
    main()
