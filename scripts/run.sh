#!/usr/bin/env bash
# The whole development experience: installs what is missing, builds, makes this installation's TLS files
# and has this user's browsers trust its certificate, sets up the development token, starts the service with
# a simulated USB key so that the token is found, serves the demo page and prints its address.
# Ctrl-C stops everything it started.
#   PELLUXZAV_DEMO_PORT   port of the demo page on 127.0.0.1 (default 8040)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release

build=$PWD/build/release
resources=$build/share/pelluxzav
settings=$resources/settings.json
setup=$build/tools/setup/pelluxzav-setup
token=$build/demo-token
demo_port=${PELLUXZAV_DEMO_PORT:-8040}
origin=http://127.0.0.1:$demo_port
say() { echo "run.sh: $*" >&2; }

[ -f "$settings" ] || "$setup" --dir "$resources" --origin "$origin"
"$setup" --dir "$resources" --trust >/dev/null
say "browsers of $(id -un) trust $resources/pelluxzav.pem (undo: $setup --dir $resources --untrust)"
tools/softtoken/make-demo-token.sh "$token" "$build/tools/softtoken/libsofttoken.so" >/dev/null

# This installation serves the demo page and looks for modules only where the development token is.
node - "$settings" "$origin" "$token/modules/" <<'JS'
const fs = require('node:fs');
const [file, origin, modules] = process.argv.slice(2);
const settings = JSON.parse(fs.readFileSync(file, 'utf8'));
settings.allowedOrigins = [...new Set([...(settings.allowedOrigins ?? []), origin])];
settings.moduleSearchDirs = [modules];
fs.writeFileSync(file, `${JSON.stringify(settings, null, 2)}\n`, { mode: 0o600 });
JS

export PELLUXZAV_SETTINGS=$settings SOFTTOKEN_CONFIG=$token/softtoken.json
# Without a desktop the service still runs; only the certificate window needs one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
fi
runtime_dir=""
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    runtime_dir=$(mktemp -d)
    export XDG_RUNTIME_DIR=$runtime_dir
fi

# Each child in a process group of its own (job control), so that stopping one ends its helpers too.
set -m
groups=()
stop() {
    trap - INT TERM EXIT
    local group
    for group in ${groups[@]+"${groups[@]}"}; do
        kill -TERM -- "-$group" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    [ -z "$runtime_dir" ] || rm -rf "$runtime_dir"
}
trap 'stop; exit 130' INT
trap 'stop; exit 143' TERM
trap stop EXIT

umockdev-run -d "$token/usb-key.umockdev" -- "$build/app/pelluxzav" </dev/null &
service=$!
groups+=("$service")
node web/serve.mjs "$demo_port" </dev/null >/dev/null &
server=$!
groups+=("$server")

# Ready once it answers the way a page will reach it.
for _ in $(seq 1 150); do
    kill -0 "$service" 2>/dev/null || { say "the service ended; see its messages above"; exit 1; }
    kill -0 "$server" 2>/dev/null || { say "the demo page's server ended (port $demo_port taken? set PELLUXZAV_DEMO_PORT)"; exit 1; }
    if echo '{"method":"PXGetVersion"}' | "$build/tools/cli/pelluxzav-cli" >/dev/null 2>&1; then
        cat >&2 <<MSG

PelluxZav is running, with the development token (RSA and SM2 demo certificates) on a simulated USB key.
  demo page:  http://127.0.0.1:$demo_port/demo/
  from a shell:  echo '{"method":"PXGetVersion"}' | PELLUXZAV_SETTINGS=$settings $build/tools/cli/pelluxzav-cli
Ctrl-C stops it.
MSG
        # Whichever ends first, the other goes with it.
        wait -n
        say "a part ended; stopping"
        exit 1
    fi
    sleep 0.2
done
say "the service did not answer within 30 s"
exit 1
