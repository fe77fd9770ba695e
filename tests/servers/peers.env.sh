# Ports and folders of the test peers; sourced by the start/stop scripts and run-tests.sh.
: "${ZENDPOST_TEST_PEERS:?ZENDPOST_TEST_PEERS must name the folder of the test peers}"
export ZENDPOST_POP3_PORT=${ZENDPOST_POP3_PORT:-21110}
export ZENDPOST_POP3S_PORT=${ZENDPOST_POP3S_PORT:-21995}
export ZENDPOST_SMTP_PORT=${ZENDPOST_SMTP_PORT:-21025}
export ZENDPOST_SMTPS_PORT=${ZENDPOST_SMTPS_PORT:-21465}
export ZENDPOST_IMAP_PORT=${ZENDPOST_IMAP_PORT:-21143}
export ZENDPOST_IMAPS_PORT=${ZENDPOST_IMAPS_PORT:-21993}
# The token introspection endpoint that the private dovecot asks about OAuth2 tokens.
export ZENDPOST_OAUTH_PORT=${ZENDPOST_OAUTH_PORT:-21080}
export ZENDPOST_FTP_PORT=${ZENDPOST_FTP_PORT:-21021}
export ZENDPOST_FTPS_PORT=${ZENDPOST_FTPS_PORT:-21990}
export ZENDPOST_SFTP_PORT=${ZENDPOST_SFTP_PORT:-21022}
# The SFTP peer serves the account that runs it.
export ZENDPOST_SFTP_USER=${ZENDPOST_SFTP_USER:-$(id -un)}
export ZENDPOST_TEST_CA=$ZENDPOST_TEST_PEERS/tls/ca.pem
export ZENDPOST_TEST_USER=${ZENDPOST_TEST_USER:-zendtest}
export ZENDPOST_TEST_PASS=${ZENDPOST_TEST_PASS:-geheim123}
# Python from Debian, where the peers' packages live.
export ZENDPOST_PYTHON=${ZENDPOST_PYTHON:-/usr/bin/python3}

# Waits until a TCP port on 127.0.0.1 accepts connections (at most ~10 s).
wait_port() {
  local port=$1 i
  for i in $(seq 1 100); do
    if (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "port $port did not open" >&2
  return 1
}

# Stops the peer whose pid file is given (and only that process): TERM, then KILL after ~5 s.
stop_pid_file() {
  local pidf=$1 pid i
  [ -f "$pidf" ] || return 0
  pid=$(cat "$pidf")
  kill "$pid" 2>/dev/null
  for i in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null
  rm -f "$pidf"
}
