# Shared by the mail benchmarks (sourced, not run).

# Sets `p` to the first of ten consecutive ports (the first two checked free): BENCH_PORT when given, else a random
# pair below 32768 (the port setting holds 16 bits with a sign).
pick_ports() {
  port_free() { ! (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null; }
  if [ -n "${BENCH_PORT:-}" ]; then
    p=$BENCH_PORT
    port_free "$p" && port_free $((p + 1)) || { echo "ports $p/$((p + 1)) are in use" >&2; exit 1; }
    return
  fi
  for _ in $(seq 1 50); do
    p=$((24000 + RANDOM % 8000))
    if port_free "$p" && port_free $((p + 1)); then return; fi
  done
}

# Runs `zendpost AUTO` under /usr/bin/time with the root given, each line it writes to stderr
# stamped with the time it arrived ("<epoch seconds> <line>"), into $work/zendpost.err.
run_zendpost() { # root
  { ZENDPOST_ROOT=$1 ZENDPOST_HEADLESS=1 ZENDPOST_RUNTIME_DIR=$1/run QT_QPA_PLATFORM=offscreen \
      /usr/bin/time -v -o "$work/time.txt" "$bin" AUTO 2>&1 >/dev/null; } |
    while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done >"$work/zendpost.err"
}

# The stamp of the first stderr line that holds `text`; empty when none does.
stamp_of() { # text
  grep -F -m 1 -- "$1" "$work/zendpost.err" | cut -d' ' -f1
}

# Prints the program's figures: transfer time from `$1` (the stamp when the transfer began) to
# the result file's last write, its ratio against curl's time `$2` and the target `$3`, and the
# peak RSS.
report_against_curl() { # start-stamp curl-seconds target-ratio result-file
  local started=$1 curl_s=$2 target=$3 result=$4
  local done_at rss_kb wall transfer ratio verdict
  done_at=$(stat -c '%.9Y' "$result")
  rss_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
  transfer=$(echo "$done_at - $started" | bc -l)
  ratio=$(echo "$transfer / $curl_s" | bc -l)
  verdict=$(echo "$ratio <= $target && $rss_kb < 80 * 1024" | bc -l)
  printf '%-44s %s\n' "zendpost wall time (start to exit):" "$wall"
  printf '%-44s %.2f s\n' "zendpost transfer (start to result file):" "$transfer"
  printf '%-44s %s s\n' "curl time:" "$curl_s"
  printf '%-44s %.2f (target <= %s)\n' "ratio zendpost / curl:" "$ratio" "$target"
  printf '%-44s %s kB (%.1f MB, target < 80 MB)\n' "zendpost peak RSS:" "$rss_kb" "$(echo "$rss_kb / 1024" | bc -l)"
  if [ -n "${BENCH_VERBOSE:-}" ]; then awk -v t0="$started" '{ $1 = sprintf("%+8.3f", $1 - t0); print }' "$work/zendpost.err"; fi
  printf '%-44s %s\n' "targets met:" "$([ "$verdict" = 1 ] && echo yes || echo NO)"
}
