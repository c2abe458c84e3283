#!/usr/bin/env bash
# Installs what Purlox needs to build, run and test on Debian 12.
# Packages already present are skipped; apt-get runs only when something is missing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config lld
  qt6-base-dev qt6-qpa-plugins libgl-dev libssl-dev libxcb1-dev
  # the list window's "Where the space goes" charts (Qt Charts' CMake files need Qt OpenGL's)
  qt6-charts-dev libqt6opengl6-dev
  libgtest-dev
  # mail headers: parsing and decoding (RFC 2047, RFC 5322 dates)
  libgmime-3.0-dev
  # accounts: the history of runs as JSON lines
  nlohmann-json3-dev
  # texts in the user's language: placeholders (fmt), catalogues (gettext tools)
  libfmt-dev gettext
  # the window: Qt's own texts (file dialog, edit menus) in the user's language
  qt6-translations-l10n
  # tests: the German, French and English locales they make (localedef) from the C library's sources
  locales
  # accounts: the example systemd user units checked with systemd-analyze verify
  systemd
  # the desktop's keyring (Secret Service) for the remembered password
  libsecret-1-dev
  # logins: SASL mechanisms (SCRAM, PLAIN)
  libgsasl-dev
  # fuzz targets: clang with libFuzzer and its sanitizers
  clang libfuzzer-14-dev
  # tests: a real POP3 server, a display, a notification area, screenshots
  dovecot-core dovecot-pop3d
  xvfb xauth x11-utils xdotool trayer imagemagick openbox
  fonts-dejavu-core fonts-dejavu-extra iproute2 util-linux procps
  # tests: a mail reader that opens the kept copies (on a terminal of script, from bsdutils)
  neomutt bsdutils
  # tests: a private session bus, with a keyring of its own on it
  dbus-daemon dbus-bin gnome-keyring
  # install tree and Debian package: icon renderings, entry and metainfo checks, package tools
  librsvg2-bin desktop-file-utils appstream dpkg-dev file
  # manual pages (scdoc, man -l), the completion as bash loads it, the package check
  scdoc man-db groff-base bash-completion lintian
  # benchmarks: the command-line clients purlox-cli is compared with
  curl python3
  # benchmarks: mpop, which retrieves into a Maildir, beside purlox-cli keeping copies
  mpop
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
