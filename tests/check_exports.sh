#!/usr/bin/env bash
# Every plug-in in the folder exports getModuleProperties and makeModule and
# nothing else. With --no-load-code, also: none has code that runs when the
# library is loaded or unloaded (static constructors or destructors, which
# GCC names _GLOBAL__sub_I_... and _GLOBAL__sub_D_...), and none guards a
# local static (__cxa_guard_acquire, a lock taken on first use). Sanitizer
# builds add constructors of their own, so they leave that part out.
#   check_exports.sh DIR [--no-load-code]
set -u
dir=$1
load_code=${2:-}
status=0
count=0
for f in "$dir"/*.sem; do
  count=$((count + 1))
  got=$(nm -D --defined-only "$f" | awk '{print $NF}' | sort | tr '\n' ' ')
  if [ "$got" != "getModuleProperties makeModule " ]; then
    echo "FAIL $f exports: $got"
    status=1
    continue
  fi
  if [ "$load_code" = --no-load-code ]; then
    at_load=$(nm "$f" | awk '{print $NF}' | grep -E '^_GLOBAL__sub_[ID]_|__cxa_guard_acquire' | tr '\n' ' ')
    if [ -n "$at_load" ]; then
      echo "FAIL $f runs code at load or locks a static: $at_load"
      status=1
      continue
    fi
  fi
  echo "ok   $f"
done
if [ "$count" = 0 ]; then echo "FAIL no plug-ins in $dir"; exit 1; fi
exit $status
