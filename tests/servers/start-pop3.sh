#!/usr/bin/env bash
# A private dovecot serving POP3 and IMAP (plain with STARTTLS, and implicit TLS) on 127.0.0.1
# from a maildir in the peers' folder. One user; tests drop messages into its maildir.
# OAuth2 log-ons (XOAUTH2, OAUTHBEARER) are checked against the token introspection endpoint
# started here too (oauth_server.py), which knows the tokens of oauth/tokens.
set -euo pipefail
here=$(dirname "$0")
. "$here/peers.env.sh"
d=$ZENDPOST_TEST_PEERS/dovecot
mkdir -p "$d/run" "$d/mail" "$ZENDPOST_TEST_PEERS/oauth"
touch "$ZENDPOST_TEST_PEERS/oauth/tokens"
"$ZENDPOST_PYTHON" "$here/oauth_server.py" --port "$ZENDPOST_OAUTH_PORT" \
  --tokens "$ZENDPOST_TEST_PEERS/oauth/tokens" >"$ZENDPOST_TEST_PEERS/oauth/server.log" 2>&1 &
echo $! > "$ZENDPOST_TEST_PEERS/oauth/pid"
chmod 755 "$ZENDPOST_TEST_PEERS" "$d" "$d/run"
owner=$(id -un)
group=$(id -gn)
# dovecot refuses root as a mail user: as root the mailbox belongs to nobody.
if [ "$(id -u)" -eq 0 ]; then muid=$(id -u nobody); mgid=$(id -g nobody); else muid=$(id -u); mgid=$(id -g); fi
hash=$(doveadm pw -s SHA512-CRYPT -p "$ZENDPOST_TEST_PASS")
echo "$ZENDPOST_TEST_USER:$hash:$muid:$mgid::$d/mail/$ZENDPOST_TEST_USER::" > "$d/passwd"
mkdir -p "$d/mail/$ZENDPOST_TEST_USER/Maildir/"{cur,new,tmp}
chown -R "$muid:$mgid" "$d/mail"
cat > "$d/dovecot.conf" <<CONF
base_dir = $d/run
state_dir = $d/state
protocols = pop3 imap
listen = 127.0.0.1
log_path = $d/dovecot.log
info_log_path = $d/dovecot.log
ssl = yes
ssl_cert = <$ZENDPOST_TEST_PEERS/tls/server.pem
ssl_key = <$ZENDPOST_TEST_PEERS/tls/server.key
disable_plaintext_auth = no
auth_verbose = yes
auth_mechanisms = plain login xoauth2 oauthbearer
mail_location = maildir:~/Maildir
default_internal_user = $owner
default_internal_group = $group
default_login_user = dovenull
pop3_uidl_format = %08Xu%08Xv
passdb {
  driver = passwd-file
  mechanisms = plain login
  args = scheme=SHA512-CRYPT $d/passwd
}
passdb {
  driver = oauth2
  mechanisms = xoauth2 oauthbearer
  args = $d/oauth2.conf.ext
}
userdb {
  driver = passwd-file
  args = $d/passwd
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $ZENDPOST_POP3_PORT
  }
  inet_listener pop3s {
    address = 127.0.0.1
    port = $ZENDPOST_POP3S_PORT
    ssl = yes
  }
}
service anvil {
  chroot =
}
service imap-login {
  chroot =
  inet_listener imap {
    address = 127.0.0.1
    port = $ZENDPOST_IMAP_PORT
  }
  inet_listener imaps {
    address = 127.0.0.1
    port = $ZENDPOST_IMAPS_PORT
    ssl = yes
  }
}
service stats {
  unix_listener stats-reader {
    mode = 0666
  }
  unix_listener stats-writer {
    mode = 0666
  }
}
CONF
cat > "$d/oauth2.conf.ext" <<CONF
introspection_mode = post
introspection_url = http://127.0.0.1:$ZENDPOST_OAUTH_PORT/introspect
username_attribute = username
active_attribute = active
active_value = true
CONF
mkdir -p "$d/state"
dovecot -c "$d/dovecot.conf"
wait_port "$ZENDPOST_POP3_PORT"
wait_port "$ZENDPOST_POP3S_PORT"
wait_port "$ZENDPOST_IMAP_PORT"
wait_port "$ZENDPOST_IMAPS_PORT"
wait_port "$ZENDPOST_OAUTH_PORT"
