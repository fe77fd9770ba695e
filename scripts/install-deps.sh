#!/usr/bin/env bash
# Installs every build and test dependency that is missing. Safe to run again.
set -euo pipefail

PKGS=(
  # build
  cmake ninja-build g++ clang pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev
  libcurl4-openssl-dev libssl-dev libidn2-dev libgmime-3.0-dev libzip-dev libpugixml-dev libsqlite3-dev
  qt6-tools-dev qt6-l10n-tools gzip
  # packaging (make package) and its checks
  dpkg-dev file lintian desktop-file-utils systemd man-db
  # tests
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  dovecot-core dovecot-pop3d dovecot-imapd dovecot-gssapi python3 python3-aiosmtpd python3-pyftpdlib python3-openssl
  openssh-server openssh-sftp-server openssh-client
  socat openssl xvfb xauth curl unzip time
  python3-openpyxl python3-docx sqlite3 locales bash-completion
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The Dutch translation is shown under this locale, and the tests read numbers under it.
if ! locale -a 2>/dev/null | grep -qix 'nl_NL\.utf-\?8'; then
  echo "install-deps: generating the locale nl_NL.UTF-8"
  if ! grep -q '^nl_NL.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'nl_NL.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi
