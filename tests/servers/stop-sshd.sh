#!/usr/bin/env bash
. "$(dirname "$0")/peers.env.sh"
stop_pid_file "$ZENDPOST_TEST_PEERS/sftp/pid"
exit 0
