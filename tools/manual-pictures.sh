#!/usr/bin/env bash
# Renews the manual's pictures: the GUI suite's picture tests render the main windows offscreen
# (the desk program against the simulator's demo world, and the viewer), and the pictures go to
# docs/manual/pictures, which the next build turns into the PDF. TAVO_BUILD_DIR chooses the build
# folder (default build). With a language (German), the programs run in it and the pictures go to
# that manual's folder (docs/manual/de/pictures).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${TAVO_BUILD_DIR:-build}
LANGUAGE=${1:-English}
case "$LANGUAGE" in
  English) DEST=docs/manual/pictures ;;
  German) DEST=docs/manual/de/pictures ;;
  *) echo "manual-pictures: no manual in $LANGUAGE" >&2; exit 2 ;;
esac
PICTURES=(main_window upload_type parameters setup view_data plotix)
TESTS=(gui_tavoshell_test_manual_pictures gui_plotix_test_manual_pictures)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cmake --build "$BUILD" --target "${TESTS[@]}"
for t in "${TESTS[@]}"; do
  TAVO_MANUAL_LANGUAGE=$LANGUAGE TAVO_SCREENSHOT_DIR=$out QT_QPA_PLATFORM=offscreen "$BUILD/tests/$t" >"$out/$t.log" 2>&1 ||
    { cat "$out/$t.log" >&2; echo "manual-pictures: $t failed" >&2; exit 1; }
done
for p in "${PICTURES[@]}"; do
  [ -s "$out/$p.png" ] || { echo "manual-pictures: no picture $p.png" >&2; exit 1; }
  cp "$out/$p.png" "$DEST/"
done
echo "manual-pictures: ${#PICTURES[@]} pictures in $DEST"
