#!/usr/bin/env bash
# The bench's scripts (bench/loop_bounds.py, bench/port_probe.py,
# bench/ratio_table.py) on bad input: exit code 2, one line on stderr naming
# the script and the file, nothing on stdout, and no output file left behind.
# Then loop_bounds.py on a real plug-in, writing its JSON, which ratio_table.py
# reads row by row. Nothing is timed: port_probe.py is only run where it stops
# before its probes (each call is bounded all the same, so that a regression
# fails here rather than running the probes). With a volts_bench program:
# its arguments and settings in the environment refused alike, and its
# buffers moved, as its results and ratio_table.py say.
#   bench_tools_test.sh SOURCE_DIR PLUGIN [VOLTS_BENCH]
set -u
B=$1/bench
PLUGIN=$2
BENCH=${3:-}
T=$(mktemp -d) || exit 1
trap 'rm -rf "$T"' EXIT
passed=0
failed=0

echo '{}' > "$T/empty.json"
echo 'not json' > "$T/text.txt"
printf '\177ELFjunk' > "$T/junk.elf"
echo '{"context": {}, "benchmarks": []}' > "$T/results.json"
echo '{"core": "zen5", "routines": [{}]}' > "$T/rowless.json"
# A port table whose core line stops short, and one with a core and no ports.
echo 'core zen5 dispatch 8' > "$T/short.txt"
echo 'core zen5 dispatch 8 intalu 6 loads 2 2 2 stores 2 2 1' > "$T/noports.txt"
# One timing, the cycle's length: enough for ratio_table.py to read the
# bounds' rows and print its tables, if empty ones.
cat > "$T/clock.json" <<'EOF'
{"context": {}, "benchmarks": [{"name": "clock/add-chain", "run_name": "clock/add-chain",
 "run_type": "iteration", "per_sample": 2.5e-10}]}
EOF
mkdir "$T/folder"

# refused NAME TEXT -- COMMAND...: exit 2, one stderr line starting "NAME: "
# (or ".../NAME: ", a program named by its path) and holding TEXT (as it
# stands, not a pattern), empty stdout.
refused() {
  local tool=$1 text=$2
  shift 3
  timeout 60 "$@" > "$T/out" 2> "$T/err"
  local got=$?
  local why=""
  [ "$got" = 2 ] || why="exit $got"
  [ "$(wc -l < "$T/err")" = 1 ] || why="$why; $(wc -l < "$T/err") lines on stderr"
  case "$(head -n 1 "$T/err")" in
    "$tool: "* | */"$tool: "*) grep -qF -- "$text" "$T/err" || why="$why; no '$text'" ;;
    *) why="$why; not '$tool: ...'" ;;
  esac
  [ -s "$T/out" ] && why="$why; output on stdout"
  if [ -n "$why" ]; then
    failed=$((failed + 1))
    echo "FAIL $tool $*: ${why#; }"
    sed 's/^/  /' "$T/err" | head -5
  else
    passed=$((passed + 1))
  fi
}

# bad TOOL TEXT -- ARGS...: the script bench/TOOL.py refuses ARGS.
bad() {
  local tool=$1 text=$2
  shift 3
  refused "$tool" "$text" -- python3 "$B/$tool.py" "$@"
}

bad loop_bounds "no core bogus" -- --core bogus "x=$PLUGIN"
bad loop_bounds "port table $T/none" -- --table "$T/none" "x=$PLUGIN"
bad loop_bounds "port table $T/short.txt" -- --table "$T/short.txt" "x=$PLUGIN"
bad loop_bounds "$T/noports.txt: no ports line for zen5" -- --core zen5 --table "$T/noports.txt" \
  "x=$PLUGIN"
bad loop_bounds "no file for x=$T/none" -- "x=$T/none"
bad loop_bounds "no file for floors=$T/none" -- --floors "$T/none" "x=$PLUGIN"
bad loop_bounds "cannot disassemble $T/text.txt" -- "x=$T/text.txt"
bad loop_bounds "cannot disassemble $T/junk.elf with objdump" -- "x=$T/junk.elf"
bad loop_bounds "no voltage routines in $(type -P true)" -- "x=$(type -P true)"
bad loop_bounds "cannot write $T/no/bounds.json" -- --json "$T/no/bounds.json" "x=$PLUGIN"
bad loop_bounds "cannot write $T/folder" -- --json "$T/folder" "x=$PLUGIN"
bad port_probe "no core bogus" -- --core bogus
bad port_probe "port table $T/none" -- --table "$T/none"
bad port_probe "$T/noports.txt: no ports line for zen5" -- --core zen5 --table "$T/noports.txt"
bad port_probe "cannot read $T/none" -- --loops "$T/none"
bad port_probe "$T/empty.json is not" -- --loops "$T/empty.json"
bad port_probe "$T/rowless.json: routine 0 has no valid" -- --loops "$T/rowless.json"
bad ratio_table "cannot read $T/none" -- "$T/none"
bad ratio_table "$T/empty.json: no 'benchmarks' list" -- "$T/empty.json"
bad ratio_table "no volts_bench results" -- "$T/results.json"
bad ratio_table "$T/empty.json is not" -- "$T/clock.json" --bounds "$T/empty.json"
bad ratio_table "$T/rowless.json: routine 0 has no valid" -- "$T/clock.json" --bounds "$T/rowless.json"

# checked NAME: the Python on stdin (bench/ first on its path, as
# sys.argv[1]) exits 0; NAME is what it checks.
checked() {
  if python3 - "$B" > "$T/out" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $1"
    head -5 "$T/out"
  fi
}

# The port table's core for a processor, from its /proc/cpuinfo: a column
# by vendor, family and model, or the nearest with a note where the table
# has none (Zen 3 shares Zen 4's family).
checked loop_bounds.core_of <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import loop_bounds
cases = [("AuthenticAMD", 25, 17, "zen4", False), ("AuthenticAMD", 26, 2, "zen5", False),
         ("AuthenticAMD", 25, 1, "zen4", True), ("AuthenticAMD", 23, 49, "zen4", True),
         ("GenuineIntel", 6, 143, "gc", False), ("GenuineIntel", 6, 85, "gc", True),
         ("HygonGenuine", 24, 0, "zen5", True), (None, None, None, "zen5", True)]
wrong = 0
for vendor, family, model, want, noted in cases:
    text = (f"processor\t: 0\nvendor_id\t: {vendor}\ncpu family\t: {family}\n"
            f"model\t\t: {model}\nmodel name\t: X\n" if vendor else "")
    core, note = loop_bounds.core_of(text)
    if core != want or bool(note) != noted:
        print(f"{vendor} family {family} model {model}: {core}, note {note!r}; want {want}")
        wrong += 1
sys.exit(wrong)
PY

# A loop's chain of dependences: which registers each instruction reads
# (its destination too where a legacy SSE form, an FMA, vpternlog or a
# merging mask keeps it), a mask register carrying the chain, a register
# written anew starting a chain of its own; and the chain each instruction's
# latency is timed by.
checked port_probe.chain_cycles <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import port_probe as pp
LAT = {"vmulps": 3, "mulps": 3, "vxorps": 2, "xorps": 2, "vfmadd132ps": 4, "vfpclassps": 6,
       "vpcmpnltud": 6, "vmovaps": 2, "movdqu": 0, "pshufd": 2, "vpternlogd": 2}
lat = lambda line: LAT[line.split()[0]]
cases = [
    # multiplies by 10, the formula, the tenth: 3 + 2 + 4
    (["vmulps %ymm15, %ymm4, %ymm1", "vmulps %ymm15, %ymm4, %ymm0",
      "vxorps %ymm1, %ymm0, %ymm0", "vfmadd132ps %ymm2, %ymm3, %ymm0"], 9),
    # two vectors in turn in the same registers: each its own chain
    (["vmulps %ymm15, %ymm4, %ymm0", "vxorps %ymm1, %ymm0, %ymm0",
      "vmulps %ymm15, %ymm4, %ymm0", "vxorps %ymm1, %ymm0, %ymm0"], 5),
    # legacy SSE reads its destination: the move, then 3 + 2 + 3
    (["movdqu %xmm15, %xmm0", "mulps %xmm1, %xmm0", "xorps %xmm2, %xmm0",
      "mulps %xmm3, %xmm0"], 8),
    # through a mask: the class test (6) after the FMA, the merging move (2)
    (["vfmadd132ps %zmm4, %zmm2, %zmm1", "vfpclassps $0xa1, %zmm1, %k1",
      "vmovaps %zmm6, %zmm1{%k1}"], 12),
    # a merging mask keeps the destination's other lanes: 3 + 2; a zeroing
    # one does not, nor a compare into a mask register under a mask
    (["vmulps %zmm1, %zmm2, %zmm3", "vmovaps %zmm6, %zmm3{%k1}"], 5),
    (["vmulps %zmm1, %zmm2, %zmm3", "vmovaps %zmm6, %zmm3{%k1}{z}"], 3),
    (["vfpclassps $0xa1, %zmm1, %k2", "vpcmpnltud %zmm3, %zmm1, %k2{%k1}"], 6),
    # a legacy SSE form of one source does not read its destination
    (["mulps %xmm1, %xmm2", "pshufd $0xb1, %xmm3, %xmm2"], 3),
    # vpternlogd reads its destination
    (["vmulps %zmm31, %zmm3, %zmm0", "vmulps %zmm31, %zmm3, %zmm5",
      "vpternlogd $0x96, %zmm6, %zmm7, %zmm5", "vpternlogd $0x96, %zmm0, %zmm6, %zmm5"], 7),
]
wrong = 0
for lines, want in cases:
    got = pp.chain_cycles(lines, lat)
    if got != want:
        print(f"chain_cycles {lines}: {got}, want {want}")
        wrong += 1
forms = [
    ("mulps %xmm15, %xmm0", (["mulps %xmm8, %xmm0"], 1)),
    ("vmulps %ymm15, %ymm4, %ymm1", (["vmulps %ymm8, %ymm0, %ymm0"], 1)),
    ("vfmadd132ps %zmm4, %zmm2, %zmm1", (["vfmadd132ps %zmm8, %zmm0, %zmm0"], 1)),
    ("pshufd $0xb1, %xmm3, %xmm2", (["pshufd $0xb1, %xmm0, %xmm0"], 1)),
    ("vmovaps %zmm6, %zmm1{%k1}", (["vmovaps %zmm0, %zmm1{%k1}", "vmovaps %zmm1, %zmm0{%k1}"], 2)),
    ("vpcmpnltud %zmm3, %zmm1, %k1{%k1}",
     (["vpcmpnltud %zmm8, %zmm0, %k2{%k1}", "vpandd %zmm8, %zmm0, %zmm0{%k2}{z}"], 2)),
]
for line, want in forms:
    got = pp.latency_form(line)
    if got != want:
        print(f"latency_form {line}: {got}, want {want}")
        wrong += 1
sys.exit(wrong)
PY

# A failed write leaves neither a file nor its temporary beside it.
for left in "$T/no" "$T/folder.tmp"; do
  if [ -e "$left" ]; then
    failed=$((failed + 1))
    echo "FAIL loop_bounds left $left behind"
  fi
done

# The real thing: a plug-in's routines, written as JSON that ratio_table.py
# takes row by row.
if timeout 60 python3 "$B/loop_bounds.py" --json "$T/bounds.json" "x=$PLUGIN" > "$T/out" 2>&1 &&
    [ ! -e "$T/bounds.json.tmp" ] &&
    python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); sys.exit(not d["routines"])' \
      "$T/bounds.json" &&
    timeout 60 python3 "$B/ratio_table.py" "$T/clock.json" --bounds "$T/bounds.json" \
      > "$T/out" 2>&1; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAIL loop_bounds on $PLUGIN, then ratio_table on its JSON"
  head -5 "$T/out"
fi

# The capped plug-in beside it: the routines whose loop is told to be the
# clamp are the same on every path (the loop table takes the clamp's row,
# and a clamp taken for the comparison leaves its cells empty).
CAPPED=${PLUGIN%/*}/ostrel_binary_v_8.sem
if timeout 60 python3 "$B/loop_bounds.py" --json "$T/capped.json" "x=$CAPPED" > "$T/out" 2>&1 &&
    python3 - "$T/capped.json" > "$T/out" 2>&1 <<'PY'
import collections, json, sys
clamps = collections.defaultdict(set)
for r in json.load(open(sys.argv[1]))["routines"]:
    clamps[r["path"]].add((r["formula"], r["inputs"], r["loop"] == "clamp"))
sets = {p: {(f, i) for f, i, c in v if c} for p, v in clamps.items()}
print({p: len(s) for p, s in sets.items()})
sys.exit(len(sets) < 2 or not all(s and s == next(iter(sets.values())) for s in sets.values()))
PY
then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAIL loop_bounds on $CAPPED: the same routines' clamp loops on every path"
  head -5 "$T/out"
fi

if [ -n "$BENCH" ]; then
  # Each run sets what it tests and nothing of the caller's environment.
  clean=(env -u VOLTS_BENCH_GRID -u VOLTS_BENCH_OFFSETS)
  # Settings refused before anything is loaded; the filter matches nothing,
  # so a setting taken by mistake times nothing either. A value that would
  # break the message's line is quoted with its control characters as '?'.
  for setting in "VOLTS_BENCH_GRID=ful|VOLTS_BENCH_GRID=\"ful\" is neither full nor default" \
      "VOLTS_BENCH_OFFSETS=0,4096|is not three offsets A,B,C" \
      "VOLTS_BENCH_OFFSETS=0,4096,8192,0|is not three offsets A,B,C" \
      "VOLTS_BENCH_OFFSETS=0,4096,x|is not three offsets A,B,C" \
      "VOLTS_BENCH_OFFSETS=0,4096,8190|not a multiple of 4" \
      "VOLTS_BENCH_OFFSETS=0,4096,28676|beyond 28672" \
      "VOLTS_BENCH_OFFSETS=0,4096,99999999999999999999|beyond 28672" \
      "VOLTS_BENCH_OFFSETS=0,8192,4100|less than 4096 bytes apart" \
      "VOLTS_BENCH_OFFSETS=0,4096,8192
0|VOLTS_BENCH_OFFSETS=\"0,4096,8192?0\" is not three"; do
    refused volts_bench "${setting#*|}" -- "${clean[@]}" "${setting%%|*}" "$BENCH" \
      --benchmark_filter='^$'
  done
  refused volts_bench "unrecognized command-line flag: --bogus" -- "${clean[@]}" "$BENCH" --bogus
  # Buffers moved, and the results say where the direct calls' pointers
  # were (and where in a page the host's buffers lie); so does
  # ratio_table.py. The offsets are out of order, two exactly
  # a buffer apart, one the last there is and two off a cache line. The one
  # benchmark run is the clock, a few milliseconds.
  moved=28672,16,4112
  if timeout 60 "${clean[@]}" VOLTS_BENCH_OFFSETS=$moved "$BENCH" --benchmark_filter='^clock/' \
        --benchmark_min_time=0.001 --benchmark_format=json > "$T/moved.json" 2> "$T/err" &&
      python3 -c 'import json, re, sys
context = json.load(open(sys.argv[1]))["context"]
host = r"plain:\d+,\d+,\d+ cap:\d+,\d+,\d+ dn:\d+,\d+,\d+"
sys.exit(context["volts_bench_offsets"] != sys.argv[2] or
         not re.fullmatch(host, context["volts_host_buffer_offsets"]))' \
        "$T/moved.json" "$moved" &&
      timeout 60 python3 "$B/ratio_table.py" "$T/moved.json" > "$T/out" 2>&1 &&
      grep -qF "at byte offsets $moved from a page" "$T/out"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL volts_bench with VOLTS_BENCH_OFFSETS=$moved, then ratio_table"
    head -5 "$T/err" "$T/out"
  fi
  # The repetitions as make bench runs them: interleaved in random order,
  # reported as aggregates only, of which ratio_table.py --stat min takes
  # "min", a statistic volts_bench adds to every benchmark. One row's floors
  # and process entry, a few milliseconds: the row shows the active floor's
  # fastest repetition and the entry's fastest over it, and no benchmark's
  # fastest lies above its median.
  if timeout 60 "${clean[@]}" "$BENCH" \
        --benchmark_filter='^volts/plain/normal/both/b32/(ours|floor-[a-z0-9]+)$' \
        --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
        --benchmark_report_aggregates_only=true --benchmark_min_time=0.001 \
        --benchmark_format=json > "$T/reps.json" 2> "$T/err" &&
      timeout 60 python3 "$B/ratio_table.py" "$T/reps.json" --stat min > "$T/out" 2>&1 &&
      python3 - "$T/reps.json" "$T/out" <<'PY'
import json, re, sys
stats = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    stats.setdefault(b["run_name"], {})[b["aggregate_name"]] = b["per_sample"] * 1e9
table = open(sys.argv[2]).read()
floor = re.search(r"\| floor \(([a-z0-9]+)\) ns/sample \|", table).group(1)
row = re.search(r"^\| plain \| normal \| 32 \| ([0-9.]+) \| ([0-9.]+) \|", table, re.M)
name = "volts/plain/normal/both/b32/"
fastest_floor = stats[name + "floor-" + floor]["min"]
fastest_ours = stats[name + "ours"]["min"]
sys.exit(not "min of repetitions" in table or
         float(row.group(1)) != round(fastest_floor, 3) or
         abs(float(row.group(2)) - fastest_ours / fastest_floor) > 0.006 or
         any(s["min"] > s["median"] for s in stats.values()))
PY
  then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL volts_bench's repetitions as make bench runs them, then ratio_table --stat min"
    head -5 "$T/err" "$T/out"
  fi
fi

echo "bench tools: $passed passed, $failed failed"
[ "$failed" = 0 ]
