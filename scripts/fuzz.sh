#!/usr/bin/env bash
# Builds the fuzz targets (clang, ASan and UBSan) and runs each for longer than CI does.
# usage: scripts/fuzz.sh [SECONDS-PER-TARGET] [TARGET...]
#   targets: excute_and_len base64_decode ber_printf cert_der dn_compare (default: all)
# The corpus grows in build/fuzz/fuzz/corpus/<target> from run to run; crashes land in
# build/fuzz/fuzz/artifacts/ and the script stops at the first target that finds one.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(excute_and_len base64_decode ber_printf cert_der dn_compare)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
dir=build/fuzz/fuzz
for t in "${targets[@]}"; do
    seeds=${t%%_*}
    echo "== $t for ${seconds}s"
    rc=0
    "$dir/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$dir/artifacts/$t-" "$dir/corpus/$t" "$dir/seeds/$seeds" > "$dir/$t.log" 2>&1 || rc=$?
    grep -E '^(#[0-9]+[[:space:]]+DONE|SUMMARY|stat::number_of_executed_units|Test unit written)' "$dir/$t.log" || true
    [ "$rc" -eq 0 ] || { echo "$t found a crash (log: $dir/$t.log, input: $dir/artifacts/)" >&2; exit 1; }
done
