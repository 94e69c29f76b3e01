#!/usr/bin/env bash
# The verdicts of cmake/run-gtest-under-wine.sh, with a stand-in for Wine: each case is a small
# program that prints what a GoogleTest program prints, writes (or does not write) its XML report
# and ends as Wine's process exit would. Runs on Linux, no Wine needed.
set -uo pipefail
runner="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The stand-in "wine": runs the case script named as the program, with the report's Linux path.
cat >"$work/wine" <<'WINE'
#!/usr/bin/env bash
program="$1"; shift
report=""
for a in "$@"; do
  case "$a" in --gtest_output=xml:*) report="${a#--gtest_output=xml:}" ;; esac
done
report="${report#Z:}"
report="${report//\\//}"
exec bash "$program" "$report"
WINE
chmod +x "$work/wine"

passing='<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="1" failures="0" disabled="0" errors="0" time="0.01" name="AllTests">
  <testsuite name="T" tests="1" failures="0" disabled="0" skipped="0" errors="0" time="0.01">
    <testcase name="Case" status="run" result="completed" time="0.01" classname="T" />
  </testsuite>
</testsuites>'
failing='<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="1" failures="1" disabled="0" errors="0" time="0.01" name="AllTests">
  <testsuite name="T" tests="1" failures="1" disabled="0" skipped="0" errors="0" time="0.01">
    <testcase name="Case" status="run" result="completed" time="0.01" classname="T">
      <failure message="x.cpp:1 Expected" type=""></failure>
    </testcase>
  </testsuite>
</testsuites>'
empty='<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="0" failures="0" disabled="0" errors="0" time="0" name="AllTests">
</testsuites>'
banner='echo "Note: Google Test filter = T.Case"; echo "[==========] Running 1 test from 1 test suite."'

# case NAME EXPECTED-STATUS SCRIPT-BODY
failed=0
check() {
  local name="$1" expected="$2" body="$3"
  printf '%s\n' "$body" >"$work/$name.sh"
  KT57_WINE_EXIT_GRACE=1 bash "$runner" "$work/wine" "$work/$name.sh" --gtest_filter=T.Case \
    >"$work/$name.out" 2>&1
  local got=$?
  if [ "$got" -ne "$expected" ]; then
    echo "FAILED: $name: status $got, expected $expected"
    sed 's/^/    /' "$work/$name.out"
    failed=1
  else
    echo "ok: $name ($got)"
  fi
}

check passes 0 "$banner; cat >\"\$1\" <<'X'
$passing
X
exit 0"
check a-failure-in-the-report-fails 1 "$banner; cat >\"\$1\" <<'X'
$failing
X
exit 1"
check the-loaders-exit-assertion-after-a-passing-report-passes 0 "$banner; cat >\"\$1\" <<'X'
$passing
X
echo 'Inconsistency detected by ld.so: dl-fini.c: 87: _dl_fini: Assertion i < nloaded failed!' >&2
exit 127"
check the-loaders-exit-assertion-after-a-failing-report-fails 1 "$banner; cat >\"\$1\" <<'X'
$failing
X
echo 'Inconsistency detected by ld.so: dl-fini.c: 87: _dl_fini: Assertion failed!' >&2
exit 127"
check status-127-without-the-assertion-fails 1 "$banner; cat >\"\$1\" <<'X'
$passing
X
exit 127"
check another-status-after-a-passing-report-fails 1 "$banner; cat >\"\$1\" <<'X'
$passing
X
exit 3"
check a-hang-after-a-complete-report-passes 0 "$banner; cat >\"\$1\" <<'X'
$passing
X
sleep 30"
check a-crash-before-the-report-fails 1 "$banner; echo '[ RUN      ] T.Case'; kill -ABRT \$\$"
check a-report-cut-short-fails 1 "$banner; head -c 200 >\"\$1\" <<'X'
$passing
X
exit 0"
check no-report-and-status-0-fails 1 "$banner; exit 0"
check a-program-that-never-starts-fails 1 "exit 1"
check no-test-of-that-name-is-skipped 77 "echo 'Note: Google Test filter = T.Case'; cat >\"\$1\" <<'X'
$empty
X
exit 0"
# Wine fails to start the program once, then runs it.
check a-program-started-at-the-second-attempt-passes 0 "if [ ! -f \"$work/started-once\" ]; then touch \"$work/started-once\"; exit 1; fi
$banner; cat >\"\$1\" <<'X'
$passing
X
exit 0"

exit "$failed"
