#!/usr/bin/env bash
# bench/ratio_table.py on results whose ratios are known, and on bad input:
# the ratios and the targets' verdicts as the numbers say, and one line and
# exit code 2 for what it cannot read.
#   ratio_table_test.sh SOURCE_DIR
set -uo pipefail
src=$1
script=$src/bench/ratio_table.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check WHAT CONDITION...
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

# One variant and class at blocks 1 and 256, ns per sample as items/s; the
# cap's avx2 path 5x its floor at 256 (a miss of (b)), everything else met.
python3 - "$work/results.json" <<'PY'
import json, sys
ns = {
    1: {"naive": 8, "naive-guarded": 8, "ours": 12, "ours-avx2": 12, "ours-sse2": 12,
        "floor-avx2-aligned": 4, "floor-sse2-aligned": 4, "floor": 4},
    256: {"naive": 2.0, "naive-guarded": 2.0, "ours": 0.1, "ours-avx2": 0.1, "ours-sse2": 0.2,
          "floor-avx2-aligned": 0.02, "floor-sse2-aligned": 0.1, "floor": 0.02},
}
benchmarks = []
for block, kernels in ns.items():
    for kernel, t in kernels.items():
        name = f"volts/cap/normal/both/b{block}/{kernel}"
        benchmarks.append({"name": name + "_min", "items_per_second": 1e9 / t})
        benchmarks.append({"name": name + "_mean", "items_per_second": 1e9 / (2 * t)})
json.dump({"context": {"volts_active_path": "avx2"}, "benchmarks": benchmarks}, open(sys.argv[1], "w"))
PY
out=$(python3 "$script" "$work/results.json" 2>&1)
rc=$?
check "a table from good results exits 0" test $rc -eq 0
check "the row at 256 has ours 0.100 and naive/ours 20.00" grep -q '| cap | normal | 256 | 0.100 | 20.00 | 20.00 | 10.00 | 5.00 | 2.00 | 0.05 |' <<<"$out"
check "the min repetition is taken, not the mean" grep -q '| cap | normal | 1 | 12.000 |' <<<"$out"
check "(a) is met" grep -q '^- (a) ours at least 10x naive: met; worst 20.00' <<<"$out"
check "(b) is missed where avx2 is 5x its floor" grep -q '^- (b) avx2 at most 4x its floor: missed in 1 of 1; worst 5.00 (cap normal 256)' <<<"$out"
check "(c) is met at 1.5" grep -q '^- (c) ours at most 2x naive-guarded at block 1: met; worst 1.50' <<<"$out"

for bad in missing notjson empty; do
  case $bad in
    missing) file=$work/none.json ;;
    notjson) file=$work/text.json; echo "not json" >"$file" ;;
    empty) file=$work/empty.json; echo '{"benchmarks": []}' >"$file" ;;
  esac
  err=$(python3 "$script" "$file" 2>&1 >/dev/null)
  rc=$?
  check "$bad results: exit 2" test $rc -eq 2
  check "$bad results: one line" test "$(wc -l <<<"$err")" -eq 1
done
echo "ratio_table: $failures failed"
[ $failures -eq 0 ]
