#!/usr/bin/env bash
. "$(dirname "$0")/peers.env.sh"
pidf=$ZENDPOST_TEST_PEERS/sftp/pid
if [ -f "$pidf" ]; then
  pid=$(cat "$pidf")
  kill "$pid" 2>/dev/null
  for i in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null
  rm -f "$pidf"
fi
exit 0
