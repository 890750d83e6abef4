#!/usr/bin/env bash
# Sets up the development token: softtoken under a vendor's module name, holding an RSA and an SM2 signing
# certificate with their keys, issued by demo CAs, and a fake USB key of that vendor for umockdev-run.
#
# usage: make-demo-token.sh DIR LIBSOFTTOKEN
#   DIR/modules/libHDZBP11_ZHLB.so   the module (refreshed on every run: the build may have changed it)
#   DIR/softtoken.json               its configuration (SOFTTOKEN_CONFIG); PIN window accepts the empty PIN
#   DIR/usb-key.umockdev             the USB key (umockdev-run -d)
#   DIR/certs/                       demo-ca-rsa.pem, demo-ca-sm2.pem, demo-rsa.{pem,key}, demo-sm2.{pem,key}
# Certificates and keys are kept once made, so the demo subjects stay the same between runs.
# The SM2 certificate needs an SM2 issuer: the service tells the two kinds apart by the issuer's signature.
set -euo pipefail
me=make-demo-token.sh
dir=${1:?usage: $me DIR LIBSOFTTOKEN}
lib=${2:?usage: $me DIR LIBSOFTTOKEN}
[ -f "$lib" ] || { echo "$me: no module at $lib" >&2; exit 1; }
command -v openssl >/dev/null || { echo "$me: openssl is needed" >&2; exit 1; }

mkdir -p "$dir/modules" "$dir/certs"
dir=$(cd "$dir" && pwd)
certs=$dir/certs
distid=1234567812345678

make_certs() {
    local work
    work=$(mktemp -d "$certs/.make.XXXXXX")
    # shellcheck disable=SC2064 # the folder is known now
    trap "rm -rf '$work'" EXIT
    (
        cd "$work"
        umask 077
        cat >ext.cnf <<'CNF'
[sign]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,nonRepudiation
CNF
        openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out demo-ca-rsa.key 2>/dev/null
        openssl req -new -x509 -utf8 -key demo-ca-rsa.key -sha256 -days 3650 \
            -subj "/C=CN/O=ZHLB Demo/CN=ZHLB Demo RSA CA" -addext "keyUsage=critical,keyCertSign,cRLSign" \
            -out demo-ca-rsa.pem
        openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:SM2 -out demo-ca-sm2.key
        openssl req -new -x509 -utf8 -key demo-ca-sm2.key -sm3 -sigopt "distid:$distid" -days 3650 \
            -subj "/C=CN/O=ZHLB Demo/CN=ZHLB Demo SM2 CA" -addext "keyUsage=critical,keyCertSign,cRLSign" \
            -out demo-ca-sm2.pem

        openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out demo-rsa.key 2>/dev/null
        openssl req -new -utf8 -key demo-rsa.key -subj "/C=CN/O=ZHLB Demo/OU=Individual/CN=演示用户 RSA" \
            -out demo-rsa.csr
        openssl x509 -req -in demo-rsa.csr -CA demo-ca-rsa.pem -CAkey demo-ca-rsa.key -set_serial 0x0D3E0001 \
            -days 1825 -sha256 -extfile ext.cnf -extensions sign -out demo-rsa.pem 2>/dev/null

        openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:SM2 -out demo-sm2.key
        openssl req -new -utf8 -key demo-sm2.key -sm3 -sigopt "distid:$distid" \
            -subj "/C=CN/O=ZHLB Demo/OU=Individual/CN=演示用户 SM2" -out demo-sm2.csr
        openssl x509 -req -in demo-sm2.csr -CA demo-ca-sm2.pem -CAkey demo-ca-sm2.key -set_serial 0x0D3E0002 \
            -days 1825 -sm3 -sigopt "distid:$distid" -vfyopt "distid:$distid" -extfile ext.cnf -extensions sign \
            -out demo-sm2.pem 2>/dev/null
        chmod 644 ./*.pem
    )
    # The CA keys are not needed once the certificates exist.
    mv -f "$work"/demo-ca-rsa.pem "$work"/demo-ca-sm2.pem "$work"/demo-rsa.key "$work"/demo-sm2.key "$certs/"
    mv -f "$work"/demo-rsa.pem "$work"/demo-sm2.pem "$certs/"
    rm -rf "$work"
    trap - EXIT
}

[ -f "$certs/demo-rsa.pem" ] && [ -f "$certs/demo-sm2.pem" ] || make_certs

# cp, not a link: the module search must see a file of its own under the vendor's name.
cp -f "$lib" "$dir/modules/libHDZBP11_ZHLB.so.new"
mv -f "$dir/modules/libHDZBP11_ZHLB.so.new" "$dir/modules/libHDZBP11_ZHLB.so"

cat >"$dir/softtoken.json" <<JSON
{
  "slots": [ { "token": {
    "serial": "ZAVDEMO000000001",
    "label": "PelluxZav demo",
    "objects": [
      { "id": "01", "label": "demo RSA", "cert": "certs/demo-rsa.pem", "key": "certs/demo-rsa.key" },
      { "id": "02", "label": "demo SM2", "cert": "certs/demo-sm2.pem", "key": "certs/demo-sm2.key" }
    ] } } ],
  "login": "accept"
}
JSON

# A key of the vendor whose module name the copy carries.
cat >"$dir/usb-key.umockdev" <<'DEV'
P: /devices/pci0000:00/0000:00:14.0/usb1/1-1
E: SUBSYSTEM=usb
E: DEVTYPE=usb_device
A: idVendor=1677
A: idProduct=6004
DEV

echo "$me: development token in $dir"
