#!/usr/bin/env bash
# tools/test-stages.sh, the driver of make test, with stand-ins for make and
# for the Wine session: a failing stage (the Windows one among them) ends the
# run with a non-zero exit, the stages after it do not run, the session is
# ended on every way out and leaves no process behind, and the stage times are
# printed.
#   check_test_stages.sh SOURCE_DIR
set -u
src=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
failed=0
fail() {
  echo "FAIL $*"
  failed=1
}

# The session stand-in: start leaves a "server" running (a sleep whose
# command line names this test's folder), stop ends it; both are logged.
cat >"$T/wine-env.sh" <<EOF
case "\$1" in
  session-start) echo start >>"$T/calls"; exec -a "wine-stand-in-$T" sleep 600 ;;
  session-stop) echo stop >>"$T/calls"; pkill -f "wine-stand-in-$T"; exit 0 ;;
esac
EOF
# The make stand-in: logs the stage, fails the ones named in FAIL_STAGES.
cat >"$T/make" <<EOF
#!/usr/bin/env bash
stage=\${@: -1}
echo "\$stage" >>"$T/stages"
[[ " \${FAIL_STAGES:-} " == *" \$stage "* ]] && exit 1
[ "\$stage" = slow ] && { touch "$T/slow"; sleep 600; }
exit 0
EOF
chmod +x "$T/make"

# run FAIL_STAGES STAGES...: the driver's exit code in $T/rc, its output in $T/out
run() {
  local failing=$1
  shift
  rm -f "$T/calls" "$T/stages"
  FAIL_STAGES=$failing OSTREL_WINE_ENV="$T/wine-env.sh" MAKE="$T/make" OSTREL_TEST_LOGS="$T/logs" \
    bash "$src/tools/test-stages.sh" "$@" >"$T/out" 2>&1
  echo $? >"$T/rc"
}
expect() {  # name, wanted exit code, the stages that must have run, then checks
  local name=$1 code=$2 stages=$3
  local got
  got=$(cat "$T/rc")
  [ "$got" = "$code" ] || fail "$name: exit $got, wanted $code"
  # Compared as sets: a stage beside the others runs in any order with them.
  [ "$(sort "$T/stages" | tr '\n' ' ')" = "$(tr ' ' '\n' <<<"$stages" | sort | tr '\n' ' ')" ] ||
    fail "$name: stages run: $(tr '\n' ' ' <"$T/stages"), wanted $stages"
  grep -qx stop "$T/calls" || fail "$name: the session was not ended"
  pgrep -f "wine-stand-in-$T" >/dev/null && fail "$name: the session outlived the run"
  grep -q "stage times:" "$T/out" || fail "$name: no stage times printed"
}

run "" one two test-win32
expect "all pass" 0 "one two test-win32"
grep -q "make test: all stages passed" "$T/out" || fail "all pass: no closing line"
grep -qE '^  two +[0-9]+ s$' "$T/out" || fail "all pass: no time for stage two"

run "test-win32" one test-win32
expect "the Windows stage fails" 1 "one test-win32"
grep -q "stage test-win32 failed" "$T/out" || fail "Windows stage: failure not named"

run "one" one two test-win32
expect "the first stage fails" 1 "one"

# A stage beside the others: its result counts at `wait`, and its failure
# fails the run once the stages beside it have run.
run "" one test-win32'&' two wait three
expect "beside, all pass" 0 "one two test-win32 three"
grep -q -- "---- test-win32 (ran beside" "$T/out" || fail "beside: its output not shown"
grep -qE '^  test-win32 \(beside\) +[0-9]+ s$' "$T/out" || fail "beside: no time for it"

run "test-win32" one test-win32'&' two wait three
expect "beside, failing" 1 "one two test-win32"
grep -q "stage test-win32 failed" "$T/out" || fail "beside, failing: failure not named"

# Interrupted in the middle of a stage (CI's time limit, or ^C).
rm -f "$T/calls" "$T/stages" "$T/slow"
OSTREL_WINE_ENV="$T/wine-env.sh" MAKE="$T/make" OSTREL_TEST_LOGS="$T/logs" \
  bash "$src/tools/test-stages.sh" one slow two \
  >"$T/out" 2>&1 &
driver=$!
for _ in $(seq 100); do [ -f "$T/slow" ] && break; sleep 0.1; done
kill -TERM $driver
wait $driver
echo $? >"$T/rc"
pgrep -f "$T/make" >/dev/null && fail "interrupted: the stage outlived the run"
expect "interrupted" 130 "one slow"

((failed == 0)) && echo "ok   make test's driver ends the session and reports on every way out"
exit $failed
