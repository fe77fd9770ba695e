#!/usr/bin/env bash
# The SMTP peer (aiosmtpd) on 127.0.0.1: AUTH (also with OAuth2 tokens of oauth/tokens),
# STARTTLS, implicit TLS; delivers into a maildir. ZENDPOST_SMTP_QUIT_DELAY_MS makes it answer QUIT
# that much later (the benches take 200, as many real servers need).
set -euo pipefail
here=$(dirname "$0")
. "$here/peers.env.sh"
d=$ZENDPOST_TEST_PEERS/smtp
mkdir -p "$d" "$ZENDPOST_TEST_PEERS/oauth"
"$ZENDPOST_PYTHON" "$here/smtp_server.py" --root "$d" --port "$ZENDPOST_SMTP_PORT" \
  --tls-port "$ZENDPOST_SMTPS_PORT" --cert "$ZENDPOST_TEST_PEERS/tls/server.pem" \
  --key "$ZENDPOST_TEST_PEERS/tls/server.key" --user "$ZENDPOST_TEST_USER" \
  --password "$ZENDPOST_TEST_PASS" --tokens "$ZENDPOST_TEST_PEERS/oauth/tokens" \
  --quit-delay-ms "$ZENDPOST_SMTP_QUIT_DELAY_MS" >"$d/server.log" 2>&1 &
echo $! > "$d/pid"
wait_port "$ZENDPOST_SMTP_PORT"
wait_port "$ZENDPOST_SMTPS_PORT"
