#!/usr/bin/env bash
# One more private dovecot, serving POP3 and IMAP on 127.0.0.1 and ::1 as servers in the field
# are set up: it lists GSSAPI before CRAM-MD5, PLAIN and LOGIN, and its account is named like
# a mail address ($ZENDPOST_MECHS_USER), which is what makes a client try Kerberos. Only PLAIN
# and LOGIN work: there is no Kerberos here, and the stored password hash cannot answer the
# CRAM-MD5 challenge, so the server refuses those. (Debian's dovecot has no NTLM.)
set -euo pipefail
here=$(dirname "$0")
. "$here/peers.env.sh"
owner=$(id -un)
group=$(id -gn)
if [ "$(id -u)" -eq 0 ]; then muid=$(id -u nobody); mgid=$(id -g nobody); else muid=$(id -u); mgid=$(id -g); fi
hash=$(doveadm pw -s SHA512-CRYPT -p "$ZENDPOST_TEST_PASS")

start_instance() {
  local name=$1 mechanisms=$2 pop3=$3 imap=$4 user=$ZENDPOST_MECHS_USER
  local d=$ZENDPOST_TEST_PEERS/dovecot-$name
  mkdir -p "$d/run" "$d/state" "$d/mail/$user/Maildir/"{cur,new,tmp}
  chmod 755 "$ZENDPOST_TEST_PEERS" "$d" "$d/run"
  echo "$user:$hash:$muid:$mgid::$d/mail/$user::" > "$d/passwd"
  chown -R "$muid:$mgid" "$d/mail"
  cat > "$d/dovecot.conf" <<CONF
base_dir = $d/run
state_dir = $d/state
instance_name = zendpost-$name
protocols = pop3 imap
listen = 127.0.0.1, ::1
log_path = $d/dovecot.log
info_log_path = $d/dovecot.log
ssl = no
disable_plaintext_auth = no
auth_verbose = yes
auth_mechanisms = $mechanisms
auth_failure_delay = 1 secs
mail_location = maildir:~/Maildir
default_internal_user = $owner
default_internal_group = $group
default_login_user = dovenull
passdb {
  driver = passwd-file
  args = scheme=SHA512-CRYPT $d/passwd
}
userdb {
  driver = passwd-file
  args = $d/passwd
}
service pop3-login {
  inet_listener pop3 {
    port = $pop3
  }
  inet_listener pop3s {
    port = 0
  }
}
service imap-login {
  chroot =
  inet_listener imap {
    port = $imap
  }
  inet_listener imaps {
    port = 0
  }
}
service anvil {
  chroot =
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
  dovecot -c "$d/dovecot.conf"
  wait_port "$pop3"
  wait_port "$imap"
}

start_instance mechs "gssapi cram-md5 plain login" "$ZENDPOST_POP3_MECHS_PORT" "$ZENDPOST_IMAP_MECHS_PORT"
