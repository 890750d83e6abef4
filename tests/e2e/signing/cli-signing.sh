#!/usr/bin/env bash
# Signs the stored plain text in the three packet modes with an RSA and an SM2 certificate through
# `pelluxzav-cli --local`, and verifies each output with openssl.
set -euo pipefail
cli=$1 softtoken=$2 fixtures=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/modules"
cp "$softtoken" "$work/modules/libHDZBP11_ZHLB.so"
cat > "$work/softtoken.json" <<JSON
{"slots":[{"token":{"serial":"E2E0000000000001","objects":[
  {"id":"01","cert":"$fixtures/rsa-sign.der","key":"$fixtures/rsa-sign.key"},
  {"id":"02","cert":"$fixtures/sm2-sign.der","key":"$fixtures/sm2-sign.key"}]}}]}
JSON
printf '{"moduleSearchDirs":["%s/"]}' "$work/modules" > "$work/settings.json"
export SOFTTOKEN_CONFIG=$work/softtoken.json PELLUXZAV_SETTINGS=$work/settings.json

text='支付确认 order=42'
printf '%s' "$text" > "$work/content"
openssl x509 -in "$fixtures/rsa-sign.pem" -pubkey -noout -out "$work/rsa.pub"
openssl x509 -in "$fixtures/sm2-sign.pem" -pubkey -noout -out "$work/sm2.pub"

# mode: 3 = RSA first, 4 = SM2 first
sign_all() {
    printf '%s\n' \
        "{\"method\":\"PXSetProperty\",\"params\":[\"signMode\",\"$1\"]}" \
        '{"method":"PXSetProperty","params":["digestArithmetic","sha256"]}' \
        "{\"method\":\"PXSetProperty\",\"params\":[\"plainText\",\"$text\"]}" \
        '{"method":"PXRawSign","params":[""]}' \
        '{"method":"PXAttachedSign","params":[""]}' \
        '{"method":"PXDetachedSign","params":[""]}' \
        | "$cli" --local 2>"$work/stderr"
}
result() { # answer line -> Base64 result, failing unless errorcode 0
    case "$1" in *'"errorcode":0,'*) ;; *) echo "failed: $1" >&2; return 1 ;; esac
    printf '%s' "$1" | sed -e 's/^{"result":"//' -e 's/",.*$//' -e 's/\\\//\//g'
}
check() { # mode
    mapfile -t answers < <(sign_all "$1")
    [ "${#answers[@]}" -eq 6 ] || { echo "expected 6 answers, got ${#answers[@]}" >&2; cat "$work/stderr" >&2; exit 1; }
    result "${answers[3]}" | base64 -d > "$work/raw.sig"
    result "${answers[4]}" | base64 -d > "$work/attached.p7"
    result "${answers[5]}" | base64 -d > "$work/detached.p7"
    if [ "$1" = 3 ]; then
        openssl dgst -sha256 -verify "$work/rsa.pub" -signature "$work/raw.sig" "$work/content" >/dev/null
        openssl cms -verify -inform DER -binary -noverify -in "$work/attached.p7" -out "$work/out" 2>/dev/null
        cmp -s "$work/out" "$work/content"
        openssl cms -verify -inform DER -binary -noverify -in "$work/detached.p7" -content "$work/content" \
            -out /dev/null 2>/dev/null
    else
        local z=(-pubin -inkey "$work/sm2.pub" -rawin -digest sm3 -pkeyopt distid:1234567812345678 -in "$work/content")
        openssl pkeyutl -verify "${z[@]}" -sigfile "$work/raw.sig" >/dev/null
        for p7 in attached detached; do
            # The signer's signature value is the last OCTET STRING of the structure.
            offset=$(openssl asn1parse -inform DER -in "$work/$p7.p7" | awk '/OCTET STRING/ { o = $1 } END { sub(/:.*/, "", o); print o }')
            openssl asn1parse -inform DER -in "$work/$p7.p7" -strparse "$offset" -noout -out "$work/$p7.sig"
            openssl pkeyutl -verify "${z[@]}" -sigfile "$work/$p7.sig" >/dev/null
        done
    fi
}
check 3
check 4
grep -q "login success!" "$work/stderr" # the token layer's lines stay off the answers
echo "cli signing: RSA and SM2 in all three packet modes verified"
