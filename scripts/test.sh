#!/bin/sh
# Builds Velmora with AddressSanitizer and UndefinedBehaviorSanitizer, warnings as
# errors, and runs the whole test suite; then, when clang is available, builds
# the fuzz targets in build/fuzz and gives each a short smoke run.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
cmake --preset asan
cmake --build --preset asan
QT_QPA_PLATFORM=offscreen ctest --preset asan
if command -v clang++ >/dev/null 2>&1; then
  ./scripts/fuzz.sh --smoke
else
  echo "clang++ not found: fuzz smoke run skipped"
fi
