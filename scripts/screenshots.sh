#!/bin/sh
# Renders the editor on the bundled demo (all services under each filter, a
# Renders the editor on the bundled demo (all services under each filter, a
# satellite and a transponder selected, the right-click and Edit menus) and each
# of its dialogs, the service, satellite and transponder dialogs in each mode
# among them, into PNG files, then refreshes the README's picture. The transfer
# dialogs are pictured at work and after a failure against the simulated
# receiver on pseudo-terminals (this takes about a minute). Runs under Xvfb
# when it is there, offscreen otherwise.
#
#   scripts/screenshots.sh [OUTDIR]     (default: build/screenshots)
set -eu
cd "$(dirname "$0")/.."
OUT=${1:-build/screenshots}
./scripts/setup-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target velmora-screenshots velmora_demo_image
BIN=build/release/bin
mkdir -p "$OUT"
if command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1400x900x24" "$BIN/velmora-screenshots" "$OUT"
else
  QT_QPA_PLATFORM=offscreen "$BIN/velmora-screenshots" "$OUT"
fi
mkdir -p docs
cp "$OUT/main-window.png" docs/velmora-main-window.png
echo "Pictures in $OUT; the README's picture is docs/velmora-main-window.png"
