#!/usr/bin/env bash
# The Debian packages as a site installs them: dpkg into a fresh Debian 12 root made with
# debootstrap, then the everyday use of the installed programs there (the version, the simulator
# with its demo world, a list and a collection round into the default store, the manual pages,
# the collector's unit and account; the desk programs start far enough to print their version,
# so their declared dependencies are all they need), then a purge that leaves no file of the
# packages behind and keeps the collected data.
# usage: test_package.sh FOLDER_OF_DEBS   (root; exit 77 = skipped, with the reason)
# TAVO_DEBIAN_MIRROR overrides the mirror of this machine's apt sources. The finished root is
# cached in ~/.cache/tavo (by mirror and package list), so later runs take seconds.
set -u
debs=$1
say() { printf '[package test] %s\n' "$*"; }
skip() {
  say "SKIPPED: $*"
  exit 77
}
failed=0
fail() {
  say "FAIL: $*"
  failed=1
}

[ "$(id -u)" -eq 0 ] || skip "needs root (debootstrap, chroot)"
command -v debootstrap >/dev/null || skip "debootstrap is not installed (./tavo deps)"
lib=$(find "$debs" -maxdepth 1 -name 'libmerix1_*.deb' | head -n1)
tavo=$(find "$debs" -maxdepth 1 -name 'tavo_*.deb' | head -n1)
desk=$(find "$debs" -maxdepth 1 -name 'tavo-desk_*.deb' | head -n1)
if [ -z "$lib" ] || [ -z "$tavo" ] || [ -z "$desk" ]; then
  say "FAIL: no libmerix1_*.deb, tavo_*.deb and tavo-desk_*.deb in $debs (./tavo package makes them)"
  exit 1
fi
version=$(dpkg-deb -f "$tavo" Version)

mirror=${TAVO_DEBIAN_MIRROR:-$(sed -n 's|^URIs: *\([^ ]*/debian\)/*$|\1|p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n1)}
[ -n "$mirror" ] || mirror=$(sed -n 's|^deb  *\(http[^ ]*/debian\)/* .*|\1|p' /etc/apt/sources.list 2>/dev/null | head -n1)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian
curl -sfI --max-time 20 "$mirror/dists/bookworm/Release" >/dev/null ||
  skip "the Debian mirror $mirror does not answer (TAVO_DEBIAN_MIRROR names another)"

# What the root needs beyond minbase: what the packages depend on (but each other), and systemd
# for systemd-analyze and systemd-sysusers.
include=$(for deb in "$lib" "$tavo" "$desk"; do dpkg-deb -f "$deb" Depends; done | tr ',' '\n' |
  sed 's/(.*//; s/|.*//; s/[[:space:]]//g' | grep -v -x -e '' -e libmerix1 -e tavo | sort -u | tr '\n' ',')systemd
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tavo
key=$(printf '%s %s' "$mirror" "$include" | sha256sum | cut -c1-16)
rootball=$cache/bookworm-minbase-$key.tar

work=$(mktemp -d /tmp/tavo-package.XXXXXX)
root=$work/root
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  if mountpoint -q "$root/proc" && ! umount "$root/proc" && ! umount -l "$root/proc"; then
    say "could not unmount $root/proc: $work is left as it is"
    return
  fi
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

if [ ! -f "$rootball" ]; then
  say "making the Debian 12 root once (debootstrap from $mirror), cached as $rootball"
  mkdir -p "$cache"
  if ! debootstrap --variant=minbase --include="$include" bookworm "$work/fresh" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -n 20 "$work/debootstrap.log"
    say "FAIL: debootstrap"
    exit 1
  fi
  # A root for another package list or mirror is not used again.
  find "$cache" -maxdepth 1 -name 'bookworm-minbase-*.tar' -delete
  tar -C "$work/fresh" -cf "$rootball.part" . && mv "$rootball.part" "$rootball"
  rm -rf "$work/fresh"
fi
mkdir "$root"
tar -C "$root" -xf "$rootball" || {
  say "FAIL: unpacking $rootball"
  exit 1
}
mount -t proc proc "$root/proc" || skip "cannot mount /proc in the root"
cp "$lib" "$tavo" "$desk" "$root/tmp/"
# A program in the root as a site's administrator runs it: a clean environment, root's home.
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

say "installing $(basename "$lib") $(basename "$tavo") $(basename "$desk")"
if ! in_root dpkg -i "/tmp/$(basename "$lib")" "/tmp/$(basename "$tavo")" "/tmp/$(basename "$desk")" >"$work/dpkg.log" 2>&1; then
  cat "$work/dpkg.log"
  say "FAIL: dpkg -i"
  exit 1
fi

for program in tavocli tavosim tavoshell plotix; do
  out=$(in_root "$program" --version 2>&1)
  [ "$out" = "$program $version" ] || fail "$program --version said '$out', not '$program $version'"
done

# The simulator with its demo world (the shipped scenario, found beside the installed program).
in_root tavosim --port 0 --fast >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
url=
for _ in $(seq 100); do
  url=$(sed -n 's/^listening on \(rfc2217:[^ ]*\).*/\1/p' "$work/sim.out" | head -n1)
  [ -n "$url" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$url" ]; then
  cat "$work/sim.err"
  say "FAIL: tavosim with the demo world did not start"
  exit 1
fi

list=$(in_root tavocli --dongle "$url" list --wait 3 2>"$work/list.err") || fail "tavocli list: $(cat "$work/list.err")"
echo "$list" | grep -q '#01B004' || fail "tavocli list did not show the demo's logger #01B004: $list"
say "tavocli list heard $(echo "$list" | grep -c '#') loggers"

# The default store is the user's, not the program's folder /usr/bin.
store=$root/root/.local/share/tavoshell/DATA/tavo.sqlite
in_root tavocli --dongle "$url" collect --once >"$work/collect.out" 2>&1 ||
  fail "tavocli collect --once: $(tail -n 5 "$work/collect.out")"
[ -s "$store" ] || fail "no store at ${store#"$root"} after collect --once"
say "collect --once: $(tail -n 1 "$work/collect.out")"
for f in tavoshell.ini DATA EXPORT; do
  [ ! -e "$root/usr/bin/$f" ] || fail "tavocli wrote /usr/bin/$f"
done
kill "$sim_pid" 2>/dev/null
wait "$sim_pid" 2>/dev/null
sim_pid=

for page in tavocli tavosim; do
  f=$root/usr/share/man/man1/$page.1.gz
  if [ ! -f "$f" ]; then fail "no manual page ${f#"$root"}"
  elif ! gzip -dc "$f" | grep -q "^\.TH \"*${page^^}\"* \"*1"; then fail "${f#"$root"} is not a section 1 page of $page"
  fi
done
[ -f "$root/usr/share/bash-completion/completions/tavocli" ] || fail "no bash completion of tavocli"

# The installed units as systemd reads them (any word from verify is a failure), and the
# account the postinst made from the sysusers.d file.
units="/lib/systemd/system/tavo-collect.service /lib/systemd/system/tavo-collect.timer"
if in_root sh -c 'command -v systemd-analyze' >/dev/null; then
  # shellcheck disable=SC2086
  out=$(in_root systemd-analyze verify $units 2>&1) || fail "systemd-analyze verify: $out"
  [ -z "$out" ] || fail "systemd-analyze verify: $out"
  say "systemd-analyze verify: the units are clean"
else
  for field in 'ExecStart=/usr/bin/tavocli collect' 'User=tavo' 'StateDirectory=tavoshell'; do
    grep -q "^$field" "$root/lib/systemd/system/tavo-collect.service" || fail "the service lacks $field"
  done
fi
in_root getent passwd tavo >/dev/null || fail "the package made no account tavo"

say "purging"
files=$(in_root dpkg -L libmerix1 tavo tavo-desk)
in_root dpkg --purge tavo-desk tavo libmerix1 >"$work/purge.log" 2>&1 || fail "dpkg --purge: $(cat "$work/purge.log")"
while read -r f; do
  if [ -z "$f" ] || [ "$f" = /. ]; then continue; fi
  if [ -e "$root$f" ] || [ -L "$root$f" ]; then
    # A folder that another package owns (/usr/bin) stays, of course.
    in_root dpkg-query -S "$f" >/dev/null 2>&1 && [ -d "$root$f" ] && continue
    fail "left behind after the purge: $f"
  fi
done <<<"$files"
[ -s "$store" ] || fail "the purge removed the collected data (${store#"$root"})"

if [ $failed -ne 0 ]; then
  say "FAILED"
  exit 1
fi
say "ok: installed, used and purged $version in a fresh Debian 12 root"
