#!/usr/bin/env bash
# Runs inside a virtual X display: the real service with softtoken behind a fake USB key holds two RSA signing
# certificates; a signing request opens the selection window, which is answered with real clicks (the second
# row, then 确定) and in a second round with Escape.
set -euo pipefail
service=$1 cli=$2 setup=$3 softtoken=$4 fixtures=$5 device=$6 answer=$7
work=$(mktemp -d)
service_pid=
cleanup() {
    [ -n "$service_pid" ] && kill -- "-$service_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$setup" --dir "$work/resources" >/dev/null
mkdir -p "$work/modules"
cp "$softtoken" "$work/modules/libHDZBP11_ZHLB.so"
cat > "$work/softtoken.json" <<JSON
{"slots":[{"token":{"serial":"WINDOW0000000001","objects":[
  {"id":"01","cert":"$fixtures/rsa-sign.der","key":"$fixtures/rsa-sign.key"},
  {"id":"03","cert":"$fixtures/rsa-other.der","key":"$fixtures/rsa-other.key"}]}}]}
JSON
sed -i "0,/{/s||{\n  \"moduleSearchDirs\": [\"$work/modules/\"],|" "$work/resources/settings.json"

export PELLUXZAV_SETTINGS=$work/resources/settings.json SOFTTOKEN_CONFIG=$work/softtoken.json
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0
setsid umockdev-run -d "$device" -- "$service" >"$work/service.log" 2>&1 &
service_pid=$!

ask() { "$cli" --cafile "$work/resources/pelluxzav.pem"; }
for _ in $(seq 100); do
    echo '{"method":"PXGetVersion"}' | ask 2>/dev/null | grep -q '"errorcode":0' && break
    sleep 0.2
done

# sign ACTION... : one signing round whose window is answered with the actions
sign() {
    printf '%s\n' '{"method":"PXSetProperty","params":["signMode","1"]}' \
        '{"method":"PXSetProperty","params":["plainText","pick a certificate"]}' \
        '{"method":"PXDetachedSign","params":[""]}' \
        '{"method":"PXGetSignerCertInfo","params":["1"]}' | ask >"$work/answers" &
    local cli_pid=$!
    "$answer" "$@"
    wait "$cli_pid"
}

sign row 1 ok
mapfile -t answers <"$work/answers"
case "${answers[2]}" in *'"errorcode":0,'*) ;; *) echo "signing failed: ${answers[2]}" >&2; cat "$work/service.log" >&2; exit 1 ;; esac
[ "${answers[3]}" = '{"result":"CN=Li Si RSA,OU=Staff,O=ZHLB Test,C=CN","errorcode":0,"errormsg":""}' ] ||
    { echo "unexpected signer: ${answers[3]}" >&2; exit 1; }
printf '%s' "${answers[2]}" | sed -e 's/^{"result":"//' -e 's/",.*$//' -e 's/\\\//\//g' | base64 -d >"$work/p7"
printf 'pick a certificate' >"$work/content"
openssl cms -verify -inform DER -binary -noverify -in "$work/p7" -content "$work/content" -out /dev/null 2>/dev/null

sign esc
mapfile -t answers <"$work/answers"
[ "${answers[2]}" = '{"result":"","errorcode":-10005,"errormsg":"找不到证书"}' ] ||
    { echo "Escape did not decline: ${answers[2]}" >&2; exit 1; }
[ "${answers[3]}" = '{"result":"","errorcode":-10053,"errormsg":"不能得到证书的属性"}' ] ||
    { echo "unexpected signer after Escape: ${answers[3]}" >&2; exit 1; }
if grep -q 'ERROR: \(Address\|Leak\|Undefined\)Sanitizer\|runtime error' "$work/service.log"; then
    cat "$work/service.log" >&2
    exit 1
fi
echo "window: a real click chose the second certificate, Escape declined"
