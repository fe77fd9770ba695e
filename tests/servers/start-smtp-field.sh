#!/usr/bin/env bash
# The SMTP servers of the field (smtp_field_server.py): log-on mechanisms listed as
# on-premises servers list them, implicit TLS with faulty certificates, and TLS 1.1 at most.
set -euo pipefail
here=$(dirname "$0")
. "$here/peers.env.sh"
d=$ZENDPOST_TEST_PEERS/smtp-field
t=$ZENDPOST_TEST_PEERS/tls
mkdir -p "$d"
"$ZENDPOST_PYTHON" "$here/smtp_field_server.py" --root "$d" --user "$ZENDPOST_MECHS_USER" \
  --password "$ZENDPOST_TEST_PASS" --mechs-port "$ZENDPOST_SMTP_MECHS_PORT" \
  --cramfail-port "$ZENDPOST_SMTP_CRAMFAIL_PORT" \
  --tls "expired=$ZENDPOST_SMTPS_EXPIRED_PORT:$t/expired.pem:$t/server.key" \
  --tls "future=$ZENDPOST_SMTPS_FUTURE_PORT:$t/future.pem:$t/server.key" \
  --tls "selfsigned=$ZENDPOST_SMTPS_SELFSIGNED_PORT:$t/selfsigned.pem:$t/server.key" \
  --tls "wrongname=$ZENDPOST_SMTPS_WRONGNAME_PORT:$t/wrongname.pem:$t/server.key" \
  >"$d/server.log" 2>&1 &
echo $! > "$d/pid"
# A server of the TLS 1.0/1.1 days: socat's OpenSSL in front of the plain server. (The lowest
# security level of OpenSSL 3 lets it offer those versions at all.)
socat OPENSSL-LISTEN:"$ZENDPOST_SMTPS_OLDTLS_PORT",bind=127.0.0.1,reuseaddr,fork,cert="$t/server.pem",key="$t/server.key",verify=0,openssl-min-proto-version=TLS1,openssl-max-proto-version=TLS1.1,cipher=DEFAULT:@SECLEVEL=0 \
  TCP:127.0.0.1:"$ZENDPOST_SMTP_CRAMFAIL_PORT" >"$d/oldtls.log" 2>&1 &
echo $! > "$d/oldtls.pid"
for p in "$ZENDPOST_SMTP_MECHS_PORT" "$ZENDPOST_SMTP_CRAMFAIL_PORT" "$ZENDPOST_SMTPS_EXPIRED_PORT" \
         "$ZENDPOST_SMTPS_FUTURE_PORT" "$ZENDPOST_SMTPS_SELFSIGNED_PORT" "$ZENDPOST_SMTPS_WRONGNAME_PORT" \
         "$ZENDPOST_SMTPS_OLDTLS_PORT"; do
  wait_port "$p"
done
