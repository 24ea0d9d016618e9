#!/usr/bin/env bash
# semhost against the real plug-ins: golden output of info and table, the call
# sequence of eval --trace, render summaries with known counts, and every
# error with its message and exit code. Then render on audio files (whole
# files, channels, formats, limits, plots, progress, memory) and the
# examples of every --help, run as written. Test inputs are made with python3.
#   semhost_test.sh SEMHOST PLUGIN_DIR GOLDEN_DIR
set -u
S=$1
P=$2
G=$3
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
passed=0
failed=0

check() {  # name, then a command that succeeds when the check holds
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $name"
  fi
}

# expect CODE PATTERN -- command...: exit code and a line of output matching
expect() {
  local code=$1 pattern=$2
  shift 3
  "$@" > "$T/out" 2>&1
  local got=$?
  if [ "$got" != "$code" ]; then echo "  exit $got, wanted $code: $*"; cat "$T/out"; return 1; fi
  grep -qE -- "$pattern" "$T/out" || { echo "  no '$pattern' in output of: $*"; cat "$T/out"; return 1; }
}

# The byte offset of the samples in a WAV file, found by walking its chunks.
wav_data_offset() {
  local at=12 id size
  while :; do
    id=$(dd if="$1" bs=1 skip=$at count=4 2>/dev/null)
    size=$(od -An -tu4 -j $((at + 4)) -N 4 "$1" | tr -d ' ')
    [ -n "$size" ] || return 1
    if [ "$id" = data ]; then echo $((at + 8)); return 0; fi
    at=$((at + 8 + size + size % 2))
  done
}
# The samples of a WAV file as 32-bit words in hex, one a line.
wav_words() {
  local off
  off=$(wav_data_offset "$1") || return 1
  od -An -v -tx4 -w4 -j "$off" "$1" | tr -d ' '
}

golden() {  # name, golden file, command...
  local file=$1
  shift
  "$@" 2>&1 | sed "s#$P/##" > "$T/golden"
  diff -u "$G/$file" "$T/golden"
}

check "info Int golden" golden info_i.txt "$S" info "$P/ostrel_binary_i.sem"
check "table Int 5 3 golden" golden table_int_5_3.txt "$S" table "$P/ostrel_binary_i.sem" --a 5 --b 3
check "table Float 1.0 2.0 golden" golden table_float_1_2.txt "$S" table "$P/ostrel_binary_f.sem" --a 1.0 --b 2.0
check "table Bool golden" golden table_bool.txt "$S" table "$P/ostrel_binary_b.sem"

# eval --trace of the Int module: the host calls as the module makes them.
trace_int() {
  "$S" eval "$P/ostrel_binary_i.sem" --formula 0 --a 12 --b 10 --trace > "$T/trace" || return 1
  grep -E '^(dsp|gui) -> host' "$T/trace" | awk '{print $1, $4, $5, $6, $7}' > "$T/calls"
  diff -u "$G/eval_trace_int_calls.txt" "$T/calls" && grep -qx 'C = 8 (0x00000008)' "$T/trace"
}
check "eval --trace Int call sequence" trace_int

check "eval GuiInt" expect 0 '^C = 8 ' -- "$S" eval "$P/ostrel_binary_gi.sem" --a 12 --b 10
check "eval GuiFloat NOT a" expect 0 'bits 0xC07FFFFF' -- "$S" eval "$P/ostrel_binary_gf.sem" --formula 8 --a 1.0
check "eval Float raw bits" expect 0 'bits 0x7FC00001, NaN' -- "$S" eval "$P/ostrel_binary_f.sem" --formula 6 --a bits:0x7FC00001
check "eval Volts XOR denormal" expect 0 'bits 0x000CCCCD, denormal' -- "$S" eval "$P/ostrel_binary_v.sem" --formula 4 --a 0.5 --b 0.25
check "eval Volts Cap strips" expect 0 'bits 0x00000000, zero' -- "$S" eval "$P/ostrel_binary_v_8.sem" --formula 4 --a 0.5 --b 0.25 --cap 10
check "eval clamps formula" expect 0 '^formula 15 "SET -> c"' -- "$S" eval "$P/ostrel_binary_i.sem" --formula 99

# render: held inputs give one held denormal, one sleep after the first block.
render_static() {
  "$S" render "$P/ostrel_binary_v.sem" --formula 4 --a const:0.5 --b const:0.25 --rate 48000 \
     --block 256 --seconds 0.1 --out "$T/s.wav" > "$T/sum" || return 1
  grep -qx 'samples   4800' "$T/sum" && grep -qx 'sleeps    1' "$T/sum" &&
  grep -qx 'denormal  4800' "$T/sum" && grep -qx 'normal    0' "$T/sum" &&
  [ "$(stat -c %s "$T/s.wav")" = $(($(wav_data_offset "$T/s.wav") + 4800 * 4)) ]
}
check "render static summary" render_static
render_clear() {
  "$S" render "$P/ostrel_binary_v_dn.sem" --formula 14 --a sine:100 --b noise --seconds 0.05 \
     --out "$T/c.wav" --plot "$T/c.png" > "$T/sum" || return 1
  grep -qx 'zero      2400' "$T/sum" && grep -qx 'sleeps    0' "$T/sum" && [ -s "$T/c.png" ]
}
check "render CLEAR summary and plot" render_clear
# The WAV keeps every bit: the held denormal is in the file as written. (The
# three marked fills went to the selections of the formula writes at start.)
wav_bits() {
  od -An -tx4 -j "$(wav_data_offset "$T/s.wav")" -N 8 "$T/s.wav" | grep -q '000ccccd 000ccccd'
}
check "render WAV keeps the bits (the held denormal pattern)" wav_bits

# Errors: message and exit code.
check "no command" expect 2 'no command given' -- "$S"
check "unknown command" expect 2 "unknown command 'frob'" -- "$S" frob x
check "missing file" expect 1 'no such file' -- "$S" info "$T/none.sem"
printf 'not a library' > "$T/text.sem"
check "not a library" expect 1 'not a loadable shared library' -- "$S" info "$T/text.sem"
check "no exports" expect 1 'not a module library: it does not export getModuleProperties' -- \
  "$S" info "$(gcc -print-file-name=libm.so.6)"
check "render on Int" expect 1 'render works on voltage modules' -- \
  "$S" render "$P/ostrel_binary_i.sem" --formula 0 --a const:1 --b const:1 --out "$T/x.wav"
check "bad value" expect 2 "bad value for --a: 'five'" -- "$S" eval "$P/ostrel_binary_i.sem" --a five
check "bad bool" expect 2 "bad value for --a" -- "$S" eval "$P/ostrel_binary_b.sem" --a 2
check "unknown option" expect 2 'unknown option --frob' -- "$S" table "$P/ostrel_binary_i.sem" --frob 1
check "cap on a module without Cap" expect 2 'Cap pin' -- "$S" eval "$P/ostrel_binary_v.sem" --cap 1
check "bad source" expect 2 "bad source 'sine'" -- \
  "$S" render "$P/ostrel_binary_v.sem" --formula 0 --a sine --b const:0 --out "$T/x.wav"
check "unreadable audio" expect 1 'cannot read audio file' -- \
  "$S" render "$P/ostrel_binary_v.sem" --formula 0 --a "$T/text.sem" --b const:0 --out "$T/x.wav"
"$S" render "$P/ostrel_binary_v.sem" --formula 6 --a sine:50 --b const:0 --rate 44100 --seconds 0.01 --out "$T/r44.wav" > /dev/null
check "rate mismatch" expect 1 'sample rate mismatch' -- \
  "$S" render "$P/ostrel_binary_v.sem" --formula 0 --a "$T/r44.wav" --b const:0 --rate 48000 --out "$T/x.wav"
check "audio file source" expect 0 'samples   441' -- \
  "$S" render "$P/ostrel_binary_v.sem" --formula 6 --a "$T/r44.wav" --b const:0 --seconds 0.01 --out "$T/y.wav"
check "help" expect 0 'example: semhost render' -- "$S" render --help
check "version" expect 0 '^semhost 1\.0\.0$' -- "$S" --version

# ---- names and files
check "a plug-in named without a folder is the one in the current folder" \
  expect 0 'bits 0xC07FFFFF' -- bash -c 'cd "$1" && "$2" eval ostrel_binary_f.sem --formula nota --a 1.0' _ "$P" "$S"
# A Windows DLL, known by its headers: "MZ", the offset of "PE\0\0" at 0x3C,
# then the machine, i386.
{ printf 'MZ'; head -c 58 /dev/zero; printf '\x40\x00\x00\x00PE\x00\x00\x4c\x01'; head -c 64 /dev/zero; } > "$T/windows.sem"
check "a Windows plug-in on Linux" expect 1 \
  'windows.sem: a 32-bit Windows plug-in: on Linux use the native build in build/native/plugins/, or semhost.exe on Windows' -- \
  "$S" info "$T/windows.sem"
nine() {
  [ "$(cd "$P" && LC_ALL=C ls -- *.sem | tr '\n' ' ')" = "ostrel_binary_b.sem ostrel_binary_f.sem \
ostrel_binary_gb.sem ostrel_binary_gf.sem ostrel_binary_gi.sem ostrel_binary_i.sem ostrel_binary_v.sem \
ostrel_binary_v_8.sem ostrel_binary_v_dn.sem " ]
}
check "the plug-in folder holds the nine deliverables alone" nine

# ---- render on audio files
# make_wav FILE CHANNELS FRAMES RATE [SILENT]: 16-bit samples, channel c a
# sine of 110 (c + 1) Hz, after SILENT frames of silence.
make_wav() {
  python3 - "$@" <<'EOF'
import math, struct, sys, wave
name, channels, frames, rate = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
silent = int(sys.argv[5]) if len(sys.argv) > 5 else 0
w = wave.open(name, 'wb')
w.setnchannels(channels)
w.setsampwidth(2)
w.setframerate(rate)
w.writeframes(b''.join(
    struct.pack('<%dh' % channels, *[0 if i < silent else int(9000 * math.sin(2 * math.pi * 110 * (c + 1) * i / rate))
                                     for c in range(channels)]) for i in range(frames)))
w.close()
EOF
}
make_wav "$T/st.wav" 2 12000 48000
make_wav "$T/mono.wav" 1 6000 48000
make_wav "$T/six.wav" 6 100 48000
make_wav "$T/st44.wav" 2 4410 44100
make_wav "$T/empty.wav" 1 0 48000
make_wav "$T/late.wav" 1 9600 48000 4800
V="$P/ostrel_binary_v.sem"

# The longest file sets the length; the shorter one is padded, with a notice.
whole_file() {
  "$S" render "$V" --formula xor --a "$T/st.wav" --b "$T/mono.wav" --out "$T/w.wav" > "$T/sum" 2> "$T/err" || return 1
  grep -qx 'samples   12000' "$T/sum" && grep -qx 'channels  2' "$T/sum" &&
  grep -qxF "semhost: $T/mono.wav is 6000 frames (0.125 s) long; padded with 6000 frames (0.125 s) of zeros" "$T/err"
}
check "render runs as long as its longest file" whole_file
check "without a file the render is 1 s" expect 0 '^samples   48000$' -- \
  "$S" render "$V" --formula xor --a sine:50 --b noise --out "$T/w.wav"
check "--seconds sets the length against the files" expect 0 '^samples   2400$' -- \
  "$S" render "$V" --formula xor --a "$T/st.wav" --b const:0 --seconds 0.05 --out "$T/w.wav"

# Each output channel is what that channel renders alone (--channel N): an
# instance per channel, and a generator (noise, which has state) the same in
# every channel.
channels_apart() {
  "$S" render "$V" --formula xor --a "$T/st.wav" --b noise:0.5 --out "$T/both.wav" > /dev/null 2>&1 &&
  "$S" render "$V" --formula xor --a "$T/st.wav" --b noise:0.5 --channel 1 --out "$T/ch1.wav" > /dev/null 2>&1 &&
  "$S" render "$V" --formula xor --a "$T/st.wav" --b noise:0.5 --channel 2 --out "$T/ch2.wav" > /dev/null 2>&1 ||
    return 1
  wav_words "$T/both.wav" > "$T/both.txt"
  [ "$(od -An -tu2 -j 22 -N 2 "$T/both.wav" | tr -d ' ')" = 2 ] && [ "$(wc -l < "$T/both.txt")" = 24000 ] &&
  awk 'NR % 2 == 1' "$T/both.txt" | cmp -s - <(wav_words "$T/ch1.wav") &&
  awk 'NR % 2 == 0' "$T/both.txt" | cmp -s - <(wav_words "$T/ch2.wav") &&
  ! cmp -s <(wav_words "$T/ch1.wav") <(wav_words "$T/ch2.wav")
}
check "stereo renders one instance per channel" channels_apart

check "a file with no samples" expect 1 'empty.wav: the file holds no samples \(0 frames\)' -- \
  "$S" render "$V" --formula xor --a "$T/empty.wav" --b const:0 --out "$T/x.wav"
cp "$T/st44.wav" "$T/my take.wav"
check "files at two rates" expect 1 \
  "sample rate mismatch: .*st.wav runs at 48000 Hz, .*my take.wav at 44100 Hz; resample one, e.g. sox '.*/my take.wav' -r 48000 '.*/my take-48000.wav'" -- \
  "$S" render "$V" --formula xor --a "$T/st.wav" --b "$T/my take.wav" --out "$T/x.wav"

# Usage errors, exit code 2, each message naming the limit or the choices.
while IFS='|' read -r args pattern; do
  eval "set -- $args"
  check "usage: render $args" expect 2 "$pattern" -- \
    "$S" render "$V" --formula xor --a sine:50 --b const:0 --out "$T/u.wav" "$@"
done <<'EOF'
--seconds inf|--seconds inf: give a length above 0 and at most 86400 \(24 hours\)
--seconds 1e30|--seconds 1e30: give a length above 0 and at most 86400
--seconds 1e6|--seconds 1e6: give a length above 0 and at most 86400
--seconds 0|--seconds 0: give a length above 0
--seconds -1|--seconds -1: give a length above 0
--seconds nan|--seconds nan: give a length above 0
--seconds 1e-9|--seconds 1e-09 is less than one sample at 48000 Hz
--seconds 86400|a WAV file holds at most 4.00 GiB of samples, and this render makes 15.45 GiB; use .w64 or .caf
--rate 0.4|--rate 0.4: give a whole number of Hz from 1 to 768000
--rate 0|--rate 0: give a whole number of Hz from 1 to 768000
--rate 768001|--rate 768001: give a whole number of Hz from 1 to 768000
--rate 1e12|--rate 1e12: give a whole number of Hz from 1 to 768000
--rate 5e9|--rate 5e9: give a whole number of Hz from 1 to 768000
--block 0|--block 0: give a whole number of samples from 1 to 65536
--block 0.5|--block 0.5: give a whole number of samples from 1 to 65536
--block 65537|--block 65537: give a whole number of samples from 1 to 65536
--formula 16|--formula: '16' is no formula; give 0 to 15 or a name
--formula -3|--formula: '-3' is no formula
--formula xnand|--formula: 'xnand' is no formula
--out "$T/u.flac"|u.flac: only .wav, .w64, .caf or .aiff files keep every bit of 32-bit float samples
--out "$T/u"|u: only .wav, .w64, .caf or .aiff files keep every bit
--plot "$T/u.svg"|u.svg: give a .png file name
--plot-ms 5|--plot-from and --plot-ms belong with --plot
--plot "$T/u.png" --plot-ms 0|--plot-ms 0: give milliseconds above 0 and at most 10000
--plot "$T/u.png" --plot-ms 10001|--plot-ms 10001: give milliseconds above 0 and at most 10000
--plot "$T/u.png" --plot-from -1|--plot-from -1: give seconds from 0 to 86400
--plot "$T/u.png" --plot-from 2|--plot-from 2 s is past the end of the render
--channel 0|--channel 0: give a channel number, from 1
--channel 2|--channel 2: no input has more than one channel
--a "$T/st.wav" --b "$T/six.wav"|st.wav has 2 channels and .*six.wav 6: the counts must be equal, or one input mono
--a "$T/st.wav" --channel 3|--channel 3: .*st.wav has 2 channels
--b noise:x|bad source 'noise:x'
--cap 1|--cap applies only to a module with a Cap pin
EOF
check "no file is left by a refused render" [ ! -e "$T/u.wav" ]

# Every format keeps every bit: the held denormal lies in each file as
# written (little- or big-endian), and each, read back as an input, renders
# what the WAV renders.
formats() {
  local f pattern status=0
  for f in wav w64 caf aiff aif; do
    "$S" render "$V" --formula 4 --a const:0.5 --b const:0.25 --seconds 0.01 --out "$T/f.$f" > "$T/f.out" 2>&1 &&
    "$S" render "$V" --formula a --a "$T/f.$f" --b const:0 --out "$T/back_$f.wav" >> "$T/f.out" 2>&1 ||
      { echo "  .$f:"; cat "$T/f.out"; status=1; continue; }
    case $f in wav|w64) pattern=cdcc0c00cdcc0c00 ;; *) pattern=000ccccd000ccccd ;; esac
    od -An -v -tx1 "$T/f.$f" | tr -d ' \n' | grep -q "$pattern" || { echo "  .$f: no held denormal"; status=1; }
    cmp -s <(wav_words "$T/back_wav.wav") <(wav_words "$T/back_$f.wav") || { echo "  .$f reads back otherwise"; status=1; }
  done
  # WAV: the extensible format chunk, float samples; the others by their magic.
  [ "$(od -An -tx2 -j 20 -N 2 "$T/f.wav" | tr -d ' ')" = fffe ] &&
  [ "$(od -An -tx1 -j 44 -N 16 "$T/f.wav" | tr -d ' ')" = 0300000000001000800000aa00389b71 ] &&
  [ "$(head -c 4 "$T/f.w64")" = riff ] && [ "$(head -c 4 "$T/f.caf")" = caff ] &&
  [ "$(dd if="$T/f.aiff" bs=1 skip=8 count=4 2>/dev/null)" = AIFC ] || { echo "  headers"; status=1; }
  return $status
}
check "output formats by extension, every bit kept" formats

# The output may replace an input, which is read to its end first; a render
# gives the same file twice.
in_place() {
  cp "$T/st.wav" "$T/inplace.wav"
  "$S" render "$V" --formula xor --a "$T/st.wav" --b const:0.1 --out "$T/ref.wav" > /dev/null 2>&1 &&
  "$S" render "$V" --formula xor --a "$T/inplace.wav" --b const:0.1 --out "$T/inplace.wav" > /dev/null 2>&1 &&
  cmp -s "$T/ref.wav" "$T/inplace.wav"
}
check "render over its own input" in_place
check "an output in no folder" expect 1 'nodir/x.wav: cannot create the file' -- \
  "$S" render "$V" --formula xor --a sine:50 --b const:0 --out "$T/nodir/x.wav"

# Interrupted, a render removes what it had written.
interrupted() {
  mkdir -p "$T/int"
  "$S" render "$V" --formula xor --a sine:50 --b noise --seconds 3600 --out "$T/int/long.wav" > "$T/int.out" 2>&1 &
  local pid=$! n=0 code
  while [ -z "$(ls -A "$T/int")" ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n + 1)); done
  kill -INT $pid
  wait $pid
  code=$?
  [ $code = 130 ] && grep -q 'interrupted; .*long.wav not written' "$T/int.out" && [ -z "$(ls -A "$T/int")" ] ||
    { echo "  exit $code, left: $(ls -A "$T/int")"; cat "$T/int.out"; return 1; }
}
check "an interrupted render leaves no file" interrupted

# ---- formulas by name, Cap in volts
# Each name evaluates as its index does in the golden Int table.
names() {
  local k name value status=0
  while read -r k name; do
    value=$(sed -n "$((k + 3))s/^[0-9]* *\"[^\"]*\" *//p" "$G/table_int_5_3.txt")
    "$S" eval "$P/ostrel_binary_i.sem" --formula "$name" --a 5 --b 3 > "$T/n.out" 2>&1 &&
    grep -q "^formula $k \".*\" ($name)\$" "$T/n.out" && grep -qxF "C = $value" "$T/n.out" ||
      { echo "  --formula $name, wanted $k: $value"; cat "$T/n.out"; status=1; }
  done <<'EOF'
0 and
1 or
2 nand
3 nor
4 xor
5 xnor
6 a
7 b
8 nota
9 notb
10 a-and-not-b
11 not-a-and-b
12 a-or-not-b
13 not-a-or-b
14 clear
15 set
EOF
  return $status
}
check "formula names" names
check "render prints the formula; names in any case" expect 0 '^formula   10 a-and-not-b \(a AND !b -> c\)$' -- \
  "$S" render "$V" --formula A-AND-NOT-B --a sine:50 --b const:0 --seconds 0.01 --out "$T/x.wav"
check "render prints Cap in volts and in sample units" expect 0 '^cap       10 V = 1 in sample units$' -- \
  "$S" render "$P/ostrel_binary_v_8.sem" --formula xor --a sine:50 --b sine:70 --cap 10 --seconds 0.01 --out "$T/x.wav"
check "the capped module without --cap" expect 0 'warning: no --cap: Cap is 0 V, which silences the output' -- \
  "$S" render "$P/ostrel_binary_v_8.sem" --formula xor --a sine:50 --b sine:70 --seconds 0.01 --out "$T/x.wav"
check "table --cap" expect 0 '^1   "a OR b -> c"    0\.5 \(bits 0x3F000000, normal\)$' -- \
  "$S" table "$P/ostrel_binary_v_8.sem" --a 0.5 --b 0.25 --cap 10
check "table --cap on a module without Cap" expect 2 'Cap pin' -- "$S" table "$P/ostrel_binary_i.sem" --cap 1

# ---- plots
is_png() { [ "$(head -c 4 "$1" | od -An -tx1 | tr -d ' ')" = 89504e47 ]; }
# Names holding quotes, spaces, a semicolon and gnuplot's own syntax, for the
# picture and for an input (whose name goes into the title), each a working
# command once pasted between single quotes: gnuplot sees none of them as
# script. Were it to run one, a file named by PWNED would appear.
crafted_plot() {
  local dir="$T/plots" png input
  mkdir -p "$dir"
  png="$dir/plot'; system('touch \$PWNED.1'); set output 'a \"b\" \`touch \$PWNED.2\` @x.png"
  input="$dir/in'; system('touch \$PWNED.3'); x = '.wav"
  cp "$T/mono.wav" "$input"
  PWNED="$T/pwned" "$S" render "$V" --formula xor --a "$input" --b sine:300 --out "$dir/x.wav" --plot "$png" \
    > "$T/plot.out" 2>&1 || { cat "$T/plot.out"; return 1; }
  is_png "$png" && [ -z "$(ls "$T" | grep pwned)" ] && [ "$(ls "$dir" | wc -l)" = 3 ]
}
check "a plot named with quotes, spaces and a semicolon" crafted_plot
plot_nan() {
  "$S" render "$V" --formula set --a sine:50 --b const:0 --seconds 0.01 --out "$T/x.wav" --plot "$T/nan.png" > "$T/sum" 2>&1 &&
  grep -qx 'NaN       480' "$T/sum" && is_png "$T/nan.png"
}
check "a plot of C with no finite sample" plot_nan
# late.wav is silent for 4800 frames, and its sine is 0 at the next one too.
check "the plot starts where the input turns non-silent" expect 0 '^plot  .*late.png \(10 ms from 0.100021 s\)$' -- \
  "$S" render "$V" --formula xor --a "$T/late.wav" --b const:0 --out "$T/x.wav" --plot "$T/late.png"
check "--plot-from and --plot-ms" expect 0 '^plot  .*window.png \(5 ms from 0.05 s\)$' -- \
  "$S" render "$V" --formula xor --a "$T/late.wav" --b const:0 --out "$T/x.wav" --plot "$T/window.png" \
  --plot-from 0.05 --plot-ms 5
check "without gnuplot" expect 1 'plots need gnuplot, which is not on PATH' -- \
  env PATH=/nonexistent "$S" render "$V" --formula xor --a sine:50 --b const:0 --out "$T/nogp.wav" --plot "$T/nogp.png"
check "without gnuplot nothing is written" [ ! -e "$T/nogp.wav" ]

# ---- progress on a terminal, and memory that does not grow with the length
progress() {
  command -v script > /dev/null || { echo "  no script(1) to make a terminal"; return 1; }
  script -qec "$(printf '%q ' "$S" render "$V" --formula xor --a sine:50 --b noise --seconds 6 --out "$T/p.wav")" \
    /dev/null > "$T/tty" 2>&1 &&
  grep -aq 'rendering [0-9]* of 288000 samples' "$T/tty" &&
  "$S" render "$V" --formula xor --a sine:50 --b noise --seconds 6 --out "$T/p.wav" 2> "$T/notty" > /dev/null &&
  ! grep -q rendering "$T/notty"
}
check "progress on a terminal only" progress
max_rss() {  # the command's largest resident size in kilobytes
  python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"
}
constant_memory() {
  local short long
  short=$(max_rss "$S" render "$V" --formula xor --a "$T/st.wav" --b noise --seconds 10 --out "$T/m.wav") &&
  long=$(max_rss "$S" render "$V" --formula xor --a "$T/st.wav" --b noise --seconds 120 --out "$T/m.wav") ||
    return 1
  [ "$long" -lt $((short + 8192)) ] || { echo "  largest resident size $short kB for 10 s, $long kB for 120 s"; return 1; }
}
check "memory does not grow with the length" constant_memory

# ---- every example of every --help, as written; the native build's plug-in
# folder stands for this build's, and files land in a folder of their own.
examples() {
  local cmd line status=0 qS qP
  qS=$(printf '%q' "$S")
  qP=$(printf '%q' "$P")
  mkdir -p "$T/examples"
  for cmd in info eval table render validate; do
    "$S" "$cmd" --help | awk '/^example: / {
        line = substr($0, 10)
        while (line ~ /\\$/) { sub(/\\$/, "", line); getline more; line = line more }
        print line }' > "$T/ex_$cmd"
    [ -s "$T/ex_$cmd" ] || { echo "  no example in $cmd --help"; status=1; }
    while IFS= read -r line; do
      [ "${line%% *}" = semhost ] || { echo "  not a semhost command: $line"; status=1; continue; }
      line="$qS ${line#semhost }"
      line=${line//build\/native\/plugins\//$qP/}
      (cd "$T/examples" && eval "$line") > "$T/ex.out" 2>&1 ||
        { echo "  failed: $line"; sed 's/^/    /' "$T/ex.out"; status=1; }
    done < "$T/ex_$cmd"
  done
  return $status
}
check "every --help example runs" examples

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
