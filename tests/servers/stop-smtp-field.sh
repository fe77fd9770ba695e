#!/usr/bin/env bash
. "$(dirname "$0")/peers.env.sh"
stop_pid_file "$ZENDPOST_TEST_PEERS/smtp-field/pid"
stop_pid_file "$ZENDPOST_TEST_PEERS/smtp-field/oldtls.pid"
exit 0
