#!/usr/bin/env bash
# How long the program's event loop stalls while it moves large files: runs `zendpost AUTO`
# headless once per transfer kind (FTP upload, FTP download, POP3 receive, SMTP send, SMTP send
# logged on with a password command that takes PASS_SECONDS, default 3) against
# private loopback peers, with the program's stall probe on (ZENDPOST_STALL_PROBE: a 10 ms
# timer inside the program that records how late its ticks come). Prints, per kind, the worst
# lateness while the item ran and over the whole run, against the 50 ms target.
# Not part of ctest.
#
#   tests/bench/event_loop_stall.sh [path/to/zendpost]   (default: build/bin/zendpost)
#   FTP_MB=256 MAIL_MB=50 tests/bench/event_loop_stall.sh  (other sizes; defaults 1024 and 200)
#   KINDS="ftp-up ftp-down"                                 (a subset)
#   MAIL_UNZIP=1                                            (mail-recv: the attachment zipped, unpacked on receipt)
#   BENCH_PORT_BASE=32000                                   (ports BASE+21..BASE+449 are used)
#   BENCH_WRAP="strace -f -T -o trace.txt"                  (runs the program under a tool)
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
binary=${1:-$here/build/bin/zendpost}
ftp_mb=${FTP_MB:-1024}
mail_mb=${MAIL_MB:-200}
kinds=${KINDS:-ftp-up ftp-down mail-recv mail-send mail-send-slowpass}
pass_seconds=${PASS_SECONDS:-3}
target_ms=50
base=${BENCH_PORT_BASE:-32000}

[[ -x $binary ]] || { echo "event_loop_stall: no program at $binary (build it first)" >&2; exit 2; }
command -v dovecot >/dev/null || { echo "event_loop_stall: dovecot is needed" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zendpost-stall.XXXXXX")
# The mail user of the POP3 peer (nobody, when run as root) must reach its maildir.
chmod 755 "$work"
export ZENDPOST_TEST_PEERS=$work/peers
export ZENDPOST_FTP_PORT=$((base + 121)) ZENDPOST_FTPS_PORT=$((base + 190))
export ZENDPOST_FTP_PASSIVE_PORTS=$((base + 400))-$((base + 449))
export ZENDPOST_POP3_PORT=$((base + 110)) ZENDPOST_POP3S_PORT=$((base + 195))
export ZENDPOST_SMTP_PORT=$((base + 25)) ZENDPOST_SMTPS_PORT=$((base + 165))
export ZENDPOST_IMAP_PORT=$((base + 143)) ZENDPOST_IMAPS_PORT=$((base + 193)) ZENDPOST_OAUTH_PORT=$((base + 180))
export ZENDPOST_SFTP_PORT=$((base + 122))
mkdir -p "$ZENDPOST_TEST_PEERS"
# shellcheck source=../servers/peers.env.sh
. "$here/tests/servers/peers.env.sh"

cleanup() {
    for peer in ftp pop3 smtp; do "$here/tests/servers/stop-$peer.sh" >/dev/null 2>&1 || true; done
    rm -rf "$work"
}
trap cleanup EXIT

for port in "$ZENDPOST_FTP_PORT" "$ZENDPOST_FTPS_PORT" "$ZENDPOST_POP3_PORT" "$ZENDPOST_POP3S_PORT" \
    "$ZENDPOST_SMTP_PORT" "$ZENDPOST_SMTPS_PORT"; do
    if (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null; then
        echo "event_loop_stall: port $port is in use; choose another BENCH_PORT_BASE" >&2
        exit 2
    fi
done
"$here/tests/servers/start-00-tls.sh"
"$here/tests/servers/start-ftp.sh"
"$here/tests/servers/start-pop3.sh"
# A QUIT answered after 200 ms, as many real servers do.
export ZENDPOST_SMTP_QUIT_DELAY_MS=${BENCH_QUIT_DELAY_MS:-200}
"$here/tests/servers/start-smtp.sh"

root=$work/root
cmd=$root/VELDAR32/SCHEDULER/ZENDPOST
mkdir -p "$root/VELDAR32/ZENDPOST" "$cmd/ANSWERS" "$root/OUT" "$root/IN" "$root/run" \
    "$ZENDPOST_TEST_PEERS/ftp/home/bench"
write_settings() { # extra-lines...
    printf '%s\r\n' "[instellingen]" "Locatie_Stuurfiles=C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\" "Lan=JA" \
        "POP3_Host=127.0.0.1" "POP3_ALT=JA" "POP3_Port=$ZENDPOST_POP3_PORT" \
        "POP3_Account=$ZENDPOST_TEST_USER" "POP3_Pass=$ZENDPOST_TEST_PASS" \
        "SMTP_Host=127.0.0.1" "SMTP_ALT=JA" "SMTP_Port=$ZENDPOST_SMTP_PORT" \
        "Email_Afzender=Bench" "email_adres=bench@veldar.test" "$@" >"$root/VELDAR32/ZENDPOST/QLX_MAIL.Ini"
}

# The command files carry the FTP password scrambled with the default key 77.
scrambled=$("$ZENDPOST_PYTHON" -c 'import sys; print("".join("%02X" % (ord(c) ^ 77) for c in sys.argv[1]))' \
    "$ZENDPOST_TEST_PASS")

command_file() { # name item-lines...
    local name=$1
    shift
    {
        printf '[OPDRACHT]\r\nOMSCHRIJVING=stall %s\r\nAAN=ZENDPOST2\r\nTERUGMELDING=.\\ANSWERS\\%s.INI\r\n' "$name" "$name"
        printf 'POGINGEN=1\r\n[ITEMS]\r\nITEM1=BIG\r\n[BIG]\r\n'
        printf '%s\r\n' "$@"
    } >"$cmd/$name.ini"
}

ftp_lines=("SERVERNAME=127.0.0.1:$ZENDPOST_FTP_PORT" "USERNAME=$ZENDPOST_TEST_USER" "PASSWORD=$scrambled"
    "LOGIN_REQ=1" "FTP_PASV=JA" "OVERSCHRIJVEN=JA")

prepare() { # kind
    write_settings
    case $1 in
    ftp-up)
        echo "event_loop_stall: writing $ftp_mb MB for FTP..." >&2
        head -c "$((ftp_mb * 1024 * 1024))" /dev/urandom >"$root/OUT/ftp.bin"
        command_file FTPUP 'OPDRACHT=SEND_FTP' 'FTP_LOC=bench' 'BESTAND=C:\OUT\ftp.bin' "${ftp_lines[@]}"
        ;;
    ftp-down)
        [[ -f $ZENDPOST_TEST_PEERS/ftp/home/bench/ftp.bin ]] ||
            head -c "$((ftp_mb * 1024 * 1024))" /dev/urandom >"$ZENDPOST_TEST_PEERS/ftp/home/bench/ftp.bin"
        command_file FTPDOWN 'OPDRACHT=RECV_FTP' 'BESTANDSNAAM=bench/ftp.bin' 'LOCATIE=C:\IN' "${ftp_lines[@]}"
        ;;
    mail-recv)
        echo "event_loop_stall: writing a $mail_mb MB message into the mailbox..." >&2
        local mailbox=$ZENDPOST_TEST_PEERS/dovecot/mail/$ZENDPOST_TEST_USER/Maildir
        local msg=$mailbox/new/1000001.stall.test
        head -c "$((mail_mb * 1024 * 1024))" /dev/urandom >"$work/mail.bin"
        local attachment=mail.bin unzip=NEE
        if [ "${MAIL_UNZIP:-0}" = 1 ]; then
            (cd "$work" && zip -q -0 mail.zip mail.bin && mv mail.zip mail.bin)
            attachment=mail.zip unzip=JA
        fi
        {
            printf 'From: Bench <bench@veldar.test>\r\nTo: receiver@veldar.test\r\nSubject: Stall %s MB\r\n' "$mail_mb"
            printf 'Message-ID: <stall-%s@veldar.test>\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n' "$$"
            printf 'Content-Type: multipart/mixed; boundary="stall"\r\n\r\n'
            printf -- '--stall\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n%s MB attached\r\n' "$mail_mb"
            printf -- '--stall\r\nContent-Type: application/octet-stream; name="%s"\r\n' "$attachment"
            printf 'Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename="%s"\r\n\r\n' "$attachment"
            base64 -w 76 "$work/mail.bin" | sed 's/$/\r/'
            printf -- '--stall--\r\n'
        } >"$msg"
        chown --reference="$mailbox/new" "$msg"
        rm -f "$work/mail.bin"
        command_file MAILRECV 'OPDRACHT=RECV_MAIL' 'LOCATIE=C:\IN\' 'ONDERWERP=Stall' 'VERWIJDER=NEE' "UNZIP=$unzip"
        ;;
    mail-send)
        [[ -f $root/OUT/mail.bin ]] || head -c "$((mail_mb * 1024 * 1024))" /dev/urandom >"$root/OUT/mail.bin"
        command_file MAILSEND 'OPDRACHT=SEND_MAIL' 'ADRES=big@example.test' "ONDERWERP=Stall $mail_mb MB" \
            'BESTAND=C:\OUT\mail.bin' 'BODY=[attached]'
        ;;
    mail-send-slowpass)
        # The password comes from a command that takes its seconds, as a locked keyring may.
        write_settings "SMTP_Authorize=JA" "SMTP_Account=$ZENDPOST_TEST_USER" \
            "SMTP_PassCommand=sh -c \"sleep $pass_seconds; echo $ZENDPOST_TEST_PASS\""
        [[ -f $root/OUT/mail.bin ]] || head -c "$((mail_mb * 1024 * 1024))" /dev/urandom >"$root/OUT/mail.bin"
        command_file MAILPASS 'OPDRACHT=SEND_MAIL' 'ADRES=big@example.test' "ONDERWERP=Stall $mail_mb MB" \
            'BESTAND=C:\OUT\mail.bin' 'BODY=[attached]'
        ;;
    esac
}

# The worst lateness of the probe file: while the item ran (from its first log line to the
# line that closes the request, whole seconds) and over the whole run.
worst_of() { # probe-file
    "$ZENDPOST_PYTHON" - "$1" "$root/VELDAR32/ZENDPOST/Zendpost_Log.csv" <<'EOF'
import sys, datetime
probe, log = sys.argv[1:3]
starts = ("Connect to FTP server for file transfer", "Check for messages", "Send messages")
first = last = None
lines = []
for line in open(log, encoding="latin-1"):
    fields = line.split(";")
    if len(fields) < 2:
        continue
    try:
        t = datetime.datetime.strptime(fields[1], "%Y-%m-%d,%H:%M:%S").timestamp()
    except ValueError:
        continue
    lines.append((t, fields[5] if len(fields) > 5 else line.strip()))
    if first is None and any(s in line for s in starts):
        first = t
    if first is not None and "Processed: " in line:
        last = t + 1
item = run = 0
worst_at = None
for line in open(probe):
    parts = line.split()
    if len(parts) != 2 or parts[0] == "worst":
        continue
    at, late = int(parts[0]) / 1000.0, int(parts[1])
    if late > run:
        run, worst_at = late, at
    if first is not None and last is not None and first <= at < last:
        item = max(item, late)
# The log line written last in the second before the worst stall ended: where it was.
where = "-"
if worst_at is not None:
    before = [text for t, text in lines if t <= worst_at]
    if before:
        where = before[-1].strip()[:70]
print(item if first is not None and last is not None else -1, run, where)
EOF
}

result_of() {
    grep -E '^(MELDING|RESULTAAT)=' "$cmd/ANSWERS/$1.INI" 2>/dev/null | tr -d '\r' | paste -sd' ' || echo "no result file"
}

declare -A names=([ftp-up]=FTPUP [ftp-down]=FTPDOWN [mail-recv]=MAILRECV [mail-send]=MAILSEND
    [mail-send-slowpass]=MAILPASS)
report=()
failed=0
for kind in $kinds; do
    prepare "$kind"
    probe=$work/probe-$kind.txt
    rm -f "$root/VELDAR32/ZENDPOST/Zendpost_Log.csv"
    echo "event_loop_stall: $kind through zendpost AUTO..." >&2
    # Each run starts without the write-back of the one before.
    sync
    start=$(date +%s.%N)
    ZENDPOST_ROOT=$root ZENDPOST_HEADLESS=1 ZENDPOST_RUNTIME_DIR=$root/run QT_QPA_PLATFORM=offscreen \
        ZENDPOST_STALL_PROBE=$probe timeout 900 ${BENCH_WRAP:-} "$binary" AUTO >/dev/null 2>"$work/stderr-$kind.txt" && status=0 || status=$?
    wall=$(echo "$(date +%s.%N) - $start" | bc)
    read -r item run where < <(worst_of "$probe")
    verdict=ok
    if ((status != 0)); then
        echo "event_loop_stall: zendpost ended with status $status; its last output:" >&2
        tail -5 "$work/stderr-$kind.txt" >&2
        failed=1
    fi
    if ((item < 0 || item >= target_ms)); then verdict=OVER; failed=1; fi
    delivered=$(find "$root/IN" -type f -printf '%s ' 2>/dev/null)
    report+=("$(printf '%-10s  item %5s ms   whole run %5s ms   wall %6.1f s   [%s]  %s%s\n            worst after: %s' \
        "$kind" "$item" "$run" "$wall" "$verdict" "$(result_of "${names[$kind]}")" \
        "${delivered:+ (received bytes: $delivered)}" "$where")")
    rm -f "$root/IN/"* "$cmd/ANSWERS/"*
done

echo "Worst event-loop stall (timer lateness inside the program), target < $target_ms ms; FTP $ftp_mb MB, mail $mail_mb MB"
printf '%s\n' "${report[@]}"
exit "$failed"
