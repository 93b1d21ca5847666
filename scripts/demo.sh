#!/bin/sh
# Sets up a Debian machine for Velmora, builds it and shows the bundled demo:
# a 2 MiB flash image with a few real satellites and transponders.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
cmake --preset release
cmake --build --preset release
BIN=build/release/bin
DEMO=$BIN/demo.bin
KIND=QEL_DVBS_V4
echo "== Chunk chain of $DEMO =="
"$BIN/velmora-cli" chunks "$DEMO"
echo
echo "== Satellites and transponders (user database) =="
"$BIN/velmora-cli" tree "$DEMO" --kind $KIND
echo
echo "== All services =="
"$BIN/velmora-cli" list "$DEMO" --kind $KIND
