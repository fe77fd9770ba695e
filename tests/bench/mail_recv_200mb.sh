#!/usr/bin/env bash
# Receives a message with a 200 MB attachment through the program (zendpost AUTO with one
# RECV_MAIL command file) from a dovecot peer of its own on private ports, and fetches the same
# message with curl (RETR) from the same peer.
# Reports the program's time from the start of the transfer (its "Get message:" line, right
# before RETR) to its result file, that time against curl's RETR (target <= 1.2), its peak RSS
# (target < 80 MB), the time from its "connect to POP server" line, and whether the stored
# file equals the original.
#
#   tests/bench/mail_recv_200mb.sh [path/to/zendpost]     (default: build/bin/zendpost)
#   SIZE_MB=50 tests/bench/mail_recv_200mb.sh               (another size)
#   BENCH_PORT=31110 tests/bench/mail_recv_200mb.sh         (peer ports from 31110 on)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
bin=${1:-$src/build/bin/zendpost}
size_mb=${SIZE_MB:-200}
[ -x "$bin" ] || { echo "no program at $bin (build the target zendpost first)" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 1; }
command -v dovecot >/dev/null || { echo "dovecot is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zendpost-recvbench.XXXXXX")
# The mail user of the peer (nobody, when run as root) must reach its maildir.
chmod 755 "$work"
export ZENDPOST_TEST_PEERS=$work/peers

# shellcheck source=mail_bench_lib.sh
. "$here/mail_bench_lib.sh"
pick_ports
export ZENDPOST_POP3_PORT=$p ZENDPOST_POP3S_PORT=$((p + 1))
# The other peers' ports are never opened here; moved off the defaults all the same.
export ZENDPOST_SMTP_PORT=$((p + 2)) ZENDPOST_SMTPS_PORT=$((p + 3)) ZENDPOST_FTP_PORT=$((p + 4)) ZENDPOST_FTPS_PORT=$((p + 5))
export ZENDPOST_IMAP_PORT=$((p + 6)) ZENDPOST_IMAPS_PORT=$((p + 7)) ZENDPOST_OAUTH_PORT=$((p + 8)) ZENDPOST_SFTP_PORT=$((p + 9))

cleanup() {
  "$src/tests/servers/stop-pop3.sh" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$ZENDPOST_TEST_PEERS"
# shellcheck source=../servers/peers.env.sh
. "$src/tests/servers/peers.env.sh"
"$src/tests/servers/start-00-tls.sh"
"$src/tests/servers/start-pop3.sh"
mailbox=$ZENDPOST_TEST_PEERS/dovecot/mail/$ZENDPOST_TEST_USER/Maildir

root=$work/root
cmd=$root/VELDAR32/SCHEDULER/ZENDPOST
mkdir -p "$root/VELDAR32/ZENDPOST" "$cmd/ANSWERS" "$root/IN" "$root/run"
echo "making a ${size_mb} MB file..."
head -c "$((size_mb * 1024 * 1024))" /dev/urandom > "$work/big.bin"

# The message as a mail server stores it: a short text part and the file in base64.
msg=$mailbox/new/1000001.bench.test
{
  printf 'From: Bench <bench@veldar.test>\r\nTo: receiver@veldar.test\r\nSubject: Bench %s MB\r\n' "$size_mb"
  printf 'Message-ID: <bench-%s@veldar.test>\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n' "$$"
  printf 'Content-Type: multipart/mixed; boundary="bench"\r\n\r\n'
  printf -- '--bench\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n%s MB attached\r\n' "$size_mb"
  printf -- '--bench\r\nContent-Type: application/octet-stream; name="big.bin"\r\n'
  printf 'Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename="big.bin"\r\n\r\n'
  base64 -w 76 "$work/big.bin" | sed 's/$/\r/'
  printf -- '--bench--\r\n'
} > "$msg"
chown --reference="$mailbox/new" "$msg"
msg_size=$(stat -c %s "$msg")

echo "fetching with curl..."
curl_time=$(curl -s -o "$work/curl.eml" -w '%{time_total}' -u "$ZENDPOST_TEST_USER:$ZENDPOST_TEST_PASS" \
  "pop3://127.0.0.1:$ZENDPOST_POP3_PORT/1")
curl_size=$(stat -c %s "$work/curl.eml")

printf '%s\r\n' "[instellingen]" "Locatie_Stuurfiles=C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\" \
  "POP3_Host=127.0.0.1" "POP3_ALT=JA" "POP3_Port=$ZENDPOST_POP3_PORT" \
  "POP3_Account=$ZENDPOST_TEST_USER" "POP3_Pass=$ZENDPOST_TEST_PASS" "Lan=JA" > "$root/VELDAR32/ZENDPOST/QLX_MAIL.Ini"
printf '%s\r\n' "[OPDRACHT]" "OMSCHRIJVING=Bench" "ID=1" "VAN=BENCH" "AAN=ZENDPOST2" \
  "TERUGMELDING=.\\ANSWERS\\BENCH.INI" "POGINGEN=1" "[ITEMS]" "ITEM1=BIG" "[BIG]" \
  "OPDRACHT=RECV_MAIL" "LOCATIE=C:\\IN\\" "ONDERWERP=Bench" "VERWIJDER=NEE" > "$cmd/bench.ini"

echo "receiving through zendpost AUTO..."
run_zendpost "$root"
result=$(tr -d '\r' < "$cmd/ANSWERS/BENCH.INI" | grep -E '^(MELDING|RESULTAAT|BESTAND1)=' | tr '\n' ' ')
if cmp -s "$work/big.bin" "$root/IN/big.bin"; then same="yes"; else same="NO"; fi

printf '\n%-44s %s\n' "file size:" "${size_mb} MB"
printf '%-44s %s bytes\n' "message on the server:" "$msg_size"
printf '%-44s %s bytes\n' "message fetched with curl (RETR):" "$curl_size"
printf '%-44s %s\n' "zendpost result:" "$result"
printf '%-44s %s\n' "stored file equals the original:" "$same"
printf '%-44s %.2f s\n' "zendpost from its connect line to result:" \
  "$(echo "$(stat -c '%.9Y' "$cmd/ANSWERS/BENCH.INI") - $(stamp_of 'connect to POP server')" | bc -l)"
report_against_curl "$(stamp_of 'Get message:')" "$curl_time" 1.2 "$cmd/ANSWERS/BENCH.INI"
