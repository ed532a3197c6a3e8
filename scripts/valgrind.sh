#!/usr/bin/env bash
# Runs the test suite against the installed package (.lib/) with R under
# valgrind's memcheck and a full leak check, one log per process in
# .lib/valgrind/. Fails when the suite fails or when valgrind-report.R finds an
# invalid access, or an uninitialised value or definite leak in dxcode's code.
# Child R processes that tests start run without valgrind.
set -euo pipefail
cd "$(dirname "$0")/.."
logs=$PWD/.lib/valgrind
rm -rf "$logs"
mkdir -p "$logs"
status=0
R -d "valgrind --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite \
  --error-exitcode=99 --fullpath-after= --log-file=$logs/vg.%p.log" \
  --vanilla --no-echo -f scripts/run-tests.R 2>&1 | tee "$logs/tests.out" || status=$?
# 99 means valgrind saw errors, which the report below weighs; the suite's own
# verdict is its summary line, since valgrind's status replaces R's.
if { [ "$status" -ne 0 ] && [ "$status" -ne 99 ]; } || ! grep -qE '^[0-9]+ passed, 0 failed$' "$logs/tests.out"; then
  echo "the test suite failed under valgrind (status $status)"
  exit 1
fi
Rscript scripts/valgrind-report.R "$logs"/vg.*.log
