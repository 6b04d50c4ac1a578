#!/usr/bin/env python3
"""Compares a message with its stored-and-exported form as Python's email package
reads them: subject, addresses, text bodies, inline picture references and
attachment bytes. Prints every difference; exit status 1 when there is one.
Usage: compare_export.py ORIGINAL EXPORTED"""
import base64
import hashlib
import re
import sys
from urllib.parse import unquote
from email import message_from_bytes, policy
from email.parser import BytesParser


def read(path):
    with open(path, "rb") as f:
        return BytesParser(policy=policy.default).parse(f)


def norm(text):
    return text.replace("\r\n", "\n").rstrip("\n")


def lines(data):
    return data.replace(b"\r\n", b"\n").rstrip(b"\n")


def is_body(part):
    return (part.get_content_type() in ("text/plain", "text/html") and not part.get_filename()
            and part.get_content_disposition() != "attachment")


def payload(part):
    if part.get_content_type() == "message/rfc822":
        inner = part.get_payload(0)
        if (part.get("Content-Transfer-Encoding") or "").strip().lower() == "base64":
            return base64.b64decode(inner.get_payload())
        return inner.as_bytes()
    if part.is_multipart():  # message/delivery-status: blocks of fields
        return b"\n".join(p.as_bytes() for p in part.get_payload())
    return part.get_payload(decode=True) or b""


def leaves(part):
    """Leaf parts; an attached message is one leaf, not parts of this message."""
    if part.get_content_maintype() == "multipart":
        for sub in part.get_payload():
            yield from leaves(sub)
    else:
        yield part


def same_content(original, exported):
    """An attached message may come back as bytes of another transfer form."""
    if original == exported:
        return True
    a, b = message_from_bytes(original, policy=policy.default), message_from_bytes(exported, policy=policy.default)
    return a["Subject"] is not None and a["Subject"] == b["Subject"] and norm(a.get_body().get_content()) == norm(
        b.get_body().get_content())


def summary(msg):
    s = {"plain": None, "html": None, "attachments": [], "cids": {}}
    for part in leaves(msg):
        if is_body(part):
            s["plain" if part.get_content_type() == "text/plain" else "html"] = norm(part.get_content())
        else:
            data = payload(part)
            # A part that came as lines (not base64) may come back with CR LF line ends.
            textual = (part.get("Content-Transfer-Encoding") or "7bit").strip().lower() != "base64"
            s["attachments"].append((data, textual))
            cid = (part.get("Content-ID") or "").strip().strip("<>")
            if cid:
                s["cids"].setdefault(cid, data)
    for addr in ("From", "To", "Cc"):
        header = msg[addr]
        s[addr] = sorted(a.addr_spec for a in header.addresses) if header is not None else []
    s["Subject"] = str(msg["Subject"] or "")
    return s


def resolved_html(s):
    """Each cid: reference replaced by a digest of the bytes it shows."""
    if s["html"] is None:
        return None

    def sub(m):
        cid = unquote(m.group(1))
        data = s["cids"].get(cid)
        return "cid:" + (hashlib.sha256(data).hexdigest() if data is not None else "MISSING:" + cid)

    return re.sub(r"cid:([^\"'\s<>()]+)", sub, s["html"])


def main():
    a, b = summary(read(sys.argv[1])), summary(read(sys.argv[2]))
    problems = []
    for key in ("Subject", "From", "To", "Cc"):
        if a[key] != b[key]:
            problems.append(f"{key}: {a[key]!r} != {b[key]!r}")
    # Several text parts of a kind may be joined by the store: the last one ends the body.
    if a["plain"] is not None and (b["plain"] is None or not b["plain"].endswith(a["plain"])):
        problems.append(f"text body: {a['plain']!r} not at the end of {b['plain']!r}")
    if resolved_html(a) != resolved_html(b):
        problems.append(f"html body: {resolved_html(a)!r} != {resolved_html(b)!r}")
    left = list(b["attachments"])
    for data, textual in a["attachments"]:
        match = next((i for i, (x, _) in enumerate(left) if same_content(data, x)
                      or (textual and lines(data) == lines(x))), None)
        if match is None:
            problems.append(f"attachment of {len(data)} bytes missing ({data[:40]!r})")
        else:
            left.pop(match)
    if left:
        problems.append(f"{len(left)} attachments more than the original")
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
