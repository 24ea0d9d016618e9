#!/usr/bin/env bash
# The fuzz target against modules with one deliberate fault each: with the
# broken module in place of the plain voltage module, the target run over the
# seeds of that module must stop with the fault in its report.
#   catches.sh SEM_FUZZ PLUGIN_DIR FIXTURE_DIR CORPUS_DIR
set -u
FUZZ=$1
P=$(cd "$2" && pwd)
F=$(cd "$3" && pwd)
C=$4
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
passed=0
failed=0
# The seeds of the plain voltage module (byte 0 is 0).
seeds=()
for s in "$C"/*; do
  [ "$(head -c 1 "$s" | od -An -tu1 | tr -d ' ')" = "0" ] && seeds+=("$s")
done

# expect_caught FAULT PATTERN
expect_caught() {
  local fault=$1 pattern=$2
  mkdir -p "$T/$fault"
  for m in "$P"/*.sem; do ln -sf "$m" "$T/$fault/"; done
  ln -sf "$F/broken_volts_$fault.sem" "$T/$fault/ostrel_binary_v.sem"
  SEM_FUZZ_PLUGIN_DIR="$T/$fault" "$FUZZ" -artifact_prefix="$T/$fault/" "${seeds[@]}" \
    > "$T/$fault.out" 2>&1
  local code=$?
  if [ $code -ne 0 ] && grep -Eq "$pattern" "$T/$fault.out"; then
    passed=$((passed + 1))
    echo "caught fault $fault: $(grep -Em1 "$pattern" "$T/$fault.out")"
  else
    failed=$((failed + 1))
    echo "FAIL fault $fault not caught (exit $code):"
    { grep -Em1 "FUZZ CHECK FAILED|ERROR:" "$T/$fault.out"; tail -n 5 "$T/$fault.out"; } |
      sed 's/^/    /'
  fi
}

expect_caught 1 "FUZZ CHECK FAILED.*(C\[[0-9]+\] is .*outside the block|wrote a guard cell)"
expect_caught 2 "FUZZ CHECK FAILED.*allocations and [0-9]+ frees inside the process routine"
expect_caught 3 "deadly signal"
expect_caught 4 "FUZZ CHECK FAILED.*the process routine \(frames [0-9]+\) returned with MXCSR"
expect_caught 5 "FUZZ CHECK FAILED.*the event entry \(kind 0\) returned with MXCSR"
expect_caught 6 "FUZZ CHECK FAILED.*C\[[0-9]+\] is 0x[0-9A-F]+, expected 0x[0-9A-F]+ \(inside the block"
expect_caught 7 "FUZZ CHECK FAILED.*the DSP dispatcher \(opcode 0\) returned with MXCSR 0x[0-9A-F]+ and x87 0x037F"
expect_caught 8 "FUZZ CHECK FAILED.*the module called the host \(DSP opcode 10\)"

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
