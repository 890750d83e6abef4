#!/usr/bin/env bash
# A private SoftHSM2 token holding the RSA test key and its certificate under CKA_ID 01.
# usage: make-softhsm-token.sh OUTDIR FIXTUREDIR MODULE
# Writes OUTDIR/softhsm2.conf, OUTDIR/tokens/ and OUTDIR/serial (the token's serial number).
set -euo pipefail
out=$1 fixtures=$2 module=$3
rm -rf "$out"
mkdir -p "$out/tokens"
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$out/tokens" \
    > "$out/softhsm2.conf"
export SOFTHSM2_CONF=$out/softhsm2.conf
softhsm2-util --init-token --free --label zav-test --pin 1234 --so-pin 5678 >/dev/null
softhsm2-util --import "$fixtures/rsa.key" --token zav-test --label rsa --id 01 --pin 1234 >/dev/null
pkcs11-tool --module "$module" --token-label zav-test --login --pin 1234 \
    --write-object "$fixtures/rsa.der" --type cert --id 01 --label rsa >/dev/null
pkcs11-tool --module "$module" --list-token-slots |
    awk '/token label/ { label = $4 } /serial num/ && label == "zav-test" { print $4; exit }' > "$out/serial"
test -s "$out/serial"
