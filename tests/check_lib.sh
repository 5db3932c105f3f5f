# What the shell checks share, sourced after they set source_dir: a scratch
# directory removed at the end, fail, which reports a check that failed and
# counts it in failures, and the bytes of a new VARKE.CFG saved unchanged.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# The default record, as od -An -tx1 shows it.
default_record_hex() {
  printf '\037\037\016\004\037\036\100\060\100\043\012\024\012SHIFT-ALT-H         \000SHIFT-ALT-T         \000' | od -An -tx1
}
