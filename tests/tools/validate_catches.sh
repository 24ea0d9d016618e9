#!/usr/bin/env bash
# semhost validate against modules with one deliberate fault each: the named
# check fails with the fault in its reason and a replay line, and the run
# ends non-zero with the closing count; the same check passes on the real
# module.
#   validate_catches.sh SEMHOST PLUGIN_DIR FIXTURE_DIR
set -u
S=$1
P=$2
F=$3
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
passed=0
failed=0

# expect_fail NAME FIXTURE CHECK PATTERN [extra options]
expect_fail() {
  local name=$1 plugin=$2 check=$3 pattern=$4
  shift 4
  "$S" validate "$F/$plugin.sem" --only "$check" --iterations 2 "$@" > "$T/out" 2>&1
  local code=$?
  if [ $code -ne 0 ] && grep -q "^FAIL $check .*$pattern" "$T/out" &&
     grep -q -- "replay: .* --only $check --in-process" "$T/out" &&
     [ "$(tail -n 1 "$T/out")" = "0 passed, 1 failed" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $name (exit $code):"
    sed 's/^/    /' "$T/out"
  fi
}

expect_pass() {
  local name=$1 plugin=$2 check=$3
  if "$S" validate "$P/$plugin.sem" --only "$check" --iterations 2 > "$T/out" 2>&1 &&
     [ "$(tail -n 1 "$T/out")" = "1 passed, 0 failed" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $name:"
    sed 's/^/    /' "$T/out"
  fi
}

expect_fail "a write past the block" broken_volts_1 processing "outside the block"
expect_fail "a write past the block, in-process" broken_volts_1 processing "outside the block" --in-process
expect_fail "an allocation in process" broken_volts_2 realtime "allocations"
expect_fail "a crash in a child" broken_volts_3 processing "crashed with signal"
# The caller's floating-point mode: each failure names the mode, the call,
# and the registers found against those the host had set.
expect_fail "flush-to-zero left set by process" broken_volts_4 float-modes \
  "round-down: the process routine (frames [0-9]*) returned with MXCSR 0x0000BFC0 and x87 0x0C78, the host had set 0x00003F80 and 0x0C78"
expect_fail "a sticky flag left raised by an event" broken_volts_5 float-modes \
  "ftz+daz: the event entry (kind 0) returned with MXCSR 0x00009FE0 and x87 0x0C78, the host had set 0x00009FC0 and 0x0C78"
expect_fail "the held output in the caller's mode" broken_volts_6 float-modes \
  "ftz+daz: C\[[0-9]*\] is 0x[0-9A-F]*, expected 0x[0-9A-F]* (inside the block"
expect_fail "the x87 unit reset by open" broken_volts_7 float-modes \
  "ftz+daz: the DSP dispatcher (opcode 0) returned with MXCSR 0x00009FC0 and x87 0x037F, the host had set 0x00009FC0 and 0x0C78"
expect_fail "the host called in the module's own mode" broken_volts_8 float-modes \
  "ftz+daz: the module called the host (DSP opcode 10) with MXCSR 0x00001F80 and x87 0x0C78, the host had set 0x00009FC0 and 0x0C78"
expect_pass "the real module" ostrel_binary_v processing
expect_pass "the real module, real-time" ostrel_binary_v realtime
for m in v v_8 v_dn i f b gi gf gb; do
  expect_pass "the real module $m, every caller mode" ostrel_binary_$m float-modes
done

# A file that is no library: one line with the loader's reason, whatever the
# checks asked for.
"$S" validate "$P/../CMakeCache.txt" --only library > "$T/out" 2>&1
if [ $? -ne 0 ] && grep -q '^FAIL load        .*CMakeCache.txt: not a loadable shared library' "$T/out" &&
   [ "$(wc -l < "$T/out")" = 2 ] && [ "$(tail -n 1 "$T/out")" = "0 passed, 1 failed" ]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAIL a file that is no library:"
  sed 's/^/    /' "$T/out"
fi

# The replay line is a command that runs as pasted, whatever the names: each
# word quoted for the shell. Unquoted, this plug-in's name would run touch and
# the program's would split in two.
replay_quoted() {
  local dir="$T/replay" plugin replay
  mkdir -p "$dir/work"
  plugin="$dir/my mod\$(touch PWNED).sem"
  cp "$F/broken_volts_1.sem" "$plugin"
  ln -s "$(realpath "$S")" "$dir/my semhost"
  (cd "$dir/work" && "$dir/my semhost" validate "$plugin" --only processing --iterations 2) > "$T/out" 2>&1
  replay=$(sed -n 's/^     replay: //p' "$T/out")
  [ -n "$replay" ] || { echo "  no replay line:"; cat "$T/out"; return 1; }
  (cd "$dir/work" && bash -c "$replay") > "$T/replayed" 2>&1
  [ $? = 1 ] && grep -q '^FAIL processing .*outside the block' "$T/replayed" && [ -z "$(ls -A "$dir/work")" ] ||
    { echo "  replay: $replay"; cat "$T/replayed"; ls -A "$dir/work"; return 1; }
}
if replay_quoted; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAIL the replay line runs as pasted, every word quoted"
fi

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
