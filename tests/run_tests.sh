#!/bin/sh
# make test's runs: ctest in each build, one line per test, a failed test's
# output after its line, and at the end one summary over all builds: the
# failures, every skip with the reason the test gave, and the counts on a
# line of their own. Exits 1 when anything failed.
#
#   run_tests.sh JOBS VERBOSE BUILD TITLE [BUILD TITLE]...
set -u
jobs=$1
verbose=${2:-0}
shift 2
report=$(dirname "$0")/report.awk
results=$(mktemp)
trap 'rm -f "$results"' EXIT

while [ $# -ge 2 ]; do
  echo "$2 ($1):"
  { (cd "$1" && ctest -V -j "$jobs" 2>&1); echo "ctest-exit $?"; } |
    awk -v build="$2" -v verbose="$verbose" -v results="$results" -f "$report"
  shift 2
done

# The same skip in several builds is one line, naming them all.
awk -F '\t' '
  $2 == "passed" || $2 == "failed" || $2 == "skipped" { count[$2]++ }
  $2 == "failed" { failed = failed "  " $3 " (" $1 "): " $4 "\n" }
  $2 == "case" {
    key = $3 "\t" $4
    if (key in builds) builds[key] = builds[key] ", " $1
    else { order[++skips] = key; builds[key] = $1 }
  }
  END {
    if (failed != "") printf "Failed:\n%s", failed
    if (skips) print "Skipped, with the reasons the tests give:"
    for (i = 1; i <= skips; i++) {
      split(order[i], part, "\t")
      printf "  %s (%s): %s\n", part[1], builds[order[i]], part[2]
    }
    printf "%d passed, %d failed, %d skipped\n", count["passed"], count["failed"], count["skipped"]
    exit (count["failed"] > 0)
  }' "$results"
