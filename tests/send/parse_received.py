#!/usr/bin/env python3
"""Reads one message as the test SMTP server stored it (NNN.eml beside NNN.json)
and prints what a receiving side sees, as JSON: the envelope, the decoded header
fields, and every leaf part (type, file name, disposition, content id, text or
the payload's SHA-256)."""
import hashlib
import json
import sys
from email import policy
from email.parser import BytesParser


def main():
    base = sys.argv[1]
    with open(base + ".json") as f:
        meta = json.load(f)
    with open(base + ".eml", "rb") as f:
        msg = BytesParser(policy=policy.default).parse(f)
    headers = {}
    for name in ("Subject", "From", "To", "Cc", "Bcc", "Unread", "Size", "Attach", "Message-ID", "X-Mailer",
                 "In-Reply-To", "References"):
        value = msg.get(name)
        if value is not None:
            headers[name] = str(value)
    parts = []
    for part in msg.walk():
        if part.get_content_type() == "message/rfc822":
            # An attached message: its own header; its parts follow as leaves.
            inner = part.get_payload(0)
            parts.append({
                "type": "message/rfc822",
                "filename": part.get_filename() or "",
                "disposition": part.get_content_disposition() or "",
                "subject": str(inner.get("Subject") or ""),
                "messageId": str(inner.get("Message-ID") or ""),
            })
            continue
        if part.is_multipart():
            continue
        entry = {
            "type": part.get_content_type(),
            "filename": part.get_filename() or "",
            "disposition": part.get_content_disposition() or "",
            "cid": (part.get("Content-ID") or "").strip("<> "),
        }
        if part.get_content_maintype() == "text" and not entry["filename"]:
            entry["text"] = part.get_content().replace("\r\n", "\n").rstrip("\n")
        else:
            entry["sha256"] = hashlib.sha256(part.get_payload(decode=True) or b"").hexdigest()
        parts.append(entry)
    meta["headers"] = headers
    meta["parts"] = parts
    meta["defects"] = [type(d).__name__ for d in msg.defects]
    json.dump(meta, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
