#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with; does nothing when all are there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git clang-14 libclang-rt-14-dev
    libboost1.81-dev libboost-json1.81-dev libssl-dev openssl libicu-dev
    libp11-kit-dev libudev-dev qt6-base-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    softhsm2 opensc umockdev libnss3-tools
    xvfb xauth xdotool chromium fonts-wqy-microhei
)
command -v node >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
