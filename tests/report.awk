# Reads what ctest -V -j prints for one build (each test's output comes with
# the test's number in front, "12: ...") and prints one line per test as it
# ends; a failed test's output follows its line. Appends to the file
# `results` one line per outcome, tab-separated: build, kind (passed, failed,
# skipped for a test; case for a skipped case inside a test), name, reason.
# With verbose=1 it prints every line as ctest gave it instead.
# The line "ctest-exit N" after ctest's own output is ctest's status.

function record(kind, test_name, reason) {
  printf "%s\t%s\t%s\t%s\n", build, kind, test_name, reason >>results
}

# Lines that ctest -V writes about a test before its output: these, and
# after "Environment variables:" one indented line per variable.
function ctest_note(n, line) {
  if (line ~ /^Environment variables:/) in_environment[n] = 1
  else if (in_environment[n] && line ~ /^ /) return 1
  else in_environment[n] = 0
  return line ~ /^(Test command|Working Directory|Test timeout computed to be|Environment variables):/
}

/^ctest-exit [0-9]+$/ {
  status = $2
  next
}

verbose { print }

match($0, /^ +Start +[0-9]+: /) {
  n = $0
  sub(/^ +Start +/, "", n)
  sub(/:.*/, "", n)
  name[n] = substr($0, RLENGTH + 1)
  next
}

match($0, /^[0-9]+: /) {
  n = substr($0, 1, RLENGTH - 2)
  line = substr($0, RLENGTH + 1)
  if (ctest_note(n, line)) next
  output[n] = output[n] line "\n"
  if (line != "") last[n] = line
  # A skipped GoogleTest case: "file:line: Skipped", its message, then
  # "[  SKIPPED ] Suite.Case (N ms)".
  if (line ~ /: Skipped$/) {
    in_skip[n] = 1
    message[n] = ""
  } else if (in_skip[n] && line ~ /^\[  SKIPPED \] .* \([0-9]+ ms\)$/) {
    in_skip[n] = 0
    sub(/^\[  SKIPPED \] /, "", line)
    sub(/ \([0-9]+ ms\)$/, "", line)
    cases[n] = cases[n] line "\t" message[n] "\n"
  } else if (in_skip[n] && line != "") {
    message[n] = message[n] (message[n] == "" ? "" : " ") line
  }
  next
}

/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
  n = $0
  sub(/^[^#]*#/, "", n)
  sub(/:.*/, "", n)
  seconds = $0
  sub(/ sec$/, "", seconds)
  sub(/.* /, "", seconds)
  if ($0 ~ / Passed +[0-9.]+ sec$/) kind = "passed"
  else if ($0 ~ /\*\*\*Skipped +[0-9.]+ sec$/ || $0 ~ /\(Disabled\)/) kind = "skipped"
  else kind = "failed"
  entries++
  if (kind == "failed") failures++
  if (!verbose) printf "  %-7s %6.2f s  %s\n", kind == "failed" ? "FAILED" : kind, seconds, name[n]
  if (kind == "failed") {
    what = $0
    sub(/ +[0-9.]+ sec$/, "", what)
    sub(/.*\*\*\*/, "", what)
    record("failed", name[n], what)
    if (!verbose) printf "%s", output[n]
  } else {
    record(kind, name[n], "")
  }
  # The reasons: each skipped case's message, or for a test skipped as a
  # whole without one, the last line it printed.
  count = split(cases[n], skipped, "\n")
  for (i = 1; i < count; i++) {
    split(skipped[i], part, "\t")
    record("case", part[1] == name[n] ? name[n] : name[n] " " part[1], part[2])
  }
  if (kind == "skipped" && count <= 1) {
    reason = last[n]
    sub(/^(SKIPPED|Skipped|skipped): */, "", reason)
    record("case", name[n], reason)
  }
  next
}

!verbose && !/^(UpdateCTestConfiguration|Test project|Constructing a list|Done constructing|Updating test list|Added [0-9]+ tests|Checking test dependency|test [0-9]+$|$)/ {
  other = other $0 "\n"
}

END {
  if (status != 0 && failures == 0) {
    printf "%s", other
    record("failed", "ctest", "ended with status " status " and no test failed")
  } else if (entries == 0) {
    printf "%s", other
    record("failed", "ctest", "ran no test")
  }
}
