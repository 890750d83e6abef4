#!/usr/bin/env bash
# Seed corpora of the fuzz targets: requests, Base64 texts, BerPrintf formats, name queries, and the DER
# certificates that the test fixture scripts make with the openssl CLI.
# usage: make-seeds.sh OUTDIR
set -euo pipefail
out=${1:?usage: make-seeds.sh OUTDIR}
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$(cd "$here/../tests/fixtures" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rm -rf "$out"/{excute,base64,ber,cert,dn}
mkdir -p "$out"/{excute,base64,ber,cert,dn}

bash "$fixtures/make-signing-fixtures.sh" "$work/signing" >/dev/null
sh "$fixtures/make-cert-fixtures.sh" "$work/cert" >/dev/null
n=0
for der in "$work"/signing/*.der "$work"/cert/*.der; do
    n=$((n + 1))
    cp "$der" "$out/cert/$n.der"
    base64 -w0 "$der" > "$out/base64/cert-$n"
done

# seed DIR NAME TEXT (printf escapes allowed in TEXT)
seed() { printf "$3" > "$out/$1/$2"; }

# One request per line; the lines of one file go to one engine.
seed excute version '{"method":"PXGetVersion","params":[]}'
seed excute base64 '{"method":"PXBase64Encode","params":["abc"]}\n{"method":"PXBase64Decode","params":["YWJjZA=="]}'
seed excute gbk '{"method":"PXSetProperty","params":["textEncoding","gbk"]}\n{"method":"PXBase64Decode","params":["1eLK1w=="]}\n{"method":"PXHashAndBase64Encode","params":["\\u652f\\u4ed8"]}'
seed excute hash '{"method":"PXSetProperty","params":["digestArithmetic","sm3"]}\n{"method":"PXHashAndBase64Encode","params":["abc"]}\n{"method":"PXGetProperty","params":["digestArithmetic"]}'
seed excute properties '{"method":"PXSetProperty","params":["dnSpliter",";"]}\n{"method":"PXSetProperty","params":["signMode","3"]}\n{"method":"PXSetProperty","params":["plainText","\\u4e2d x"]}\n{"method":"PXGetProperty","params":["plainText"]}'
seed excute sign '{"method":"PXSetProperty","params":["plainText","abc"]}\n{"method":"PXDetachedSign","params":["CN=Zhang San"]}\n{"method":"PXSignDetachedWithText","params":[null,"abc"]}\n{"method":"PXDetachedSignBigFile","params":["","/etc/hostname"]}'
seed excute queries '{"method":"PXIsCertExists","params":["CN=a|b"]}\n{"method":"PXEnumCertsDNByIssers","params":["O=Bank"]}\n{"method":"PXGetCertExtension","params":["2.5.29.15"]}\n{"method":"PXGetSignerCertInfo","params":["SN"]}\n{"method":"PXGetReciptCertInfo","params":["CN"]}'
seed excute device '{"method":"PXGetDeviceNumber"}\n{"method":"PXGetHostMAC","params":[1,true,{"a":null}]}'
seed excute invalid '{"method":"PXNope","params":[]}\n[1,2]\n{"method":"PXBase64Encode","params":"x"}\n{"method":5}'

seed base64 plain 'YWJjZA=='
seed base64 blanks 'YW Jj\n\n'
seed base64 short 'YWJjZA'
seed base64 padding 'YQ==YWJj===='

# Formats, one call per line, a NUL, then bytes for the arguments.
seed ber sequence '{On}\0\1\1\7\1\2'
seed ber split '[{i\n}]\0\1\0\0\0\1'
seed ber signed-data '{O({AAAAA})}\0\1\1\11\2\20'
seed ber signer-info '[{i\n{{A}A}\n{On}\n{On}\no}]\0\1\1\1\2\3\4\5'
seed ber tags 'To\ntn\n(A)\ni\0\1\200\0\1\5\0\3abc'
seed ber strings 'PaM6UmugBI\0\1\3abc\1\2ab\0\3xyz'
seed ber hex 'I\nI\nI\0\1\4\00000FF\1\3ABC\0\2\60G'
seed ber bits 'B\nb\ne\0\1\2\253\315\14\0\0\0\5'

seed dn exact 'CN=Zhang San\0CN=Zhang San,OU=Individual,OU=Staff,O=Bank,C=CN'
seed dn alternatives 'CN=Li Si|CN=Zhang San\0CN=Zhang San,OU=Individual,OU=Staff,O=Bank,C=CN\0|'
seed dn plain 'Bank\0CN=Zhang San,O=Bank, Ltd.,C=CN'
seed dn values 'OU=Ind,OU=Sta,OU=Sta\0CN=Zhang San,OU=Individual,OU=Staff,O=Bank,C=CN\0;'
seed dn blank-name '=Bank|\0CN=张三,O=Bank\0,'
seed dn canonical 'CN=e\314\201\0CN=\303\251,C=CN'
touch "$out/stamp"
