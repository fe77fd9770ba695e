#!/usr/bin/env bash
# Rebuild of a database of 100 tables (composite keys, a relation per table) from a definition
# workbook, side by side with a plain Python sqlite3 script that copies the same rows into
# tables of the same columns in one transaction (no keys, no checks), run in turn in the same
# rounds. Prints per row count the medians of both (seconds on the clock and of CPU) and the
# median of the round by round ratios; the target is a ratio of at most 1.3 at 10,000 rows.
# Not part of ctest. Build the driver first: cmake --build build --target bench_database_rebuild
#
#   tests/bench/database_rebuild.sh [build-dir]          (default: build)
#   ROWS="2500 5000 10000" TABLES=100 ROUNDS=5 tests/bench/database_rebuild.sh
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
driver=$build/bin/bench_database_rebuild
python=${ZENDPOST_PYTHON:-/usr/bin/python3}
tables=${TABLES:-100}
rows_list=${ROWS:-2500 5000 10000}
rounds=${ROUNDS:-5}
[[ -x $driver ]] || { echo "database_rebuild: no $driver (build bench_database_rebuild first)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zendpost-dbbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data"
printf '[System]\r\nDataPath=%s\r\nDataName=app.db\r\n' "$work/data" >"$work/app.ini"

# Table T000 is every other table's master; each table has a two-field primary key.
"$python" - "$work/data/datastru.xlsx" "$tables" <<'PY'
import sys, openpyxl
path, n = sys.argv[1], int(sys.argv[2])
wb = openpyxl.Workbook(); t = wb.active; t.title = "Tabeldefinities"
t.append(["Tabel", "Veld", "Type", "LENGTE", "Default"])
i = wb.create_sheet("Indexdefinities"); i.append(["INDEX_NAAM", "Tabel", "veld", "sorteervolgorde", "primair", "negeer_nul", "uniek"])
r = wb.create_sheet("Relatiedefinities"); r.append(["TBL_MASTER", "TBL_CHILD", "ref_guard", "ref_update", "ref_delete", "KEYFIELD", "FOREIGNNAME"])
wb.create_sheet("Codelijsten").append(["CODELIJST", "CODESLEUTEL", "CODEWAARDE"])
for k in range(n):
    name = "T%03d" % k
    for f, ty, ln in [("A", "LANGE INTEGER", None), ("B", "INTEGER", None), ("NAAM", "TEXT", 40), ("BEDRAG", "DOUBLE", None), ("DATUM", "DATETIME", None)]:
        t.append([name, f, ty, ln, None])
    i.append(["PrimaryKey", name, "A", "UP", "YES", "NO", "YES"])
    i.append(["PrimaryKey", name, "B", "UP", "YES", "NO", "YES"])
i.append(["Sleutel", "T000", "A", "UP", "NO", "NO", "YES"])
for k in range(1, n):
    r.append(["T000", "T%03d" % k, "YES", "YES", "NO", "A", "A"])
wb.save(path)
PY

# The yardstick: every old table's rows inserted into a new database in one transaction.
cat >"$work/reference.py" <<'PY'
import sqlite3, sys, time, os
old, new = sys.argv[1], sys.argv[2]
if os.path.exists(new): os.remove(new)
wall, cpu = time.perf_counter(), time.process_time()
src = sqlite3.connect(old)
dst = sqlite3.connect(new, isolation_level=None)
dst.execute("BEGIN")
for (name,) in src.execute("SELECT name FROM sqlite_schema WHERE type='table' ORDER BY rowid").fetchall():
    cols = src.execute("SELECT name, type FROM pragma_table_info(?)", (name,)).fetchall()
    dst.execute('CREATE TABLE "%s" (%s)' % (name, ", ".join('"%s" %s' % c for c in cols)))
    marks = ", ".join("?" * len(cols))
    dst.executemany('INSERT INTO "%s" VALUES (%s)' % (name, marks), src.execute('SELECT * FROM "%s"' % name))
dst.execute("COMMIT")
dst.close(); src.close()
print("%.3f %.3f" % (time.perf_counter() - wall, time.process_time() - cpu))
PY

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "tables=$tables rounds=$rounds (medians; ratio = rebuild / Python, round by round)"
printf '%8s %12s %12s %12s %12s %10s %10s %10s\n' rows rebuild-s rebuild-cpu python-s python-cpu ratio ratio-cpu us/row
for rows in $rows_list; do
    rm -f "$work/old.db"
    {
        echo "BEGIN;"
        for ((k = 0; k < tables; k++)); do
            t=$(printf 'T%03d' "$k")
            echo "CREATE TABLE $t (A INTEGER, B INTEGER, NAAM TEXT, BEDRAG REAL, DATUM REAL);"
            # T000 holds one row per key A; the others refer to those keys.
            if ((k == 0)); then
                echo "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < $rows) INSERT INTO $t SELECT x, 1, 'naam ' || x, x * 1.5, 45000 + x FROM n;"
            else
                echo "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < $rows) INSERT INTO $t SELECT (x % $rows) + 1, x, 'naam ' || x, x * 1.5, 45000 + x FROM n;"
            fi
        done
        echo "COMMIT;"
    } | sqlite3 "$work/old.db"
    : >"$work/runs"
    for ((round = 0; round < rounds; round++)); do
        rm -f "$work/data/app.db" "$work/data/dbOld.bak"
        cp "$work/old.db" "$work/data/app.db"
        read -r bw bc < <("$driver" "$work" "$work/app.ini")
        read -r pw pc < <("$python" "$work/reference.py" "$work/old.db" "$work/reference.db")
        echo "$bw $bc $pw $pc" >>"$work/runs"
    done
    col() { awk -v c="$1" '{ print $c }' "$work/runs" | median; }
    ratio() { awk -v a="$1" -v b="$2" '{ print $a / $b }' "$work/runs" | median; }
    bw=$(col 1)
    printf '%8d %12s %12s %12s %12s %10.2f %10.2f %10.2f\n' "$rows" "$bw" "$(col 2)" "$(col 3)" "$(col 4)" \
        "$(ratio 1 3)" "$(ratio 2 4)" "$(awk -v s="$bw" -v t="$((rows * tables))" 'BEGIN { print s * 1000000 / t }')"
done
