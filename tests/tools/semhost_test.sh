#!/usr/bin/env bash
# semhost against the real plug-ins: golden output of info and table, the call
# sequence of eval --trace, render summaries with known counts, and every
# error with its message and exit code. Then render on audio files (whole
# files, channels, formats, limits, plots, progress, memory) and the
# examples of every --help, run as written; semhost started in hostile
# floating-point modes (SHIM, a preloaded library); messages; files left after
# failures. Test inputs are made with python3.
#   semhost_test.sh SEMHOST PLUGIN_DIR GOLDEN_DIR SHIM FIXTURE_DIR
set -u
S=$1
P=$2
G=$3
SHIM=$4
F=$5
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
check "unreadable audio" expect 1 'text.sem: not audio, or in a format semhost does not read$' -- \
  "$S" render "$P/ostrel_binary_v.sem" --formula 0 --a "$T/text.sem" --b const:0 --out "$T/x.wav"
"$S" render "$P/ostrel_binary_v.sem" --formula 6 --a sine:50 --b const:0 --rate 44100 --seconds 0.01 --out "$T/r44.wav" > /dev/null
check "rate mismatch" expect 1 'sample rate mismatch' -- \
  "$S" render "$P/ostrel_binary_v.sem" --formula 0 --a "$T/r44.wav" --b const:0 --rate 48000 --out "$T/x.wav"
check "audio file source" expect 0 'samples   441' -- \
  "$S" render "$P/ostrel_binary_v.sem" --formula 6 --a "$T/r44.wav" --b const:0 --seconds 0.01 --out "$T/y.wav"
check "help" expect 0 '^example: build/native/tools/semhost/semhost render' -- "$S" render --help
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
  grep -qxF "semhost: $T/mono.wav is 6000 frames (125 ms) long; padded with 6000 frames (125 ms) of zeros" "$T/err"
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

# Until the output file is open: its descriptor names the folder (an unnamed
# file's too).
wait_for_output() {  # pid folder
  local n=0
  while [ $n -lt 400 ]; do
    ls -l "/proc/$1/fd" 2>/dev/null | grep -qF -- "$2/" && return 0
    sleep 0.05
    n=$((n + 1))
  done
  return 1
}
# Interrupted, a render removes what it had written.
interrupted() {
  mkdir -p "$T/int"
  "$S" render "$V" --formula xor --a sine:50 --b noise --seconds 86400 --out "$T/int/long.w64" > "$T/int.out" 2>&1 &
  local pid=$! code
  wait_for_output $pid "$T/int"
  sleep 0.2
  kill -INT $pid
  wait $pid
  code=$?
  [ $code = 130 ] && grep -q 'interrupted; .*long.w64 not written' "$T/int.out" && [ -z "$(ls -A "$T/int")" ] ||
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
check "the plot starts where the input turns non-silent" expect 0 '^plot  .*late.png \(10 ms from 100.021 ms, sample 4801\)$' -- \
  "$S" render "$V" --formula xor --a "$T/late.wav" --b const:0 --out "$T/x.wav" --plot "$T/late.png"
check "--plot-from and --plot-ms" expect 0 '^plot  .*window.png \(5 ms from 50 ms, sample 2400\)$' -- \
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

# ---- every example of every --help, exactly as printed (continuation lines
# and all), run by bash from a folder laid out as the top of the tree after
# make demo: build/native/tools/semhost/semhost is this semhost, and
# build/native/plugins/ this build's plug-ins. Their files land in that
# folder's build/.
examples() {
  local cmd ex status=0 top="$T/top"
  mkdir -p "$top/build/native/tools/semhost"
  ln -sf "$S" "$top/build/native/tools/semhost/semhost"
  ln -sfn "$P" "$top/build/native/plugins"
  for cmd in info eval table render validate; do
    "$S" "$cmd" --help > "$T/help_$cmd" || { echo "  $cmd --help failed"; status=1; continue; }
    # Each example with its continuation lines, a file each.
    rm -f "$T"/ex_"$cmd"_*
    awk -v dir="$T" -v cmd="$cmd" '
      /^example: / { n++; file = dir "/ex_" cmd "_" n; line = substr($0, 10); print line > file
                     more = line ~ /\\$/; next }
      more { print > file; more = $0 ~ /\\$/ }' "$T/help_$cmd"
    ls "$T"/ex_"$cmd"_* > /dev/null 2>&1 || { echo "  no example in $cmd --help"; status=1; }
    for ex in "$T"/ex_"$cmd"_*; do
      [ -e "$ex" ] || continue
      (cd "$top" && bash "$ex") > "$T/ex.out" 2>&1 ||
        { echo "  failed as printed:"; sed 's/^/    /' "$ex"; tail -n 5 "$T/ex.out" | sed 's/^/    | /'; status=1; }
    done
  done
  [ -s "$top/build/c.wav" ] && [ -s "$top/build/c.png" ] && [ -s "$top/build/capped.wav" ] ||
    { echo "  the render examples left no build/c.wav, build/c.png and build/capped.wav"; status=1; }
  return $status
}
check "every --help example runs exactly as printed" examples
check "no command 'semhost' on PATH stands in for the examples' path" bash -c '! command -v semhost'

# ---- semhost started in a hostile floating-point mode (a preloaded library
# sets it before main): its own arithmetic (values, Cap, generators, number
# parsing, the output files) runs in its own mode, module calls in the one it
# started in; nothing traps and nothing changes.
in_mode() {  # MODE command...: the command started in MODE
  local mode=$1
  shift
  LD_PRELOAD=$SHIM SEM_SHIM_MODE=$mode ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 "$@"
}
# The shim itself: a program of no mode of its own traps in it.
check "the mode shim unmasks exceptions" bash -c '! LD_PRELOAD=$1 SEM_SHIM_MODE=unmasked python3 -c "float(1e308) * 10" 2>/dev/null' _ "$SHIM"
R="$P/ostrel_binary_v.sem"
while IFS='|' read -r code pattern args; do
  eval "set -- $args"
  check "exceptions unmasked: $args" expect "$code" "$pattern" -- in_mode unmasked "$S" "$@"
done <<CASES
0|^cap       nan V = nan in sample units$|render "$P/ostrel_binary_v_8.sem" --formula xor --a sine:50 --b const:0 --cap bits:0x7F800001 --seconds 0.01 --out "$T/m1.wav"
0|^A = nan \(bits 0x7F800001, NaN\)$|table "$R" --a bits:0x7F800001 --b 1
0|^Cap = -?nan V|eval "$P/ostrel_binary_v_8.sem" --a 1 --b 1 --cap bits:0xFF800001
0|^samples   480$|render "$R" --formula a --a sine:100:1e39 --b const:0 --seconds 0.01 --out "$T/m2.wav"
0|^samples   480$|render "$R" --formula a --a noise:1e39 --b const:0 --seconds 0.01 --out "$T/m3.wav"
0|^samples   480$|render "$R" --formula a --a const:1e39 --b const:0 --seconds 0.01 --out "$T/m4.wav"
2|bad source 'sine:inf': HZ 'inf' is no frequency from 0 to 1e9 Hz|render "$R" --formula a --a sine:inf --b const:0 --out "$T/m5.wav"
0|^NaN       480$|render "$R" --formula set --a sine:50 --b const:0 --seconds 0.01 --out "$T/m6.aiff"
0|^infinite  480$|render "$R" --formula or --a const:0.1 --b const:0.2 --seconds 0.01 --out "$T/m7.aiff"
0|^1 passed, 0 failed$|validate "$R" --only processing --in-process --iterations 2
CASES
# Module calls are made in the mode semhost started in: the fixture's C is the
# MXCSR it was called with, its control bits.
start_mode() {  # MODE WORD: eval and every row of table give WORD
  in_mode "$1" "$S" eval "$F/mode_report.sem" --a 1 --b 2 > "$T/mode.out" 2>&1 &&
  grep -qx "C = [0-9]* (0x$2)" "$T/mode.out" &&
  in_mode "$1" "$S" table "$F/mode_report.sem" > "$T/mode.out" 2>&1 &&
  [ "$(grep -c " (0x$2)\$" "$T/mode.out")" = 16 ] || { cat "$T/mode.out"; return 1; }
}
while read -r mode word; do
  check "module calls in the mode semhost started in: $mode" start_mode "$mode" "$word"
done <<'CASES'
default 00001F80
unmasked 00001900
ftz-daz-toward-zero 0000FFC0
CASES
# A module that does not hand the mode back is warned of, whichever
# channel's instance it is: this one faults from its second instance on.
check "a mode fault in the second channel's instance is warned of" expect 0 \
  "^semhost: warning: the module did not keep the caller's floating-point mode: " -- \
  "$S" render "$F/broken_volts_9.sem" --formula xor --a "$T/st.wav" --b const:0 --out "$T/u.wav"
check "... and in one channel, its first instance, there is none" \
  bash -c '! "$1" render "$2" --formula xor --a "$3" --b const:0 --out "$4" 2>&1 | grep -q "did not keep"' \
  _ "$S" "$F/broken_volts_9.sem" "$T/mono.wav" "$T/u.wav"
# Round toward zero with flush-to-zero: the same files as in the default mode.
same_files() {
  local src status=0
  for src in square:100:1 sine:441:0.7 saw:97 noise:0.3; do
    "$S" render "$R" --formula a --a "$src" --b const:0 --seconds 0.1 --out "$T/d.wav" > /dev/null 2>&1 &&
    in_mode ftz-daz-toward-zero "$S" render "$R" --formula a --a "$src" --b const:0 --seconds 0.1 --out "$T/z.wav" > /dev/null 2>&1 &&
    cmp -s "$T/d.wav" "$T/z.wav" || { echo "  $src renders otherwise in ftz+daz+toward-zero"; status=1; }
  done
  in_mode ftz-daz-toward-zero "$S" eval "$R" --formula 4 --a 0.5 --b 0.25 | grep -q 'bits 0x000CCCCD, denormal' ||
    { echo "  eval in ftz+daz+toward-zero"; status=1; }
  return $status
}
check "ftz+daz+toward-zero: generator renders give the same bits" same_files
check "ftz+daz+toward-zero: validate over the voltage modules" expect 0 '^3 passed, 0 failed$' -- \
  in_mode ftz-daz-toward-zero "$S" validate "$R" "$P/ostrel_binary_v_8.sem" "$P/ostrel_binary_v_dn.sem" \
  --only processing --iterations 3

# The .wav bytes of generator renders, fixed: the generators' arithmetic and
# the WAV writer are plain code, the same on every platform and in any mode.
golden_wavs() {
  local hash args status=0 mode
  while IFS='|' read -r hash args; do
    case $hash in '#'*) continue ;; esac
    eval "set -- $args"
    for mode in default ftz-daz-toward-zero; do
      in_mode $mode "$S" render "$R" "$@" --seconds 0.05 --out "$T/g.wav" > /dev/null 2>&1 &&
      [ "$(sha256sum < "$T/g.wav" | cut -d' ' -f1)" = "$hash" ] ||
        { echo "  $args ($mode): $(sha256sum < "$T/g.wav" | cut -d' ' -f1), wanted $hash"; status=1; }
    done
  done < "$G/render_wav_sha256.txt"
  return $status
}
check "generator renders give the golden .wav bytes" golden_wavs

# ---- killed: nothing is left, whatever ends the process
killed() {
  mkdir -p "$T/kill"
  "$S" render "$V" --formula xor --a sine:50 --b noise --seconds 86400 --rate 192000 --out "$T/kill/long.w64" > /dev/null 2>&1 &
  local pid=$!
  wait_for_output $pid "$T/kill" || { echo "  the render opened no output"; kill -9 $pid; return 1; }
  sleep 0.5
  kill -KILL $pid
  wait $pid 2> /dev/null
  [ -z "$(ls -A "$T/kill")" ] || { echo "  left: $(ls -A "$T/kill")"; return 1; }
}
check "a render killed with SIGKILL leaves no file" killed

# An output that outgrows the file-size limit fails as on a full disk, with
# its one line: the notices of the render that failed (Cap 0, an input
# padded) are not said.
full_disk() {
  local ext status=0
  mkdir -p "$T/full"
  for ext in wav caf; do
    (trap '' XFSZ; ulimit -f 1024; exec "$S" render "$P/ostrel_binary_v_8.sem" --formula xor --a "$T/mono.wav" \
       --b noise --seconds 60 --out "$T/full/big.$ext") > "$T/full.out" 2>&1
    [ $? = 1 ] && [ "$(cat "$T/full.out")" = "semhost: $T/full/big.$ext: cannot write the file (File too large)" ] &&
      [ -z "$(ls -A "$T/full")" ] || { echo "  .$ext:"; cat "$T/full.out"; ls -A "$T/full"; status=1; }
  done
  return $status
}
check "an output past the file-size limit: one line, nothing left" full_disk

# ---- a plot that cannot be written: nothing is rendered, nothing is left
mkdir -p "$T/pf"
check "the plot's folder is missing" expect 1 'nofolder/p.png: cannot create the file' -- \
  "$S" render "$V" --formula xor --a sine:50 --b const:0 --seconds 0.1 --out "$T/pf/x.wav" --plot "$T/pf/nofolder/p.png"
check "the plot's folder is missing: no WAV" [ -z "$(ls -A "$T/pf")" ]
printf 'a file' > "$T/pf-file"
check "the plot's folder is a file" expect 1 'pf-file/p.png: cannot create the file' -- \
  "$S" render "$V" --formula xor --a sine:50 --b const:0 --seconds 0.1 --out "$T/pf/x.wav" --plot "$T/pf-file/p.png"
read_only_plot() {
  mkdir -p "$T/ro"
  chmod 555 "$T/ro"
  expect 1 'ro/p.png: cannot create the file \(Permission denied\)' -- \
    "$S" render "$V" --formula xor --a sine:50 --b const:0 --seconds 0.1 --out "$T/pf/x.wav" --plot "$T/ro/p.png" &&
  [ -z "$(ls -A "$T/pf")" ]
}
# Root writes into a read-only folder: there the check has nothing to show.
if [ "$(id -u)" != 0 ]; then check "the plot's folder is read-only" read_only_plot; fi
# gnuplot stands in here: a script that keeps what semhost gave it, and fails
# when asked to.
mkdir -p "$T/stub" "$T/gp"
cat > "$T/stub/gnuplot" <<'STUB'
#!/bin/sh
cp plot.gp "$STUB_KEEP/plot.gp" && cp data.txt "$STUB_KEEP/data.txt" || exit 3
if [ -n "${STUB_FAIL:-}" ]; then echo "gnuplot: cannot open font" >&2; exit 1; fi
printf '\211PNG\r\n\032\n' > plot.png
STUB
chmod +x "$T/stub/gnuplot"
stub() { PATH="$T/stub:$PATH" STUB_KEEP="$T/gp" "$@"; }
check "gnuplot fails: exit 1" expect 1 'gnuplot failed: gnuplot: cannot open font' -- \
  stub env STUB_FAIL=1 "$S" render "$V" --formula xor --a sine:50 --b const:0 --seconds 0.1 --out "$T/pf/x.wav" --plot "$T/pf/p.png"
check "gnuplot fails: no WAV, no plot" [ -z "$(ls -A "$T/pf")" ]

# A folder where an output or the plot is to go is refused before the render,
# and is left as it was.
mkdir -p "$T/dirs/isdir.png" "$T/dirs/isdir.wav"
while IFS='|' read -r name args; do
  eval "set -- $args"
  check "$name is a folder: refused before the render" expect 1 "^semhost: .*/dirs/$name: a folder; name a file to write$" -- \
    timeout 20 "$S" render "$V" --formula xor --a sine:50 --b noise --seconds 60 "$@"
  check "$name is a folder: one line, no summary" [ "$(wc -l < "$T/out")" = 1 ]
  check "$name is a folder: left as it was, nothing new" \
    [ "$(cd "$T/dirs" && find . | sort | tr '\n' ' ')" = ". ./isdir.png ./isdir.wav " ]
done <<CASES
isdir.png|--out "$T/dirs/x.wav" --plot "$T/dirs/isdir.png"
isdir.wav|--out "$T/dirs/isdir.wav"
isdir.wav|--out "$T/dirs/isdir.wav" --plot "$T/dirs/x.png"
CASES

# The picture is drawn in a folder of the system's (TMPDIR), and reaches its
# name from another file system through a new file beside it: a user's plot
# and output of those names stay as they were when that copy fails (here at
# a file-size limit that the stand-in for gnuplot, which draws a large
# picture, is not held to), and are replaced when it does not.
mkdir -p "$T/stub/big"
cat > "$T/stub/big/gnuplot" <<'STUB'
#!/bin/bash
ulimit -S -f unlimited
{ printf '\211PNG\r\n\032\n'; head -c 300000 /dev/zero; } > plot.png
STUB
chmod +x "$T/stub/big/gnuplot"
other_fs() {  # a folder on a file system other than that of $T, or nothing
  local d
  for d in /dev/shm /run /tmp; do
    [ -d "$d" ] && [ -w "$d" ] && [ "$(stat -c %d "$d")" != "$(stat -c %d "$T")" ] && { mktemp -d -p "$d"; return; }
  done
}
copied_plot() {  # LIMIT-KB: renders with the file-size limit, exit code
  (trap '' XFSZ; ulimit -S -f "$1"; exec env PATH="$T/stub/big:$PATH" TMPDIR="$sys" "$S" render "$V" --formula xor \
     --a sine:50 --b const:0 --seconds 0.01 --out "$T/keep/x.wav" --plot "$T/keep/user.png") > "$T/out" 2>&1
}
keep_when_copy_fails() {
  rm -rf "$T/keep" && mkdir -p "$T/keep" && echo "the user's plot" > "$T/keep/user.png" && echo "the user's render" > "$T/keep/x.wav"
  copied_plot 100
  local code=$?
  [ $code = 1 ] && [ "$(wc -l < "$T/out")" = 1 ] && grep -q "^semhost: .*user.png: cannot write the file (File too large)$" "$T/out" &&
  [ "$(cat "$T/keep/user.png")" = "the user's plot" ] && [ "$(cat "$T/keep/x.wav")" = "the user's render" ] &&
  [ "$(ls -A "$T/keep" | tr '\n' ' ')" = "user.png x.wav " ] && [ -z "$(ls -A "$sys")" ] ||
    { echo "  exit $code:"; cat "$T/out"; ls -lA "$T/keep" "$sys"; return 1; }
}
replaced_when_copied() {
  copied_plot unlimited || { cat "$T/out"; return 1; }
  is_png "$T/keep/user.png" && [ "$(stat -c %s "$T/keep/user.png")" = 300008 ] &&
  [ "$(ls -A "$T/keep" | tr '\n' ' ')" = "user.png x.wav " ] && [ -z "$(ls -A "$sys")" ] ||
    { ls -lA "$T/keep" "$sys"; return 1; }
}
sys=$(other_fs)
if [ -n "$sys" ]; then
  check "a plot copied across file systems fails: the user's files stay, nothing new" keep_when_copy_fails
  check "a plot copied across file systems takes its name" replaced_when_copied
  rm -rf "$sys"
else
  echo "  (no second file system here: the plot's copy across file systems is not tried)"
fi

# ---- plots: where the window starts, the time axis, the title's characters
# A file silent for its first 0.1 s (late.wav) and a generator: the window
# starts where the file has signal, not at the generator's first sample.
check "the plot starts where the file input has signal, not the generator" \
  expect 0 '^plot  .*lead.png \(10 ms from 100.021 ms, sample 4801\)$' -- \
  stub "$S" render "$V" --formula xor --a "$T/late.wav" --b sine:300 --out "$T/x.wav" --plot "$T/lead.png"
check "... with the file as B" expect 0 '^plot  .*lead.png \(10 ms from 100.021 ms, sample 4801\)$' -- \
  stub "$S" render "$V" --formula xor --a sine:300 --b "$T/late.wav" --out "$T/x.wav" --plot "$T/lead.png"
late_axis() {
  stub "$S" render "$V" --formula xor --a sine:50 --b const:0 --seconds 301 --plot-from 300 \
    --out "$T/x.wav" --plot "$T/axis.png" > "$T/axis.out" 2>&1 || { cat "$T/axis.out"; return 1; }
  grep -qx "set xlabel 'ms from 300 s (sample 14400000)'" "$T/gp/plot.gp" &&
  grep -qx 'set xrange \[0:10\]' "$T/gp/plot.gp" && [ "$(head -c 2 "$T/gp/data.txt")" = "0 " ] ||
    { grep -E 'xlabel|xrange' "$T/gp/plot.gp"; head -2 "$T/gp/data.txt"; return 1; }
}
check "a late window's axis: ms from an offset the label gives" late_axis
# Fonts as fontconfig sees them: DejaVu alone, which has Cyrillic and no CJK.
cat > "$T/fonts.conf" <<FONTS
<?xml version="1.0"?>
<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>$T/fontcache</cachedir></fontconfig>
FONTS
cp "$T/mono.wav" "$T/語音 запись.wav"
glyphs() {
  FONTCONFIG_FILE="$T/fonts.conf" stub "$S" render "$V" --formula xor --a "$T/語音 запись.wav" --b sine:300 \
    --out "$T/x.wav" --plot "$T/cjk.png" > "$T/cjk.out" 2>&1 || { cat "$T/cjk.out"; return 1; }
  grep -qF "semhost: the plot's title shows 2 characters as '?': no installed font has them" "$T/cjk.out" &&
  grep -qF "?? запись.wav" "$T/gp/plot.gp" && ! grep -qF '語' "$T/gp/plot.gp" &&
  grep -qF "font 'DejaVu Sans" "$T/gp/plot.gp" || { cat "$T/cjk.out"; grep -E 'title|font' "$T/gp/plot.gp"; return 1; }
}
check "characters no font has are drawn as '?', a font that has the others is named" glyphs
check "a real plot of a CJK name" expect 0 '^plot ' -- \
  "$S" render "$V" --formula xor --a "$T/語音 запись.wav" --b sine:300 --out "$T/x.wav" --plot "$T/cjk.png"

# ---- messages: one line in semhost's words, the exit code of the table in
# --help (2 the command line, 1 files and data)
python3 - "$T/rate0.wav" "$T/ch0.wav" "$T/cut.wav" <<'PY'
import struct, sys, wave
def pcm(name, frames, value=1000):
    w = wave.open(name, 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)
    w.writeframes(struct.pack('<h', value) * frames); w.close()
for name, offset, field in ((sys.argv[1], 24, b'\0\0\0\0'), (sys.argv[2], 22, b'\0\0')):
    pcm(name, 100)
    d = bytearray(open(name, 'rb').read()); d[offset:offset + len(field)] = field; open(name, 'wb').write(d)
pcm(sys.argv[3], 319190)
d = open(sys.argv[3], 'rb').read(); open(sys.argv[3], 'wb').write(d[:44 + 16653 * 2])
PY
printf 'hello\n' > "$T/text.wav"
{ printf 'MZ'; head -c 58 /dev/zero; printf '\x40\x00\x00\x00PE\x00\x00\x4c\x01'; head -c 64 /dev/zero; } > "$T/dist.sem"
while IFS='|' read -r code pattern args; do
  eval "set -- $args"
  check "message: $args" expect "$code" "$pattern" -- "$S" "$@"
done <<CASES
2|^semhost: unknown option --quiet for render$|render "$V" --formula xor --a sine:50 --b const:0 --out "$T/u.wav" --quiet
2|^semhost: unknown option --frob for table$|table "$P/ostrel_binary_i.sem" --frob
2|^semhost: option --seed needs a value$|validate "$V" --seed
1|^FAIL load        .*none.sem: no such file or not readable$|validate "$T/none.sem"
1|^FAIL load        .*dist.sem: a 32-bit Windows plug-in: on Linux use the native build|validate "$T/dist.sem" "$T/none.sem"
1|^semhost: .*text.wav: not audio, or in a format semhost does not read$|render "$V" --formula a --a "$T/text.wav" --b const:0 --out "$T/u.wav"
1|^semhost: .*rate0.wav: a damaged audio file: its header gives no usable sample rate or length$|render "$V" --formula a --a "$T/rate0.wav" --b const:0 --out "$T/u.wav"
1|^semhost: .*ch0.wav: a damaged or unsupported audio file: Channel count is zero$|render "$V" --formula a --a "$T/ch0.wav" --b const:0 --out "$T/u.wav"
1|^semhost: .*nothere.wav: no such file$|render "$V" --formula a --a "$T/nothere.wav" --b const:0 --out "$T/u.wav"
1|^semhost: .*: a folder, not an audio file$|render "$V" --formula a --a "$T" --b const:0 --out "$T/u.wav"
1|^semhost: sin:100: no such file, and no generator: a source is an audio file or sine:HZ|render "$V" --formula a --a sin:100 --b const:0 --out "$T/u.wav"
2|u.aiff: an AIFF file holds at most 2.00 GiB of samples|render "$V" --formula a --a sine:50 --b const:0 --seconds 86400 --out "$T/u.aiff"
0|^plot  .*u.png \(10 ms from 0.023 ms, sample 1\)$|render "$V" --formula a --a sine:100 --b const:0 --rate 44100 --seconds 0.1 --out "$T/u.wav" --plot "$T/u.png"
0|^normal    480$|render "$V" --formula a --a const:bits:0x3F000000 --b const:bits:0x7F800001 --seconds 0.01 --out "$T/u.wav"
0|^NaN       480$|render "$V" --formula b --a const:0 --b const:bits:0x7F800001 --seconds 0.01 --out "$T/u.wav"
2|bad source 'const:bits:0x1FFFFFFFF': V is a float|render "$V" --formula b --a const:0 --b const:bits:0x1FFFFFFFF --out "$T/u.wav"
CASES
# A usage error ends with a pointer to the help, naming the program as it was
# run, quoted for the shell: a command to paste.
ln -s "$(realpath "$S")" "$T/my semhost"
pointer() {  # PROGRAM POINTER ARGS...: exit code 2, the pointer the last line
  local program=$1 want=$2 got
  shift 2
  "$program" "$@" > /dev/null 2> "$T/pointer"
  got=$?
  [ $got = 2 ] && [ "$(tail -n 1 "$T/pointer")" = "$want" ] || { echo "  exit $got:"; cat "$T/pointer"; return 1; }
}
while IFS='|' read -r program want args; do
  eval "set -- $args"
  check "usage pointer: $program $args" pointer "$program" "$want" "$@"
done <<CASES
$S|for usage, run: $S render --help|render "$V" --formula xor --a sine:50 --quiet --b const:0 --out "$T/u.wav"
$T/my semhost|for usage, run: '$T/my semhost' render --help|render "$V" --formula xor --a sine:50 --quiet
$T/my semhost|for usage, run: '$T/my semhost' validate --help|validate
$T/my semhost|for usage, run: '$T/my semhost' --help|--frob
CASES
check "validate: one line for each file it cannot load" \
  bash -c '[ "$("$1" validate "$2" "$3" | wc -l)" = 3 ]' _ "$S" "$T/dist.sem" "$T/none.sem"

# ---- truncated and suspicious input
check "a file shorter than its header says" expect 0 \
  "^semhost: .*cut.wav is cut short: its header gives 319190 frames \(6.65 s\), the file holds 16653 frames \(346.938 ms\)$" -- \
  "$S" render "$V" --formula a --a "$T/cut.wav" --b const:0 --out "$T/u.wav"
check "... and renders what it holds" expect 0 '^samples   16653$' -- \
  "$S" render "$V" --formula a --a "$T/cut.wav" --b const:0 --out "$T/u.wav"
check "no such notice for a whole file" \
  bash -c '! "$1" render "$2" --formula a --a "$3" --b const:0 --out "$4" 2>&1 | grep -q "cut short"' _ "$S" "$V" "$T/mono.wav" "$T/u.wav"
# Well-formed files of any length, semhost's own among them, give no such
# notice and render the frames they hold: sample chunks of odd lengths, with
# and without padding (W64 pads to 8 bytes, RIFF and AIFF to 2). A W64 file whose header gives a frame more than it holds
# is cut short, by as little as that.
for ext in w64 wav caf aiff; do
  "$S" render "$V" --formula a --a sine:50 --b const:0 --seconds 0.0101 --out "$T/own485.$ext" > /dev/null 2>&1
done
python3 - "$T" <<'PY'
import struct, sys
t = sys.argv[1]
def samples(channels, width, frames):
    return bytes((i * 7 + 3) & 0xFF for i in range(channels * width * frames))
def fmt(channels, width):
    return struct.pack('<HHIIHH', 1, channels, 48000, 48000 * channels * width, channels * width, 8 * width)
GUID = {n: bytes.fromhex(h) for n, h in (('riff', '726966662e91cf11a5d628db04c10000'),
        ('wave', '77617665f3acd3118cd100c04f8edb8a'), ('fmt', '666d7420f3acd3118cd100c04f8edb8a'),
        ('data', '64617461f3acd3118cd100c04f8edb8a'))}
def w64(name, channels, width, frames, pad=False, claim=None, keep=None):
    data = samples(channels, width, frames)
    f = fmt(channels, width) + bytes(8)
    size = 24 + len(data) if claim is None else 24 + claim * channels * width
    body = GUID['wave'] + GUID['fmt'] + struct.pack('<Q', 24 + len(f)) + f + GUID['data'] + struct.pack('<Q', size) + data
    if pad and len(data) % 8: body += bytes(8 - len(data) % 8)
    whole = GUID['riff'] + struct.pack('<Q', 24 + len(body)) + body
    open(name, 'wb').write(whole if keep is None else whole[:keep])
def wav(name, channels, width, frames):
    data = samples(channels, width, frames)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', 16) + fmt(channels, width) + b'data' + struct.pack('<I', len(data)) + data
    if len(data) % 2: body += b'\0'
    open(name, 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
def aiff(name, channels, width, frames):
    data = samples(channels, width, frames)
    comm = struct.pack('>hIh', channels, frames, 8 * width) + bytes.fromhex('400ebb80000000000000')
    ssnd = bytes(8) + data
    body = b'AIFF' + b'COMM' + struct.pack('>I', len(comm)) + comm + b'SSND' + struct.pack('>I', len(ssnd)) + ssnd
    if len(ssnd) % 2: body += b'\0'
    open(name, 'wb').write(b'FORM' + struct.pack('>I', len(body)) + body)
w64(t + '/w16.w64', 1, 2, 485)
w64(t + '/w16pad.w64', 1, 2, 485, pad=True)
w64(t + '/w8pad.w64', 1, 1, 3, pad=True)
w64(t + '/w24st.w64', 2, 3, 7, pad=True)
wav(t + '/p8.wav', 1, 1, 485)
aiff(t + '/p8.aiff', 1, 1, 485)
w64(t + '/w16cut.w64', 1, 2, 485, claim=486)
w64(t + '/w32cut.w64', 1, 4, 485, claim=486)
w64(t + '/w16cut3.w64', 1, 2, 488, keep=-6)
PY
whole_length() {  # FILE FRAMES: no notice, FRAMES rendered
  "$S" render "$V" --formula a --a "$1" --b const:0 --out "$T/u.wav" > "$T/sum" 2> "$T/err" &&
  [ ! -s "$T/err" ] && grep -qx "samples   $2" "$T/sum" || { cat "$T/err"; grep samples "$T/sum"; return 1; }
}
while read -r file frames; do
  check "a well-formed file, whole: $file" whole_length "$T/$file" "$frames"
done <<CASES
own485.w64 485
own485.wav 485
own485.caf 485
own485.aiff 485
w16.w64 485
w16pad.w64 485
w8pad.w64 3
w24st.w64 7
p8.wav 485
p8.aiff 485
CASES
while IFS='|' read -r file notice; do
  check "cut short: $file" expect 0 "^semhost: .*$file is cut short: its header gives $notice\$" -- \
    "$S" render "$V" --formula a --a "$T/$file" --b const:0 --out "$T/u.wav"
done <<CASES
w16cut.w64|486 frames \(10.125 ms\), the file holds 485 frames \(10.104 ms\)
w32cut.w64|486 frames \(10.125 ms\), the file holds 485 frames \(10.104 ms\)
w16cut3.w64|488 frames \(10.167 ms\), the file holds 485 frames \(10.104 ms\)
CASES
check "samples beyond full scale are counted" expect 0 '^beyond 1  480$' -- \
  "$S" render "$V" --formula a --a const:3 --b const:0 --seconds 0.01 --out "$T/u.wav"
while IFS='|' read -r what args; do
  eval "set -- $args"
  check "a warning for listeners: $what" expect 0 \
    "^semhost: warning: .*u.wav holds samples no player should get \($what\); to listen, render with the capped module \(ostrel_binary_v_8.sem, --cap 10\) or put a limiter after it$" -- \
    "$S" render "$V" --seconds 0.01 --out "$T/u.wav" "$@"
done <<CASES
480 beyond full scale|--formula a --a square:100:3 --b const:0
480 NaN|--formula set --a const:0 --b const:0
CASES
check "no warning for a render within full scale" \
  bash -c '! "$1" render "$2" --formula a --a sine:50:0.5 --b const:0 --out "$3" 2>&1 | grep -q warning' _ "$S" "$V" "$T/u.wav"

# ---- the exit codes of semhost --help's table, as the program returns them:
# each kind of error the table lists under a code, run, gives that code.
"$S" --help | awk '/^exit codes:/ { on = 1; next }
  on && /^  [0-9]+ / { if (code != "") print code "\t" text; code = $1; $1 = ""; text = $0; next }
  on && /^       / { text = text " " $0; next }
  END { print code "\t" text }' | tr -s ' ' > "$T/codes"
in_table() {  # CODE PHRASE: the help lists PHRASE under CODE
  awk -F'\t' -v c="$1" '$1 == c { print $2 }' "$T/codes" | grep -qF -- "$2"
}
mkdir -p "$T/codes.d"
while IFS='|' read -r code phrase args; do
  eval "set -- $args"
  check "exit code $code for $phrase: in the help's table" in_table "$code" "$phrase"
  check "exit code $code for $phrase: returned" expect "$code" . -- "$@"
done <<CASES
0|success|"$S" table "$P/ostrel_binary_i.sem"
1|a plug-in that cannot be loaded|"$S" info "$T/none.sem"
1|is not a module for the command|"$S" render "$P/ostrel_binary_i.sem" --formula a --a sine:1 --b sine:2 --out "$T/codes.d/x.wav"
1|an input that cannot be read|"$S" render "$V" --formula a --a "$T/nothere.wav" --b const:0 --out "$T/codes.d/x.wav"
1|or is damaged|"$S" render "$V" --formula a --a "$T/rate0.wav" --b const:0 --out "$T/codes.d/x.wav"
1|inputs at different rates|"$S" render "$V" --formula a --a "$T/st.wav" --b "$T/st44.wav" --out "$T/codes.d/x.wav"
1|an output that cannot be written|"$S" render "$V" --formula a --a sine:1 --b sine:2 --out "$T/codes.d/nofolder/x.wav"
1|a missing or failing gnuplot|env PATH=/nonexistent "$S" render "$V" --formula a --a sine:1 --b sine:2 --out "$T/codes.d/x.wav" --plot "$T/codes.d/x.png"
1|a validate check that failed|"$S" validate "$F/broken_volts_1.sem" --only processing --iterations 2
2|an unknown command|"$S" frob
2|or option|"$S" table "$P/ostrel_binary_i.sem" --frob
2|a missing or bad value|"$S" table "$P/ostrel_binary_i.sem" --a five
2|a value out of its limits|"$S" render "$V" --formula a --a sine:1 --b sine:2 --rate 0 --out "$T/codes.d/x.wav"
2|an option the module, the input files or this semhost do not have|"$S" eval "$V" --cap 1
2|channel counts that do not pair|"$S" render "$V" --formula a --a "$T/st.wav" --b "$T/six.wav" --out "$T/codes.d/x.wav"
2|an output too long for its format|"$S" render "$V" --formula a --a sine:1 --b sine:2 --seconds 86400 --out "$T/codes.d/x.wav"
130|a render interrupted|timeout --preserve-status -s INT 2 "$S" render "$V" --formula a --a sine:1 --b sine:2 --seconds 86400 --out "$T/codes.d/x.w64"
CASES
check "the help's table has the codes above and no other" [ "$(cut -f1 "$T/codes" | tr '\n' ' ')" = "0 1 2 130 " ]

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
