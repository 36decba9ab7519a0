#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12. Packages already present
# are skipped, so a set-up machine pays only for the dpkg check.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qcoro-qt6-dev
  nlohmann-json3-dev libssl-dev libsecret-1-dev libkrb5-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  freetds-bin krb5-kdc krb5-admin-server krb5-user
  gnome-keyring libsecret-tools dbus-daemon
  xvfb xauth x11-utils openbox openssl ca-certificates
  xdg-utils curl
  fonts-inter
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node.js and npm may come from elsewhere than Debian (the machine image ships its own);
# Debian's are installed only when there are none.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages of the conformance tests, pinned by their lockfiles.
for dir in tests/conformance/*/; do
  [ -f "${dir}package-lock.json" ] || continue
  if [ ! -d "${dir}node_modules" ] || [ "${dir}package-lock.json" -nt "${dir}node_modules" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error && touch node_modules)
  fi
done
