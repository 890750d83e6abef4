#!/usr/bin/env bash
# Answers the selection window "请选择" on the X display in $DISPLAY, as a user would, with real pointer and
# key events. Actions, in order:
#   row N    click row N (0-based)        below    click the empty area under the rows
#   ok       click 确定                    esc      press Escape in the window
# Example: answer-select-window.sh row 1 ok
# Waits up to SELECT_WAIT seconds (default 20) for the window. Positions are those of the window with its
# default font; SELECT_FIRST_ROW_Y and SELECT_ROW_HEIGHT override where the rows are.
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: $0 (row N | below | ok | esc)..." >&2; exit 2; }
first_row_y=${SELECT_FIRST_ROW_Y:-45}
row_height=${SELECT_ROW_HEIGHT:-30}

window=$(timeout "${SELECT_WAIT:-20}" xdotool search --sync --onlyvisible --name '^请选择$' | head -n 1) || true
[ -n "$window" ] || { echo "no window titled 请选择" >&2; exit 1; }
sleep 0.3 # the window draws and takes its place

click_at() {
    xdotool mousemove --window "$window" "$1" "$2" click 1
    sleep 0.2
}

while [ $# -gt 0 ]; do
    case $1 in
    row)
        [[ ${2:-} =~ ^[0-9]+$ ]] || { echo "row needs a number" >&2; exit 2; }
        click_at 100 $((first_row_y + $2 * row_height))
        shift 2
        ;;
    below)
        click_at 100 195
        shift
        ;;
    ok)
        click_at 200 238
        shift
        ;;
    esc)
        # With a window manager the window is activated; without one it only needs the focus.
        xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
        xdotool key Escape
        shift
        ;;
    *)
        echo "unknown action: $1" >&2
        exit 2
        ;;
    esac
done
