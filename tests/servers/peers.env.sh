# Ports and folders of the test peers; sourced by the start/stop scripts and run-tests.sh.
: "${ZENDPOST_TEST_PEERS:?ZENDPOST_TEST_PEERS must name the folder of the test peers}"
export ZENDPOST_POP3_PORT=${ZENDPOST_POP3_PORT:-21110}
export ZENDPOST_POP3S_PORT=${ZENDPOST_POP3S_PORT:-21995}
export ZENDPOST_SMTP_PORT=${ZENDPOST_SMTP_PORT:-21025}
export ZENDPOST_SMTPS_PORT=${ZENDPOST_SMTPS_PORT:-21465}
# How long the SMTP peer waits before it answers QUIT, in milliseconds.
export ZENDPOST_SMTP_QUIT_DELAY_MS=${ZENDPOST_SMTP_QUIT_DELAY_MS:-0}
export ZENDPOST_IMAP_PORT=${ZENDPOST_IMAP_PORT:-21143}
export ZENDPOST_IMAPS_PORT=${ZENDPOST_IMAPS_PORT:-21993}
# The token introspection endpoint that the private dovecot asks about OAuth2 tokens.
export ZENDPOST_OAUTH_PORT=${ZENDPOST_OAUTH_PORT:-21080}
export ZENDPOST_FTP_PORT=${ZENDPOST_FTP_PORT:-21021}
export ZENDPOST_FTPS_PORT=${ZENDPOST_FTPS_PORT:-21990}
export ZENDPOST_SFTP_PORT=${ZENDPOST_SFTP_PORT:-21022}
# Servers as they are met in the field: a dovecot listing GSSAPI before the password
# mechanisms, SMTP servers with CRAM-MD5, refusing
# mechanisms and faulty certificates, an FTPS server that wants its TLS session resumed.
export ZENDPOST_POP3_MECHS_PORT=${ZENDPOST_POP3_MECHS_PORT:-21111}
export ZENDPOST_IMAP_MECHS_PORT=${ZENDPOST_IMAP_MECHS_PORT:-21144}
export ZENDPOST_SMTP_MECHS_PORT=${ZENDPOST_SMTP_MECHS_PORT:-21026}
export ZENDPOST_SMTP_CRAMFAIL_PORT=${ZENDPOST_SMTP_CRAMFAIL_PORT:-21027}
export ZENDPOST_SMTPS_EXPIRED_PORT=${ZENDPOST_SMTPS_EXPIRED_PORT:-21466}
export ZENDPOST_SMTPS_FUTURE_PORT=${ZENDPOST_SMTPS_FUTURE_PORT:-21467}
export ZENDPOST_SMTPS_SELFSIGNED_PORT=${ZENDPOST_SMTPS_SELFSIGNED_PORT:-21468}
export ZENDPOST_SMTPS_WRONGNAME_PORT=${ZENDPOST_SMTPS_WRONGNAME_PORT:-21469}
export ZENDPOST_SMTPS_OLDTLS_PORT=${ZENDPOST_SMTPS_OLDTLS_PORT:-21470}
export ZENDPOST_FTPS_REUSE_PORT=${ZENDPOST_FTPS_REUSE_PORT:-21991}
# The SFTP peer serves the account that runs it.
export ZENDPOST_SFTP_USER=${ZENDPOST_SFTP_USER:-$(id -un)}
export ZENDPOST_TEST_CA=$ZENDPOST_TEST_PEERS/tls/ca.pem
export ZENDPOST_TEST_USER=${ZENDPOST_TEST_USER:-zendtest}
export ZENDPOST_TEST_PASS=${ZENDPOST_TEST_PASS:-geheim123}
# The account of the mechanisms dovecot, named like a mail address.
export ZENDPOST_MECHS_USER=${ZENDPOST_MECHS_USER:-$ZENDPOST_TEST_USER@field.test}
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
