#!/usr/bin/env bash
# tavocli's bash completion offers what tavocli itself knows: every command of `tavocli --help`
# for the first word, after each command every option of its usage line, and for a command's
# file argument the files of its kind.
# usage: test_completion.sh TAVOCLI COMPLETION_FILE
set -u
cli=$1
# shellcheck source=/dev/null
source "$2"
failed=0

complete_line() { # words... ; the last one is the word being completed
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _tavocli
  printf '%s\n' "${COMPREPLY[@]}"
}

commands=$("$cli" --help | sed -n '/^commands:/,/^$/p' | awk '/^  [a-z]/ { print $1 }')
[ -n "$commands" ] || { echo "FAIL: no commands in 'tavocli --help'"; exit 1; }
offered=$(complete_line tavocli "")
for c in $commands; do
  grep -qx -- "$c" <<<"$offered" || { echo "FAIL: the completion does not offer the command $c"; failed=1; }
done
grep -qx -- --version <<<"$offered" || { echo "FAIL: the completion does not offer --version"; failed=1; }

for c in $commands; do
  usage=$("$cli" "$c" --help | head -n1)
  options=$(grep -o -- '--[a-z][a-z-]*' <<<"$usage" | sort -u)
  offered=$(complete_line tavocli --dongle rfc2217://h:1 "$c" --)
  for o in $options; do
    grep -qx -- "$o" <<<"$offered" || { echo "FAIL: after '$c' the completion does not offer $o"; failed=1; }
  done
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/sub"
touch "$work/a.z2d" "$work/b.txt" "$work/c.bin"
offered=$(cd "$work" && complete_line tavocli export "" | sort | tr '\n' ' ')
[ "$offered" = "a.z2d sub " ] || { echo "FAIL: 'tavocli export' offers '$offered', not 'a.z2d sub '"; failed=1; }
offered=$(cd "$work" && complete_line tavocli firmware 01A2B3 "" | sort | tr '\n' ' ')
[ "$offered" = "c.bin sub " ] || { echo "FAIL: 'tavocli firmware' offers '$offered', not 'c.bin sub '"; failed=1; }

[ $failed -eq 0 ] && echo "completion ok: $(wc -w <<<"$commands") commands"
exit $failed
