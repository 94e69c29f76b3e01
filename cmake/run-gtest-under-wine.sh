#!/usr/bin/env bash
# Runs one GoogleTest program of the Windows build under Wine and judges it by the program's own
# report (GoogleTest's XML), not by what Wine does after the program's last test has finished.
#
#   run-gtest-under-wine.sh WINE PROGRAM.exe [ARGUMENTS...]
#
# The environment (WINEPREFIX, WINEDEBUG, ...) is the caller's. Exit status:
#   0   the report is complete and every test in it passed (or was skipped by the test itself);
#   1   a test failed, the report is missing or incomplete, or the program ended in a way that
#       is not one of Wine's known exit faults;
#   77  the filter matched no test: the test is compiled out of the Windows build (CTest's
#       SKIP_RETURN_CODE).
#
# Wine's exit faults that are told apart from test failures, each only once the report is
# complete and says that every test passed:
#   - the Linux loader's assertion in its exit handlers ("Inconsistency detected by ld.so:
#     dl-fini.c"), which Wine's loader trips now and then on a loaded machine while it runs the
#     process's exit: status 127 with that line on standard error;
#   - a program that does not end within KT57_WINE_EXIT_GRACE seconds (default 20) of writing
#     its complete report: Wine hangs now and then in the process's exit; it is ended here.
# Anything else after a complete, passing report (another status, a crash message) fails, as
# does a report that names a failure, a report that never came, or one cut short.
#
# A program that Wine could not start at all (no GoogleTest output, no report, within a second)
# has run no test; it is started again, at most twice, and fails if it never starts.
set -uo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 WINE PROGRAM.exe [ARGUMENTS...]" >&2
  exit 2
fi
wine="$1"
shift

grace="${KT57_WINE_EXIT_GRACE:-20}"
work="$(mktemp -d "${TMPDIR:-/tmp}/kt57-wine-test.XXXXXX")" || exit 1
child=""
cleanup() {
  if [ -n "$child" ] && kill -0 "$child" 2>/dev/null; then
    kill -KILL "$child" 2>/dev/null
    wait "$child" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# CTest ends a test that runs out of time with SIGTERM/SIGKILL to this script: the program goes
# with it.
trap 'exit 1' TERM INT HUP

# Wine's own errors in loading and starting a process are kept (the rest stays quiet), so that a
# program Wine did not start says why in the note below.
if [ "${WINEDEBUG:-}" = "-all" ]; then export WINEDEBUG="-all,err+module,err+process"; fi

report="$work/report.xml"
log="$work/output.log"
# Wine's Z: drive is the root of the Linux file system.
report_win="Z:${report//\//\\}"

run_once() {
  rm -f "$report" "$log"
  "$wine" "$@" "--gtest_output=xml:$report_win" >"$log" 2>&1 </dev/null &
  child=$!
  killed_after_report=0
  local complete_at=""
  while kill -0 "$child" 2>/dev/null; do
    if [ -z "$complete_at" ] && [ -f "$report" ] && grep -q '</testsuites>' "$report" 2>/dev/null; then
      complete_at=$SECONDS
    fi
    if [ -n "$complete_at" ] && [ $((SECONDS - complete_at)) -ge "$grace" ]; then
      kill -KILL "$child" 2>/dev/null
      killed_after_report=1
      break
    fi
    sleep 0.1
  done
  wait "$child" 2>/dev/null
  status=$?
  child=""
}

started=0
started_again=0
not_started=""
for attempt in 1 2 3; do
  start=$SECONDS
  run_once "$@"
  # GoogleTest prints its banner before the first test; no banner and no report means the program
  # never reached its first line of test code.
  if [ -f "$report" ] || grep -q '^\(Note: Google Test filter\|\[==========\]\)' "$log"; then
    started=1
    [ "$attempt" -gt 1 ] && started_again=1
    break
  fi
  if [ $((SECONDS - start)) -gt 1 ] || [ "$status" -eq 0 ]; then
    break
  fi
  echo "run-gtest-under-wine: Wine did not start the program (status $status); starting it again" >&2
  cat "$log"
  not_started="status $status, $(tr '\r\n' '  ' <"$log" | cut -c1-200)"
done
cat "$log"

if [ "$started" -ne 1 ] || [ ! -f "$report" ]; then
  echo "run-gtest-under-wine: the program left no report (status $status): failed"
  exit 1
fi
if ! grep -q '</testsuites>' "$report"; then
  echo "run-gtest-under-wine: the program's report is cut short (status $status): failed"
  exit 1
fi

# The totals of the report's root element, and every test case's own verdict.
root="$(grep -m1 '<testsuites ' "$report")"
attr() { sed -n "s/.* $1=\"\([0-9]*\)\".*/\1/p" <<<"$root"; }
tests="$(attr tests)"
failures="$(attr failures)"
errors="$(attr errors)"
cases="$(grep -c '<testcase ' "$report")"
failed_cases="$(grep -c '<failure' "$report")"
if [ -z "$tests" ] || [ -z "$failures" ] || [ -z "$errors" ]; then
  echo "run-gtest-under-wine: the program's report has no totals: failed"
  exit 1
fi
if [ "$failures" -ne 0 ] || [ "$errors" -ne 0 ] || [ "$failed_cases" -ne 0 ]; then
  echo "run-gtest-under-wine: the report names $failures failed test(s): failed"
  exit 1
fi
if [ "$tests" -eq 0 ] && [ "$cases" -eq 0 ]; then
  echo "run-gtest-under-wine: no test of this name is built for Windows: skipped"
  exit 77
fi
if grep -q 'status="notrun"' "$report" && ! grep -q 'status="run"' "$report"; then
  echo "run-gtest-under-wine: the report ran no test: failed"
  exit 1
fi

# Each Wine fault told apart is noted in KT57_WINE_FAULT_LOG (when set), so that the stage can
# say how many it met.
note_fault() {
  echo "run-gtest-under-wine: $*"
  if [ -n "${KT57_WINE_FAULT_LOG:-}" ]; then
    echo "$(date +%H:%M:%S) ${filter:-?}: $*" >>"$KT57_WINE_FAULT_LOG"
  fi
}
filter=""
for a in "$@"; do
  case "$a" in --gtest_filter=*) filter="${a#--gtest_filter=}" ;; esac
done
if [ "$started_again" -eq 1 ]; then
  note_fault "Wine did not start the program at the first attempt (${not_started}); it ran at attempt $attempt"
fi

if [ "$status" -eq 0 ]; then
  exit 0
fi
if [ "$killed_after_report" -eq 1 ]; then
  note_fault "every test passed; Wine did not end the program within ${grace} s of its report, so it was ended (a Wine exit fault, not a test failure)"
  exit 0
fi
if [ "$status" -eq 127 ] && grep -q 'Inconsistency detected by ld.so: dl-fini.c' "$log"; then
  note_fault "every test passed; the loader's assertion in Wine's exit followed (a Wine exit fault, not a test failure)"
  exit 0
fi
echo "run-gtest-under-wine: every test in the report passed, but the program then ended with status $status: failed"
exit 1
