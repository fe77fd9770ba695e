"""Test SMTP peer: AUTH PLAIN/LOGIN, STARTTLS on the plain port, implicit TLS on a second port.

AUTH XOAUTH2 and OAUTHBEARER accept the bearer tokens listed in the token file (--tokens: one
"user<TAB>token" per line, appended by the tests); a refused token gets the usual error
challenge and then 535. The implicit-TLS port offers the password mechanisms only, so that
tests meet a server without OAuth2 too.

A recipient whose local part starts with "rcpt-refused" is refused at RCPT TO with 550, as a
server refuses a mailbox that does not exist.

Every accepted message is written as one file into <root>/maildir/new (the exact bytes received)
with a JSON envelope beside it in <root>/envelopes (mail from, recipients, whether it came over
TLS, which user logged in and the client's address and port, which names the connection), so
tests can check headers, Bcc delivery, log-on and which messages shared a session.

A recipient whose local part holds a marker makes the server behave as real ones sometimes do:
  "+refuse"       the message is refused at the end of its data (554) and not stored;
  "+close-after"  the message is accepted, then the server closes the connection.
--quit-delay-ms makes the server wait that long before it answers QUIT, as many servers do.
"""
import argparse
import asyncio
import base64
import warnings
import json
import os
import signal
import ssl
import threading
import time
import uuid

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import MISSING, AuthResult, LoginPassword, SMTP

from oauth_tokens import token_users


def parse_xoauth2(data):
    """user=<user>^Aauth=Bearer <token>^A^A -> (user, token)."""
    fields = dict(part.split("=", 1) for part in data.split("\x01") if "=" in part)
    return fields.get("user", ""), fields.get("auth", "")


def parse_oauthbearer(data):
    """n,a=<user>,^Ahost=...^Aport=...^Aauth=Bearer <token>^A^A -> (user, token)."""
    gs2, _, rest = data.partition("\x01")
    user = ""
    for part in gs2.split(","):
        if part.startswith("a="):
            user = part[2:]
    fields = dict(part.split("=", 1) for part in rest.split("\x01") if "=" in part)
    return user, fields.get("auth", "")


class Store:
    def __init__(self, root, tokens=None, data_delay=0.0, quit_delay=0.0):
        self.root = root
        self.tokens = tokens
        # Seconds a message takes to be accepted, as a busy server takes them (benchmarks).
        self.data_delay = data_delay
        self.quit_delay = quit_delay
        for sub in ("maildir/new", "maildir/tmp", "maildir/cur", "envelopes"):
            os.makedirs(os.path.join(root, sub), exist_ok=True)

    async def handle_QUIT(self, server, session, envelope):
        if self.quit_delay > 0:
            await asyncio.sleep(self.quit_delay)
        return "221 Bye"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().startswith("rcpt-refused"):
            return "550 5.1.1 <%s>: Recipient address rejected: no such mailbox" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.data_delay > 0:
            await asyncio.sleep(self.data_delay)
        if any("+refuse" in r for r in envelope.rcpt_tos):
            return "554 5.7.1 Message refused by the test server"
        name = "%d.%s" % (time.time_ns(), uuid.uuid4().hex)
        tmp = os.path.join(self.root, "maildir/tmp", name)
        with open(tmp, "wb") as f:
            f.write(envelope.original_content or envelope.content)
        meta = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": session.ssl is not None,
            "user": session.auth_data.login.decode() if session.authenticated and isinstance(session.auth_data, LoginPassword) else None,
            "connection": "%s:%s" % tuple(session.peer[:2]),
        }
        with open(os.path.join(self.root, "envelopes", name + ".json"), "w") as f:
            json.dump(meta, f)
        os.rename(tmp, os.path.join(self.root, "maildir/new", name))
        if any("+close-after" in r for r in envelope.rcpt_tos):
            # Right after the reply has gone out (closing flushes what is written), before
            # anything more is read.
            asyncio.get_running_loop().call_soon(server.transport.close)
        return "250 Message accepted for delivery"

    async def _bearer(self, server, args, parse):
        if len(args) > 1:
            data = b"" if args[1] == "=" else base64.b64decode(args[1])
        else:
            data = await server.challenge_auth("", encode_to_b64=False)
            if data is MISSING:
                return AuthResult(success=False, handled=False)
        user, auth = parse(data.decode("utf-8", "replace"))
        token = auth[len("Bearer "):] if auth.startswith("Bearer ") else None
        if self.tokens and token and token_users(self.tokens).get(token) == user:
            return AuthResult(success=True, auth_data=LoginPassword(user.encode(), b""))
        # The error challenge of both mechanisms; the client answers it before the 535.
        error = json.dumps({"status": "invalid_token", "schemes": "bearer"}).encode()
        await server.challenge_auth(error, encode_to_b64=True)
        return AuthResult(success=False, handled=False)

    async def auth_XOAUTH2(self, server, args):
        return await self._bearer(server, args, parse_xoauth2)

    async def auth_OAUTHBEARER(self, server, args):
        return await self._bearer(server, args, parse_oauthbearer)


class Authenticator:
    def __init__(self, user, password):
        self.user = user.encode()
        self.password = password.encode()

    def __call__(self, server, session, envelope, mechanism, auth_data):
        if isinstance(auth_data, LoginPassword) and auth_data.login == self.user and auth_data.password == self.password:
            return AuthResult(success=True, auth_data=auth_data)
        return AuthResult(success=False, handled=False)


class TestController(Controller):
    def __init__(self, handler, tls_context, starttls, **kw):
        self._tls_ctx = tls_context
        self._starttls = starttls
        super().__init__(handler, **kw)

    def factory(self):
        kw = dict(self.SMTP_kwargs)
        if self._starttls:
            kw["tls_context"] = self._tls_ctx
        return SMTP(self.handler, **kw)


def main():
    warnings.simplefilter("ignore", DeprecationWarning)
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--tls-port", type=int, required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--tokens", default=None)
    ap.add_argument("--data-delay", type=float, default=0.0, help="seconds before each message is accepted")
    ap.add_argument("--quit-delay-ms", type=int, default=0, help="milliseconds before QUIT is answered")
    args = ap.parse_args()

    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(args.cert, args.key)
    store = Store(args.root, args.tokens, args.data_delay, args.quit_delay_ms / 1000.0)
    common = dict(authenticator=Authenticator(args.user, args.password), auth_require_tls=False,
                  auth_exclude_mechanism=["CRAM-MD5"], data_size_limit=0)
    plain = TestController(store, ctx, True, hostname="127.0.0.1", port=args.port,
                           server_hostname="zendpost-test", **common)
    implicit_common = dict(common, auth_exclude_mechanism=["CRAM-MD5", "XOAUTH2", "OAUTHBEARER"])
    implicit = TestController(store, ctx, False, hostname="127.0.0.1", port=args.tls_port,
                              ssl_context=ctx, server_hostname="zendpost-test", **implicit_common)
    plain.start()
    implicit.start()
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())
    done.wait()
    plain.stop()
    implicit.stop()


if __name__ == "__main__":
    main()
