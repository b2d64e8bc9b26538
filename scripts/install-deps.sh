#!/usr/bin/env bash
# Installs the Debian 12 packages Gatherly needs.
#   install-deps.sh          what building and running the program needs (libxcb1-dev lets the
#                            window hear a close while a dialog is up; xdg-utils hands results
#                            to the desktop's spreadsheet program, cups-client prints, rsvg-convert
#                            draws the icons from their SVG)
#   install-deps.sh --test   also what the tests and benchmarks need, and the npm package
#                            officecrypto-tool (the encrypted-workbook tests' independent
#                            encrypter) in /usr/local/lib/gatherly-test-node
set -euo pipefail

runtime=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libzip-dev zlib1g-dev libpugixml-dev libxlsxwriter-dev libxcb1-dev
  libgsf-1-dev libssl-dev qtkeychain-qt6-dev
  fonts-nanum fonts-nanum-coding locales
  qt6-translations-l10n
  xdg-utils cups-client
  librsvg2-bin
)
testing=(
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-openpyxl python3-pil python3-lxml libreoffice-calc-nogui python3-uno poppler-utils
  xvfb xauth openbox xdotool
  at-spi2-core dbus-daemon python3-pyatspi
  clang-14 libclang-rt-14-dev
  desktop-file-utils appstream groff-base shared-mime-info libfile-mimeinfo-perl lintian fakeroot
)

pkgs=("${runtime[@]}")
if [[ "${1:-}" == "--test" ]]; then
  pkgs+=("${testing[@]}")
fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [[ "${1:-}" == "--test" ]]; then
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  if ! command -v npm >/dev/null; then
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get install -y -qq --no-install-recommends nodejs npm
  fi
  node_prefix=/usr/local/lib/gatherly-test-node
  if [[ ! -d $node_prefix/node_modules/officecrypto-tool ]]; then
    $SUDO npm install --prefix "$node_prefix" --no-audit --no-fund officecrypto-tool@0.0.19
  fi
fi
