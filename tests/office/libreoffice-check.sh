#!/usr/bin/env bash
# On demand, not part of ctest: writes a workbook and a document with the office helpers (through
# the unit tests' own fixtures), converts each with LibreOffice headless and shows that it opens
# without a repair. LibreOffice is not installed by scripts/install-deps.sh; install it first
# (apt-get install libreoffice-calc libreoffice-writer).
#
#   tests/office/libreoffice-check.sh [build-dir]      (default: build)
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
soffice=$(command -v soffice || command -v libreoffice || true)
if [[ -z $soffice ]]; then
    echo "libreoffice-check: soffice not found" >&2
    exit 2
fi
tests=$build/bin/unit_util_office
if [[ ! -x $tests ]]; then
    echo "libreoffice-check: no $tests (build the target unit_util_office first)" >&2
    exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zendpost-lo.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The tests keep what they write in this folder when it is set.
ZENDPOST_OFFICE_KEEP=$work "$tests" --gtest_filter='h_Excel.FilledCellsReadBackThroughOpenpyxl:h_Word.FieldResultsAreReplacedWholeInBodyHeaderAndFooter:*TextNotInUtf8*' >/dev/null

fail=0
for f in "$work"/*.xlsx "$work"/*.docx; do
    [[ -e $f ]] || continue
    case $f in *.xlsx) to=csv ;; *.docx) to=txt ;; esac
    out=$work/out-$(basename "$f")
    mkdir -p "$out"
    # A file LibreOffice has to repair makes it print a warning or convert nothing.
    log=$("$soffice" --headless --norestore --convert-to "$to" --outdir "$out" "$f" 2>&1 || true)
    if ls "$out"/* >/dev/null 2>&1 && ! grep -qiE 'repair|corrupt|error' <<<"$log"; then
        echo "ok      $(basename "$f")"
        head -3 "$out"/* | sed 's/^/        /'
    else
        echo "FAILED  $(basename "$f"): $log"
        fail=1
    fi
done
exit $fail
