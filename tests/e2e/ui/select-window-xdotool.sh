#!/usr/bin/env bash
# Runs the demo window on the current X display and answers it with answer-select-window.sh; each case
# checks the row the program reports.
#   select-window-xdotool.sh <pelluxzav-select-demo>
set -uo pipefail
demo=$1
answer="$(dirname "$0")/answer-select-window.sh"
failed=0

check() {
    local expected=$1
    shift
    local out
    out=$(mktemp)
    QT_QPA_PLATFORM=xcb "$demo" "CN=甲,O=示例银行,C=CN" "CN=乙,O=示例银行,C=CN" "CN=丙,O=示例银行,C=CN" >"$out" 2>/dev/null &
    local app=$!
    if ! "$answer" "$@"; then
        kill "$app" 2>/dev/null
    fi
    timeout 20 tail --pid="$app" -f /dev/null || kill "$app" 2>/dev/null
    wait "$app" 2>/dev/null
    local got
    got=$(sed -n 's/^result: //p' "$out")
    rm -f "$out"
    if [ "$got" = "$expected" ]; then
        echo "ok: $* -> $got"
    else
        echo "FAILED: $* -> '${got}', expected $expected"
        failed=$((failed + 1))
    fi
}

check 1 row 1 ok
check -1 ok
check -1 row 0 esc
check -1 row 1 below ok
check 2 row 0 row 2 ok
exit $((failed > 0))
