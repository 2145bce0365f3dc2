#!/usr/bin/env bash
# Installs the build and test dependencies from Debian's packages.
set -euo pipefail
packages=(build-essential cmake libeigen3-dev libgtest-dev libgmock-dev libbenchmark-dev libsleef-dev python3)
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}" >/dev/null
elif command -v sudo >/dev/null 2>&1; then
  sudo apt-get update -qq
  sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}" >/dev/null
else
  echo "setup: run as root (or with sudo) to install: ${packages[*]}" >&2
  exit 1
fi
