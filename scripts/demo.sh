#!/bin/sh
# Sets up a Debian machine for Velmora, builds it and starts the editor on the
# bundled demo: a 2 MiB flash image with a few real satellites and
# transponders. Without a display, the editor runs under Xvfb and leaves a
# picture of its window.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
cmake --preset release
cmake --build --preset release --target velmora velmora-cli velmora-screenshots velmora_demo_image
BIN=build/release/bin
DEMO=$BIN/demo.bin
# The demo is a QEL_DVBS_V4 image; without config.ini the editor would ask.
if [ ! -f "$BIN/config.ini" ]; then
  printf 'QEL_DVBS_V4\000' > "$BIN/config.ini"
fi
echo "== Satellites and transponders of $DEMO =="
"$BIN/velmora-cli" tree "$DEMO" --kind QEL_DVBS_V4
echo
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting the editor on $DEMO"
  exec "$BIN/velmora" "$DEMO" --db user
fi
SHOT=build/velmora-demo.png
echo "No display: running the editor under Xvfb"
xvfb-run -a -s "-screen 0 1400x900x24" "$BIN/velmora" "$DEMO" --db user --screenshot "$SHOT"
echo "The editor's window on the demo is in $SHOT"
