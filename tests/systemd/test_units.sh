#!/usr/bin/env bash
# The collector's and the web page's units as systemd reads them: no setting that systemd ignores
# (a typo there is a protection silently lost), an exposure of 4.0 or less for each service, a
# timer that leaves a stopped service stopped, and the account of User=/Group= made by the
# sysusers.d file.
# usage: test_units.sh INSTALLED_SERVICE VERIFY_DIR SYSUSERS_CONF [MORE_SERVICES...]
#        (exit 77: no systemd-analyze)
set -u
service=$1 verify_dir=$2 sysusers=$3
shift 3

command -v systemd-analyze >/dev/null || { echo "systemd-analyze not installed: skipped"; exit 77; }

failed=0
fail() { echo "FAIL: $*"; failed=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# verify exits 0 even on a key it drops, so any word from it is a failure.
out=$(systemd-analyze verify "$verify_dir"/*.service "$verify_dir"/*.timer 2>&1)
rc=$?
if [ $rc -ne 0 ] || [ -n "$out" ]; then fail "systemd-analyze verify (exit $rc): $out"; fi

# --threshold counts in tenths of the printed level: 40 is "4.0".
for unit in "$service" "$@"; do
  out=$(systemd-analyze security --offline=yes --threshold=40 "$unit" 2>"$work/stderr")
  rc=$?
  warnings=$(cat "$work/stderr")
  echo "$out" | grep 'Overall exposure level'
  [ $rc -eq 0 ] || fail "exposure of $unit above 4.0:
$(echo "$out" | grep '✗')"
  [ -z "$warnings" ] || fail "systemd-analyze security $unit: $warnings"
done

# The timer starts the service once after boot: a trigger counted from the service's last stop,
# its last start, the timer's start or the calendar would start again what the operator stopped.
timer="$verify_dir/tavo-collect.timer"
if grep -E '^(OnUnitInactiveSec|OnUnitActiveSec|OnActiveSec|OnCalendar)=' "$timer"; then
  fail "the timer starts the service again after the boot"
fi

if command -v systemd-sysusers >/dev/null; then
  root=$work/root
  mkdir -p "$root/etc"
  out=$(systemd-sysusers --root="$root" "$sysusers" 2>&1) || fail "systemd-sysusers: $out"
  for unit in "$service" "$@"; do
    user=$(sed -n 's/^User=//p' "$unit")
    group=$(sed -n 's/^Group=//p' "$unit")
    grep -q "^$user:" "$root/etc/passwd" 2>/dev/null || fail "User=$user of $unit is not made by $sysusers"
    grep -q "^$group:" "$root/etc/group" 2>/dev/null || fail "Group=$group of $unit is not made by $sysusers"
  done
else
  echo "systemd-sysusers not installed: the account was not checked"
fi

[ $failed -eq 0 ] && echo "units ok"
exit $failed
