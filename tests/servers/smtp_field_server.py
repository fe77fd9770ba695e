"""SMTP servers as they are met in the field (aiosmtpd), for the client's log-on and TLS texts.

    --mechs-port N     AUTH lists GSSAPI NTLM CRAM-MD5 LOGIN, in this order, on 127.0.0.1 and
                       ::1. GSSAPI and NTLM are refused (no Kerberos, no domain here); CRAM-MD5
                       and LOGIN take the user's password. Offers SMTPUTF8.
    --cramfail-port N  AUTH lists NTLM CRAM-MD5 LOGIN; NTLM is refused and CRAM-MD5 always
                       fails (a server that keeps only a hash of the password), LOGIN works.
                       No SMTPUTF8.
    --tls NAME=PORT:CERT:KEY
                       implicit TLS with that certificate (an expired one, a self-signed one, one
                       for another name…).

Messages are stored as by smtp_server.py (maildir and JSON envelopes under --root).
"""
import argparse
import hmac
import os
import signal
import ssl
import threading
import time
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import MISSING, AuthResult, LoginPassword

from smtp_server import Authenticator, Store

# The answer of a server that lists a mechanism it cannot carry out.
UNAVAILABLE = "454 4.7.0 Temporary authentication failure"


class FieldStore(Store):
    def __init__(self, root, user, password, cram_works, order):
        super().__init__(root)
        self.user = user.encode()
        self.password = password.encode()
        self.cram_works = cram_works
        self.order = order

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        # aiosmtpd lists its mechanisms sorted; field servers list GSSAPI and NTLM first.
        return ["250-AUTH " + " ".join(self.order) if r.startswith("250-AUTH ") else r for r in responses]

    async def auth_GSSAPI(self, server, args):
        return AuthResult(success=False, handled=False, message=UNAVAILABLE)

    async def auth_NTLM(self, server, args):
        return AuthResult(success=False, handled=False, message=UNAVAILABLE)

    async def auth_CRAM__MD5(self, server, args):
        challenge = "<%d.%d@zendpost-field>" % (os.getpid(), time.time_ns())
        answer = await server.challenge_auth(challenge)
        if answer is MISSING:
            return AuthResult(success=False, handled=True)
        user, _, digest = answer.decode("utf-8", "replace").rpartition(" ")
        expected = hmac.new(self.password, challenge.encode(), "md5").hexdigest()
        if self.cram_works and user.encode() == self.user and hmac.compare_digest(digest, expected):
            return AuthResult(success=True, auth_data=LoginPassword(self.user, b""))
        return AuthResult(success=False, handled=False)


def main():
    warnings.simplefilter("ignore", DeprecationWarning)
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--mechs-port", type=int, required=True)
    ap.add_argument("--cramfail-port", type=int, required=True)
    ap.add_argument("--tls", action="append", default=[])
    args = ap.parse_args()

    common = dict(authenticator=Authenticator(args.user, args.password), auth_require_tls=False,
                  data_size_limit=0, server_hostname="zendpost-field")
    mechs = FieldStore(args.root, args.user, args.password, True, ["GSSAPI", "NTLM", "CRAM-MD5", "LOGIN"])
    cramfail = FieldStore(args.root, args.user, args.password, False, ["NTLM", "CRAM-MD5", "LOGIN"])
    controllers = [
        Controller(mechs, hostname="127.0.0.1", port=args.mechs_port, enable_SMTPUTF8=True,
                   auth_exclude_mechanism=["PLAIN"], **common),
        Controller(mechs, hostname="::1", port=args.mechs_port, enable_SMTPUTF8=True,
                   auth_exclude_mechanism=["PLAIN"], **common),
        Controller(cramfail, hostname="127.0.0.1", port=args.cramfail_port, enable_SMTPUTF8=False,
                   auth_exclude_mechanism=["PLAIN", "GSSAPI"], **common),
    ]
    for spec in args.tls:
        name, _, rest = spec.partition("=")
        port, cert, key = rest.split(":")
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        store = Store(args.root)
        controllers.append(Controller(store, hostname="127.0.0.1", port=int(port), ssl_context=ctx,
                                      server_hostname="zendpost-" + name, data_size_limit=0))
    for c in controllers:
        c.start()
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())
    done.wait()
    for c in controllers:
        c.stop()


if __name__ == "__main__":
    main()
