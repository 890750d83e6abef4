#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them all, printing one table per benchmark.
#   1. the hot pure code (Google Benchmark);
#   2. PXDetachedSignBigFile of a big file with softtoken behind a fake USB key, SHA-256 with RSA and SM3
#      with SM2, against `openssl dgst` of the same file and OpenSSL's in-memory digest speed;
#   3. the request round trip over the TLS WebSocket: the running service against an echo server built from
#      the same libraries, with and without a thread hand-off like the service's;
#   4. the service's start-up: from process start to the first acknowledged probe.
# Environment: BENCH_FILE_MIB (default 1024) sets the file's size, BENCH_RUNS (default 3) how many runs
# each figure takes its best from, BENCH_REQUESTS (default 20000) how many requests each round trip figure
# takes, BENCH_STARTS (default 5) how many starts the start-up median takes. The file and the service's
# installation live in a temporary folder that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${BENCH_FILE_MIB:-1024}
runs=${BENCH_RUNS:-3}
requests=${BENCH_REQUESTS:-20000}
starts=${BENCH_STARTS:-5}

cmake --preset bench >/dev/null
cmake --build --preset bench --target pelluxzav-bench-micro pelluxzav-bench-bigfile softtoken \
    pelluxzav-bench-roundtrip pelluxzav >/dev/null
bin=build/bench
fixtures=$bin/bench/fixtures/signing

echo "== Hot pure code (Google Benchmark)"
"$bin/bench/pelluxzav-bench-micro" --benchmark_min_time=0.5 2>/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/modules"
cp "$bin/tools/softtoken/libsofttoken.so" "$work/modules/libHDZBP11_ZHLB.so"
cat > "$work/softtoken.json" <<JSON
{"slots":[{"token":{"serial":"BENCH00000000001","objects":[
  {"id":"01","cert":"$PWD/$fixtures/rsa-sign.der","key":"$PWD/$fixtures/rsa-sign.key"},
  {"id":"02","cert":"$PWD/$fixtures/sm2-sign.der","key":"$PWD/$fixtures/sm2-sign.key"}]}}]}
JSON
big=$work/big.bin
head -c "$((mib * 1048576))" /dev/urandom > "$big"
cat "$big" > /dev/null # every reader starts from the page cache

now() { date +%s.%N; }
best() { sort -g | head -1; }
mb_per_s() { awk -v s="$1" -v m="$mib" 'BEGIN { printf "%.0f", m * 1.048576 / s }'; }

# service DIGEST KEY -> "seconds peak_rss_kib anon_growth_kib", best time and largest memory of the runs
service() {
    local i line seconds=() peak=0 growth=0
    for ((i = 0; i < runs; i++)); do
        line=$(SOFTTOKEN_CONFIG=$work/softtoken.json umockdev-run -d tests/unit/token/devices/hdzb-key.umockdev -- \
            "$bin/bench/pelluxzav-bench-bigfile" "$work/modules" "$big" "$1" "$2" "$work/$2.b64")
        eval "$line" # seconds= peak_rss_kib= anon_base_kib= anon_peak_kib=
        seconds+=("$seconds")
        ((peak_rss_kib > peak)) && peak=$peak_rss_kib
        ((anon_peak_kib - anon_base_kib > growth)) && growth=$((anon_peak_kib - anon_base_kib))
    done
    echo "$(printf '%s\n' "${seconds[@]}" | best) $peak $growth"
}
# dgst DIGEST -> best seconds of openssl dgst over the file
dgst() {
    local i t0
    for ((i = 0; i < runs; i++)); do
        t0=$(now)
        openssl dgst "-$1" "$big" > /dev/null
        awk -v a="$t0" -v b="$(now)" 'BEGIN { print b - a }'
    done | best
}
# speed DIGEST -> MB/s of OpenSSL hashing 1 MiB blocks in memory
speed() {
    openssl speed -evp "$1" -bytes 1048576 -seconds 3 2>/dev/null |
        awk '$NF ~ /k$/ { v = $NF } END { sub(/k$/, "", v); printf "%.0f", v / 1000 }'
}

echo
echo "== PXDetachedSignBigFile of a $mib MiB file (best of $runs; ratios > 1 mean the service is faster)"
printf '%-8s %-4s %9s %9s %9s %11s %9s %14s %10s %11s\n' digest key service_s service dgst service/dgst \
    in-memory service/in-mem peak_RSS anon_growth
printf '%-8s %-4s %9s %9s %9s %11s %9s %14s %10s %11s\n' "" "" "" "MB/s" "MB/s" "(>1.00)" "MB/s" "(>=0.85)" \
    "MiB" "MiB (<16)"
verified=""
for pair in sha256:RSA sm3:SM2; do
    digest=${pair%%:*} key=${pair##*:}
    read -r seconds peak growth < <(service "$digest" "$key")
    dgst_s=$(dgst "$digest")
    rate=$(mb_per_s "$seconds") dgst_rate=$(mb_per_s "$dgst_s") mem_rate=$(speed "$digest")
    awk -v d="$digest" -v k="$key" -v s="$seconds" -v r="$rate" -v dr="$dgst_rate" -v mr="$mem_rate" \
        -v p="$peak" -v g="$growth" 'BEGIN {
        printf "%-8s %-4s %9.3f %9d %9d %11.2f %9d %14.2f %10.1f %11.1f\n", d, k, s, r, dr, r / dr, mr, r / mr,
            p / 1024, g / 1024 }'
    if [ "$key" = RSA ]; then
        base64 -d "$work/RSA.b64" > "$work/RSA.p7"
        openssl cms -verify -inform DER -binary -noverify -in "$work/RSA.p7" -content "$big" -out /dev/null \
            2>/dev/null && verified="the RSA signature verifies with openssl cms"
    fi
done
echo "${verified:-the RSA signature did NOT verify with openssl cms}"

# The running service, set up as a fresh installation with its own identifier, so that another instance on
# the fixed ports is never taken for it.
mkdir "$work/service" "$work/xdg"
chmod 700 "$work/xdg"
tools/setup/pelluxzav-setup --dir "$work/service" --service-id bench.pelluxzav >/dev/null
echo
echo "== Request round trip over the TLS WebSocket ($requests requests each, one at a time; target: service" \
    "median within 1.25 x the echo baseline)"
XDG_RUNTIME_DIR=$work/xdg "$bin/bench/pelluxzav-bench-roundtrip" "$bin/app/pelluxzav" "$work/service/settings.json" \
    "$requests" "$starts"
