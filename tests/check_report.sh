#!/bin/sh
# make test's report over two builds of a fixture project (tests/report): one
# line per test, a failure's output after its line, every skip named once with
# the reason the test gave and the builds it happened in, the counts alone on
# the last line, and a failing status; a build with no tests fails too.
set -u
source_dir=$1
fixture=$2
. "$source_dir/tests/check_lib.sh"
expect_lines() {  # count, fixed text of a whole line
  found=$(grep -cxF -- "$2" "$scratch/out")
  [ "$found" = "$1" ] || fail "$found lines, not $1, read \"$2\""
}

for build in one two; do
  cmake -S "$source_dir/tests/report" -B "$scratch/$build" -DFIXTURE="$fixture" >/dev/null ||
    { echo "cannot configure the fixture"; exit 1; }
done
sh "$source_dir/tests/run_tests.sh" 4 0 "$scratch/one" first "$scratch/two" second >"$scratch/out" 2>&1
status=$?
[ $status = 1 ] || fail "status $status with a failed test"
expect_lines 1 "first ($scratch/one):"
expect_lines 1 "second ($scratch/two):"
for line in "passed one_case_skipped" "skipped every_case_skipped" "FAILED fails" "skipped script_skipped"; do
  [ "$(grep -cE "^  ${line% *} +[0-9.]+ s  ${line#* }\$" "$scratch/out")" = 2 ] || fail "not once in each build: $line"
done
[ "$(grep -c "failed as the fixture asked" "$scratch/out")" = 2 ] || fail "the failed test's output is not shown once per build"
grep -q "REPORT_FIXTURE_FAIL=1" "$scratch/out" && fail "ctest's notes about a test are shown as its output"
expect_lines 1 "Failed:"
expect_lines 1 "  fails (first): Failed"
expect_lines 1 "  fails (second): Failed"
expect_lines 1 "Skipped, with the reasons the tests give:"
expect_lines 1 "  one_case_skipped Fixture.Skipped (first, second): the fixture's own reason"
expect_lines 1 "  every_case_skipped Fixture.Skipped (first, second): the fixture's own reason"
expect_lines 1 "  script_skipped (first, second): no widget here; install widget"
[ "$(tail -n 1 "$scratch/out")" = "2 passed, 2 failed, 4 skipped" ] || fail "last line: $(tail -n 1 "$scratch/out")"

report=$(cat "$scratch/out")

# A build without tests.
mkdir "$scratch/none"
printf 'cmake_minimum_required(VERSION 3.16)\nproject(none NONE)\nenable_testing()\n' >"$scratch/none/CMakeLists.txt"
cmake -S "$scratch/none" -B "$scratch/none/build" >/dev/null || { echo "cannot configure the empty project"; exit 1; }
sh "$source_dir/tests/run_tests.sh" 4 0 "$scratch/none/build" empty >"$scratch/out" 2>&1 && fail "a build without tests passed"
[ "$(tail -n 1 "$scratch/out")" = "0 passed, 1 failed, 0 skipped" ] || fail "without tests, last line: $(tail -n 1 "$scratch/out")"

if [ $failures -ne 0 ]; then
  printf 'the report was:\n%s\n' "$report"
  exit 1
fi
echo "report: all checks passed"
