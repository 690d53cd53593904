#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent:
# it asks dpkg first, refreshes the package index once only when something
# is missing, and never prompts.
#
#   scripts/install-deps.sh            the build and test packages
#   scripts/install-deps.sh PKG...     those and these
set -euo pipefail

packages=(
  build-essential
  cmake
  ninja-build
  ccache
  clang-format
  libfmt-dev
  libgtest-dev
  libbenchmark-dev
  clang-19
  libclang-rt-19-dev
)

packages+=("$@")

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo_cmd=(sudo)
  else
    echo "install-deps: missing packages (${missing[*]}) and no root access to install them" >&2
    exit 1
  fi
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
