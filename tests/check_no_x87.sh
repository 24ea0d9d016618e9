#!/usr/bin/env bash
# The plug-ins' own code (the object files of the framework, the formulas and
# the modules) holds no x87 instruction: all float work is SSE, so the x87
# control word a host leaves set can change nothing. The C runtime linked into
# a Windows plug-in has x87 code of its own, which no module calls; hence the
# check is on the objects, not on the finished files.
#
# One function is allowed its x87 load: DspModule::getSampleRate returns a
# float, which the 32-bit calling conventions return on the x87 stack.
# Nothing in the plug-ins calls it.
#   check_no_x87.sh OBJDUMP DIR [DIR ...]     (object files: *.o, *.obj)
set -uo pipefail
objdump=$1
shift
command -v "$objdump" >/dev/null || { echo "FAIL $objdump not found"; exit 1; }
allowed='DspModule13getSampleRate'
status=0
count=0
while IFS= read -r -d '' f; do
  count=$((count + 1))
  # Every x87 mnemonic begins with f; the SSE and integer ones this code
  # uses never do. Each is reported with the function it is in.
  found=$("$objdump" -d --no-show-raw-insn "$f" | awk -v allowed="$allowed" '
      /^[0-9a-f]+ <.*>:$/ { fn = $2; next }
      /^[[:space:]]*[0-9a-f]+:[[:space:]]+f[a-z0-9]+/ {
        if (index(fn, allowed) == 0) print fn " " $2
      }' | sort -u | tr '\n' ' ')
  if [ -n "$found" ]; then
    echo "FAIL $f has x87 instructions: $found"
    status=1
  fi
done < <(find "$@" \( -name '*.o' -o -name '*.obj' \) -print0)
if [ "$count" = 0 ]; then echo "FAIL no object files under $*"; exit 1; fi
[ $status = 0 ] && echo "ok   $count object files without x87 instructions"
exit $status
