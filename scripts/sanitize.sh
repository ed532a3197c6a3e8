#!/usr/bin/env bash
# Builds dxcode with AddressSanitizer and UndefinedBehaviorSanitizer into
# .lib-san/ and runs the whole test suite against that build. Fails when the
# suite fails or when any sanitizer report is written, by this R process or by
# the child R processes and native clients that the suite starts.
#
# R itself is not built with the sanitizers, so:
# - the ASan runtime is preloaded (it must come first in the process), which
#   puts every process of the run (R, its shell wrappers, the compiler for the
#   test clients) under ASan's allocator;
# - leak detection is off (detect_leaks=0): R does not free its heap at exit,
#   by design, so LeakSanitizer would report every R object still alive. Leaks
#   of the package's code are what `make valgrind` checks, on "definitely lost"
#   blocks with a frame in dxcode.
# Nothing else is suppressed.
#
# Needs g++ with the AddressSanitizer runtime; installs it from Debian's
# packages when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need.sh
need "g++" "command -v g++" g++
asan_package() { apt-cache search --names-only '^libasan[0-9]+$' | cut -d' ' -f1 | sort -V | tail -1; }
need "the AddressSanitizer runtime (libasan)" '[ -f "$(g++ -print-file-name=libasan.so)" ]' "$(asan_package)"
root=$PWD
lib=$root/.lib-san
logs=$lib/reports
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
rm -rf "$lib"
mkdir -p "$logs" "$build/dxcode"

# The build works on a copy, so the sanitized objects never reach src/ and the
# next `make install`.
tar --exclude='./.lib*' --exclude='./.git' --exclude='*.o' --exclude='*.so' -cf - . |
  tar -xf - -C "$build/dxcode"

sanitize="-fsanitize=address,undefined -fno-omit-frame-pointer"
cat > "$build/Makevars" <<EOF
CC = gcc $sanitize
CXX = g++ -std=gnu++14 $sanitize
CXX17 = g++ $sanitize
CFLAGS = -g -O1
CXXFLAGS = -g -O1
CXX17FLAGS = -g -O1
EOF
# Kept for the whole run: the native clients that the suite compiles get the
# same flags.
export R_MAKEVARS_USER=$build/Makevars
R CMD INSTALL --no-test-load --library="$lib" "$build/dxcode" > "$lib/install.log" 2>&1 ||
  { cat "$lib/install.log"; exit 1; }
echo "dxcode built with $sanitize into $lib"

# Runs a command with the sanitizer runtime preloaded and reports logged per
# process under $logs.
sanitized() {
  LD_PRELOAD=$(g++ -print-file-name=libasan.so) \
  ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:log_path=$logs/asan \
  UBSAN_OPTIONS=print_stacktrace=1:log_path=$logs/ubsan \
  R_LIBS=$lib${R_LIBS:+:$R_LIBS} "$@"
}
status=0
sanitized Rscript scripts/run-tests.R 2>&1 | tee "$lib/tests.log" || status=$?
# The fuzzer too, with fewer calls: hostile arguments under the sanitizers.
# ASan needs a vast address space, so no memory limit; a huge request fails
# as an allocation error (allocator_may_return_null) instead of a report.
DXCODE_FUZZ_MEMORY_MB=0 DXCODE_FUZZ_CALLS=${DXCODE_SANITIZE_FUZZ_CALLS:-2000} \
  sanitized Rscript tests/fuzz.R 2>&1 | tee -a "$lib/tests.log" || status=$?

reports=$(find "$logs" -type f | sort)
if [ -n "$reports" ] || grep -qE 'runtime error|ERROR: AddressSanitizer' "$lib/tests.log"; then
  for f in $reports; do echo "== $f"; cat "$f"; done
  grep -E -A20 'runtime error|ERROR: AddressSanitizer' "$lib/tests.log" || true
  echo "sanitizer reports found"
  exit 1
fi
[ "$status" -eq 0 ] || { echo "the test suite or the fuzzer failed under the sanitizers"; exit "$status"; }
echo "no sanitizer reports"
