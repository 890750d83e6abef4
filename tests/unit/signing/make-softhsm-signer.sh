#!/usr/bin/env bash
# A private SoftHSM2 token holding the RSA signing certificate and its key under CKA_ID 01.
# usage: make-softhsm-signer.sh OUTDIR SIGNING_FIXTURES MODULE
set -euo pipefail
out=$1 fixtures=$2 module=$3
rm -rf "$out"
mkdir -p "$out/tokens"
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$out/tokens" \
    > "$out/softhsm2.conf"
export SOFTHSM2_CONF=$out/softhsm2.conf
softhsm2-util --init-token --free --label zav-signer --pin 1234 --so-pin 5678 >/dev/null
softhsm2-util --import "$fixtures/rsa-sign.key" --token zav-signer --label signer --id 01 --pin 1234 >/dev/null
pkcs11-tool --module "$module" --token-label zav-signer --login --pin 1234 \
    --write-object "$fixtures/rsa-sign.der" --type cert --id 01 --label signer >/dev/null
