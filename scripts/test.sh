#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer build and the fuzz targets once each, runs each fuzz target
# for a few seconds, then runs every test under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
ctest --preset fuzz
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan
