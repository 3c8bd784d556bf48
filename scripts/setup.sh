#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12 (bookworm).
# Idempotent: when every package is already present it only runs the npm check.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# System packages need root; the front end's packages are installed as the
# calling user so that the checkout stays theirs. Run as a normal user, the
# script re-runs only its system part through sudo.
system_only=0
[ "${1:-}" = "--system-only" ] && system_only=1

# Packages from bookworm itself.
apt_packages=(
  build-essential cmake ninja-build ccache pkg-config git
  clang libclang-rt-14-dev lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev libcurl4-openssl-dev
  libgmime-3.0-dev libgumbo-dev libpcre2-dev
  libpoppler-cpp-dev libzip-dev libpugixml-dev
  nlohmann-json3-dev libboost1.81-dev
  libsecret-1-dev libargon2-dev zlib1g-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-1
  dovecot-core dovecot-imapd python3-aiosmtpd
  python3-cryptography python3-argon2
  isync
  gnome-keyring dbus libsecret-tools polkitd
  openssl ca-certificates iproute2
  curl wrk nghttp2-client slowhttptest nginx-light
  xvfb xauth imagemagick fonts-dejavu-core webkit2gtk-driver
  chromium
)
# SQLCipher 4.6 is only in bookworm-backports (bookworm's own 3.4 is too old).
backports_packages=(libsqlcipher-dev sqlcipher)

missing_packages() {
  local installed p
  installed="$(dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null \
               | awk '$NF == "installed" && $(NF-1) == "ok" {print $1}')"
  for p in "$@"; do
    grep -qx "$p" <<<"$installed" || echo "$p"
  done
}

sqlcipher_is_new_enough() {
  local v
  v="$(dpkg-query -W -f='${Version}' libsqlcipher-dev 2>/dev/null || true)"
  [ -n "$v" ] && dpkg --compare-versions "$v" ge 4.6
}

add_backports_source() {
  if grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  # Use the same mirror as the existing bookworm entry.
  local mirror
  mirror="$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null \
            | grep -E '^(deb |URIs:)' | grep -oE 'https?://[^ ]+/debian/?' | head -n 1 || true)"
  mirror="${mirror:-http://deb.debian.org/debian}"
  echo "deb ${mirror%/} bookworm-backports main" > /etc/apt/sources.list.d/bookworm-backports.list
}

# A package's install scripts must not start a system Dovecot on 143/993:
# the tests run their own instance on free ports.
forbid_service_starts() {
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
    chmod 755 /usr/sbin/policy-rc.d
    trap 'rm -f /usr/sbin/policy-rc.d' EXIT
  fi
}

# True when no system package is missing; any npm on the PATH will do.
system_packages_present() {
  [ -z "$(missing_packages "${apt_packages[@]}" "${backports_packages[@]}")" ] && sqlcipher_is_new_enough \
    && command -v npm >/dev/null 2>&1
}

install_system_packages() {
  if system_packages_present; then
    return
  fi
  local missing
  missing="$(missing_packages "${apt_packages[@]}")"
  # Node.js may come from elsewhere (a newer build with npm inside); only
  # install Debian's when there is none.
  if ! command -v npm >/dev/null 2>&1; then missing="$missing nodejs npm"; fi
  add_backports_source
  forbid_service_starts
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  # shellcheck disable=SC2086
  [ -z "$missing" ] || apt-get install -y -q --no-install-recommends $missing
  apt-get install -y -q --no-install-recommends -t bookworm-backports "${backports_packages[@]}"
}

install_ui_packages() {
  local stamp="$here/ui/node_modules/.installed-lock"
  if [ -f "$stamp" ] && cmp -s "$here/ui/package-lock.json" "$stamp"; then
    return
  fi
  (cd "$here/ui" && npm ci --no-audit --no-fund)
  cp "$here/ui/package-lock.json" "$stamp"
}

if [ "$(id -u)" -eq 0 ]; then
  install_system_packages
elif ! system_packages_present; then
  sudo "$0" --system-only
fi
[ "$system_only" -eq 1 ] || install_ui_packages
