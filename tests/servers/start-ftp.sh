#!/usr/bin/env bash
# The FTP peer (pyftpdlib) on 127.0.0.1: plain and explicit FTPS on one port, implicit FTPS on
# a second, explicit FTPS with resumed TLS sessions on a third; one user whose home is
# $ZENDPOST_TEST_PEERS/ftp/home.
set -euo pipefail
here=$(dirname "$0")
. "$here/peers.env.sh"
export ZENDPOST_FTP_PASSIVE_PORTS=${ZENDPOST_FTP_PASSIVE_PORTS:-21400-21449}
d=$ZENDPOST_TEST_PEERS/ftp
mkdir -p "$d/home"
"$ZENDPOST_PYTHON" "$here/ftp_server.py" --root "$d" --home "$d/home" --port "$ZENDPOST_FTP_PORT" \
  --tls-port "$ZENDPOST_FTPS_PORT" --cert "$ZENDPOST_TEST_PEERS/tls/server.pem" \
  --key "$ZENDPOST_TEST_PEERS/tls/server.key" --user "$ZENDPOST_TEST_USER" \
  --password "$ZENDPOST_TEST_PASS" --passive-ports "$ZENDPOST_FTP_PASSIVE_PORTS" \
  --reuse-port "$ZENDPOST_FTPS_REUSE_PORT" \
  >"$d/server.log" 2>&1 &
echo $! > "$d/pid"
wait_port "$ZENDPOST_FTP_PORT"
wait_port "$ZENDPOST_FTPS_PORT"
wait_port "$ZENDPOST_FTPS_REUSE_PORT"
