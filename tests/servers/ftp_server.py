"""Test FTP peer (pyftpdlib): plain FTP and explicit FTPS (AUTH TLS) on one port, implicit FTPS
on a second port.

One user with a home folder; passive data ports from a small range on 127.0.0.1. The plain port
(also on ::1) answers MLSD; the implicit port behaves as an older server that knows only LIST, so
both listing styles are met by the client's tests. A third port (--reuse-port) wants explicit
FTPS and, as vsftpd does by default, a data connection that resumes the TLS session of the
control connection; it refuses any other ("522 SSL connection failed: session reuse required").

Every connection, log-in and log-out is appended as one line to <root>/sessions.log:
    connect <ip>:<port> <plain|implicit>
    login <user> <ip>:<port> tls=<yes|no>
    logout <user> <ip>:<port>
    MLSD|LIST <folder> <plain|implicit|reuse>
so tests can tell how many control connections and log-ins one session of theirs used (the
client's local port names the connection).

    ftp_server.py --root DIR --home DIR --port N --tls-port N --cert PEM --key KEY
                  --user NAME --password TEXT [--passive-ports LOW-HIGH] [--reuse-port N]
"""
import argparse
import errno
import logging
import os
import signal
import sys
import threading

from OpenSSL._util import lib as openssl_lib
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.ioloop import IOLoop
from pyftpdlib.servers import ThreadedFTPServer


class SessionLog:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def write(self, line):
        with self.lock, open(self.path, "a") as f:
            f.write(line + "\n")


class DataHandler(TLS_DTPHandler):
    """curl starts TLS on a data connection before it sends the transfer command; the stock
    handler takes that early ClientHello for a hang-up and closes the connection."""

    def readable(self):
        if self._ssl_accepting:
            return True
        return super().readable()


class ReuseDataHandler(DataHandler):
    """A data connection must resume the control connection's TLS session."""

    def handle_ssl_established(self):
        if not openssl_lib.SSL_session_reused(self.socket._ssl):
            self.cmd_channel.sessions.write("unresumed-data %s" % self.cmd_channel.peer())
            self.cmd_channel.respond("522 SSL connection failed: session reuse required")
            self.close()
            return
        self.cmd_channel.sessions.write("resumed-data %s" % self.cmd_channel.peer())
        super().handle_ssl_established()


class SessionFS(AbstractedFS):
    """Every session runs on a thread of one process, so the stock chdir (a real one, undone
    afterwards) lets two sessions' CWDs interleave and leave the process in a test's folder;
    once that folder is removed every later CWD fails. Checked here without moving the process."""

    def chdir(self, path):
        for ok, code in ((os.path.exists(path), errno.ENOENT), (os.path.isdir(path), errno.ENOTDIR),
                         (os.access(path, os.X_OK), errno.EACCES)):
            if not ok:
                raise OSError(code, os.strerror(code), path)
        self.cwd = self.fs2ftp(path)


class LoggingHandler(TLS_FTPHandler):
    """Explicit FTPS on demand: TLS only when the client asks with AUTH TLS."""
    abstracted_fs = SessionFS
    dtp_handler = DataHandler
    tls_control_required = False
    tls_data_required = False
    sessions = None
    kind = "plain"

    def peer(self):
        return "%s:%s" % (self.remote_ip, self.remote_port)

    def on_connect(self):
        self.sessions.write("connect %s %s" % (self.peer(), self.kind))

    def on_login(self, username):
        tls = "yes" if self._ssl_established else "no"
        self.sessions.write("login %s %s tls=%s" % (username, self.peer(), tls))

    def on_logout(self, username):
        self.sessions.write("logout %s %s" % (username, self.peer()))

    def ftp_MLSD(self, path):
        self.sessions.write("MLSD %s %s" % (self.fs.fs2ftp(path), self.kind))
        return super().ftp_MLSD(path)

    def ftp_LIST(self, path):
        self.sessions.write("LIST %s %s" % (self.fs.fs2ftp(path), self.kind))
        return super().ftp_LIST(path)


class ImplicitHandler(LoggingHandler):
    """Implicit FTPS: the accepted socket speaks TLS from its first byte; the greeting goes out
    once the handshake is done. No MLSD/MLST here."""
    kind = "implicit"
    proto_cmds = {k: v for k, v in LoggingHandler.proto_cmds.items() if k not in ("MLSD", "MLST")}

    def handle(self):
        self.on_connect()
        self.secure_connection(self.ssl_context)

    def handle_ssl_established(self):
        if not self._closed and not self._closing:
            self.respond("220 %s" % str(self.banner))


class ReuseHandler(LoggingHandler):
    """Explicit FTPS only, with resumed TLS sessions on the data connections."""
    kind = "reuse"
    dtp_handler = ReuseDataHandler
    tls_control_required = True
    tls_data_required = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--home", required=True)
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--tls-port", type=int, required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--passive-ports", default="21400-21449")
    ap.add_argument("--reuse-port", type=int, default=0)
    args = ap.parse_args()

    logging.basicConfig(stream=sys.stdout, level=logging.INFO,
                        format="%(asctime)s %(message)s")
    os.makedirs(args.home, exist_ok=True)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.home, perm="elradfmwMT")
    low, high = (int(p) for p in args.passive_ports.split("-"))

    sessions = SessionLog(os.path.join(args.root, "sessions.log"))
    for cls in (LoggingHandler, ImplicitHandler, ReuseHandler):
        cls.authorizer = authorizer
        cls.certfile = args.cert
        cls.keyfile = args.key
        cls.passive_ports = range(low, high + 1)
        cls.sessions = sessions
        cls.banner = "zendpost test peer"
    # Separate contexts: get_ssl_context caches per class.
    ImplicitHandler.ssl_context = None
    ReuseHandler.ssl_context = None

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    # One thread and one event loop per session: in a shared loop, pyftpdlib 1.5 can drop a
    # new session whose socket reuses the number of an active-mode data connection that just
    # closed, which made parallel tests hang at random.
    plain = ThreadedFTPServer(("127.0.0.1", args.port), LoggingHandler, ioloop=IOLoop())
    implicit = ThreadedFTPServer(("127.0.0.1", args.tls_port), ImplicitHandler, ioloop=IOLoop())
    threading.Thread(target=implicit.serve_forever, daemon=True).start()
    plain6 = ThreadedFTPServer(("::1", args.port), LoggingHandler, ioloop=IOLoop())
    threading.Thread(target=plain6.serve_forever, daemon=True).start()
    if args.reuse_port:
        reuse = ThreadedFTPServer(("127.0.0.1", args.reuse_port), ReuseHandler, ioloop=IOLoop())
        threading.Thread(target=reuse.serve_forever, daemon=True).start()
    plain.serve_forever()


if __name__ == "__main__":
    main()
