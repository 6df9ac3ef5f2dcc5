#!/usr/bin/env bash
# Lists the C and C++ files that differ from .clang-format; exit 1 when there is one.
# With no arguments every tracked source of the tree; otherwise the files or folders named.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check_format: clang-format is not installed" >&2; exit 2; }
if [ $# -eq 0 ]; then set -- .; fi
differ=0
while IFS= read -r -d '' f; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "$f"
    differ=1
  fi
done < <(git ls-files -z -- "$@" | grep -zE '\.(c|cc|cpp|h|hpp)$')
exit $differ
