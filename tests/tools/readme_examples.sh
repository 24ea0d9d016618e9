#!/usr/bin/env bash
# Every command example of the README runs as written: each indented line
# (with its continuation lines) that starts a program of the build, run from a
# folder that looks like the top of the tree (build/ and dist/ linked in, and
# my.wav, the reader's own file, made here: stereo, 44.1 kHz, 16-bit). The
# Windows examples run as their native equivalent, in a folder laid out like
# the release: the nine plug-ins and tools/semhost. make commands are not run
# (make test is among them).
#   readme_examples.sh REPO_ROOT
set -u
root=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
failed=0
ran=0

mkdir -p "$T/top" "$T/release/tools"
ln -s "$root/build" "$T/top/build"
ln -s "$root/dist" "$T/top/dist"
python3 - "$T/top/my.wav" <<'EOF'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(44100)
    w.writeframes(b"".join(
        struct.pack("<hh", int(12000 * math.sin(2 * math.pi * 440 * i / 44100)),
                    int(9000 * math.sin(2 * math.pi * 523.25 * i / 44100)))
        for i in range(2 * 44100)))
EOF
ln -s "$root"/build/native/plugins/*.sem "$T/release/"
ln -s "$root/build/native/tools/semhost/semhost" "$T/release/tools/semhost"

# The examples, one per line, continuation lines joined.
examples=$(awk '
  !/^    / { cont = 0; line = ""; next }
  { text = $0; sub(/^ +/, "", text); line = cont ? line " " text : text }
  line ~ /\\$/ { sub(/\\$/, "", line); cont = 1; next }
  { cont = 0; if (line ~ /^(build\/native\/tools\/|tools\\semhost\.exe )/) print line; line = "" }
  ' "$root/README.md")
[ -n "$examples" ] || { echo "FAIL no examples found in the README"; exit 1; }

while IFS= read -r example; do
  cmd=$example
  dir=$T/top
  if [[ $cmd == 'tools\semhost.exe '* ]]; then
    # Windows: the same command on the native build, in the release layout.
    cmd=${cmd%%(Windows*}
    cmd=${cmd//\\//}
    cmd=${cmd/tools\/semhost.exe/tools/semhost}
    dir=$T/release
  fi
  cmd=${cmd%%#*}
  ran=$((ran + 1))
  if ! (cd "$dir" && eval "$cmd") >"$T/out" 2>&1; then
    failed=1
    echo "FAIL README example: $example"
    tail -n 5 "$T/out"
  fi
done <<<"$examples"
((failed == 0)) && echo "ok   the README's $ran examples run as written"
exit $failed
