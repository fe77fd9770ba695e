#!/usr/bin/env bash
# CPU time Zendpost spends while it has nothing to do: starts the program headless under a
# temporary drive root, lets it settle, reads its CPU time from /proc over 30 idle seconds,
# prints the seconds used, and ends the program. Not part of ctest.
#
#   tests/bench/idle_cpu.sh [path/to/zendpost]     (default: build/bin/zendpost)
#   IDLE_SECONDS=60 tests/bench/idle_cpu.sh         (a longer window)
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
binary=${1:-$here/build/bin/zendpost}
idle=${IDLE_SECONDS:-30}
settle=${SETTLE_SECONDS:-3}

if [[ ! -x $binary ]]; then
    echo "idle_cpu: no program at $binary (build it first)" >&2
    exit 2
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/zendpost-idle.XXXXXX")
pid=
cleanup() {
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        sleep 0.5
        kill -9 "$pid" 2>/dev/null || true
    fi
    rm -rf "$root"
}
trap cleanup EXIT

# The default command-file folder exists, so the program is idle rather than reporting its absence.
mkdir -p "$root/runtime" "$root/VELDAR32/SCHEDULER/ZENDPOST"
ZENDPOST_ROOT=$root ZENDPOST_HEADLESS=1 ZENDPOST_RUNTIME_DIR=$root/runtime QT_QPA_PLATFORM=offscreen \
    "$binary" >"$root/stdout.txt" 2>"$root/stderr.txt" &
pid=$!

# CPU time of all threads in nanoseconds (schedstat); clock ticks of utime + stime where the
# kernel has no schedstat. Ticks are 10 ms: too coarse for a fraction of a per mille.
cpu_ns() {
    local total=0 t
    if [[ -r /proc/$1/schedstat ]]; then
        for t in /proc/"$1"/task/*/schedstat; do
            read -r run _ <"$t" || continue
            total=$((total + run))
        done
        echo "$total"
        return
    fi
    local stat rest
    stat=$(<"/proc/$1/stat")
    rest=${stat##*) }
    # shellcheck disable=SC2086
    set -- $rest
    echo $(( (${12} + ${13}) * 1000000000 / $(getconf CLK_TCK) ))
}

sleep "$settle"
if ! kill -0 "$pid" 2>/dev/null; then
    echo "idle_cpu: zendpost ended during start-up; its output:" >&2
    cat "$root/stderr.txt" >&2
    exit 1
fi

before=$(cpu_ns "$pid")
sleep "$idle"
if ! kill -0 "$pid" 2>/dev/null; then
    echo "idle_cpu: zendpost ended during the measurement" >&2
    exit 1
fi
after=$(cpu_ns "$pid")

awk -v ns="$((after - before))" -v s="$idle" \
    'BEGIN { p = 100 * ns / 1e9 / s; printf "idle CPU: %.3f s over %d s (%.3f%% of one core) [%s, target < 0.1%%]\n", ns / 1e9, s, p, p < 0.1 ? "ok" : "OVER" }'
