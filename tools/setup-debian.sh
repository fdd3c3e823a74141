#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on a fresh Debian 12.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
packages=(
  build-essential cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libsimpleini-dev librapidxml-dev libusb-1.0-0-dev libsystemd-dev qt6-base-dev
  # The language selector's picture buttons are SVG resources.
  qt6-svg-dev
  iproute2
  libxml2-utils
  lintian
  help2man
  libtiff-tools libtiff-dev
  clang libclang-rt-dev
  lld
  libopencv-dev
  liblcms2-dev
  # The outside measurement of the calibration report's IT8 figures (scanin).
  argyll
  # A plug-in's window from a host without Qt is tested on a virtual X server
  # (Xvfb), where xwininfo finds the window by its title; the package test
  # closes the scanning application's window through Xlib (libx11-dev).
  xvfb x11-utils libx11-dev
  # The package test works the installed scanning application's window by
  # keyboard, as a user does, through the X server's XTEST extension.
  xdotool
  # The scanning application's end-to-end tests run it on a private session
  # bus (dbus-run-session) and send the other programs' messages with gdbus.
  dbus-daemon libglib2.0-bin
  # The package test checks the desktop entries the package installs (the
  # scanning application's menu entry and its logon start among them).
  desktop-file-utils
  # The viewers' printouts (PDF) are read back by pdftotext in their tests.
  poppler-utils
  # The SANE backend: its interface, and scanimage for its tests.
  libsane-dev sane-utils
  # The spectrometer's smoothing is checked against SciPy's Gaussian filter.
  python3-scipy
  # The tonal resolution analysis is checked against NumPy's line fit and
  # correlation.
  python3-numpy
  # The scanning application asks network printers for their identification
  # by SNMP (net-snmp's client library; its tests run Debian's snmpd and
  # compare with snmpget), follows USB plug events through libudev and lists
  # the printer queues through libcups.
  libsnmp-dev snmpd snmp libudev-dev libcups2-dev
  # The calibration program's busy and free messages are recorded on a
  # private session bus (dbus-run-session of dbus-daemon, dbus-monitor of
  # dbus-bin) in its tests.
  dbus-daemon dbus-bin
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Shared data of the scanner software: the group "scanner" (also the group of
# the device rule, see lowlevel/transport/scsi/README.md) and the folders of
# tools/tmpfiles/qln.conf below the data root /var/lib/qln, made from the
# checkout's rule. The rule itself is not installed: /usr/lib/tmpfiles.d/qln.conf
# is the package's file, and one left there by an older set-up (owned by no
# package) is removed, so the package neither overwrites nor deletes a file
# it does not own. Done once; later runs find it in place.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
rule="$here/tmpfiles/qln.conf"
old_rule=/usr/lib/tmpfiles.d/qln.conf
folders_missing() {
  while read -r type path _; do
    [ "$type" = "d" ] && [ ! -d "$path" ] && return 0
  done <"$rule"
  return 1
}
if [ -n "$SUDO" ] && ! sudo -n true 2>/dev/null; then
  if ! getent group scanner >/dev/null || folders_missing; then
    echo "setup-debian: run as root once to create the group scanner and the shared folders ($rule)" >&2
  fi
else
  if ! getent group scanner >/dev/null; then
    $SUDO groupadd --system scanner
  fi
  if [ -f "$old_rule" ] && ! dpkg-query -S "$old_rule" >/dev/null 2>&1; then
    $SUDO rm -f "$old_rule"
  fi
  if folders_missing; then
    if command -v systemd-tmpfiles >/dev/null; then
      $SUDO systemd-tmpfiles --create "$rule"
    else
      # Without systemd (a container): the same folders by hand.
      while read -r type path mode user group _; do
        [ "$type" = "d" ] || continue
        $SUDO install -d -m "$mode" -o "$user" -g "$group" "$path"
      done <"$rule"
    fi
  fi
fi
