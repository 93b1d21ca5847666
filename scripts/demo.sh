#!/bin/sh
# Sets up a Debian machine for Velmora, builds it and shows the bundled demo.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
cmake --preset release
cmake --build --preset release
BIN=build/release/bin
echo "== Node layouts of the demo template =="
"$BIN/velmora-cli" layout
