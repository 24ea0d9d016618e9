#!/usr/bin/env bash
# make demo: builds what the tour needs, with the build's output in a log
# (its last lines shown if a step fails), then a short tour of the nine
# modules through semhost. Outputs go to build/demo/.
set -uo pipefail
cd "$(dirname "$0")/.."
S=build/native/tools/semhost/semhost
P=build/native/plugins
OUT=build/demo
LOG=build/demo-build.log
mkdir -p "$OUT"
: >"$LOG"

say() { printf '\n== %s\n' "$*"; }

# One build step into the log; on failure its last lines and the log's name.
step() {
  local what=$1 started=$SECONDS
  shift
  printf '%-34s' "$what ..."
  if "$@" >>"$LOG" 2>&1; then
    printf ' done (%d s)\n' $((SECONDS - started))
  else
    printf ' FAILED\n'
    tail -n 25 "$LOG" | sed 's/^/  | /'
    echo "make demo: $what failed; the whole output is in $LOG"
    exit 1
  fi
}

echo "make demo: build output goes to $LOG"
step "packages the build needs" bash tools/setup-machine.sh
step "native build (build/native)" make --no-print-directory native
step "Windows DLLs (dist/)" make --no-print-directory win32

set -e
say "The nine libraries (semhost info; pin tables in $OUT/info_*.txt)"
for m in v v_8 v_dn i f b gi gf gb; do
  $S info "$P/ostrel_binary_$m.sem" >"$OUT/info_$m.txt"
  printf '  %-22s %s\n' "ostrel_binary_$m.sem" "$(sed -n 's/^name: *//p' "$OUT/info_$m.txt")"
done

say "Int, A = 5, B = 3 (all sixteen formulas in $OUT/table_int.txt)"
$S table "$P/ostrel_binary_i.sem" --a 5 --b 3 >"$OUT/table_int.txt"
grep -E '^(A|B) =|^(0|1|4|8) ' "$OUT/table_int.txt" | sed 's/^/  /'

say "Float, A = 1.0, B = 2.0: the formulas act on bit patterns"
$S table "$P/ostrel_binary_f.sem" --a 1.0 --b 2.0 >"$OUT/table_float.txt"
grep -E '^(1|3|8|15) ' "$OUT/table_float.txt" | sed 's/^/  /'

say "Bool: the truth table (in $OUT/table_bool.txt)"
$S table "$P/ostrel_binary_b.sem" >"$OUT/table_bool.txt"
grep -E '^(#|0|1|4|8) ' "$OUT/table_bool.txt" | sed 's/^/  /'

say "GuiFloat on its GUI side: NOT a of 1.0 (host calls in $OUT/eval_guifloat.txt)"
$S eval "$P/ostrel_binary_gf.sem" --formula 8 --a 1.0 --b 2.0 --trace >"$OUT/eval_guifloat.txt"
calls=$(grep -c -E '^gui (<-|->) host' "$OUT/eval_guifloat.txt" || true)
grep -E '^C = ' "$OUT/eval_guifloat.txt" | sed 's/^/  /'
echo "  ($calls calls between host and module, in order)"

say "Two sines through the three voltage modules, a XOR b"
printf '  %-20s %8s %8s %8s %8s %8s\n' module normal zero denormal infinite NaN
for m in v v_8 v_dn; do
  cap=()
  if [ $m = v_8 ]; then cap=(--cap 10); fi
  $S render "$P/ostrel_binary_$m.sem" --formula 4 --a sine:220:0.8 --b sine:331:0.6 "${cap[@]}" \
    --seconds 1 --out "$OUT/xor_$m.wav" --plot "$OUT/xor_$m.png" >"$OUT/render_$m.txt" 2>&1
  count() { sed -n "s/^$1 *//p" "$OUT/render_$m.txt"; }
  printf '  %-20s %8s %8s %8s %8s %8s\n' "ostrel_binary_$m" "$(count normal)" "$(count zero)" \
    "$(count denormal)" "$(count infinite)" "$(count NaN)"
done
echo "  The plain module passes denormals and NaNs on; Cap clamps to +-Cap and strips"
echo "  both; DN leaves no denormal. WAV files and plots: $OUT/xor_*.wav, $OUT/xor_*.png"

say "The plug-in files a user installs (32-bit Windows DLLs in dist/)"
for f in dist/*.sem; do printf '  %-28s %7d bytes\n' "$f" "$(stat -c %s "$f")"; done
echo
echo "Next: make test runs every test; the README has semhost on your own audio."
echo "The playground, the nine modules in your web browser: make playground-serve,"
echo "then open the address it prints."
