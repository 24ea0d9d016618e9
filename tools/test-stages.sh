#!/usr/bin/env bash
# make test: the stages one after the other, the Wine session beside them.
#
#   tools/test-stages.sh STAGE...
#
# Each STAGE is a make target, run in the order given (STAGE& beside the
# ones after it, until `wait`); the first that fails ends the run with its
# name. A Wine session (tools/wine-env.sh session-start)
# is started in the background first, so that the prefix is made and the
# session booted while everything before the Windows stage builds and runs;
# it is ended on every way out (success, failure, interrupt), and nothing Wine
# started is left running. The time of each stage is printed at the end.
#
# OSTREL_WINE_ENV names the script that manages the session (the tests give a
# stand-in), MAKE the make to run the stages with, OSTREL_TEST_LOGS the folder
# for the session's and the side stages' logs (default build/).
set -uo pipefail
cd "$(dirname "$0")/.."
wine_env=${OSTREL_WINE_ENV:-tools/wine-env.sh}
make_cmd=${MAKE:-make}
(($# >= 1)) || { echo "usage: $0 STAGE..." >&2; exit 2; }

logs=${OSTREL_TEST_LOGS:-build}
mkdir -p "$logs"
session_log=$logs/wine-session.log
session_pid=
names=()
times=()
run_started=$SECONDS

report() {
  local i
  ((${#names[@]})) || return 0
  echo
  echo "stage times:"
  for i in "${!names[@]}"; do
    printf '  %-24s %4d s\n' "${names[$i]}" "${times[$i]}"
  done
  printf '  %-24s %4d s\n' total $((SECONDS - run_started))
}

stop_session() {
  trap - EXIT INT TERM
  [ -n "${stage_pid:-}" ] && kill -TERM -- "-$stage_pid" 2>/dev/null
  [ -n "${bg_pid:-}" ] && kill -TERM -- "-$bg_pid" 2>/dev/null
  if [ -n "$session_pid" ] && kill -0 "$session_pid" 2>/dev/null; then
    # Still booting: stop the starter, then whatever it started.
    pkill -TERM -P "$session_pid" 2>/dev/null
    kill -TERM "$session_pid" 2>/dev/null
    wait "$session_pid" 2>/dev/null
  fi
  local started=$SECONDS
  bash "$wine_env" session-stop
  names+=("(wine session end)")
  times+=($((SECONDS - started)))
}

finish() {
  local status=$1
  stop_session
  report
  exit "$status"
}
trap 'finish 1' EXIT
trap 'echo "make test: interrupted"; finish 130' INT TERM

# Output to a file and no terminal: the server it starts lives on after the
# starter, and must hold nothing of make's output open.
bash "$wine_env" session-start >"$session_log" 2>&1 </dev/null &
session_pid=$!

# Each stage runs in a process group of its own, waited for with `wait`: a
# signal to this script then ends the stage and everything it started at once
# instead of waiting for it to finish. A stage written STAGE& runs beside the
# stages after it, its output kept in $logs/STAGE.log and shown, with its
# result, at the next `wait` (or at the end): the Windows run, mostly one
# emulated process, beside stages that leave the second core idle.
stage_pid=
bg_stage=
bg_pid=
bg_started=

# Waits for the stage running beside, shows its output and records it; false
# when it failed.
join_background() {
  [ -n "$bg_pid" ] || return 0
  wait "$bg_pid"
  local status=$?
  bg_pid=
  echo "---- $bg_stage (ran beside the stages before this line)"
  cat "$logs/$bg_stage.log"
  names+=("$bg_stage (beside)")
  times+=($(($(cat "$logs/$bg_stage.time") - bg_started)))
  ((status == 0)) || { stage_failed "$bg_stage"; return 1; }
}

# Names the failed stage; for the Windows one, with the end of the session log.
stage_failed() {
  echo "make test: stage $1 failed"
  [ "$1" = test-win32 ] && { echo "wine session log ($session_log):"; tail -n 20 "$session_log"; }
}

for stage in "$@"; do
  if [ "$stage" = wait ]; then
    join_background || finish 1
    continue
  fi
  if [[ $stage == *'&' ]]; then
    join_background || finish 1
    bg_stage=${stage%&}
    bg_started=$SECONDS
    setsid bash -c '"$1" --no-print-directory "$2" >"$4/$2.log" 2>&1; status=$?
                    echo $(($3 + SECONDS)) >"$4/$2.time"; exit $status' \
      - "$make_cmd" "$bg_stage" "$SECONDS" "$logs" &
    bg_pid=$!
    continue
  fi
  started=$SECONDS
  setsid "$make_cmd" --no-print-directory "$stage" &
  stage_pid=$!
  wait "$stage_pid"
  status=$?
  stage_pid=
  names+=("$stage")
  times+=($((SECONDS - started)))
  ((status == 0)) || { stage_failed "$stage"; finish 1; }
done
join_background || finish 1
echo "make test: all stages passed"
finish 0
