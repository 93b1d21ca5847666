#!/bin/sh
# Builds Velmora with AddressSanitizer and UndefinedBehaviorSanitizer, warnings as
# errors, and runs the whole test suite.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
cmake --preset asan
cmake --build --preset asan
QT_QPA_PLATFORM=offscreen ctest --preset asan
