#!/usr/bin/env python3
"""Throwaway SMTP servers for Mirelo's client tests.

Starts one aiosmtpd controller per --server NAME:PORT:MODE:MECHS[:LIMIT] on
127.0.0.1 (MODE "plain", "tls" for TLS from the first byte, or "starttls": plain
until STARTTLS, which it requires before any other command; MECHS "none" or a
comma list of LOGIN and PLAIN, which the server then offers and requires; LIMIT
the message size it announces with SIZE, aiosmtpd's own when not given). Each
message is written to OUT/NAME/NNN.eml (the data as received, dots unstuffed)
and OUT/NAME/NNN.json (envelope, MAIL parameters and the AUTH mechanism used),
the .json last.
Prints READY once every server listens; stops on SIGTERM or SIGINT.
"""
import argparse
import json
import logging
import os
import signal
import ssl
import sys
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

BUILTIN_MECHANISMS = {"LOGIN", "PLAIN"}


class Recorder:
    def __init__(self, outdir):
        self.outdir = outdir
        self.count = 0
        os.makedirs(outdir, exist_ok=True)

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.outdir, "%03d" % self.count)
        write_file(base + ".eml", envelope.original_content)
        meta = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "mail_options": envelope.mail_options,
            "auth": getattr(session, "mirelo_mechanism", ""),
        }
        write_file(base + ".json", json.dumps(meta).encode())
        return "250 OK stored"


def write_file(path, data):
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


def authenticator_for(user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        if (isinstance(auth_data, LoginPassword)
                and auth_data.login == user.encode()
                and auth_data.password == password.encode()):
            session.mirelo_mechanism = mechanism
            return AuthResult(success=True)
        return AuthResult(success=False, handled=False)
    return authenticate


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--server", action="append", default=[])
    args = parser.parse_args()
    # aiosmtpd warns about AUTH without STARTTLS; these servers are for tests only.
    warnings.simplefilter("ignore")
    logging.disable(logging.WARNING)

    # The controllers' threads inherit the mask, so only sigwait below sees the signals.
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    controllers = []
    try:
        for server in args.server:
            name, port, mode, mechs, *limit = server.split(":")
            wanted = set() if mechs == "none" else set(mechs.split(","))
            kwargs = {
                "hostname": "127.0.0.1",
                "port": int(port),
                "server_hostname": "mirelo-test",
                "auth_exclude_mechanism": sorted(BUILTIN_MECHANISMS - wanted),
                "auth_require_tls": False,
            }
            if limit:
                kwargs["data_size_limit"] = int(limit[0])
            if wanted:
                kwargs["authenticator"] = authenticator_for(args.user, args.password)
                kwargs["auth_required"] = True
            if mode in ("tls", "starttls"):
                context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
                context.load_cert_chain(args.cert, args.key)
                if mode == "tls":
                    kwargs["ssl_context"] = context
                else:
                    kwargs["tls_context"] = context
                    kwargs["require_starttls"] = True
                    kwargs["auth_require_tls"] = True
            controller = Controller(Recorder(os.path.join(args.out, name)), **kwargs)
            controller.start()
            controllers.append(controller)
        print("READY", flush=True)
        signal.sigwait({signal.SIGTERM, signal.SIGINT})
    except Exception as error:  # reported to the test, which shows it
        print("FAILED: %s" % error, flush=True)
        return 1
    finally:
        for controller in controllers:
            controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
