#!/bin/sh
# tools/need-packages.sh with stand-ins for id and apt-get on PATH: the
# probes (a command, a file pattern), what another user sees for needed and
# for wanted, and as root an installation that updates the package lists
# only when it fails without them, a failure that shows apt-get's words, and
# two runs at once that take turns, the second finding the package there.
set -u
source_dir=$1
. "$source_dir/tests/check_lib.sh"
need="sh $source_dir/tools/need-packages.sh"
fake=$scratch/bin
mkdir -p "$fake"
export TMPDIR=$scratch PATH="$fake:$PATH" APT_LOG=$scratch/apt.log
# id -u says FAKE_UID. apt-get notes each call, fails an install until
# update ran when FAKE_STALE is set and always with FAKE_BROKEN, and
# "installs" a package by putting a command of its name in $fake.
cat >"$fake/id" <<'EOF'
#!/bin/sh
echo "$FAKE_UID"
EOF
cat >"$fake/apt-get" <<'EOF'
#!/bin/sh
dir=$(dirname "$0")
echo "start $* frontend=${DEBIAN_FRONTEND-}" >>"$APT_LOG"
sleep "${FAKE_SLOW:-0}"
for word; do last=$word; done
if [ "$last" = update ]; then
  touch "$dir/.lists"
elif [ -n "${FAKE_BROKEN-}" ] || { [ -n "${FAKE_STALE-}" ] && [ ! -e "$dir/.lists" ]; }; then
  echo "E: Unable to locate package" >>"$APT_LOG"
  echo "E: Unable to locate package"
  exit 100
else
  for word; do
    case $word in -* | install | DPkg::*) ;; *) printf '#!/bin/sh\n' >"$dir/$word" && chmod +x "$dir/$word" ;; esac
  done
fi
echo "end" >>"$APT_LOG"
EOF
chmod +x "$fake/id" "$fake/apt-get"

# run UID MODE PACKAGE...: status in $status, standard output in out, standard error in err.
run() {
  uid=$1
  mode=$2
  shift 2
  rm -f "$APT_LOG"
  FAKE_UID=$uid $need "$mode" "the check" "$@" >"$scratch/out" 2>"$scratch/err"
  status=$?
}
said() {  # file, its whole expected text
  [ "$(cat "$scratch/$1")" = "$2" ] || fail "$case: $1 says \"$(cat "$scratch/$1")\", not \"$2\""
}
# What apt-get was asked to do, and when it ended, in order.
apt_calls() {
  awk '$1 == "start" { printf "%s ", $4 } $1 == "end" { printf "end " }' "$APT_LOG"
}

case="present"
run 1000 needed sh coreutils:ls "base-files:/e?c/os-release"
[ $status -eq 0 ] && [ ! -s "$scratch/out" ] && [ ! -s "$scratch/err" ] ||
  fail "$case: status $status, $(cat "$scratch/out" "$scratch/err")"
case="another user, wanted"
run 1000 wanted sh absent-one absent-two:absent-command "absent-three:/no/such/*"
[ $status -eq 77 ] || fail "$case: status $status, not 77"
said out "SKIPPED: the check needs the packages absent-one absent-two absent-three (apt-get install absent-one absent-two absent-three)"
said err ""
case="another user, needed"
run 1000 needed sh absent-one
[ $status -eq 1 ] || fail "$case: status $status, not 1"
said out ""
said err "the check needs the package absent-one (apt-get install absent-one)"
[ ! -e "$APT_LOG" ] || fail "another user ran apt-get"
case="a wrong mode"
run 1000 maybe absent-one
[ $status -eq 2 ] || fail "$case: status $status, not 2"

case="root, fresh lists"
run 0 needed sh absent-one
[ $status -eq 0 ] && [ -x "$fake/absent-one" ] || fail "$case: status $status, $(cat "$scratch/err")"
said err "installing absent-one for the check"
[ "$(grep -c '^start' "$APT_LOG")" -eq 1 ] &&
  grep -qx "start -o DPkg::Lock::Timeout=600 install -y --no-install-recommends absent-one frontend=noninteractive" \
    "$APT_LOG" || fail "$case: apt-get was run so: $(cat "$APT_LOG")"
case="root, no lists yet"
export FAKE_STALE=1
run 0 wanted sh absent-two absent-three:absent-command
[ $status -eq 0 ] && [ -x "$fake/absent-two" ] && [ -x "$fake/absent-three" ] || fail "$case: status $status"
[ "$(apt_calls)" = "install update end install end " ] || fail "$case: apt-get was run so: $(cat "$APT_LOG")"
unset FAKE_STALE
case="root, apt-get fails"
export FAKE_BROKEN=1
run 0 wanted absent-four
unset FAKE_BROKEN
[ $status -eq 1 ] || fail "$case: status $status, not 1"
grep -qx "could not install absent-four for the check:" "$scratch/err" &&
  grep -q "E: Unable to locate package" "$scratch/err" || fail "$case: it said $(cat "$scratch/err")"
said out ""

case="root, two runs at once"
rm -f "$APT_LOG"
for run in 1 2; do
  FAKE_UID=0 FAKE_SLOW=1 $need wanted "run $run" absent-five >"$scratch/out$run" 2>&1 &
done
wait
[ -x "$fake/absent-five" ] || fail "$case: nothing installed"
# One installation, not two, and nothing started while another was under way.
[ "$(apt_calls)" = "install end " ] ||
  fail "$case: apt-get was run so: $(cat "$APT_LOG")"

[ $failures -eq 0 ] || exit 1
echo "need-packages.sh: all checks passed"
