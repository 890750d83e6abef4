#!/usr/bin/env bash
# Shows the certificate selection window with three long subjects on a virtual X display and saves a
# picture of the whole screen (the window sits at its bottom-left corner).
#   scripts/screenshot-window.sh [output.png]        default: docs/select-window.png
# Builds the demo program in build/asan (BUILD_DIR overrides). Needs xvfb, xdotool and ImageMagick's
# `import`; icewm, when installed, draws the title bar (it honours the window's request for no buttons).
set -euo pipefail

# The part that runs on the virtual display.
if [ "${1:-}" = --inside ]; then
    demo=$2 out=$3 wm=""
    if command -v icewm >/dev/null; then
        # A window manager that draws the title in a Chinese font and no task bar over the window.
        config=$(mktemp -d)
        printf '%s\n' 'ShowTaskBar=0' 'TitleBarCentered=1' \
            'TitleFontNameXft="WenQuanYi Micro Hei:size=11"' >"$config/preferences"
        ICEWM_PRIVCFG=$config icewm >/dev/null 2>&1 &
        wm=$!
        sleep 2
    fi
    QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 "$demo" >/dev/null 2>&1 &
    app=$!
    timeout 20 xdotool search --sync --onlyvisible --name '^请选择$' >/dev/null
    sleep 1 # let the window draw
    import -window root "$out"
    kill "$app" ${wm:+"$wm"} 2>/dev/null || true
    wait 2>/dev/null || true
    exit 0
fi

cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs/select-window.png}")
build=${BUILD_DIR:-build/asan}

for tool in xvfb-run xdotool import; do
    command -v "$tool" >/dev/null || { echo "missing $tool (Debian: xvfb, xdotool, imagemagick)" >&2; exit 1; }
done
[ -f "$build/CMakeCache.txt" ] || cmake --preset asan >/dev/null
cmake --build "$build" --target pelluxzav-select-demo >/dev/null
demo=$(realpath "$build/ui/pelluxzav-select-demo")
self=$(realpath "$0")
mkdir -p "$(dirname "$out")"

xvfb-run -a -s "-screen 0 800x480x24" "$self" --inside "$demo" "$out"
echo "saved $out"
