#!/usr/bin/env bash
# Mutation check: makes each one-line change of the table below in turn,
# reinstalls, runs the test files that should catch it and restores the file.
# Prints one line per mutant: caught (and the failing tests) or NOT CAUGHT.
# Exits non-zero when a mutant is not caught or cannot be applied.
#
#   scripts/mutants.sh            every mutant
#   scripts/mutants.sh M4 H3      the named ones
#   MUTANT_FILTER=. scripts/...   run every test file for each mutant
#   MUTANT_TIMEOUT=600 ...        seconds a mutant's test run may take (1200)
#
# The working tree must have no changes in the mutated files: each is restored
# with `git checkout --` whatever happens, including an interrupt.
set -u
cd "$(dirname "$0")/.."
export R_LIBS="$PWD/.lib${R_LIBS:+:$R_LIBS}"

# id | file | text to replace (exactly once) | replacement | test-file filter
# The H rows drop the key comparison of the library's one hash table
# (src/hash_table.h), each under the tests of a table built on it. H1 runs
# the reshape tests: the pass's tests catch it too, but spend over 20 minutes
# printing the diffs of hundreds of failures.
MUTANTS=$(cat <<'EOF'
M1|src/comorbid_pass.cpp|last = byRuns ? starts[u + 1] : first + 1;|last = byRuns ? starts[u + 1] - 1 : first + 1;|comorbid-pass
M2|src/comorbid_pass.cpp|inlineMasks = comorbidities <= 32;|inlineMasks = comorbidities <= 64;|comorbid-pass
M3|src/hash_table.h|if (e.key == key && same(e.value - 1)) {|if (std::uint32_t(e.key) == std::uint32_t(key) && same(e.value - 1)) {|comorbid-pass
M4|src/flag_table.cpp|if (known == id \|\| stringBytes(known) == stringBytes(id)) return visit;|return visit;|^routines-flag-table$
M5|R/visits.R|is.na(values[missing]) & is.na(values[missing + 1L])|is.na(values[missing]) \| is.na(values[missing + 1L])|reshape
M6|R/icd10.R|high <- icd10_code_number(to, "Z")|high <- icd10_code_number(to, "0")|icd10|maps
M7|R/icd9.R|high <- pad(ifelse(mixed, from, to), "9")|high <- pad(ifelse(mixed, from, to), "0")|icd9|maps|^comorbid$
M9|src/comorbid_pass.cpp|if (r != 0 && !increases(parts, r - 1, r)) {|if (false && r != 0 && !increases(parts, r - 1, r)) {|^visits$
M8|R/icd10.R|paste0(substr(short[long], 1L, 3L), ".", substring(short[long], 4L))|paste0(substr(short[long], 1L, 4L), ".", substring(short[long], 5L))|icd10
H1|src/hash_table.h|if (e.key == key && same(e.value - 1)) {|if (same(e.value - 1)) {|reshape
H2|src/hash_table.h|if (e.key == key && same(e.value - 1)) return std::int64_t(e.value) - 1;|if (same(e.value - 1)) return std::int64_t(e.value) - 1;|comorbid-pass
H3|src/hash_table.h|if (e.key == key && same(e.value - 1)) return std::int64_t(e.value) - 1;|if (same(e.value - 1)) return std::int64_t(e.value) - 1;|reshape
H4|src/hash_table.h|if (e.key == key && same(e.value - 1)) return std::int64_t(e.value) - 1;|if (same(e.value - 1)) return std::int64_t(e.value) - 1;|icd10cm
H5|src/hash_table.h|if (e.key == key && same(e.value - 1)) {|if (same(e.value - 1)) {|icd10cm
R1|R/over-time.R|lower <- index + window[[1L]] - 1|lower <- index + window[[1L]]|over-time
R2|R/comorbid-db.R|joined <- dplyr::filter(joined, !!day <= .data$.to)|joined <- dplyr::filter(joined, !!day < .data$.to)|over-time
R3|R/frailty.R|young <- !is.na(ages) & ages < 75|young <- !is.na(ages) & ages <= 75|frailty
R4|R/methods-published.R|first <- fiscal[groups$first]|first <- as.integer(tapply(fiscal, groups$group, max))|methods-published
R5|R/pccc.R|any_of(list(term(c), term(paste0(c, "+tech"))))|term(c)|pccc
EOF
)

current=""
restore() {
  if [ -n "$current" ]; then
    git checkout -- "$current"
    current=""
  fi
}
trap 'restore; exit 130' INT TERM
trap restore EXIT

# Fields are split on "|" unless escaped as "\|".
split_fields() {
  printf '%s\n' "$1" | perl -ne 'chomp; print join("\0", map { s/\\\|/|/g; $_ } split /(?<!\\)\|/, $_, 5), "\0"'
}

wanted=" $* "
status=0
log=$(mktemp)
# Wide lines, so that the failures name their tests in full.
profile=$(mktemp)
echo 'options(width = 300)' > "$profile"
while IFS= read -r line; do
  fields=()
  while IFS= read -r -d '' f; do fields+=("$f"); done < <(split_fields "$line")
  id=${fields[0]} file=${fields[1]} old=${fields[2]} new=${fields[3]} filter=${fields[4]}
  [ $# -gt 0 ] && [[ "$wanted" != *" $id "* ]] && continue
  if ! git diff --quiet -- "$file"; then
    echo "$id: $file has changes of its own; commit or restore it first"
    status=1
    continue
  fi
  current=$file
  if ! OLD=$old NEW=$new perl -0pi -e '$n = () = /\Q$ENV{OLD}\E/g; s/\Q$ENV{OLD}\E/$ENV{NEW}/ if $n == 1; END { exit($n == 1 ? 0 : 3) }' "$file"; then
    echo "$id: NOT APPLIED (the text to replace is not in $file exactly once)"
    status=1
    restore
    continue
  fi
  if ! make install > "$log" 2>&1; then
    echo "$id: does not build"; tail -20 "$log"
    status=1
    restore
    continue
  fi
  # A run that fails many comparisons spends minutes printing their diffs.
  R_PROFILE_USER=$profile timeout "${MUTANT_TIMEOUT:-1200}" \
    Rscript scripts/run-tests.R "${MUTANT_FILTER:-$filter}" > "$log" 2>&1
  rc=$?
  if [ $rc -eq 124 ]; then
    echo "$id: TIMED OUT after ${MUTANT_TIMEOUT:-1200} s"
    status=1
    restore
    continue
  fi
  summary=$(tail -1 "$log")
  if [ $rc -ne 0 ]; then
    catching=$(grep -oE "(Failure|Error) \('[^']+'\): .*[^─ ]" "$log" | sed -E "s/ ──.*//; s/:[0-9]+:[0-9]+'\)/')/" | sort | uniq -c | sort -rn)
    echo "$id: caught ($summary)"
    printf '%s\n' "$catching" | sed 's/^/    /'
  else
    echo "$id: NOT CAUGHT ($summary)"
    status=1
  fi
  restore
done <<< "$MUTANTS"
rm -f "$log" "$profile"
# Leaves the installed library built from the restored files.
make install > /dev/null 2>&1 || { echo "the restored tree does not build"; status=1; }
exit $status
