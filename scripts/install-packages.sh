#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the system need.
# Idempotent: only what is missing is installed, and the package lists are fetched once.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev libicu-dev zlib1g-dev libssl-dev
  qt6-base-dev libgl-dev qt6-translations-l10n
  xvfb xauth xdotool openbox x11-utils poppler-utils libxml2-utils fonts-liberation fontconfig iproute2 nftables
  clang-14 libclang-rt-14-dev openssl python3 unicode-data
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
