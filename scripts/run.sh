#!/usr/bin/env bash
# Installs what is missing, builds the service and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
echo "PelluxZav engine: type one JSON request per line, e.g. {\"method\":\"PXGetVersion\"} (Ctrl-D ends)." >&2
exec build/release/tools/cli/pelluxzav-cli --local
