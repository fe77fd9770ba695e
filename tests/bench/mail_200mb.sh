#!/usr/bin/env bash
# Sends a 200 MB attachment through the program (zendpost AUTO) to an SMTP peer of its own on
# private ports, and the same file as a raw message with curl to the same peer.
# Reports the program's time from the start of the transfer (its "connect to SMTP server" line)
# to its result file, that time against curl's (target <= 1.2) and its peak RSS (target < 80 MB).
#
#   tests/bench/mail_200mb.sh [path/to/zendpost]     (default: build/bin/zendpost)
#   SIZE_MB=50 tests/bench/mail_200mb.sh               (another size)
#   BENCH_PORT=31025 tests/bench/mail_200mb.sh         (peer ports from 31025 on)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
bin=${1:-$src/build/bin/zendpost}
size_mb=${SIZE_MB:-200}
[ -x "$bin" ] || { echo "no program at $bin (build the target zendpost first)" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zendpost-bench.XXXXXX")
export ZENDPOST_TEST_PEERS=$work/peers

# shellcheck source=mail_bench_lib.sh
. "$here/mail_bench_lib.sh"
pick_ports
export ZENDPOST_SMTP_PORT=$p ZENDPOST_SMTPS_PORT=$((p + 1))
# The other peers' ports are never opened here; moved off the defaults all the same.
export ZENDPOST_POP3_PORT=$((p + 2)) ZENDPOST_POP3S_PORT=$((p + 3)) ZENDPOST_FTP_PORT=$((p + 4)) ZENDPOST_FTPS_PORT=$((p + 5))
export ZENDPOST_IMAP_PORT=$((p + 6)) ZENDPOST_IMAPS_PORT=$((p + 7)) ZENDPOST_OAUTH_PORT=$((p + 8)) ZENDPOST_SFTP_PORT=$((p + 9))

cleanup() {
  "$src/tests/servers/stop-smtp.sh" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$ZENDPOST_TEST_PEERS"
# shellcheck source=../servers/peers.env.sh
. "$src/tests/servers/peers.env.sh"
"$src/tests/servers/start-00-tls.sh"
# A QUIT answered after 200 ms, as many real servers do.
export ZENDPOST_SMTP_QUIT_DELAY_MS=${BENCH_QUIT_DELAY_MS:-200}
"$src/tests/servers/start-smtp.sh"
maildir=$ZENDPOST_TEST_PEERS/smtp/maildir/new

root=$work/root
cmd=$root/VELDAR32/SCHEDULER/ZENDPOST
mkdir -p "$root/VELDAR32/ZENDPOST" "$cmd/ANSWERS" "$cmd/OUT" "$root/run"
echo "making a ${size_mb} MB file..."
head -c "$((size_mb * 1024 * 1024))" /dev/urandom > "$cmd/OUT/big.bin"

printf '%s\r\n' "[instellingen]" "Locatie_Stuurfiles=C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\" \
  "SMTP_Host=127.0.0.1" "SMTP_ALT=JA" "SMTP_Port=$ZENDPOST_SMTP_PORT" "Lan=JA" \
  "Email_Afzender=Bench" "email_adres=bench@veldar.test" > "$root/VELDAR32/ZENDPOST/QLX_MAIL.Ini"
printf '%s\r\n' "[OPDRACHT]" "OMSCHRIJVING=Bench" "ID=1" "VAN=BENCH" "AAN=ZENDPOST2" \
  "TERUGMELDING=.\\ANSWERS\\BENCH.INI" "POGINGEN=1" "[ITEMS]" "ITEM1=BIG" "[BIG]" \
  "OPDRACHT=SEND_MAIL" "ADRES=big@example.test" "ONDERWERP=Bench ${size_mb} MB" \
  "BESTAND=.\\OUT\\big.bin" "BODY=[${size_mb} MB attached]" > "$cmd/bench.ini"

echo "sending through zendpost AUTO..."
run_zendpost "$root"
result=$(tr -d '\r' < "$cmd/ANSWERS/BENCH.INI" | grep -E '^(MELDING|RESULTAAT)=' | tr '\n' ' ')
received=$(ls -1 "$maildir" | head -n 1)
msg_size=$(stat -c %s "$maildir/$received")
same=$("$ZENDPOST_PYTHON" - "$maildir/$received" "$cmd/OUT/big.bin" <<'EOF'
import email, sys
from email import policy
with open(sys.argv[1], "rb") as f:
    message = email.message_from_binary_file(f, policy=policy.default)
with open(sys.argv[2], "rb") as f:
    original = f.read()
print("yes" if any(p.get_filename() == "big.bin" and p.get_payload(decode=True) == original
                   for p in message.iter_attachments()) else "NO")
EOF
)

# The same file as a raw message: the base64 form the program sends, under a minimal header.
{
  printf 'From: bench@veldar.test\r\nTo: big@example.test\r\nSubject: Bench curl\r\n'
  printf 'MIME-Version: 1.0\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n'
  base64 -w 76 "$cmd/OUT/big.bin" | sed 's/$/\r/'
} > "$work/raw.eml"
echo "sending the same file with curl..."
curl_time=$(curl -s -o /dev/null -w '%{time_total}' --url "smtp://127.0.0.1:$ZENDPOST_SMTP_PORT" \
  --mail-from bench@veldar.test --mail-rcpt big@example.test --upload-file "$work/raw.eml")

printf '\n%-44s %s\n' "file size:" "${size_mb} MB"
printf '%-44s %s bytes\n' "message received from zendpost:" "$msg_size"
printf '%-44s %s bytes\n' "raw message sent with curl:" "$(stat -c %s "$work/raw.eml")"
printf '%-44s %s\n' "zendpost result:" "$result"
printf '%-44s %s\n' "attachment received equals the original:" "$same"
report_against_curl "$(stamp_of 'connect to SMTP server')" "$curl_time" 1.2 "$cmd/ANSWERS/BENCH.INI"
