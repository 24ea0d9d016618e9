#!/usr/bin/env bash
# The bench's scripts (bench/loop_bounds.py, bench/port_probe.py,
# bench/ratio_table.py) on bad input: exit code 2, one line on stderr naming
# the script and the file, nothing on stdout, and no output file written.
# Then loop_bounds.py on a real plug-in, writing its JSON, which ratio_table.py
# reads. Nothing is timed: port_probe.py is only run where it stops before
# its probes.
#   bench_tools_test.sh SOURCE_DIR PLUGIN
set -u
B=$1/bench
PLUGIN=$2
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
passed=0
failed=0

echo '{}' > "$T/empty.json"
echo '[1, 2]' > "$T/list.json"
echo 'not json' > "$T/text.txt"
echo '{"context": {}, "benchmarks": []}' > "$T/results.json"

# bad TOOL PATTERN -- ARGS...: exit 2, one stderr line "TOOL: ..." matching
# PATTERN, empty stdout.
bad() {
  local tool=$1 pattern=$2
  shift 3
  python3 "$B/$tool.py" "$@" > "$T/out" 2> "$T/err"
  local got=$?
  local why=""
  [ "$got" = 2 ] || why="exit $got"
  [ "$(wc -l < "$T/err")" = 1 ] || why="$why; $(wc -l < "$T/err") lines on stderr"
  grep -qE -- "^$tool: .*$pattern" "$T/err" || why="$why; no '$tool: ...$pattern'"
  [ -s "$T/out" ] && why="$why; output on stdout"
  if [ -n "$why" ]; then
    failed=$((failed + 1))
    echo "FAIL $tool $*: ${why#; }"
    sed 's/^/  /' "$T/err" | head -5
  else
    passed=$((passed + 1))
  fi
}

bad loop_bounds "no core bogus" -- --core bogus "x=$PLUGIN"
bad loop_bounds "port table $T/none" -- --table "$T/none" "x=$PLUGIN"
bad loop_bounds "no file for x=$T/none" -- "x=$T/none"
bad loop_bounds "no file for floors=$T/none" -- --floors "$T/none" "x=$PLUGIN"
bad loop_bounds "cannot disassemble $T/text.txt" -- "x=$T/text.txt"
bad loop_bounds "no voltage routines in $(type -P true)" -- "x=$(type -P true)"
bad loop_bounds "cannot write $T/no/bounds.json" -- --json "$T/no/bounds.json" "x=$PLUGIN"
bad port_probe "no core bogus" -- --core bogus
bad port_probe "port table $T/none" -- --table "$T/none"
bad port_probe "cannot read $T/none" -- --loops "$T/none"
bad port_probe "$T/list.json is not" -- --loops "$T/list.json"
bad ratio_table "cannot read $T/none" -- "$T/none"
bad ratio_table "$T/empty.json: no 'benchmarks' list" -- "$T/empty.json"
bad ratio_table "$T/empty.json is not" -- "$T/results.json" --bounds "$T/empty.json"

# A failed write leaves nothing behind.
if [ -e "$T/no" ]; then
  failed=$((failed + 1))
  echo "FAIL loop_bounds left $T/no behind"
fi

# The real thing: a plug-in's routines, written as JSON that ratio_table.py
# reads (and then finds no results in the empty run).
if python3 "$B/loop_bounds.py" --json "$T/bounds.json" "x=$PLUGIN" > "$T/out" 2>&1 &&
    [ ! -e "$T/bounds.json.tmp" ] &&
    python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); sys.exit(not d["routines"])' \
      "$T/bounds.json"; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAIL loop_bounds on $PLUGIN"
  head -5 "$T/out"
fi
bad ratio_table "no volts_bench results" -- "$T/results.json" --bounds "$T/bounds.json"

echo "bench tools: $passed passed, $failed failed"
[ "$failed" = 0 ]
