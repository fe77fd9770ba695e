#!/usr/bin/env bash
. "$(dirname "$0")/peers.env.sh"
d=$ZENDPOST_TEST_PEERS/dovecot-mechs
[ -f "$d/dovecot.conf" ] && dovecot -c "$d/dovecot.conf" stop 2>/dev/null
exit 0
