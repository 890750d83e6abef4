#!/usr/bin/env bash
# pelluxzav-cli --local answers one line per request, in order, and ends at the end of input.
set -euo pipefail
cli=$1

actual=$(printf '%s\n' '{"method":"PXGetVersion"}' '{"method":"PXSetProperty","params":["signMode"," 3x"]}' \
    '{"method":"PXGetProperty","params":["signMode"]}' 42 | "$cli" --local)
expected='{"result":"Version : ZHLB PelluxZav 2.0.0.0 Build 20201013","errorcode":0,"errormsg":""}
{"result":"","errorcode":0,"errormsg":""}
{"result":"3","errorcode":0,"errormsg":""}
{}'
if [ "$actual" != "$expected" ]; then
    printf 'unexpected answers:\n%s\n' "$actual" >&2
    exit 1
fi

# Bytes that are not UTF-8 and an empty line still get one answer each.
count=$(printf '\xff\xfe\n\n{"method":"PXGetVersion"}\r\n' | "$cli" --local | wc -l)
[ "$count" -eq 3 ] || { echo "expected 3 answers, got $count" >&2; exit 1; }

# Unknown options are refused.
if "$cli" --bogus </dev/null 2>/dev/null; then
    echo "an unknown option was accepted" >&2
    exit 1
fi
echo "cli local session: ok"
