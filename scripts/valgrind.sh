#!/usr/bin/env bash
# Runs the test suite against the installed package (.lib/) with R under
# valgrind's memcheck and a full leak check, then a short fuzz (300 calls per
# routine, DXCODE_VALGRIND_FUZZ_CALLS) with every fuzzing process under
# valgrind too; one log per process in .lib/valgrind/. Fails when the suite or
# the fuzzer fails, or when valgrind-report.R finds an invalid access, or an
# uninitialised value, a definite leak or a possibly lost block in dxcode's
# code. The OpenMP runtime keeps per-thread storage (thread stacks and team
# structures) for as long as the process lives; valgrind-openmp.supp
# suppresses exactly those blocks. Child R processes that tests start run
# without valgrind. Needs valgrind; installs it from Debian's packages when
# missing.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need.sh
need valgrind "command -v valgrind" valgrind
logs=$PWD/.lib/valgrind
rm -rf "$logs"
mkdir -p "$logs"
export DXCODE_VALGRIND_OPTIONS="valgrind --leak-check=full --show-leak-kinds=definite,possible \
  --errors-for-leak-kinds=definite,possible --suppressions=$PWD/scripts/valgrind-openmp.supp \
  --error-exitcode=99 --fullpath-after="
status=0
R -d "$DXCODE_VALGRIND_OPTIONS --log-file=$logs/vg.%p.log" \
  --vanilla --no-echo -f scripts/run-tests.R 2>&1 | tee "$logs/tests.out" || status=$?
# 99 means valgrind saw errors, which the report below weighs; the suite's own
# verdict is its summary line, since valgrind's status replaces R's.
if { [ "$status" -ne 0 ] && [ "$status" -ne 99 ]; } || ! grep -qE '^[0-9]+ passed, 0 failed$' "$logs/tests.out"; then
  echo "the test suite failed under valgrind (status $status)"
  exit 1
fi
# valgrind's own status 99 would read as a crash of a fuzzing process.
DXCODE_VALGRIND_OPTIONS=${DXCODE_VALGRIND_OPTIONS/--error-exitcode=99/} \
DXCODE_FUZZ_VALGRIND=$logs DXCODE_FUZZ_MEMORY_MB=0 DXCODE_FUZZ_JOBS=${DXCODE_FUZZ_JOBS:-8} \
DXCODE_FUZZ_CALLS=${DXCODE_VALGRIND_FUZZ_CALLS:-300} \
  Rscript tests/fuzz.R || { echo "the fuzzer failed under valgrind"; exit 1; }
Rscript scripts/valgrind-report.R "$logs"/*.log
