#!/usr/bin/env bash
# Kills the program at random instants while it carries out requests against the real test
# peers, starts it again each time, and counts at the end:
#   requests lost     answered by no result file (must be 0)
#   answered twice    result files written more than once for one request
#   mails sent twice  messages the SMTP peer took more than once (each request sends one)
# Usage: tests/faults/crash-loop.sh [runs] [build]      (default 50 runs, build/)
# Starts its own peers on the usual test ports; loopback only; every wait is bounded.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
runs=${1:-50}
build=${2:-$src/build}
bin=$build/bin/zendpost
[ -x "$bin" ] || { echo "no program at $bin: build first (make build)"; exit 2; }

export ZENDPOST_TEST_PEERS=$(mktemp -d /tmp/zendpost-crashloop.XXXXXX)
. "$src/tests/servers/peers.env.sh"
root=$ZENDPOST_TEST_PEERS/root
cleanup() {
  for s in "$src"/tests/servers/stop-*.sh; do [ -x "$s" ] && "$s" >/dev/null 2>&1 || true; done
  rm -rf "$ZENDPOST_TEST_PEERS"
}
trap cleanup EXIT
for s in "$src"/tests/servers/start-*.sh; do
  [ -x "$s" ] && { "$s" >/dev/null || { echo "peer failed: $s"; exit 1; }; }
done

work=$root/VELDAR32/ZENDPOST
cmds=$root/VELDAR32/SCHEDULER/ZENDPOST
mkdir -p "$work" "$cmds/ANSWERS" "$root/run" "$root/OUT" "$root/IN"
printf 'attachment %s\r\n' "$(seq 1 2000)" > "$root/OUT/orders.txt"
cat > "$work/QLX_MAIL.Ini" <<INI
[instellingen]
Locatie_Stuurfiles=C:\\VELDAR32\\SCHEDULER\\ZENDPOST\\
SMTP_Host=127.0.0.1
SMTP_ALT=JA
SMTP_Port=$ZENDPOST_SMTP_PORT
email_adres=shop@example.com
Lan=JA
INI

# Requests of three items each: mail to the SMTP peer, and two the program answers itself.
requests=$((runs / 2 + 5))
for i in $(seq 1 "$requests"); do
  printf '[OPDRACHT]\r\nOMSCHRIJVING=Crash %s\r\nVAN=LOOP\r\nAAN=ZENDPOST2\r\nTERUGMELDING=.\\ANSWERS\\R%s.INI\r\nPOGINGEN=2\r\n[ITEMS]\r\nITEM1=M\r\nITEM2=W\r\nITEM3=S\r\n[M]\r\nOPDRACHT=SEND_MAIL\r\nADRES=buyer@example.com\r\nONDERWERP=Order %s\r\nBESTAND=C:\\OUT\\orders.txt\r\n[W]\r\nOPDRACHT=RECV_HTTP\r\n[S]\r\nOPDRACHT=SEND_SMS\r\n' \
    "$i" "$i" "$i" > "$cmds/r$i.ini"
  touch -d "-$((requests - i + 10)) seconds" "$cmds/r$i.ini"
done

env_run() {
  ZENDPOST_ROOT=$root ZENDPOST_HEADLESS=1 ZENDPOST_RUNTIME_DIR=$root/run QT_QPA_PLATFORM=offscreen "$@"
}

# Counts how often each result file was written by watching renames to .INI.
declare -A written
answered() {
  for f in "$cmds"/ANSWERS/*.INI; do
    [ -e "$f" ] || continue
    n=$(basename "$f" .INI)
    sum=$(stat -c '%i' "$f")
    if [ "${written[$n]:-}" != "$sum" ]; then
      written[$n]=$sum
      count[$n]=$(( ${count[$n]:-0} + 1 ))
    fi
  done
}
declare -A count

for run in $(seq 1 "$runs"); do
  env_run "$bin" AUTO >/dev/null 2>&1 &
  pid=$!
  # A random instant within the first 4 s of the run.
  sleep "$(awk -v s=$RANDOM 'BEGIN{srand(s); printf "%.2f", rand()*4}')"
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  answered
done
# A last run without interruption finishes whatever is left.
env_run timeout 300 "$bin" AUTO >/dev/null 2>&1
answered

lost=0
twice=0
for i in $(seq 1 "$requests"); do
  f=$cmds/ANSWERS/R$i.INI
  if [ ! -f "$f" ] || [ "$(grep -c '^RESULTAAT=' "$f")" != 3 ]; then
    lost=$((lost + 1))
    echo "lost: R$i"
  elif [ "${count[R$i]:-0}" -gt 1 ]; then
    twice=$((twice + 1))
  fi
done
# Each request's mail carries the subject "Order <n>": a subject stored n times is n - 1 too many.
mails=$(cat "$ZENDPOST_TEST_PEERS"/smtp/maildir/new/* 2>/dev/null | tr -d '\r' | grep -c '^Subject: Order ')
dup_mails=$(cat "$ZENDPOST_TEST_PEERS"/smtp/maildir/new/* 2>/dev/null | tr -d '\r' | grep '^Subject: Order ' |
  sort | uniq -c | awk '$1 > 1 { extra += $1 - 1 } END { print extra + 0 }')
echo "runs: $runs  requests: $requests  requests lost: $lost  answered twice: $twice  mails: $mails  mails sent twice: $dup_mails"
[ "$lost" -eq 0 ]
