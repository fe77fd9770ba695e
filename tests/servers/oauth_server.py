"""Token introspection endpoint of the test peers (RFC 7662 style) on 127.0.0.1.

POST /introspect with the form field token=<token> answers {"active": true, "username": user}
for a token listed in the token file (one "user<TAB>token" per line, appended by the tests),
{"active": false} otherwise. The private dovecot asks it about every OAuth2 log-on.
"""
import argparse
import json
import threading
import signal
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from oauth_tokens import token_users


def make_handler(tokens):
    class Handler(BaseHTTPRequestHandler):
        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            form = urllib.parse.parse_qs(self.rfile.read(length).decode())
            token = (form.get("token") or [""])[0]
            auth = self.headers.get("Authorization", "")
            if not token and auth.startswith("Bearer "):
                token = auth[len("Bearer "):]
            user = token_users(tokens).get(token)
            body = {"active": True, "username": user} if user else {"active": False}
            data = json.dumps(body).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, *args):
            pass

    return Handler


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--tokens", required=True)
    args = ap.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), make_handler(args.tokens))
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    server.serve_forever()


if __name__ == "__main__":
    main()
