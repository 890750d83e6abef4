#!/usr/bin/env bash
# pelluxzav-cli --local under umockdev-run answers PXGetDeviceNumber with the serial number of softtoken,
# installed under a vendor's module name in the directory the settings name.
set -euo pipefail
cli=$1 softtoken=$2 device=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/modules" "$work/configs"
cp "$softtoken" "$work/modules/libHDZBP11_ZHLB.so"
printf '{"slots":[{"token":{"serial":"ZAV0000000000042"}}]}\n' > "$work/configs/libHDZBP11_ZHLB.so.json"
printf '{"moduleSearchDirs":["%s/modules/"]}\n' "$work" > "$work/settings.json"

export PELLUXZAV_SETTINGS=$work/settings.json SOFTTOKEN_CONFIG=$work/configs
# umockdev's preload library comes first in the list; the ASan runtime accepts that when told.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
request='{"method":"PXGetDeviceNumber","params":[]}'

check() { # name expected actual
    if [ "$2" != "$3" ]; then
        printf '%s: expected %s\n got %s\n' "$1" "$2" "$3" >&2
        exit 1
    fi
}

actual=$(echo "$request" | umockdev-run -d "$device" -- "$cli" --local)
check "with a key" '{"result":"ZAV0000000000042","errorcode":0,"errormsg":""}' "$actual"

actual=$(echo "$request" | umockdev-run -- "$cli" --local)
check "without a key" '{"result":"","errorcode":-10061,"errormsg":"未找到Key"}' "$actual"
echo "device number: ok"
