# What the shell checks share, sourced after they set source_dir: a scratch
# directory removed at the end, and fail, which reports a check that failed
# and counts it in failures.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
