#!/usr/bin/env bash
# A private OpenSSH sshd serving SFTP only on 127.0.0.1 and ::1, with its own host key. The
# account is the user running the tests (root in CI); it logs in with the client key made here,
# and its sftp session starts in $ZENDPOST_TEST_PEERS/sftp/home. A second host key and a second
# client key, never given to the server, let tests play a changed host and a stranger.
set -euo pipefail
. "$(dirname "$0")/peers.env.sh"
d=$ZENDPOST_TEST_PEERS/sftp
mkdir -p "$d/home"
chmod 700 "$d"
for k in host_key other_host_key client_key stranger_key; do
  [ -f "$d/$k" ] || ssh-keygen -q -t ed25519 -N '' -C "zendpost-test-$k" -f "$d/$k"
done
cp "$d/client_key.pub" "$d/authorized_keys"
chmod 600 "$d/authorized_keys"
# As root sshd wants its privilege separation folder, a compiled-in path.
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
  mkdir -p /run/sshd
  chmod 755 /run/sshd
fi
cat > "$d/sshd_config" <<CONF
ListenAddress 127.0.0.1:$ZENDPOST_SFTP_PORT
ListenAddress [::1]:$ZENDPOST_SFTP_PORT
HostKey $d/host_key
PidFile $d/sshd.pid
AuthorizedKeysFile $d/authorized_keys
AllowUsers $ZENDPOST_SFTP_USER
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication yes
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PermitTTY no
AllowTcpForwarding no
X11Forwarding no
Subsystem sftp internal-sftp
ForceCommand internal-sftp -d $d/home
LogLevel VERBOSE
CONF
# sshd re-executes itself and therefore needs its absolute path.
/usr/sbin/sshd -t -f "$d/sshd_config"
/usr/sbin/sshd -D -e -f "$d/sshd_config" >"$d/sshd.log" 2>&1 &
echo $! > "$d/pid"
wait_port "$ZENDPOST_SFTP_PORT"
