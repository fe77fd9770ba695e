#!/usr/bin/env bash
# A 1 GB file up and down over FTP on loopback: once through Zendpost (`zendpost AUTO` with one
# SEND_FTP and then one RECV_FTP command file) and once with the curl tool, against a private
# pyftpdlib peer, one after the other in one run. Prints, per direction, the program's time
# from its stamped lines (upload: "send from:" to "Files sent:"; download: "Get:" to "Files
# retrieved:", which includes putting the file in its folder and flushing it to disk), the
# transfer time the server measured, the program's wall time and peak RSS, and curl's times;
# then the ratios against curl (upload: curl's time, target <= 1.2; download: curl's time
# followed by `sync`, target <= 1.3) and the peak RSS against its target.
# Not part of ctest.
#
#   tests/bench/ftp_1gb.sh [path/to/zendpost]        (default: build/bin/zendpost)
#   BENCH_MB=256 tests/bench/ftp_1gb.sh               (another size)
#   BENCH_FTP_PORT, BENCH_FTPS_PORT, BENCH_PASSIVE_PORTS choose the peer's ports.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
binary=${1:-$here/build/bin/zendpost}
mb=${BENCH_MB:-1024}

if [[ ! -x $binary ]]; then
    echo "ftp_1gb: no program at $binary (build it first)" >&2
    exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zendpost-ftpbench.XXXXXX")
export ZENDPOST_TEST_PEERS=$work/peers
export ZENDPOST_FTP_PORT=${BENCH_FTP_PORT:-24121}
export ZENDPOST_FTPS_PORT=${BENCH_FTPS_PORT:-24190}
export ZENDPOST_FTP_PASSIVE_PORTS=${BENCH_PASSIVE_PORTS:-24400-24449}
mkdir -p "$ZENDPOST_TEST_PEERS"
# shellcheck source=../servers/peers.env.sh
. "$here/tests/servers/peers.env.sh"

cleanup() {
    "$here/tests/servers/stop-ftp.sh" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

for port in "$ZENDPOST_FTP_PORT" "$ZENDPOST_FTPS_PORT"; do
    if (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null; then
        echo "ftp_1gb: port $port is in use; choose others with BENCH_FTP_PORT/BENCH_FTPS_PORT" >&2
        exit 2
    fi
done
"$here/tests/servers/start-00-tls.sh"
"$here/tests/servers/start-ftp.sh"
home=$ZENDPOST_TEST_PEERS/ftp/home
serverlog=$ZENDPOST_TEST_PEERS/ftp/server.log
mkdir -p "$home/zendpost" "$home/curl"

root=$work/root
mkdir -p "$root/VELDAR32/ZENDPOST" "$root/VELDAR32/SCHEDULER/ZENDPOST/ANSWERS" "$root/OUT" "$root/IN" "$root/run"
printf '[instellingen]\r\nLocatie_Stuurfiles=C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\\r\nLan=JA\r\n' \
    >"$root/VELDAR32/ZENDPOST/QLX_MAIL.Ini"

echo "ftp_1gb: writing $mb MB of random data..." >&2
head -c "$((mb * 1024 * 1024))" /dev/urandom >"$root/OUT/big.bin"
bytes=$(stat -c %s "$root/OUT/big.bin")

# The command files carry the password scrambled with the default key 77.
scrambled=$("$ZENDPOST_PYTHON" -c 'import sys; print("".join("%02X" % (ord(c) ^ 77) for c in sys.argv[1]))' \
    "$ZENDPOST_TEST_PASS")

command_file() { # name item-lines...
    local name=$1
    shift
    {
        printf '[OPDRACHT]\r\nOMSCHRIJVING=bench %s\r\nAAN=ZENDPOST2\r\nTERUGMELDING=.\\ANSWERS\\%s.INI\r\n' "$name" "$name"
        printf 'POGINGEN=1\r\n[ITEMS]\r\nITEM1=BIG\r\n[BIG]\r\n'
        printf 'SERVERNAME=127.0.0.1:%s\r\nUSERNAME=%s\r\nPASSWORD=%s\r\nLOGIN_REQ=1\r\nFTP_PASV=JA\r\n' \
            "$ZENDPOST_FTP_PORT" "$ZENDPOST_TEST_USER" "$scrambled"
        printf '%s\r\n' "$@"
    } >"$root/VELDAR32/SCHEDULER/ZENDPOST/$name.ini"
}

[[ -x /usr/bin/time ]] || { echo "ftp_1gb: /usr/bin/time is needed" >&2; exit 2; }

# Runs `zendpost AUTO` once, each line it writes to stderr stamped with the time it arrived
# ("<epoch seconds> <line>") into $work/zendpost.err; prints "<wall seconds> <peak RSS in KB>".
run_program() {
    # Every measured transfer starts without the write-back of the runs before it.
    sync
    { ZENDPOST_ROOT=$root ZENDPOST_HEADLESS=1 ZENDPOST_RUNTIME_DIR=$root/run QT_QPA_PLATFORM=offscreen \
        timeout 900 /usr/bin/time -f '%e %M' -o "$work/time.txt" "$binary" AUTO 2>&1 >/dev/null; } |
        while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done >"$work/zendpost.err"
    cat "$work/time.txt"
}

# Seconds from the program's first stderr line holding one text to the first holding another.
item_seconds() { # first-text last-text
    local a b
    a=$(grep -F -m 1 -- "$1" "$work/zendpost.err" | cut -d' ' -f1)
    b=$(grep -F -m 1 -- "$2" "$work/zendpost.err" | cut -d' ' -f1)
    awk -v a="$a" -v b="$b" 'BEGIN { if (a != "" && b != "") printf "%.2f", b - a; else print "-" }'
}

# The server's own measure of the last STOR or RETR of a path.
server_seconds() { # verb path
    grep " $1 $2 completed=1 " "$serverlog" | tail -1 | sed 's/.*seconds=//'
}

result_of() {
    grep -E '^(MELDING|RESULTAAT)=' "$root/VELDAR32/SCHEDULER/ZENDPOST/ANSWERS/$1.INI" | tr -d '\r' | paste -sd' '
}

# --- Zendpost upload
command_file UP 'OPDRACHT=SEND_FTP' 'FTP_LOC=zendpost' 'BESTAND=C:\OUT\big.bin' 'OVERSCHRIJVEN=JA'
read -r up_wall up_rss < <(run_program)
up_result=$(result_of UP)
up_item=$(item_seconds "send from: " "Files sent:")
up_server=$(server_seconds STOR "$home/zendpost/big.bin")
cmp -s "$root/OUT/big.bin" "$home/zendpost/big.bin" && up_same=identical || up_same=DIFFERENT

# --- Zendpost download
command_file DOWN 'OPDRACHT=RECV_FTP' 'BESTANDSNAAM=zendpost/big.bin' 'LOCATIE=C:\IN' 'OVERSCHRIJVEN=JA'
read -r down_wall down_rss < <(run_program)
down_result=$(result_of DOWN)
down_item=$(item_seconds "Get: big.bin" "Files retrieved:")
down_server=$(server_seconds RETR "$home/zendpost/big.bin")
cmp -s "$root/OUT/big.bin" "$root/IN/big.bin" && down_same=identical || down_same=DIFFERENT

# --- curl, the same transfers
url=ftp://127.0.0.1:$ZENDPOST_FTP_PORT
sync
curl_up=$(curl -sS --user "$ZENDPOST_TEST_USER:$ZENDPOST_TEST_PASS" -T "$root/OUT/big.bin" "$url/curl/" \
    -o /dev/null -w '%{time_total}')
curl_up_server=$(server_seconds STOR "$home/curl/big.bin")
sync
# The program's download ends with the file on disk: curl's is followed by `sync`.
sync_start=$EPOCHREALTIME
curl_down=$(curl -sS --user "$ZENDPOST_TEST_USER:$ZENDPOST_TEST_PASS" "$url/curl/big.bin" \
    -o "$work/curl-big.bin" -w '%{time_total}')
sync
curl_down_synced=$(awk -v a="$sync_start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
curl_down_server=$(server_seconds RETR "$home/curl/big.bin")
cmp -s "$root/OUT/big.bin" "$work/curl-big.bin" && curl_same=identical || curl_same=DIFFERENT

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a > 0 && b > 0) printf "%.2f", a / b; else print "-" }'; }
up_ratio=$(ratio "$up_item" "$curl_up")
down_ratio=$(ratio "$down_item" "$curl_down_synced")
peak_rss=$(( (up_rss > down_rss ? up_rss : down_rss) / 1024 ))
verdict() { awk -v r="$1" -v limit="$2" 'BEGIN { print (r != "-" && r <= limit) ? "ok" : "OVER" }'; }

mib() { awk -v b="$bytes" -v s="$1" 'BEGIN { if (s > 0) printf "%.0f MiB/s", b / 1048576 / s; else print "-" }'; }

cat <<EOF
FTP on loopback, $bytes bytes ($mb MiB), passive, plain FTP
                      item (stamped lines)     server-measured   program wall   peak RSS
zendpost upload       ${up_item} s ($(mib "$up_item"))     ${up_server} s     ${up_wall} s     $((up_rss / 1024)) MiB   [$up_same] $up_result
zendpost download     ${down_item} s ($(mib "$down_item"))     ${down_server} s     ${down_wall} s     $((down_rss / 1024)) MiB   [$down_same] $down_result
curl upload           ${curl_up} s ($(mib "$curl_up"))     ${curl_up_server} s   [$curl_same]
curl download + sync  ${curl_down_synced} s ($(mib "$curl_down_synced"))     ${curl_down_server} s   (curl alone ${curl_down} s)
upload ratio (zendpost / curl)              $up_ratio   [$(verdict "$up_ratio" 1.2), target <= 1.2]
download ratio (zendpost / curl + sync)     $down_ratio   [$(verdict "$down_ratio" 1.3), target <= 1.3]
peak RSS of the two runs                    $peak_rss MiB   [$(verdict "$peak_rss" 79), target < 80 MiB]
(the program's wall time holds its waits at start and the 5 s before an AUTO run ends)
EOF
