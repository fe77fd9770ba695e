#!/usr/bin/env bash
. "$(dirname "$0")/peers.env.sh"
d=$ZENDPOST_TEST_PEERS/dovecot
[ -f "$d/dovecot.conf" ] && dovecot -c "$d/dovecot.conf" stop 2>/dev/null
pidf=$ZENDPOST_TEST_PEERS/oauth/pid
if [ -f "$pidf" ]; then
  kill "$(cat "$pidf")" 2>/dev/null
  rm -f "$pidf"
fi
exit 0
