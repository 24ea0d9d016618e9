#!/usr/bin/env bash
# semhost's WebAssembly build, through its runner, where it differs from the
# native semhost: it draws no plots, which is a usage error before any work,
# and its usage errors point to the runner's own help.
#   semhost_web_test.sh RUNNER   (build/web/semhost-web.mjs, after make playground)
set -u
R=$(realpath "$1")
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
passed=0
failed=0

while IFS='|' read -r code first last args; do
  eval "set -- $args"
  (cd "$T" && node "$R" "$@") > /dev/null 2> "$T/err"
  got=$?
  if [ "$got" = "$code" ] && [ "$(wc -l < "$T/err")" = 2 ] && [ "$(head -n 1 "$T/err")" = "$first" ] &&
     [ "$(tail -n 1 "$T/err")" = "$last" ] && [ -z "$(ls "$T" | grep -v '^err$')" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $args (exit $got, wanted $code):"
    sed 's/^/    /' "$T/err"
    ls "$T"
  fi
  rm -f "$T"/*.wav "$T"/*.png
done <<'CASES'
2|semhost: --plot: plots are drawn by the native semhost (build/native/tools/semhost/semhost), not in WebAssembly|for usage, run: node build/web/semhost-web.mjs render --help|render ostrel_binary_v.sem --formula xor --a sine:220 --b sine:330 --out c.wav --plot c.png
2|semhost: --plot: plots are drawn by the native semhost (build/native/tools/semhost/semhost), not in WebAssembly|for usage, run: node build/web/semhost-web.mjs render --help|render ostrel_binary_v.sem --formula xor --a sine:220 --b sine:330 --out c.wav --plot-ms 5
2|semhost: unknown option --quiet for render|for usage, run: node build/web/semhost-web.mjs render --help|render ostrel_binary_v.sem --formula xor --a sine:220 --b sine:330 --out c.wav --quiet
CASES

echo "semhost_web_test: $passed passed, $failed failed"
[ "$failed" = 0 ]
