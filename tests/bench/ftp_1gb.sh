#!/usr/bin/env bash
# A 1 GB file up and down over FTP on loopback: once through Zendpost (`zendpost AUTO` with one
# SEND_FTP and then one RECV_FTP command file) and once with the curl tool, against a private
# pyftpdlib peer. Prints, per direction, the transfer time the server measured, the time of the
# whole item from the program's log, the program's wall time and its peak RSS, and curl's times,
# then the ratios of the server-measured transfer times (zendpost / curl) and the peak RSS
# against their targets.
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

# Runs `zendpost AUTO` once; prints "<wall seconds> <peak RSS in KB>".
run_program() {
    local out=$work/time.txt
    # Every measured transfer starts without the write-back of the runs before it.
    sync
    if [[ -x /usr/bin/time ]]; then
        ZENDPOST_ROOT=$root ZENDPOST_HEADLESS=1 ZENDPOST_RUNTIME_DIR=$root/run QT_QPA_PLATFORM=offscreen \
            timeout 900 /usr/bin/time -f '%e %M' -o "$out" "$binary" AUTO >/dev/null 2>"$work/stderr.txt"
        cat "$out"
    else
        # Without GNU time: the high-water mark from /proc while it runs.
        local start pid hwm=0 v
        start=$(date +%s.%N)
        ZENDPOST_ROOT=$root ZENDPOST_HEADLESS=1 ZENDPOST_RUNTIME_DIR=$root/run QT_QPA_PLATFORM=offscreen \
            timeout 900 "$binary" AUTO >/dev/null 2>"$work/stderr.txt" &
        pid=$!
        while kill -0 "$pid" 2>/dev/null; do
            v=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
            [[ -n $v && $v -gt $hwm ]] && hwm=$v
            sleep 0.2
        done
        wait "$pid" || true
        echo "$(echo "$(date +%s.%N) - $start" | bc) $hwm"
    fi
}

# Seconds between the first and the last log line of an item (the log has whole seconds).
item_seconds() { # first-text last-text
    local log=$root/VELDAR32/ZENDPOST/Zendpost_Log.csv
    "$ZENDPOST_PYTHON" - "$log" "$1" "$2" <<'EOF'
import sys, datetime
log, first, last = sys.argv[1:4]
stamps = {}
for line in open(log, encoding="latin-1"):
    fields = line.split(";")
    for key in (first, last):
        if key in line:
            t = datetime.datetime.strptime(fields[1], "%Y-%m-%d,%H:%M:%S")
            stamps.setdefault(key, []).append(t)
print(int((stamps[last][-1] - stamps[first][-1]).total_seconds()))
EOF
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
up_item=$(item_seconds "Connect to FTP server for file transfer" "Files sent:")
up_server=$(server_seconds STOR "$home/zendpost/big.bin")
cmp -s "$root/OUT/big.bin" "$home/zendpost/big.bin" && up_same=identical || up_same=DIFFERENT

# --- Zendpost download
command_file DOWN 'OPDRACHT=RECV_FTP' 'BESTANDSNAAM=zendpost/big.bin' 'LOCATIE=C:\IN' 'OVERSCHRIJVEN=JA'
read -r down_wall down_rss < <(run_program)
down_result=$(result_of DOWN)
down_item=$(item_seconds "Connect to FTP server for file transfer" "Files retrieved:")
down_server=$(server_seconds RETR "$home/zendpost/big.bin")
cmp -s "$root/OUT/big.bin" "$root/IN/big.bin" && down_same=identical || down_same=DIFFERENT

# --- curl, the same transfers
url=ftp://127.0.0.1:$ZENDPOST_FTP_PORT
sync
curl_up=$(curl -sS --user "$ZENDPOST_TEST_USER:$ZENDPOST_TEST_PASS" -T "$root/OUT/big.bin" "$url/curl/" \
    -o /dev/null -w '%{time_total}')
curl_up_server=$(server_seconds STOR "$home/curl/big.bin")
sync
curl_down=$(curl -sS --user "$ZENDPOST_TEST_USER:$ZENDPOST_TEST_PASS" "$url/curl/big.bin" \
    -o "$work/curl-big.bin" -w '%{time_total}')
curl_down_server=$(server_seconds RETR "$home/curl/big.bin")
cmp -s "$root/OUT/big.bin" "$work/curl-big.bin" && curl_same=identical || curl_same=DIFFERENT

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a > 0 && b > 0) printf "%.2f", a / b; else print "-" }'; }
up_ratio=$(ratio "$up_server" "$curl_up_server")
down_ratio=$(ratio "$down_server" "$curl_down_server")
peak_rss=$(( (up_rss > down_rss ? up_rss : down_rss) / 1024 ))
verdict() { awk -v r="$1" -v limit="$2" 'BEGIN { print (r != "-" && r <= limit) ? "ok" : "OVER" }'; }

mib() { awk -v b="$bytes" -v s="$1" 'BEGIN { if (s > 0) printf "%.0f MiB/s", b / 1048576 / s; else print "-" }'; }

cat <<EOF
FTP on loopback, $bytes bytes ($mb MiB), passive, plain FTP
                      server-measured      item (log, 1 s)   program wall   peak RSS
zendpost upload       ${up_server} s ($(mib "$up_server"))     ${up_item} s              ${up_wall} s      $((up_rss / 1024)) MiB   [$up_same] $up_result
zendpost download     ${down_server} s ($(mib "$down_server"))     ${down_item} s              ${down_wall} s      $((down_rss / 1024)) MiB   [$down_same] $down_result
curl upload           ${curl_up_server} s ($(mib "$curl_up_server"))     total ${curl_up} s   [$curl_same]
curl download         ${curl_down_server} s ($(mib "$curl_down_server"))     total ${curl_down} s
upload ratio (server-measured, zendpost / curl)    $up_ratio   [$(verdict "$up_ratio" 1.2), target <= 1.2]
download ratio (server-measured, zendpost / curl)  $down_ratio   [$(verdict "$down_ratio" 1.2), target <= 1.2]
peak RSS of the two runs                           $peak_rss MiB   [$(verdict "$peak_rss" 79), target < 80 MiB]
(the program's wall time holds its fixed waits: about 2 s at start, 1 s at disconnect and 5 s before an
 AUTO run ends; its upload item also copies the file into the staging folder first, its download item
 copies the retrieved file from the staging folder into the target folder and flushes it)
EOF
