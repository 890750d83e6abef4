#!/usr/bin/env bash
# Installs what is missing, builds the service, makes this installation's TLS files on first run and starts
# the service.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release

resources=build/release/share/pelluxzav
if [ ! -f "$resources/settings.json" ]; then
    build/release/tools/setup/pelluxzav-setup --dir "$resources"
fi
export PELLUXZAV_SETTINGS="$PWD/$resources/settings.json"
# Without a desktop the service still runs; only the certificate window needs one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
fi

cat >&2 <<MSG
PelluxZav: starting the service on wss://127.0.0.1, first free port of 31001-31009 (Ctrl-C stops it).
Try it from another terminal:
  echo '{"method":"PXGetVersion"}' | PELLUXZAV_SETTINGS=$resources/settings.json build/release/tools/cli/pelluxzav-cli
MSG
exec build/release/app/pelluxzav
