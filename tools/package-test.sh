#!/usr/bin/env bash
# System test of the Debian packages, run as root by tools/test.sh after the
# unit tests (it changes the machine, so it never runs beside them, and two
# runs on one machine wait for each other on a lock). It builds the packages from a release
# build of its own with the hardening flags of dpkg-buildflags (the sanitized
# test build is no program to install), checks them with lintian --pedantic
# (the accepted tags are listed below with their reasons), their contents
# against the tables below and the unit with systemd-analyze; installs them
# with apt-get, checks the group, the user, the data root, root's settings in
# /etc/qln, the scanner library through pkg-config and a small C program, the
# installed programs and the SANE backend (scanimage -L through libsane's dll
# loader) against an emulator on loopback (the test build's when the test
# command hands it over, else one of its own build), the remote scan server's sharing settings, sharing from the
# Network page through the installed server (the test build's sharing test, QLN_PKG_SHARE_TEST, by default beside
# the emulator handed over) and the installed service, that sharing again with
# the installed service driving the fake USB scanner through a libusb
# stand-in (the test build's qln-fake-usb-scanner, QLN_PKG_FAKE_USB_SCANNER,
# by default beside the sharing test), and the installed Spanlar worked by
# keyboard through XTEST (its help window, sharing on its Network page: a
# network scanner's disabled box, and with the fake USB scanner the server
# started and stopped); purges
# them and checks that nothing is left but what Debian keeps. Whatever it
# changed is put back at the end (group "scanner" and its members, user,
# packages that came in as dependencies, folders and files it made).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${QLN_PKG_BUILD_DIR:-$here/build-pkg}"
version_major="$(sed -n 's/^project([^)]* VERSION \([0-9]*\)\..*/\1/p' "$here/CMakeLists.txt")"
lib_package="libqlnlowlevel64-$version_major"
dev_package=libqlnlowlevel64-dev
package=qln-scanner
sane_package=libsane-qln
packages=("$lib_package" "$dev_package" "$package" "$sane_package")
unit=spanlar-service.service
# QLN_PKG_STEP: "build" only builds the packages and checks them with lintian
# (it changes nothing on the machine, so the test command runs it beside its
# fuzz runs), "install" takes the packages such a build left and does the
# rest; unset, both.
step="${QLN_PKG_STEP:-all}"
case "$step" in all | build | install) ;; *) echo "package-test: QLN_PKG_STEP is all, build or install" >&2; exit 2 ;; esac

say() { echo "package-test: $*"; }
fail() {
  echo "package-test: FAILED: $*" >&2
  exit 1
}
if [ "$(id -u)" != "0" ]; then
  say "needs root (it installs and purges the package); skipped"
  exit 0
fi
# Two runs on one machine (two checkouts' test commands) would install,
# start and purge the same packages and service under each other.
if [ "$step" != "build" ]; then
  exec 9>/tmp/qln-package-test.lock
  if ! flock -n 9; then
    say "another package test runs on this machine; waiting for it"
    flock 9
  fi
fi
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "installed"; then
    say "$p is installed on this machine; the test would remove it; skipped"
    exit 0
  fi
done
started=$(date +%s)

# --- Build the packages: a release build with the hardening flags Debian's
# packages are built with (dpkg-buildflags, every hardening feature: stack
# protector, _FORTIFY_SOURCE, relro and now), then CPack's four packages.
# Without -g: CPack strips every file it packs, so the debugging information
# would be thrown away, and gcc's code does not depend on it; making it was a
# quarter of the build's compile time. The libraries share one precompiled
# header of the standard headers (QLN_RELEASE_PCH, cmake/QlnReleasePch.cmake).
# The emulator the installed programs are tried against: the one given
# (QLN_PKG_EMULATOR, the test command hands over its test build's), else this
# build's own.
emulator="${QLN_PKG_EMULATOR:-}"
build_emulator=OFF
if [ -z "$emulator" ]; then
  emulator="$build/bin/qln-scanner-emulator"
  build_emulator=ON
fi
[ "$build_emulator" = ON ] || [ -x "$emulator" ] || fail "no emulator at $emulator"

build_packages() {
  local launcher=() cppflags cflags cxxflags ldflags
  if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g
  cppflags="$(dpkg-buildflags --get CPPFLAGS)"
  cflags="$(dpkg-buildflags --get CFLAGS) $cppflags"
  cxxflags="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
  ldflags="$(dpkg-buildflags --get LDFLAGS)"
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQLN_BUILD_TESTS=OFF -DQLN_WERROR=ON -DQLN_RELEASE_PCH=ON \
    -DQLN_BUILD_EMULATOR="$build_emulator" \
    -DCMAKE_INSTALL_PREFIX=/usr "${launcher[@]}" \
    -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" >/dev/null
  rm -f "$build"/*.deb
  cmake --build "$build" -j "${QLN_PKG_JOBS:-3}" --target package >"$build/package.log" 2>&1 ||
    { tail -n 50 "$build/package.log" >&2; fail "the packages did not build"; }
}
if [ "$step" != "install" ]; then
  build_packages
fi
debs=()
for p in "${packages[@]}"; do
  debs+=("$(ls "$build/${p}_"*.deb 2>/dev/null)") || fail "no package $p in $build"
done
deb="$(ls "$build/${package}_"*.deb)"
[ "$step" = "install" ] || say "built ${debs[*]##*/} in $(($(date +%s) - started)) s"
# --- lintian --pedantic: no error; every warning and every informational or
# pedantic note is one of the accepted tags below, each with its reason
# ("*" for every package, LIBPKG for the scanner library's package). It
# changes nothing on the machine, so it comes with the build (which the test
# command makes beside its fuzz runs), not with the install.
accepted_tags() {
  cat <<'EOF'
# Built by CPack from the cmake tree: no Debian source package, so no bug
# closed by an initial upload.
*: initial-upload-closes-no-bugs
# The suite has no public home page.
*: no-homepage-field
# The scanning application's help page and read-me are what its help and
# release note windows show, read at run time from its data folder.
qln-scanner: package-contains-documentation-outside-usr-share-doc
# The scanner library's symbols are its C API (QlnLowLevel.h); the shlibs
# file with the exact version stands in for a symbols file.
LIBPKG: no-symbols-control-file
# CPack (3.25) writes ldconfig calls into a package that puts a library in
# the system's library folder; harmless beside the ldconfig trigger, which
# the package also declares.
LIBPKG: maintscript-calls-ldconfig
# The compiler's version note of the start files and objects: CPack strips
# symbols but keeps .comment (informational).
*: binary-has-unneeded-section
# The words are in the system's own messages, kept exactly as they are.
*: spelling-error-in-binary
# The service is a systemd notify service (Type=notify, sd_notify); there is
# no init.d script to offer.
qln-scanner: package-supports-alternative-init-but-no-init.d-script
EOF
}
lintian_check() {
  local lint unaccepted level pkgname tag
  lint="$(mktemp -d /tmp/qln-package-lintian.XXXXXX)"
  accepted_tags | sed "s/^LIBPKG:/$lib_package:/" | grep -v '^#' | grep -v '^$' >"$lint/lintian.accepted"
  lintian -E -I --pedantic --tag-display-limit 0 "${debs[@]}" >"$lint/lintian.txt" 2>&1 || true
  if grep -q '^E:' "$lint/lintian.txt"; then
    cat "$lint/lintian.txt" >&2
    fail "lintian reports errors"
  fi
  unaccepted=""
  while read -r level pkgname tag _; do
    case "$level" in W: | I: | P:) ;; *) continue ;; esac
    pkgname="${pkgname%:}"
    if ! grep -qxF -e "*: $tag" -e "$pkgname: $tag" "$lint/lintian.accepted"; then
      unaccepted="$unaccepted
  $level $pkgname: $tag"
    fi
  done < <(sed 's/ (binary)//' "$lint/lintian.txt")
  if [ -n "$unaccepted" ]; then
    cat "$lint/lintian.txt" >&2
    fail "lintian tags not on the accepted list:$unaccepted"
  fi
  say "lintian --pedantic: no error, $(grep -c '^[WIP]:' "$lint/lintian.txt" || true) accepted tags"
  rm -rf "$lint"
}
[ "$step" = "install" ] || lintian_check
[ "$step" = "build" ] && exit 0

work="$(mktemp -d /tmp/qln-package-test.XXXXXX)"
chmod 0755 "$work"

# --- State to put back.
group_line="$(getent group scanner || true)"
user_existed=0
getent passwd spanlar >/dev/null && user_existed=1
run_qln_existed=0
[ -e /run/qln ] && run_qln_existed=1
data_root=/var/lib/qln
data_root_existed=0
if [ -e "$data_root" ]; then
  data_root_existed=1
  find "$data_root" -type d -printf '%m %u %g %p\n' >"$work/data-root.folders"
fi
log="$data_root/Qln/Spanlar Service.log"
log_existed=0
# The machine's registry store: the install writes the product's record into
# an empty one, so one that is there waits aside until the end.
store="$data_root/registry/HKLM.reg"
store_existed=0
store_lock_existed=0
[ -e "$store.lock" ] && store_lock_existed=1
[ -e "$log" ] && log_existed=1
dpkg-query -W -f='${Package}\n' | sort >"$work/packages.before"
member=qlnpkgtest
pids=()

restore() {
  set +e
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  for p in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "installed\|config-files"; then
      DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${packages[@]}" >/dev/null 2>&1
      break
    fi
  done
  dpkg-query -W -f='${Package}\n' | sort >"$work/packages.after"
  added="$(comm -13 "$work/packages.before" "$work/packages.after" | grep -vxF -e "$lib_package" -e "$dev_package" -e "$package" -e "$sane_package")"
  if [ -n "$added" ]; then
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq $added >/dev/null 2>&1
  fi
  userdel "$member" >/dev/null 2>&1
  if [ "${usb_user_made:-0}" = "1" ]; then
    userdel "$usb_user" >/dev/null 2>&1
    getent group "$usb_user" >/dev/null && groupdel "$usb_user"
  fi
  if [ "$user_existed" = "0" ] && getent passwd spanlar >/dev/null; then userdel spanlar >/dev/null 2>&1; fi
  if [ -z "$group_line" ]; then
    getent group scanner >/dev/null && groupdel scanner
  else
    members="$(echo "$group_line" | cut -d: -f4)"
    gpasswd -M "$members" scanner >/dev/null 2>&1
  fi
  [ "$run_qln_existed" = "0" ] && rm -rf /run/qln
  [ "$log_existed" = "0" ] && rm -f "$log" "$data_root/Qln/Spanlar Service.bck"
  rm -f "$store"
  [ "$store_existed" = "1" ] && mv -f "$work/HKLM.reg.machine" "$store"
  [ "$store_lock_existed" = "0" ] && rm -f "$store.lock"
  rm -f "$data_root/Qln/qln-package-test.keep"
  [ "${settings_after_existed:-1}" = "0" ] && rm -f "$settings_after"
  [ "${settings_made:-0}" = "1" ] && rm -f "$settings_before"
  if [ "$data_root_existed" = "0" ]; then
    rm -rf "$data_root"
  else
    # The folders that were there before, as they were (the purge takes
    # empty ones away); empty ones the test left that were not.
    while read -r mode user group path; do
      [ -d "$path" ] || install -d -m "$mode" -o "$user" -g "$group" "$path"
    done <"$work/data-root.folders"
    find "$data_root" -depth -type d -empty -print | while read -r path; do
      grep -q " $path\$" "$work/data-root.folders" || rmdir "$path"
    done
  fi
  rm -rf "$work"
}
trap restore EXIT
if [ -e "$store" ] || [ -L "$store" ]; then
  mv -f "$store" "$work/HKLM.reg.machine"
  store_existed=1
fi

# --- Contents of each package against its table (files and links; folders
# are not listed): the scanner library with its soname in the system's
# library folder, its link only in the development package, the suite's own
# libraries in the private folder, root's settings in /etc/qln.
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)"
libdir="/usr/lib/$multiarch"
privdir="$libdir/qln"
project_version="$(dpkg-deb -f "$deb" Version)"
expected_contents() { # package
  case "$1" in
  "$lib_package")
    cat <<EOF
$libdir/libQlnLowLevel64.so.$project_version 644
$libdir/libQlnLowLevel64.so.$version_major -> libQlnLowLevel64.so.$project_version
/usr/share/doc/$lib_package/changelog.gz 644
/usr/share/doc/$lib_package/copyright 644
EOF
    ;;
  "$dev_package")
    cat <<EOF
$libdir/libQlnLowLevel64.so -> libQlnLowLevel64.so.$version_major
$libdir/pkgconfig/QlnLowLevel64.pc 644
/usr/include/QlnLowLevel.h 644
/usr/share/doc/$dev_package/changelog.gz 644
/usr/share/doc/$dev_package/copyright 644
EOF
    ;;
  "$sane_package")
    cat <<EOF
/etc/sane.d/dll.d/qln 644
/etc/sane.d/qln.conf 644
$libdir/sane/libsane-qln.so.1 644
/usr/share/doc/$sane_package/changelog.gz 644
/usr/share/doc/$sane_package/copyright 644
EOF
    ;;
  "$package")
    cat <<EOF
/etc/qln/QlnLowLevel64.INI 644
/etc/qln/SharedScanner.ini 644
/etc/qln/SpanlarCalibrate.ini 644
/etc/xdg/autostart/Spanlar.desktop 644
/lib/systemd/system/spanlar-service.service 644
/lib/udev/rules.d/70-qln-scanners.rules 644
/lib/udev/rules.d/70-spanlar-scanner.rules 644
/usr/bin/Camproof 755
/usr/bin/QlnHalt 755
/usr/bin/QlnLanguage 755
/usr/bin/QlnUnplug 755
/usr/bin/Rawtap 755
/usr/bin/Scopel6 755
/usr/bin/Spanlar 755
/usr/bin/SpanlarCalibrate 755
/usr/bin/SpanlarRemote 755
/usr/bin/SpanlarService 755
/usr/bin/qln-list-scanners 755
/usr/bin/qln-scan-page 755
$privdir/IT8/k31466xx.it8 644
$privdir/Snd24/Fidello.ini 644
$privdir/Snd24/FullCalib.ini 644
$privdir/Snd24/Setup.ini 644
$privdir/Vrb44/Fidello.ini 644
$privdir/Vrb44/FullCalib.ini 644
$privdir/Vrb44/MechCalib.ini 644
$privdir/Vrb44/Setup.ini 644
$privdir/libBasic.so 644
$privdir/libCalport.so 644
$privdir/libCheckbench.so 644
$privdir/libFaultlex.so 644
$privdir/libFeedscale.so 644
$privdir/libFidelloService.so 644
$privdir/libFidelloWorker.so 644
$privdir/libGuidecheck.so 644
$privdir/libKestro.so 644
$privdir/libLensguide.so 644
$privdir/libLumalink.so 644
$privdir/libNoise.so 644
$privdir/libOptotune.so 644
$privdir/libPanelprobe.so 644
$privdir/libPipralLib.so 644
$privdir/libPrimetune.so 644
$privdir/libQlnOperator.so 644
$privdir/libSharedstate.so 644
$privdir/libSidetrim.so 644
$privdir/libStitch.so 644
$privdir/libThickset.so 644
$privdir/libqln_imagefiles.so 644
/usr/lib/sysusers.d/qln.conf 644
/usr/lib/tmpfiles.d/qln.conf 644
/usr/share/applications/Spanlar.desktop 644
/usr/share/applications/camproof.desktop 644
/usr/share/applications/qln-viewer.desktop 644
/usr/share/applications/rawtap.desktop 644
/usr/share/applications/spanlar-calibrate.desktop 644
/usr/share/applications/spanlar-remote.desktop 644
/usr/share/applications/spanlar-service-settings.desktop 644
/usr/share/metainfo/com.example.qln.scanner.metainfo.xml 644
/usr/share/mime/packages/qln-viewer.xml 644
/usr/share/doc/qln-scanner/changelog.gz 644
/usr/share/doc/qln-scanner/copyright 644
/usr/share/icons/hicolor/scalable/apps/camproof.svg 644
/usr/share/icons/hicolor/scalable/apps/qln-viewer.svg 644
/usr/share/icons/hicolor/scalable/apps/spanlar.svg 644
/usr/share/icons/hicolor/scalable/apps/spanlar-remote.svg 644
/usr/share/icons/hicolor/scalable/apps/spanlar-service-settings.svg 644
/usr/share/man/man1/Camproof.1.gz 644
/usr/share/man/man1/Rawtap.1.gz 644
/usr/share/man/man1/Scopel6.1.gz 644
/usr/share/man/man1/Spanlar.1.gz 644
/usr/share/man/man1/SpanlarCalibrate.1.gz 644
/usr/share/man/man1/SpanlarRemote.1.gz 644
/usr/share/man/man1/qln-list-scanners.1.gz 644
/usr/share/man/man1/qln-scan-page.1.gz 644
/usr/share/man/man8/QlnHalt.8.gz 644
/usr/share/man/man8/QlnLanguage.8.gz 644
/usr/share/man/man8/QlnUnplug.8.gz 644
/usr/share/man/man8/SpanlarService.8.gz 644
/usr/share/qln/Language/Faultlex.en-US.lng 644
/usr/share/qln/Language/QlnLowLevelRes.template.lng 644
/usr/share/qln/Language/SpanlarCalibrateRes.template.lng 644
/usr/share/qln/Language/SpanlarRes.template.lng 644
/usr/share/qln/Language/SpanlarRemoteRes.template.lng 644
/usr/share/qln/Lensguide/1.bmp 644
/usr/share/qln/Lensguide/2.bmp 644
/usr/share/qln/Lensguide/2CameraScanner.bmp 644
/usr/share/qln/Lensguide/3.bmp 644
/usr/share/qln/Lensguide/3418K207__A.bmp 644
/usr/share/qln/Lensguide/3418K207__B.bmp 644
/usr/share/qln/Lensguide/3418K207__C.bmp 644
/usr/share/qln/Lensguide/3418K207__D.bmp 644
/usr/share/qln/Lensguide/3418K207__E.bmp 644
/usr/share/qln/Lensguide/3418K207__G.bmp 644
/usr/share/qln/Lensguide/3418K207__Key.bmp 644
/usr/share/qln/Lensguide/A.bmp 644
/usr/share/qln/Lensguide/AdjustmentPattern_36_C2_Slim.bmp 644
/usr/share/qln/Lensguide/AdjustmentPattern_C1.bmp 644
/usr/share/qln/Lensguide/AdjustmentPattern_C2.bmp 644
/usr/share/qln/Lensguide/AdjustmentPattern_C2_W42.bmp 644
/usr/share/qln/Lensguide/AdjustmentPattern_C3.bmp 644
/usr/share/qln/Lensguide/AdjustmentPattern_C4.bmp 644
/usr/share/qln/Lensguide/Arrow_Red_Double_Bottom.bmp 644
/usr/share/qln/Lensguide/B.bmp 644
/usr/share/qln/Lensguide/BrightCorner.bmp 644
/usr/share/qln/Lensguide/Button.bmp 644
/usr/share/qln/Lensguide/C.bmp 644
/usr/share/qln/Lensguide/CAMERA_3418K207.ini 644
/usr/share/qln/Lensguide/CAMERA_5093J_INS_07.ini 644
/usr/share/qln/Lensguide/CalibrationSheet.bmp 644
/usr/share/qln/Lensguide/CameraBackPlateFixingScrews.bmp 644
/usr/share/qln/Lensguide/CameraFromSide.bmp 644
/usr/share/qln/Lensguide/CameraFront_Pix_2.bmp 644
/usr/share/qln/Lensguide/CameraPic_b.bmp 644
/usr/share/qln/Lensguide/CameraPic_d.bmp 644
/usr/share/qln/Lensguide/CameraPic_e.bmp 644
/usr/share/qln/Lensguide/D.bmp 644
/usr/share/qln/Lensguide/DoTextFrame.bmp 644
/usr/share/qln/Lensguide/DummyArrow.bmp 644
/usr/share/qln/Lensguide/Failed.bmp 644
/usr/share/qln/Lensguide/FocusPattern.bmp 644
/usr/share/qln/Lensguide/Focus_OK.bmp 644
/usr/share/qln/Lensguide/Focus_bad.bmp 644
/usr/share/qln/Lensguide/Icon770.bmp 644
/usr/share/qln/Lensguide/InsertFocusSheet.bmp 644
/usr/share/qln/Lensguide/Lever.bmp 644
/usr/share/qln/Lensguide/Lever_Horizontal.bmp 644
/usr/share/qln/Lensguide/Lever_Vertical.bmp 644
/usr/share/qln/Lensguide/NeutralScreen.bmp 644
/usr/share/qln/Lensguide/NumberField.bmp 644
/usr/share/qln/Lensguide/OK.bmp 644
/usr/share/qln/Lensguide/One_Camera_OAP.bmp 644
/usr/share/qln/Lensguide/PembrockTheWizard.bmp 644
/usr/share/qln/Lensguide/PembrockTheWizard_Done.bmp 644
/usr/share/qln/Lensguide/Red Arrow.bmp 644
/usr/share/qln/Lensguide/RedCircle_38.bmp 644
/usr/share/qln/Lensguide/RedCirkel.bmp 644
/usr/share/qln/Lensguide/RedCirkel_130.bmp 644
/usr/share/qln/Lensguide/RedCirkel_30.bmp 644
/usr/share/qln/Lensguide/RedElipse_60_30.bmp 644
/usr/share/qln/Lensguide/Running.bmp 644
/usr/share/qln/Lensguide/ScanWidthScrew.bmp 644
/usr/share/qln/Lensguide/SoftRectWithShadow.bmp 644
/usr/share/qln/Lensguide/SoftRectWithShadow_2.bmp 644
/usr/share/qln/Lensguide/TurnArrow_CCW.bmp 644
/usr/share/qln/Lensguide/TurnArrow_CW.bmp 644
/usr/share/qln/Spanlar/Help/SpanlarHelp.htm 644
/usr/share/qln/Spanlar/ReadMe.htm 644
/usr/share/qln/Spanlar/Terror.png 644
/usr/share/qln/Spanlar/Twarning.png 644
/usr/share/qln/Spanlar/tovarine.txt 644
EOF
    ;;
  esac
}
deb_contents() { # .deb file
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ {
      m = 0; p = $1
      for (i = 2; i <= 10; i++) { c = substr(p, i, 1); if (c != "-") m += 2 ^ (9 - (i - 1)) }
      if (substr(p, 1, 1) == "l") { path = $6; sub(/^\./, "", path); printf "%s -> %s\n", path, $8; next }
      # A file name may hold blanks ("Red Arrow.bmp" among the wizard pictures).
      path = $6; for (i = 7; i <= NF; i++) path = path " " $i; sub(/^\./, "", path)
      printf "%s %o\n", path, m
    }'
}
: >"$work/contents.all"
for i in "${!packages[@]}"; do
  p="${packages[$i]}"
  expected_contents "$p" | sort >"$work/contents.$p.expected"
  cat "$work/contents.$p.expected" >>"$work/contents.all"
  deb_contents "${debs[$i]}" | sort >"$work/contents.$p.actual"
  if ! diff -u "$work/contents.$p.expected" "$work/contents.$p.actual" >"$work/contents.diff"; then
    cat "$work/contents.diff" >&2
    fail "the contents of $p differ from its table"
  fi
done
[ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | sort | tr '\n' ' ')" = "/etc/qln/QlnLowLevel64.INI /etc/qln/SharedScanner.ini /etc/qln/SpanlarCalibrate.ini /etc/xdg/autostart/Spanlar.desktop " ] ||
  fail "the conffiles of $package are not root's three settings files and the scanning application's autostart entry"
depends="$(dpkg-deb -f "$deb" Depends)"
for dep in acl adduser libusb-1.0-0 libc6 "$lib_package"; do
  echo "$depends" | grep -q "\b$dep\b" || fail "Depends of $package lacks $dep: $depends"
done
dpkg-deb -f "${debs[1]}" Depends | grep -q "$lib_package (= $project_version)" || fail "$dev_package does not depend on $lib_package"
# The SANE backend: libsane loads it, and it opens the scanner library by path
# (neither is a linked library, so both are named by hand).
sane_deb="${debs[3]}"
[ "$(dpkg-deb --ctrl-tarfile "$sane_deb" | tar -xO ./conffiles | sort | tr '\n' ' ')" = "/etc/sane.d/dll.d/qln /etc/sane.d/qln.conf " ] ||
  fail "the conffiles of $sane_package are not its dll.d entry and settings file"
sane_depends="$(dpkg-deb -f "$sane_deb" Depends)"
for dep in libsane1 "$lib_package (= $project_version)" libc6; do
  echo "$sane_depends" | grep -qF "$dep" || fail "Depends of $sane_package lacks $dep: $sane_depends"
done

# The hardening of the installed programs and libraries: stack protector,
# fortified functions, relro and bind now.
hard_root="$work/hardening"
mkdir -p "$hard_root"
dpkg-deb -x "$deb" "$hard_root"
dpkg-deb -x "${debs[0]}" "$hard_root"
dpkg-deb -x "$sane_deb" "$hard_root"
sane_backend="$libdir/sane/libsane-qln.so.1"
# (grep reads all of readelf's output: with pipefail an early exit of grep -q
# would fail the pipe.)
elf_has() { # pattern, readelf arguments...
  local pattern="$1"
  shift
  readelf "$@" | grep -c -- "$pattern" >/dev/null
}
for f in "$hard_root/usr/bin/"* "$hard_root$privdir/"*.so "$hard_root$libdir/libQlnLowLevel64.so.$project_version" \
  "$hard_root$sane_backend"; do
  elf_has 'BIND_NOW\|FLAGS.*NOW' -d "$f" || fail "${f#"$hard_root"} is not linked with -z now"
  elf_has GNU_RELRO -lW "$f" || fail "${f#"$hard_root"} has no relro segment"
  elf_has '__stack_chk_fail' -sW --dyn-syms "$f" || fail "${f#"$hard_root"} is not built with the stack protector"
done
elf_has '_chk@' -sW --dyn-syms "$hard_root$libdir/libQlnLowLevel64.so.$project_version" ||
  fail "the scanner library uses no fortified functions"
[ "$(readelf -d "$hard_root$libdir/libQlnLowLevel64.so.$project_version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')" = "libQlnLowLevel64.so.$version_major" ] ||
  fail "the scanner library's soname is not libQlnLowLevel64.so.$version_major"
# The name libsane's dll loader forms from "qln" and the major version 1.
[ "$(readelf -d "$hard_root$sane_backend" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')" = "libsane-qln.so.1" ] ||
  fail "the SANE backend's soname is not libsane-qln.so.1"
for f in "$hard_root/usr/bin/"* "$hard_root$privdir/"*.so "$hard_root$libdir/libQlnLowLevel64.so.$project_version" \
  "$hard_root$sane_backend"; do
  runpath="$(readelf -d "$f" | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p')"
  [ -z "$runpath" ] || [ "$runpath" = "$privdir" ] || fail "${f#"$hard_root"} has the run path $runpath"
done

# --- Installing over a group "scanner" that another package made: its
# members stay. A member of our own stands for them.
getent group scanner >/dev/null || groupadd --system scanner
useradd --system --no-create-home --shell /usr/sbin/nologin -G scanner "$member"
# A folder "service" an older setup made (before the rule said "Service")
# is the machine's, not the install's.
service_before="$(find "$data_root" -name service 2>/dev/null | sort)"
# The machine's settings of an install without the product's record (the
# folder of no brand, "Qln"): the install that writes the record takes them
# into the edition's folder. Tried where the machine has settings in neither.
# Tried where the edition's folder has none; the machine's own settings are
# taken where it has them, else some of the test's.
settings_before="$data_root/Qln/Settings.ini"
settings_after="$data_root/Quillon/Spanlar/Settings.ini"
settings_made=0
settings_after_existed=0
[ ! -e "$settings_after" ] && [ ! -L "$settings_after" ] || settings_after_existed=1
if [ "$settings_after_existed" = 0 ] && [ ! -e "$settings_before" ]; then
  install -d "$data_root" "$data_root/Qln"
  printf '[General]\nStatusPollingInterval=7\n' >"$work/Settings.ini.made"
  install -m 0660 -g scanner "$work/Settings.ini.made" "$settings_before"
  settings_made=1
fi
if [ "$settings_after_existed" = 0 ] && [ -f "$settings_before" ]; then
  cp -p "$settings_before" "$work/Settings.ini.before"
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${debs[@]}" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get install ${debs[*]}"; }

getent passwd spanlar >/dev/null || fail "no user spanlar"
[ "$(id -gn spanlar)" = "scanner" ] || fail "spanlar's group is $(id -gn spanlar), not scanner"
id -nG "$member" | tr ' ' '\n' | grep -qx scanner || fail "the group scanner lost its member $member"
while read -r type path mode user group _; do
  [ "$type" = "d" ] || continue
  case "$path" in "$data_root" | "$data_root"/*) ;; *) fail "the tmpfiles rule makes $path outside $data_root" ;; esac
  got="$(stat -c '%a %U %G' "$path")"
  want="$(printf '%o' "$((8#$mode))") $user $group"
  [ "$got" = "$want" ] || fail "$path is $got, not $want"
done <"/usr/lib/tmpfiles.d/qln.conf"
# The folders the host service writes into ("Service": its runs' logs below
# the OEM name, its plug-ins' files below the company folder) are made by the
# install, shared; no second folder "service" that differs in case only.
for service_folder in "$data_root/Quillon/Spanlar/Service" "$data_root/Brisel/Spanlar/Service" \
  "$data_root/Independent/Spanlar/Service" "$data_root/Qln/Spanlar/Service"; do
  [ -d "$service_folder" ] || fail "the install made no $service_folder"
  got="$(stat -c '%a %U %G' "$service_folder")"
  [ "$got" = "2770 root scanner" ] || fail "$service_folder is $got, not 2770 root scanner"
done
service_made="$(comm -13 <(printf '%s\n' "$service_before") <(find "$data_root" -name service | sort) | grep . || true)"
if [ -n "$service_made" ]; then
  fail "the install made a folder service beside Service: $service_made"
fi
# The product's record (the platform's installer writes it; the programs
# read it in the 32-bit view, below "Software\WOW6432Node\"): this package is
# the edition of OEM type 0, of the package's version, its programs in
# /usr/bin/. The store is the group's, like every store the programs write.
# A record that is there, here changed by hand, stays through a reinstall.
package_version="$(dpkg-deb -f "$deb" Version)"
[ -f "$store" ] || fail "the install wrote no product record in $store"
[ "$(stat -c '%a %U %G' "$store")" = "660 root scanner" ] || fail "$store is $(stat -c '%a %U %G' "$store"), not 660 root scanner"
head -n 1 "$store" | grep -qxF "# QLN registry (HKLM). Written by the program; keep the format when editing by hand." ||
  fail "$store lacks the store's header line: $(head -n 1 "$store")"
store_has() { # key, value line
  key="[$1]" line="$2" \
    awk '/^\[/ { inside = ($0 == ENVIRON["key"]); next } inside && $0 == ENVIRON["line"] { found = 1 } END { exit !found }' "$store" ||
    { cat "$store" >&2; fail "the machine's registry store lacks $2 in $1"; }
}
record_has() { # key below HKLM\Software\WOW6432Node\Qln\Spanlar, value line
  store_has "HKLM\\Software\\WOW6432Node\\Qln\\Spanlar$1" "$2"
}
record_has "" '"Path"=sz:"/usr/bin/\0"'
record_has '\ProductInfo' '"OEM"=dword:00000000'
record_has '\ProductInfo' '"Name"=sz:"Spanlar\0"'
record_has '\ProductInfo' "\"Version\"=sz:\"$package_version\\0\""
# The App Paths entry: how the programs find the scanning application and
# the programs beside it (the remote scan server sharing starts).
store_has 'HKLM\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\App Paths\Spanlar.exe' '""=sz:"/usr/bin/Spanlar\0"'
if [ -f "$work/Settings.ini.before" ]; then
  cmp -s "$settings_after" "$work/Settings.ini.before" ||
    fail "the install did not take the settings of $settings_before into $settings_after"
  [ "$(stat -c '%a %U %G' "$settings_after")" = "$(stat -c '%a %U %G' "$work/Settings.ini.before")" ] ||
    fail "$settings_after is $(stat -c '%a %U %G' "$settings_after"), not as $settings_before"
  cmp -s "$settings_before" "$work/Settings.ini.before" || fail "the install changed $settings_before"
  say "the settings of an install without the product record are read from $settings_after"
else
  say "the machine has settings in $settings_after: their carrying over not tried"
fi
cp -p "$store" "$work/HKLM.reg.installed"
sed -i 's/^"OEM"=dword:00000000$/"OEM"=dword:00000003\n"Company"=sz:"By hand\\0"/' "$store"
cp -p "$store" "$work/HKLM.reg.by-hand"
DEBIAN_FRONTEND=noninteractive apt-get install --reinstall -y -qq --no-install-recommends "$deb" >"$work/reinstall.log" 2>&1 ||
  { cat "$work/reinstall.log" >&2; fail "apt-get install --reinstall $deb"; }
cmp -s "$store" "$work/HKLM.reg.by-hand" || { diff "$work/HKLM.reg.by-hand" "$store" >&2; fail "the reinstall changed the product record"; }
cp -p "$work/HKLM.reg.installed" "$store"
say "product record: OEM 0, $package_version, /usr/bin/; a record changed by hand stays through a reinstall"
# Root's settings: root's files, which a member of the group cannot change.
for f in /etc/qln/QlnLowLevel64.INI /etc/qln/SharedScanner.ini; do
  [ "$(stat -c '%a %U %G' "$f")" = "644 root root" ] || fail "$f: $(stat -c '%a %U %G' "$f")"
  if setpriv --reuid="$member" --regid=scanner --init-groups -- sh -c "echo AllowedPeers=0.0.0.0/0 >>'$f'" 2>/dev/null; then
    fail "a member of the group scanner could change $f"
  fi
done
if setpriv --reuid="$member" --regid=scanner --init-groups -- sh -c "echo x >/etc/qln/Other.ini" 2>/dev/null; then
  fail "a member of the group scanner could add a file to /etc/qln"
fi
setfacl_path="$(sed -n 's/.*RUN+="\([^ ]*\) .*/\1/p' "/lib/udev/rules.d/70-spanlar-scanner.rules")"
[ -x "$setfacl_path" ] || fail "the device rule runs $setfacl_path, which is not installed"

SYSTEMD_LOG_LEVEL=err systemd-analyze verify --man=no "/lib/systemd/system/$unit" >"$work/verify.log" 2>&1 ||
  { cat "$work/verify.log" >&2; fail "systemd-analyze verify $unit"; }
if grep -q '^StateDirectory' "/lib/systemd/system/$unit"; then fail "the unit takes over a state folder"; fi

[ "$(pkg-config --modversion QlnLowLevel64)" = "$(dpkg-deb -f "$deb" Version)" ] ||
  fail "pkg-config --modversion QlnLowLevel64: $(pkg-config --modversion QlnLowLevel64 2>&1)"

# --- The build tree's emulator on loopback, registered in a test root.
root="$work/root"
mkdir -p "$root/common/Qln"
emulator_out="$work/emulator.out"
QLN_ROOT="$root" "$emulator" --address 127.0.0.1 --no-discovery --host-name QLNEMU-PKG \
  --serial PKG000000001 >"$emulator_out" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  grep -q '^ready' "$emulator_out" && break
  sleep 0.1
done
port="$(awk '/^command port 0 /{print $4}' "$emulator_out")"
[ -n "$port" ] || { cat "$emulator_out" >&2; fail "the emulator did not start"; }
cat >"$root/common/Qln/Settings.ini" <<INI
[RemoteScanners]
Use=1
[Scanner1]
IP=127.0.0.1
HostName=QLNEMU-PKG
Port=$port
Serial=PKG000000001
INI

# A C program built with pkg-config lists the scanners of the test root.
cat >"$work/list.c" <<'C'
#include <QlnLowLevel.h>
#include <stdio.h>

int main(void) {
    if (scanOpenLib() != 0)
        return 1;
    int handle = 0, isOpen = 0, count = 0;
    for (int first = 1; scanGetNextScanner(&handle, &isOpen, first) == 0; first = 0) {
        char host[256] = "";
        scanGetHostName(handle, host, (int)sizeof host);
        printf("scanner %s\n", host);
        ++count;
    }
    scanCloseLib();
    return count == 1 ? 0 : 2;
}
C
# shellcheck disable=SC2046
cc -std=c11 -o "$work/list" "$work/list.c" $(pkg-config --cflags --libs QlnLowLevel64) ||
  fail "a C program does not build with pkg-config --cflags --libs QlnLowLevel64"
QLN_ROOT="$root" "$work/list" >"$work/list.out" 2>&1 || { cat "$work/list.out" >&2; fail "the C program lists no scanner"; }
grep -qx "scanner QLNEMU-PKG" "$work/list.out" || { cat "$work/list.out" >&2; fail "the C program does not list the emulator"; }

# The installed qln-scan-page scans a page from the emulator.
(cd "$work" && QLN_ROOT="$root" /usr/bin/qln-scan-page -c -r 100 -w 2 -l 2 "$work/page.pnm" >"$work/scan.out" 2>&1) ||
  { cat "$work/scan.out" >&2; fail "the installed qln-scan-page did not scan"; }
[ "$(head -c 2 "$work/page.pnm")" = "P6" ] && [ "$(stat -c %s "$work/page.pnm")" -gt 1000 ] ||
  fail "the installed qln-scan-page wrote no page"

# The installed SANE backend, as any user's scanimage loads it: libsane's dll
# loader finds it through the dll.d entry (a dll.conf of the test's own that
# names no backend keeps the machine's other backends out; the dll.d folder
# and qln.conf are still /etc/sane.d's) in the multiarch sane folder, and its
# init opens the installed scanner library, which finds the emulator; the
# trace at level 2 shows the settings file found and the library opened.
command -v scanimage >/dev/null || fail "scanimage (sane-utils) is not installed"
[ "$(cat /etc/sane.d/dll.d/qln)" = "qln" ] || fail "/etc/sane.d/dll.d/qln does not hold the line qln"
[ -f "$sane_backend" ] || fail "the SANE backend $sane_backend is not installed"
sane_dir="$work/sane"
install -d -m 0755 "$sane_dir" "$sane_dir/config"
: >"$sane_dir/config/dll.conf"
install -d -m 0700 -o "$member" -g scanner "$sane_dir/tmp" "$sane_dir/root" "$sane_dir/root/common" "$sane_dir/root/common/Qln"
install -m 0600 -o "$member" -g scanner "$root/common/Qln/Settings.ini" "$sane_dir/root/common/Qln/Settings.ini"
(cd / && env -u LD_LIBRARY_PATH QLN_ROOT="$sane_dir/root" QLN_TRACELEVEL=2 TMPDIR="$sane_dir/tmp" \
  SANE_CONFIG_DIR="$sane_dir/config:" SANE_DEBUG_DLL=4 \
  setpriv --reuid="$member" --regid=scanner --init-groups -- timeout 120 scanimage -L >"$work/scanimage.out" 2>&1) ||
  { cat "$work/scanimage.out" >&2; fail "scanimage -L with the installed backend failed"; }
grep -qF "dlopen()ing \`$sane_backend'" "$work/scanimage.out" ||
  { cat "$work/scanimage.out" >&2; fail "libsane's dll loader did not open $sane_backend"; }
grep -qF "backend \`qln' is version 1.0." "$work/scanimage.out" ||
  { cat "$work/scanimage.out" >&2; fail "the installed backend's init gave no version"; }
sane_trace="$sane_dir/tmp/QLN_WIADRV.log"
[ "$(stat -c '%a %U' "$sane_trace" 2>/dev/null)" = "600 $member" ] ||
  { cat "$work/scanimage.out" >&2; fail "the backend wrote no trace of its user's own (mode 0600): $sane_trace"; }
for line in "   sane_qln_init: settings /etc/sane.d/qln.conf (0)" "   sane_qln_init: scanOpenLib (0)"; do
  grep -qF "$line" "$sane_trace" || { cat "$sane_trace" "$work/scanimage.out" >&2; fail "the backend's trace lacks:$line"; }
done
! grep -q "Enter:" "$sane_trace" || fail "the backend's trace at level 2 has call lines"

# The installed backend scans one page from the emulator with scanimage: a
# colour PNM of the 2 x 1 inch window at 100 dpi (200 x 100 pixels).
sane_device="$(grep -o "device \`qln:[0-9]*'" "$work/scanimage.out" | head -1 | sed "s/device \`\(.*\)'/\1/")"
[ -n "$sane_device" ] || { cat "$work/scanimage.out" >&2; fail "scanimage -L with the installed backend lists no qln scanner"; }
(cd / && env -u LD_LIBRARY_PATH QLN_ROOT="$sane_dir/root" QLN_TRACELEVEL=2 TMPDIR="$sane_dir/tmp" \
  SANE_CONFIG_DIR="$sane_dir/config:" \
  setpriv --reuid="$member" --regid=scanner --init-groups -- timeout 120 scanimage -d "$sane_device" --mode Color \
  --resolution 100 -x 200 -y 100 --format=pnm -o "$sane_dir/tmp/page.pnm" >"$work/scanimage-scan.out" 2>&1) ||
  { cat "$work/scanimage-scan.out" "$sane_trace" >&2; fail "scanimage did not scan a page through the installed backend"; }
[ "$(head -c 2 "$sane_dir/tmp/page.pnm")" = "P6" ] || fail "the installed backend's page is not a colour PNM"
[ "$(stat -c %s "$sane_dir/tmp/page.pnm")" -ge $((200 * 100 * 3)) ] ||
  fail "the installed backend's page holds fewer than 200 x 100 colour pixels"

# Every installed program answers --help (usage on standard output, exit 0),
# --version (the package's version) and an unknown option (exit 2, usage on
# standard error), from its installed path with nothing else set.
version="$(dpkg-query -W -f='${Version}' qln-scanner)"
for prog in SpanlarService SpanlarRemote Scopel6 Camproof Rawtap QlnUnplug qln-list-scanners qln-scan-page; do
  out="$(QT_QPA_PLATFORM=offscreen "/usr/bin/$prog" --help 2>/dev/null)" || fail "$prog --help did not exit 0"
  echo "$out" | grep -q "^Usage: $prog" || fail "$prog --help printed no usage: $out"
  out="$(QT_QPA_PLATFORM=offscreen "/usr/bin/$prog" --version 2>/dev/null)" || fail "$prog --version did not exit 0"
  echo "$out" | grep -qF "$version" || fail "$prog --version does not give $version: $out"
  set +e
  err="$(QT_QPA_PLATFORM=offscreen "/usr/bin/$prog" --no-such-option 2>&1 >/dev/null)"
  rc=$?
  set -e
  [ "$rc" = "2" ] || fail "$prog --no-such-option exited $rc, not 2"
  echo "$err" | grep -q "Usage: $prog" || fail "$prog --no-such-option gave no usage on standard error: $err"
done
# The program stopper's whole line is a program's name: only --help and
# --version alone are options, and a name nothing runs as ends with 0.
out="$(/usr/bin/QlnHalt --help)" || fail "QlnHalt --help did not exit 0"
echo "$out" | grep -q "^Usage: QlnHalt" || fail "QlnHalt --help printed no usage: $out"
/usr/bin/QlnHalt --version | grep -qF "$version" || fail "QlnHalt --version does not give $version"
/usr/bin/QlnHalt NoSuchProgram.exe || fail "QlnHalt of a program nothing runs as did not exit 0"
# The calibration program's line is its switch: --help and --version alone are
# options, any other line ends it with 0 and nothing shown.
out="$(QT_QPA_PLATFORM=offscreen /usr/bin/SpanlarCalibrate --help)" || fail "SpanlarCalibrate --help did not exit 0"
echo "$out" | grep -q "^Usage: SpanlarCalibrate" || fail "SpanlarCalibrate --help printed no usage: $out"
QT_QPA_PLATFORM=offscreen /usr/bin/SpanlarCalibrate --version | grep -qF "$version" ||
  fail "SpanlarCalibrate --version does not give $version"
QT_QPA_PLATFORM=offscreen timeout 60 /usr/bin/SpanlarCalibrate --no-such-option ||
  fail "SpanlarCalibrate without a switch did not exit 0"

# The scanning application's line is its switches ("/Iconic" and the
# others): --help and --version alone are options. Its menu entry and its
# logon start behind its icon are valid desktop entries, like every other
# entry of the package, and name the installed program.
out="$(QT_QPA_PLATFORM=offscreen /usr/bin/Spanlar --help)" || fail "Spanlar --help did not exit 0"
echo "$out" | grep -q "^Usage: Spanlar" || fail "Spanlar --help printed no usage: $out"
QT_QPA_PLATFORM=offscreen /usr/bin/Spanlar --version | grep -qF "$version" || fail "Spanlar --version does not give $version"
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate (desktop-file-utils) is not installed"
while read -r entry _; do
  case "$entry" in *.desktop) ;; *) continue ;; esac
  desktop-file-validate "$entry" >"$work/desktop-validate.out" 2>&1 ||
    { cat "$work/desktop-validate.out" >&2; fail "$entry is not a valid desktop entry"; }
done <"$work/contents.$package.expected"
autostart=/etc/xdg/autostart/Spanlar.desktop
[ "$(sed -n 's/^Exec=//p' "$autostart")" = "Spanlar /Iconic" ] || fail "$autostart does not start Spanlar /Iconic"
grep -qx "X-GNOME-Autostart-enabled=true" "$autostart" || fail "$autostart is not enabled"
menu_exec="$(sed -n 's/^Exec=//p' /usr/share/applications/Spanlar.desktop)"
[ "$menu_exec" = "Spanlar" ] || fail "the menu entry starts $menu_exec, not Spanlar"

# The scanning application from its installed paths alone, started as its
# menu entry starts it (the name found on PATH) on a virtual X display with a
# session bus of its own and no notification area: it binds the installed
# scanner library, finds its help page in the package's data folder, shows
# its window (a desktop without a notification area) and lists the emulator
# in its scanner selector; SIGTERM (the session's end) ends it with exit
# code 0 after the window wrote its polling settings back.
for tool in xvfb-run dbus-run-session xwininfo; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (tools/setup-debian.sh)"
done
spanlar_root="$work/spanlar-root"
mkdir -p "$spanlar_root/common/Quillon/Spanlar" "$spanlar_root/run" "$spanlar_root/registry"
chmod 0700 "$spanlar_root/run"
# The test root's registry store holds what the install wrote on the machine;
# OEM type 0 keeps its settings in its company folder, "Quillon/Spanlar".
cp "$store" "$spanlar_root/registry/HKLM.reg"
cp "$root/common/Qln/Settings.ini" "$spanlar_root/common/Quillon/Spanlar/Settings.ini"
cat >"$work/spanlar-session.sh" <<'SH'
#!/bin/sh
# On the display and the bus: the program, until it lists the emulator and
# its window is viewable, then the session's end.
out="$1"
shift
"$@" >"$out" 2>&1 &
pid=$!
# A top-level window of that name that is mapped (the program's others, such
# as its client leader, carry the name too but are never shown).
viewable() {
  xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Spanlar".*/\1/p' | while read -r id; do
    if xwininfo -id "$id" 2>/dev/null | grep -q IsViewable; then echo viewable; fi
  done | grep -q viewable
}
i=0
while [ "$i" -lt 300 ]; do
  if grep -q "scanner selector: .*QLNEMU-PKG" "$out" && viewable; then
    echo "window viewable" >>"$out.session"
    break
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
  i=$((i + 1))
done
kill -TERM "$pid" 2>/dev/null
wait "$pid"
echo "exit $?" >>"$out.session"
SH
chmod 0755 "$work/spanlar-session.sh"
(cd / && env -i PATH=/usr/bin:/bin HOME="$spanlar_root" QLN_ROOT="$spanlar_root" XDG_RUNTIME_DIR="$spanlar_root/run" \
  timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- \
  "$work/spanlar-session.sh" "$work/spanlar.out" $menu_exec >"$work/spanlar-xvfb.out" 2>&1) ||
  { cat "$work/spanlar-xvfb.out" "$work/spanlar.out" >&2; fail "the installed Spanlar's session did not run"; }
grep -q "scanner selector: .*QLNEMU-PKG" "$work/spanlar.out" ||
  { cat "$work/spanlar.out" >&2; fail "the installed Spanlar does not list the emulator in its selector"; }
# The package's edition (OEM type 0) offers to add a scanner; brand 2, taken
# without a product record, does not.
grep -q "scanner selector: .*QLNEMU-PKG.*, < Add\.\.\. >$" "$work/spanlar.out" ||
  { cat "$work/spanlar.out" >&2; fail "the installed Spanlar offers no < Add... > in its selector"; }
grep -qx "window viewable" "$work/spanlar.out.session" ||
  { cat "$work/spanlar.out" >&2; fail "the installed Spanlar showed no window without a notification area"; }
grep -qF "help page: /usr/share/qln/Spanlar/Help/SpanlarHelp.htm" "$work/spanlar.out" ||
  { cat "$work/spanlar.out" >&2; fail "the installed Spanlar did not find its help page in its data folder"; }
! grep -q "Unable to locate\|when loading" "$work/spanlar.out" ||
  { cat "$work/spanlar.out" >&2; fail "the installed Spanlar did not bind the installed scanner library"; }
grep -qx "exit 0" "$work/spanlar.out.session" ||
  { cat "$work/spanlar.out" "$work/spanlar.out.session" >&2; fail "the installed Spanlar did not end with 0 on SIGTERM"; }
grep -rqs "StatusPollingInterval" "$spanlar_root" ||
  fail "the installed Spanlar wrote no polling settings back at its end"

# --- A new user of the installed package and the group scanner: the
# scanning application with no scanner installed brings up its installation
# wizard by itself, and the wizard's welcome page logs the check of the USB
# scanner installation item by item (the page itself only offers the check's
# button). The membership is missing until the user is added to the group;
# a session that began before the addition still lacks it (log in again); a
# new login has it.
usb_user=qlnpkgusb
usb_check_run() { # label, setpriv's group option; the program's output in $work/usb-<label>.out
  local label="$1" groups="$2" uroot="$work/usb-root-$1" out="$work/usb-$1.out" pid state
  install -d -m 0700 -o "$usb_user" -g "$usb_user" "$uroot" "$uroot/common" "$uroot/common/Qln" "$uroot/run" \
    "$uroot/registry"
  # The product record the install wrote on the machine (OEM type 0): without
  # one the program is of brand 2, which never brings up the wizard.
  install -m 0600 -o "$usb_user" -g "$usb_user" "$store" "$uroot/registry/HKLM.reg"
  # exec all the way: the pid is the program's own, for the signal that ends it.
  (cd / && exec env -i PATH=/usr/bin:/bin HOME="$uroot" USER="$usb_user" QLN_ROOT="$uroot" \
    XDG_RUNTIME_DIR="$uroot/run" QT_QPA_PLATFORM=offscreen \
    setpriv --reuid="$usb_user" --regid="$usb_user" "$groups" -- /usr/bin/Spanlar >"$out" 2>&1) &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 1 900); do
    grep -q "USB scanner installation: group scanner in this login session:" "$out" && break
    [ -e "/proc/$pid" ] || break
    state="$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null || true)"
    [ "$state" != "Z" ] || break
    sleep 0.1
  done
  kill -TERM "$pid" 2>/dev/null || true
  local rc=0
  wait "$pid" 2>/dev/null || rc=$?
  grep -q "USB scanner installation: group scanner in this login session:" "$out" ||
    { cat "$out" >&2; fail "the installed Spanlar of a new user ($label) logged no check of the USB scanner installation"; }
  [ "$rc" = "0" ] || { cat "$out" >&2; fail "the installed Spanlar of a new user ($label) ended with $rc on SIGTERM in its wizard"; }
}
usb_check_has() { # label, the line after "USB scanner installation: "
  grep -qxF "Spanlar: USB scanner installation: $2" "$work/usb-$1.out" ||
    { grep "USB scanner installation" "$work/usb-$1.out" >&2; fail "the USB scanner installation check of a new user ($1) lacks: $2"; }
}
check_usb_group_membership() {
  ! getent passwd "$usb_user" >/dev/null || fail "a user $usb_user exists on this machine"
  useradd --system --user-group --no-create-home --shell /usr/sbin/nologin "$usb_user"
  usb_user_made=1
  usb_check_run before --init-groups
  usb_check_has before "incomplete"
  usb_check_has before "group scanner: present"
  usb_check_has before "member of the group scanner: missing: You are not a member of the group scanner: run sudo adduser \$USER scanner, then log out and log in again."
  # As the missing item tells the user (adduser is one of the package's dependencies).
  adduser --quiet "$usb_user" scanner
  id -nG "$usb_user" | tr ' ' '\n' | grep -qx scanner || fail "adduser did not add $usb_user to the group scanner"
  # The login from before the addition: its groups as they were.
  usb_check_run same-session --clear-groups
  usb_check_has same-session "member of the group scanner: present"
  usb_check_has same-session "group scanner in this login session: missing: You were added to the group scanner after you logged in: log out and log in again."
  usb_check_run new-login --init-groups
  usb_check_has new-login "member of the group scanner: present"
  usb_check_has new-login "group scanner in this login session: present"
  say "USB scanner installation check: group membership missing for a new user, present after adduser (log in again first)"
}
check_usb_group_membership
# Closing its window ends the installed Spanlar on a desktop without a
# notification area: started as its menu entry starts it, its window is asked
# to close as a window manager's close button asks (WM_DELETE_WINDOW; Xvfb
# has no window manager), and the program ends by itself with exit code 0.
cat >"$work/close-window.c" <<'C'
/* Asks a top-level window to close, as a window manager's close button does. */
#include <X11/Xlib.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    Display* display = XOpenDisplay(NULL);
    if (!display)
        return 1;
    const Window window = (Window)strtoul(argv[1], NULL, 0);
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &e);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
C
cc -std=c11 -o "$work/close-window" "$work/close-window.c" -lX11 || fail "the window closer does not build (libx11-dev)"
cat >"$work/spanlar-close.sh" <<'SH'
#!/bin/sh
# On the display and the bus: the program until its window is viewable, then
# the window asked to close; the program must end by itself.
out="$1"
closer="$2"
shift 2
"$@" >"$out" 2>&1 &
pid=$!
window() {
  xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Spanlar".*/\1/p' | while read -r id; do
    if xwininfo -id "$id" 2>/dev/null | grep -q IsViewable; then echo "$id"; fi
  done | head -1
}
i=0
id=""
while [ "$i" -lt 300 ] && [ -z "$id" ]; do
  kill -0 "$pid" 2>/dev/null || break
  id="$(window)"
  [ -n "$id" ] || sleep 0.1
  i=$((i + 1))
done
if [ -n "$id" ]; then
  "$closer" "$id" && echo "close asked" >>"$out.session"
  i=0
  while [ "$i" -lt 300 ] && kill -0 "$pid" 2>/dev/null; do
    sleep 0.1
    i=$((i + 1))
  done
fi
if kill -0 "$pid" 2>/dev/null; then
  echo "still running" >>"$out.session"
  kill -TERM "$pid"
fi
wait "$pid"
echo "exit $?" >>"$out.session"
SH
chmod 0755 "$work/spanlar-close.sh"
(cd / && env -i PATH=/usr/bin:/bin HOME="$spanlar_root" QLN_ROOT="$spanlar_root" XDG_RUNTIME_DIR="$spanlar_root/run" \
  timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- \
  "$work/spanlar-close.sh" "$work/spanlar-close.out" "$work/close-window" $menu_exec >"$work/spanlar-close-xvfb.out" 2>&1) ||
  { cat "$work/spanlar-close-xvfb.out" "$work/spanlar-close.out" >&2; fail "the installed Spanlar's second session did not run"; }
grep -qx "close asked" "$work/spanlar-close.out.session" ||
  { cat "$work/spanlar-close.out" >&2; fail "the installed Spanlar showed no window to close"; }
! grep -qx "still running" "$work/spanlar-close.out.session" ||
  { cat "$work/spanlar-close.out" >&2; fail "closing the installed Spanlar's window without a notification area did not end it"; }
grep -qx "exit 0" "$work/spanlar-close.out.session" ||
  { cat "$work/spanlar-close.out" "$work/spanlar-close.out.session" >&2; fail "the installed Spanlar did not end with 0 when its window was closed"; }
say "closing the installed Spanlar's window without a notification area ended it"

# --- Sharing clicked in the installed program itself: the installed Spanlar,
# started as its menu entry starts it for the group's member on a virtual X
# display with a session bus of its own, is worked by keyboard as a user
# works it (key presses through the X server's XTEST extension, by xdotool;
# Xvfb has no window manager, so the window is given the input focus
# directly): F1 on its Status page shows the help window; on its Network page
# "Share the scanner on the network." is toggled and applied. For a local
# scanner sharing writes [SharedScanner] into the user's Settings.ini (Name,
# Enabled, Port 58170, DetectionPort 58169, DetectionEnabled 1), starts the
# installed SpanlarRemote with /Minimized and adds its XDG autostart entry;
# unsharing the same way stops the server and removes the entry. A network
# scanner's box is disabled and takes no focus: the same keys share nothing,
# start nothing and reach "Add..." instead. The server listens on every
# address of its network namespace and the program looks for scanners on the
# network, so the session runs in a namespace made for it with only its
# loopback (and the emulator on it, where that is the scanner).
command -v xdotool >/dev/null || fail "xdotool is not installed (tools/setup-debian.sh)"
cat >"$work/keyboard-netns.sh" <<'SH'
#!/bin/sh
# In the namespace made for the session, as root: its loopback up, the
# emulator on it where the scanner is a network scanner, then the session as
# the group's member.
set -e
scanner="$1" kroot="$2" emulator="$3" member="$4"
shift 4
ip link set lo up
ini="$kroot/common/Quillon/Spanlar/Settings.ini"
emu_pid=""
if [ "$scanner" = network ]; then
  mkdir -p "$kroot/emulator"
  QLN_ROOT="$kroot/emulator" "$emulator" --address 127.0.0.1 --no-discovery --host-name QLNEMU-KBD \
    --serial PKG000000002 >"$kroot/emulator.out" 2>&1 &
  emu_pid=$!
  i=0
  while [ "$i" -lt 100 ] && ! grep -q '^ready' "$kroot/emulator.out"; do sleep 0.1; i=$((i + 1)); done
  port="$(awk '/^command port 0 /{print $4}' "$kroot/emulator.out")"
  [ -n "$port" ] || { kill "$emu_pid"; wait "$emu_pid" || true; echo "the emulator did not start" >&2; exit 1; }
  printf '[RemoteScanners]\nUse=1\n[Scanner1]\nIP=127.0.0.1\nHostName=QLNEMU-KBD\nPort=%s\nSerial=PKG000000002\n' \
    "$port" >"$ini"
  chown "$member" "$ini"
fi
rc=0
setpriv --reuid="$member" --regid=scanner --init-groups -- "$@" || rc=$?
if [ -n "$emu_pid" ]; then
  kill "$emu_pid"
  wait "$emu_pid" || true
fi
exit "$rc"
SH
cat >"$work/keyboard-session.sh" <<'SH'
#!/bin/sh
# On the display and the bus, as the group's member: the program until its
# window is viewable and its selector lists the scanner; F1; the keys that
# toggle sharing, what they did noted; for a local scanner the same keys
# again and what unsharing did; the session's end.
out="$1" kroot="$2" scanner_name="$3" expect="$4"
shift 4
"$@" >"$out" 2>&1 &
pid=$!
note() { echo "$*" >>"$out.session"; }
# A viewable top-level window of that name (the program's others, such as
# its client leader, carry the name too but are never shown).
window() { # name
  xwininfo -root -children 2>/dev/null | NAME="\"$1\"" awk 'index($0, ENVIRON["NAME"]) { print $1 }' |
    while read -r w; do
      if xwininfo -id "$w" 2>/dev/null | grep -q IsViewable; then echo "$w"; fi
    done | head -1
}
ini="$kroot/common/Quillon/Spanlar/Settings.ini"
entry="$kroot/config/autostart/SpanlarRemote.desktop"
# The installed server of this session: its process id and command line.
server() {
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" = /usr/bin/SpanlarRemote ] || continue
    echo "${p#/proc/} $(tr '\0' ' ' <"$p/cmdline")"
  done
}
shared() { grep -qx "Enabled=1" "$ini" 2>/dev/null && [ -n "$(server)" ] && [ -f "$entry" ]; }
unshared() { ! grep -qx "Enabled=1" "$ini" 2>/dev/null && [ -z "$(server)" ] && [ ! -e "$entry" ]; }
snapshot() { # label
  cp "$ini" "$out.$1.ini" 2>/dev/null
  cp "$entry" "$out.$1.desktop" 2>/dev/null
  server >"$out.$1.server"
}
wait_until() { # condition; up to 15 s
  i=0
  while [ "$i" -lt 150 ] && ! "$1"; do sleep 0.1; i=$((i + 1)); done
}
# From the scanner selector, which has the focus first: three tabs to the
# page tabs, Ctrl+Shift+Tab to the last page (Network), then past OK and
# Cancel (Apply is disabled while nothing changed) onto the share box, the
# page's first control; Space toggles it, Alt+A applies.
# Apply, disabled again once applied, hands the focus on to the next control,
# the share box: the second time Space and Alt+A alone.
toggle_sharing() { # first, again
  xdotool windowfocus --sync "$id"
  if [ "$1" = first ]; then
    xdotool key --delay 150 Tab Tab Tab ctrl+shift+Tab Tab Tab Tab space
  else
    xdotool key space
  fi
  sleep 0.5
  xdotool key alt+a
}
i=0
id=""
while [ "$i" -lt 300 ]; do
  kill -0 "$pid" 2>/dev/null || break
  if grep -q "scanner selector: .*$scanner_name" "$out"; then
    id="$(window Spanlar)"
    [ -z "$id" ] || break
  fi
  sleep 0.1
  i=$((i + 1))
done
if [ -n "$id" ]; then
  note "window $id"
  xdotool windowfocus --sync "$id"
  sleep 0.5
  # F1 on the page in view (Status, the first): the help window, which
  # opens at the page's section (its title names the program only).
  xdotool key F1
  i=0
  while [ "$i" -lt 50 ] && [ -z "$(window "Spanlar - Help")" ]; do sleep 0.1; i=$((i + 1)); done
  [ -z "$(window "Spanlar - Help")" ] || note "help window"
  wizards="$(grep -c "USB scanner installation: " "$out")"
  toggle_sharing first
  if [ "$expect" = shares ]; then wait_until shared; else sleep 3; fi
  snapshot shared
  # The add-scanner wizard logs its USB check on its first page.
  [ "$(grep -c "USB scanner installation: " "$out")" = "$wizards" ] || note "wizard"
  if [ "$expect" = shares ]; then
    toggle_sharing again
    wait_until unshared
    snapshot unshared
  fi
fi
kill -TERM "$pid" 2>/dev/null
wait "$pid"
note "exit $?"
# A server the program started and left running: ended by its id.
server | while read -r spid _; do
  note "server left running"
  kill -TERM "$spid"
done
SH
chmod 0755 "$work/keyboard-netns.sh" "$work/keyboard-session.sh"
keyboard_sharing() { # label, scanner ("network": the emulator; "local"), its name in the selector[, the root of the USB scanner service that serves the local one]
  local label="$1" scanner="$2" name="$3" kroot="${4:-$work/keyboard-$1}" expect=shares k
  [ "$scanner" != network ] || expect=nothing
  [ -d "$kroot" ] || install -d -m 0700 -o "$member" -g scanner "$kroot"
  install -d -m 0700 -o "$member" -g scanner "$kroot/home" "$kroot/run" "$kroot/tmp"
  # The service's root keeps the group's: what a test before made in the
  # folders this session writes becomes the member's.
  for d in "$kroot/registry" "$kroot/common/Quillon" "$kroot/config"; do
    [ ! -d "$d" ] || chown -R "$member" "$d"
  done
  install -d -m 2770 -o "$member" -g scanner "$kroot/registry" "$kroot/common" "$kroot/common/Quillon" \
    "$kroot/common/Quillon/Spanlar"
  rm -f "$kroot/common/Quillon/Spanlar/Settings.ini" "$kroot/config/autostart/SpanlarRemote.desktop"
  # The product record the install wrote on the machine (OEM type 0, and the
  # App Paths entry by which the page finds the server).
  install -m 0660 -o "$member" -g scanner "$store" "$kroot/registry/HKLM.reg"
  (cd / && env -i PATH=/usr/bin:/bin HOME="$kroot/home" USER="$member" TMPDIR="$kroot/tmp" QLN_ROOT="$kroot" \
    XDG_RUNTIME_DIR="$kroot/run" \
    timeout 180 unshare --net -- "$work/keyboard-netns.sh" "$scanner" "$kroot" "$emulator" "$member" \
    xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- \
    "$work/keyboard-session.sh" "$kroot/spanlar.out" "$kroot" "$name" "$expect" $menu_exec >"$kroot/xvfb.out" 2>&1) ||
    { cat "$kroot/xvfb.out" "$kroot/spanlar.out" >&2; fail "the installed Spanlar's keyboard session ($label) did not run"; }
  k="$kroot/spanlar.out"
  grep -q "^window " "$k.session" || { cat "$k" >&2; fail "the installed Spanlar ($label) showed no window listing $name"; }
  grep -qx "help window" "$k.session" || { cat "$k" >&2; fail "F1 on the installed Spanlar's Status page ($label) showed no help window"; }
  grep -qx "exit 0" "$k.session" || { cat "$k" "$k.session" >&2; fail "the installed Spanlar ($label) did not end with 0 on SIGTERM"; }
  ! grep -qx "server left running" "$k.session" || fail "the installed SpanlarRemote ($label) was left running"
  if [ "$expect" = nothing ]; then
    ! grep -qx "Enabled=1" "$k.shared.ini" || { cat "$k.shared.ini" >&2; fail "a network scanner's disabled share box ($label) shared it"; }
    [ ! -s "$k.shared.server" ] || fail "a network scanner's disabled share box ($label) started $(cat "$k.shared.server")"
    [ ! -e "$k.shared.desktop" ] || fail "a network scanner's disabled share box ($label) added the server's autostart entry"
    grep -qx "wizard" "$k.session" || { cat "$k" >&2; fail "the keys past a disabled share box ($label) did not reach Add..."; }
    say "keyboard on the installed Spanlar ($label): help window on F1; the disabled share box shares nothing, the keys reach Add..."
    return
  fi
  sed -n '/^\[SharedScanner\]$/,/^\[/p' "$k.shared.ini" | grep -q "^Name=.*$name" ||
    { cat "$k.shared.ini" >&2; fail "sharing by keyboard ($label) wrote no Name of $name in [SharedScanner]"; }
  for line in Enabled=1 Port=58170 DetectionPort=58169 DetectionEnabled=1; do
    sed -n '/^\[SharedScanner\]$/,/^\[/p' "$k.shared.ini" | grep -qxF "$line" ||
      { cat "$k.shared.ini" >&2; fail "sharing by keyboard ($label) wrote no $line in [SharedScanner]"; }
  done
  grep -q "^[0-9]* /usr/bin/SpanlarRemote /Minimized $" "$k.shared.server" ||
    { cat "$k" "$k.shared.server" >&2; fail "sharing by keyboard ($label) did not start /usr/bin/SpanlarRemote /Minimized"; }
  grep -q '^Exec=.*/usr/bin/SpanlarRemote' "$k.shared.desktop" ||
    { cat "$k.shared.desktop" >&2; fail "sharing by keyboard ($label) added no autostart entry of the server"; }
  sed -n '/^\[SharedScanner\]$/,/^\[/p' "$k.unshared.ini" | grep -qx "Enabled=0" ||
    { cat "$k.unshared.ini" >&2; fail "unsharing by keyboard ($label) left sharing on"; }
  [ ! -s "$k.unshared.server" ] || fail "unsharing by keyboard ($label) left $(cat "$k.unshared.server") running"
  [ ! -e "$k.unshared.desktop" ] || fail "unsharing by keyboard ($label) left the server's autostart entry"
  say "keyboard on the installed Spanlar ($label): sharing started /usr/bin/SpanlarRemote /Minimized with its autostart entry, unsharing stopped it"
}
# The scanner the installed program can select here is the network
# emulator (a local one needs a USB scanner behind the installed service).
keyboard_sharing network network QLNEMU-KBD

# The language selector's options begin with "/" or "-": --help and
# --version are answered before them.
out="$(QT_QPA_PLATFORM=offscreen /usr/bin/QlnLanguage --help)" || fail "QlnLanguage --help did not exit 0"
echo "$out" | grep -q "^Usage: QlnLanguage" || fail "QlnLanguage --help printed no usage: $out"
QT_QPA_PLATFORM=offscreen /usr/bin/QlnLanguage --version | grep -qF "$version" ||
  fail "QlnLanguage --version does not give $version"

# The driver removal program as root: the package's rules file is the
# package's (its purge command printed, the file left), a hand-made rules
# file naming the maker's scanners is deleted, the log lies in the current
# folder.
unplug="$work/unplug"
mkdir -p "$unplug"
handmade=/etc/udev/rules.d/70-qln-scanners.rules
printf 'SUBSYSTEM=="usb", ATTRS{idVendor}=="2e5a", MODE="0666"\n' >"$handmade"
set +e
out="$(cd "$unplug" && /usr/bin/QlnUnplug)"
rc=$?
set -e
[ "$rc" = "0" ] || fail "QlnUnplug exited $rc: $out $(cat "$unplug/QlnUnplug.log" 2>/dev/null)"
echo "$out" | grep -qF "owns /lib/udev/rules.d/70-spanlar-scanner.rules: remove it with apt-get purge $package" ||
  echo "$out" | grep -qF "owns /usr/lib/udev/rules.d/70-spanlar-scanner.rules: remove it with apt-get purge $package" ||
  fail "QlnUnplug printed no purge command for the package's rules: $out"
[ -f /lib/udev/rules.d/70-spanlar-scanner.rules ] || fail "QlnUnplug deleted the package's rules file"
[ ! -e "$handmade" ] || { rm -f "$handmade"; fail "QlnUnplug left the hand-made $handmade"; }
grep -q "^Deleted $handmade driver package$" "$unplug/QlnUnplug.log" ||
  fail "QlnUnplug.log does not tell the deletion: $(cat "$unplug/QlnUnplug.log")"
grep -q "^1 drivers deleted$" "$unplug/QlnUnplug.log" || fail "QlnUnplug.log: $(cat "$unplug/QlnUnplug.log")"

# --- The suite's libraries from the installed packages alone: programs in
# folders of their own, no run path into a build tree, no LD_LIBRARY_PATH.
# A program that reaches the scanner through Calport's binding (Calport in
# the private folder, found by the program's run path): the binding loads the
# installed scanner library by the absolute path of its versioned file in the
# system's library folder. A scanner library that anyone may write, planted
# beside the program, is passed over with its reason (taken, it would not
# even load).
prog="$work/calport-program"
mkdir -p "$prog"
cat >"$prog/inquiry.cpp" <<'CPP'
#include <QlnLowLevel.h>
#include <calport/CScannerInterface.h>
#include <cstdint>
#include <cstdio>
#include <string>

int main() {
    if (scanOpenLib() != 0)
        return 1;
    int handle = 0, isOpen = 0;
    if (scanGetNextScanner(&handle, &isOpen, 1) != 0 || scanOpenScanner(handle) != 0)
        return 2;
    CScannerInterface scanner(handle);
    uint8_t data[36] = {};
    const int rc = scanner.ScanInquiry(data, sizeof data);
    std::printf("inquiry %d vendor '%s'\n", rc, std::string(reinterpret_cast<char*>(data) + 8, 8).c_str());
    scanCloseScanner(handle);
    scanCloseLib();
    return rc == 0 && data[8] != 0 ? 0 : 3;
}
CPP
# shellcheck disable=SC2046
c++ -std=c++20 -I"$here/calport/include" -o "$prog/inquiry" "$prog/inquiry.cpp" -L"$privdir" -Wl,-rpath,"$privdir" \
  -lCalport $(pkg-config --cflags --libs QlnLowLevel64) || fail "a program does not build against the installed libCalport.so"
[ "$(readelf -d "$privdir/libCalport.so" | sed -n 's/.*RUNPATH.*\[\(.*\)\]/\1/p')" = "$privdir" ] ||
  fail "libCalport.so does not find its private folder"
echo "planted" >"$prog/libQlnLowLevel64.so"
chmod 0666 "$prog/libQlnLowLevel64.so"
(cd / && env -u LD_LIBRARY_PATH QLN_ROOT="$root" "$prog/inquiry" >"$work/inquiry.out" 2>&1) ||
  { cat "$work/inquiry.out" >&2; fail "the Calport program got no inquiry from the emulator"; }
grep -q "^inquiry 0 vendor '" "$work/inquiry.out" || { cat "$work/inquiry.out" >&2; fail "no inquiry data"; }
grep -qF "ScanFwd: scanner library passed over: $prog/libQlnLowLevel64.so: is writable by others" "$work/inquiry.out" ||
  { cat "$work/inquiry.out" >&2; fail "the planted scanner library was not reported"; }
# Without the development package the binding still finds the versioned file.
[ ! -e "$libdir/libQlnLowLevel64.so" ] || mv "$libdir/libQlnLowLevel64.so" "$work/devlink.saved"
rm -f "$prog/libQlnLowLevel64.so"
rc=0
(cd / && env -u LD_LIBRARY_PATH QLN_ROOT="$root" "$prog/inquiry" >"$work/inquiry2.out" 2>&1) || rc=$?
[ -e "$work/devlink.saved" ] && mv "$work/devlink.saved" "$libdir/libQlnLowLevel64.so"
[ "$rc" = "0" ] || { cat "$work/inquiry2.out" >&2; fail "without the development link the binding found no scanner library"; }

# A C host in another folder loads the host service library by absolute path
# from the library folder: it lists the emulator and gives the table text of
# a worker error (error 804 of the test software, category 2).
chost="$work/c-host"
mkdir -p "$chost"
cat >"$chost/host.c" <<'C'
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 2)
        return 1;
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        printf("dlopen: %s\n", dlerror());
        return 1;
    }
    long long (*openLibrary)(void) = (long long (*)(void))dlsym(lib, "OpenLibrary");
    long long (*closeLibrary)(void) = (long long (*)(void))dlsym(lib, "CloseLibrary");
    int (*getScanners)(char*, int) = (int (*)(char*, int))dlsym(lib, "GetScanners");
    int (*getErrorMessage)(unsigned, char*, int) = (int (*)(unsigned, char*, int))dlsym(lib, "GetErrorMessage");
    if (!openLibrary || !closeLibrary || !getScanners || !getErrorMessage)
        return 2;
    openLibrary();
    int size = getScanners(NULL, 0);
    char* scanners = calloc((size_t)size + 1, 1);
    getScanners(scanners, size);
    printf("scanners %s\n", scanners);
    size = getErrorMessage(0x84370324u, NULL, 0);
    char* text = calloc((size_t)size + 1, 1);
    getErrorMessage(0x84370324u, text, size);
    printf("error 804 [%s]\n", text);
    closeLibrary();
    free(scanners);
    free(text);
    return 0;
}
C
cc -std=c11 -o "$chost/host" "$chost/host.c" -ldl || fail "the C host does not build"
(cd / && env -u LD_LIBRARY_PATH QLN_ROOT="$root" "$chost/host" "$privdir/libFidelloService.so" >"$work/host.out" 2>&1) ||
  { cat "$work/host.out" >&2; fail "the C host could not use the installed service library"; }
grep -q "^<ScannerEntry .*(QLNEMU-PKG)" "$work/host.out" || { cat "$work/host.out" >&2; fail "the service lists no emulator"; }
grep -qzF "error 804 [55-804
FidelloWorker: Unknown task.]" "$work/host.out" || { cat "$work/host.out" >&2; fail "GetErrorMessage lacks the table text"; }

# --- The installed remote scan server, run by a member of the group: root's
# sharing settings in /etc/qln decide the port and who may connect; the same
# keys in the group's Settings.ini are ignored and logged. The test root's
# configuration folder is /etc/qln itself.
rroot="$work/remote-root"
mkdir -p "$rroot/common/Qln"
ln -s /etc/qln "$rroot/etc"
remote_port=""
for candidate in $(seq 47100 47199); do
  if ! ss -Htuan "sport = :$candidate" | grep -q .; then remote_port=$candidate; break; fi
done
[ -n "$remote_port" ] || fail "no free port for the remote scan server"
printf '[SharedScanner]\nAllowedPeers=10.99.0.0/16\nPort=%s\n' "$remote_port" >/etc/qln/SharedScanner.ini
cat >"$rroot/common/Qln/Settings.ini" <<INI
[RemoteScanners]
Use=1
[Scanner1]
IP=127.0.0.1
HostName=QLNEMU-PKG
Port=$port
Serial=PKG000000001
[SharedScanner]
Name=*
Enabled=1
Port=0
DetectionEnabled=0
TestOnlyAdmitNetworkScanners=1
AllowedPeers=0.0.0.0/0
AllowRemoteFirmwareWrite=1
INI
: >"$rroot/common/Qln/RemoteScanServer.txt"
chown -R "$member:scanner" "$rroot/common"
install -d -m 0700 -o "$member" -g scanner "$rroot/run"
# exec: the pid is the server's own, for the signal that ends it.
(cd / && exec env -u DISPLAY -u WAYLAND_DISPLAY QLN_ROOT="$rroot" QT_QPA_PLATFORM=offscreen \
  setpriv --reuid="$member" --regid=scanner --init-groups -- /usr/bin/SpanlarRemote >"$work/remote.out" 2>&1) &
remote_pid=$!
pids+=("$remote_pid")
for _ in $(seq 1 100); do
  ss -Htln "sport = :$remote_port" | grep -q . && break
  sleep 0.1
done
ss -Htln "sport = :$remote_port" | grep -q . ||
  { cat "$work/remote.out" "$rroot/common/Qln/RemoteScanServer.txt" >&2; fail "the remote scan server does not listen on root's port $remote_port"; }
# From 127.0.0.1, outside root's access list: the connection is closed.
exec 7<>"/dev/tcp/127.0.0.1/$remote_port"
read -r -t 5 -u 7 _ || true
exec 7<&-
for _ in $(seq 1 50); do
  grep -q "Refused connection from 127.0.0.1: not in the access list" "$rroot/common/Qln/RemoteScanServer.txt" && break
  sleep 0.1
done
kill -TERM "$remote_pid" 2>/dev/null || true
wait "$remote_pid" 2>/dev/null || true
[ ! -e "/proc/$remote_pid" ] || fail "the remote scan server did not end on SIGTERM"
remote_log="$rroot/common/Qln/RemoteScanServer.txt"
for line in "Refused connection from 127.0.0.1: not in the access list" \
  "AllowedPeers in $rroot/common/Qln/Settings.ini is ignored: sharing settings are read from $rroot/etc/SharedScanner.ini only" \
  "AllowRemoteFirmwareWrite in $rroot/common/Qln/Settings.ini is ignored"; do
  grep -qF "$line" "$remote_log" || { cat "$work/remote.out" "$remote_log" >&2; fail "the remote scan server's log lacks: $line"; }
done

# --- Sharing from the Network page through the installed remote scan server:
# the test build's sharing test (the page's own code over the scanner
# library) with the installed programs in place of the build's. Here the USB
# scanner service's engine runs on the fake USB scanner in the test's process;
# further below (sharing_through_installed_service) the same test runs
# against the installed SpanlarService itself, which drives libusb: no USB
# device can be emulated on this kernel, so a libusb stand-in preloaded into
# the program forwards its one device to the fake scanner in a process of
# the test build. With a second argument, the root of such a running
# service (QLN_SHARE_SERVICE_ROOT), the test uses that service.
# The page, with the installed Spanlar registered, starts the installed
# SpanlarRemote by its absolute path with /Minimized; the installed server
# opens the shared scanner through the installed scanner library; the
# installed qln-list-scanners, with a root of its own naming 127.0.0.1, lists
# and opens it through the server; unsharing stops the server (by its id when
# it does not quit) and removes its autostart entry. The server binds every
# address of its network namespace, so the test runs in a namespace made for
# it with only its loopback, as the group's member where it can reach the
# test build, else as root.
sharing_through_installed_server() { # the sharing test program [, the root of a running USB scanner service]
  local share_test="$1" service_root="${2:-}" dir="$work/sharing${2:+-service}" out as=() who="$member"
  out="$dir.out"
  install -d -m 0700 -o "$member" -g scanner "$dir"
  if setpriv --reuid="$member" --regid=scanner --init-groups -- test -x "$share_test"; then
    as=(setpriv --reuid="$member" --regid=scanner --init-groups --)
  else
    who=root
    say "$member cannot reach $share_test: the sharing test runs as root"
  fi
  (cd / && env -u LD_LIBRARY_PATH QLN_INSTALLED_BINDIR=/usr/bin QT_QPA_PLATFORM=offscreen HOME="$dir" TMPDIR="$dir" \
    ${service_root:+QLN_SHARE_SERVICE_ROOT="$service_root"} \
    unshare --net -- sh -c 'ip link set lo up && exec "$@"' sh "${as[@]}" timeout 300 "$share_test" \
    >"$out" 2>&1) || { cat "$out" >&2; fail "sharing through the installed remote scan server failed (as $who)"; }
  grep -q '^\[       OK \] NetworkShareTest\.' "$out" ||
    { cat "$out" >&2; fail "the sharing test did not run through (as $who)"; }
  grep -q '^\[  PASSED  \] 1 test' "$out" ||
    { cat "$out" >&2; fail "the sharing test ran no test (as $who)"; }
  say "sharing from the Network page started, served and stopped the installed SpanlarRemote (as $who${service_root:+, through the installed SpanlarService})"
}
share_test="${QLN_PKG_SHARE_TEST:-}"
if [ -z "$share_test" ] && [ "$build_emulator" = OFF ]; then
  share_test="$(dirname "$emulator")/spanlar_network_share_tests"
fi
if [ -n "$share_test" ] && [ -x "$share_test" ] && ! unshare --net -- true 2>/dev/null; then
  say "no network namespace can be made here: sharing through the installed server not tried"
elif [ -n "$share_test" ] && [ -x "$share_test" ]; then
  sharing_through_installed_server "$share_test"
else
  say "no test build's spanlar_network_share_tests (QLN_PKG_SHARE_TEST): sharing through the installed server not tried"
fi

# --- -install from the build tree refuses; nothing is installed by it.
if out="$("$build/bin/SpanlarService" -install -t:2 2>&1)"; then fail "-install from the build tree did not refuse: $out"; fi
echo "$out" | grep -q "must be installed first" || fail "-install from the build tree: $out"
[ ! -e "/etc/systemd/system/$unit" ] || fail "-install from the build tree wrote a unit"

# --- The installed service in the foreground as the unit runs it (its user
# and group, umask 0007), below a test root: its request block and events
# are the group's, nobody else's.
run_service() { # QLN_ROOT value (empty: none); waits until it serves
  local qroot="$1" folder
  folder="${qroot:+$qroot/group}"
  folder="${folder:-/run/qln}"
  # setpriv replaces itself with the service, so the signal and the exit
  # code are the service's own.
  # NOTIFY_SOCKET as systemd sets it: without it the program only prints its
  # usage. Nobody listens there, so its readiness notes go nowhere.
  env ${qroot:+QLN_ROOT="$qroot"} NOTIFY_SOCKET="$work/notify" setpriv --reuid=spanlar --regid=scanner --init-groups -- sh -c \
    'umask 0007; exec /usr/bin/SpanlarService "Spanlar Service" -t:1' >"$work/service.out" 2>&1 &
  service_pid=$!
  pids+=("$service_pid")
  for _ in $(seq 1 100); do
    [ -e "$folder/SpanlarServiceReply" ] && return 0
    sleep 0.1
  done
  cat "$work/service.out" >&2
  fail "the installed service did not make its objects in $folder"
}
stop_service() {
  kill -TERM "$service_pid"
  local rc=0
  wait "$service_pid" || rc=$?
  [ "$rc" = "0" ] || { cat "$work/service.out" >&2; fail "the service ended with $rc on SIGTERM"; }
}
svcroot="$work/service-root"
install -d -m 2770 -o root -g scanner "$svcroot"
run_service "$svcroot"
[ "$(stat -c '%a %U %G' "$svcroot/group")" = "750 spanlar scanner" ] ||
  fail "group folder: $(stat -c '%a %U %G' "$svcroot/group")"
for f in "$svcroot"/group/*; do
  [ "$(stat -c '%a %U %G' "$f")" = "660 spanlar scanner" ] || fail "$f: $(stat -c '%a %U %G' "$f")"
done
stop_service
[ -z "$(ls -A "$svcroot/group")" ] || fail "the service left objects: $(ls -A "$svcroot/group")"

# --- The installed service with the fake USB scanner behind it, shared from
# the Network page. The libusb stand-in (usbservice/tests/forward: test
# infrastructure, never installed) is compiled here with the system compiler
# as a plain library (the installed program has no sanitizer runtime for an
# instrumented one) and preloaded into /usr/bin/SpanlarService, run as its
# unit runs it (its user and group, umask 0007) below a root of its own. The
# stand-in shows one device and forwards its transfers over a Unix socket in
# a folder of the group's to the test build's qln-fake-usb-scanner (the fake
# USB scanner on the emulator's scanner model). The sharing test takes that
# service's root (QLN_SHARE_SERVICE_ROOT) and runs no engine of its own: the
# installed SpanlarRemote opens the shared scanner through the installed
# service and the installed qln-list-scanners lists it. The service's log
# holds the fake scanner's firmware time stamp, read through the stand-in.
sharing_through_installed_service() { # the sharing test program, the fake-scanner program
  local share_test="$1" fake="$2" forward="$here/usbservice/tests/forward" dir="$work/usb-forward"
  local root="$work/share-service" fake_pid forward_pid rc=0 cflags
  install -d -m 0755 "$dir"
  cflags="$(pkg-config --cflags libusb-1.0)" || fail "no libusb-1.0 headers for the libusb stand-in"
  # shellcheck disable=SC2086
  c++ -std=c++20 -O2 -fPIC -shared -Wall -Wextra -Werror $cflags -I"$forward" -o "$dir/libqln_usb_standin.so" \
    "$forward/libusb_standin.cpp" "$forward/usb_forward_host.cpp" -pthread -Wl,--no-undefined >"$dir/build.log" 2>&1 ||
    { cat "$dir/build.log" >&2; fail "the libusb stand-in did not build"; }
  install -d -m 2750 -o root -g scanner "$dir/device"
  (umask 0007 && exec "$fake" --socket "$dir/device/socket" --name "Emulated USB Scanner" --serial EMUUSB000225) \
    >"$work/fake-usb-scanner.out" 2>&1 &
  fake_pid=$!
  pids+=("$fake_pid")
  for _ in $(seq 1 100); do
    [ -S "$dir/device/socket" ] && break
    sleep 0.1
  done
  [ -S "$dir/device/socket" ] || { cat "$work/fake-usb-scanner.out" >&2; fail "qln-fake-usb-scanner made no socket"; }
  install -d -m 2770 -o root -g scanner "$root"
  env QLN_ROOT="$root" NOTIFY_SOCKET="$work/notify" QLN_USB_FORWARD_SOCKET="$dir/device/socket" \
    setpriv --reuid=spanlar --regid=scanner --init-groups -- sh -c \
    'umask 0007; export LD_PRELOAD="$1"; exec /usr/bin/SpanlarService "Spanlar Service" -t:1' sh "$dir/libqln_usb_standin.so" \
    >"$work/service-forward.out" 2>&1 &
  forward_pid=$!
  pids+=("$forward_pid")
  for _ in $(seq 1 100); do
    [ -e "$root/group/SpanlarServiceReply" ] && break
    sleep 0.1
  done
  [ -e "$root/group/SpanlarServiceReply" ] ||
    { cat "$work/service-forward.out" >&2; fail "the installed service with the libusb stand-in made no objects in $root/group"; }
  sharing_through_installed_server "$share_test" "$root"
  # The same scanner shared by keyboard in the installed Spanlar itself.
  keyboard_sharing usb local "Emulated USB Scanner" "$root"
  kill -TERM "$forward_pid"
  wait "$forward_pid" || rc=$?
  [ "$rc" = "0" ] || { cat "$work/service-forward.out" >&2; fail "the service with the libusb stand-in ended with $rc on SIGTERM"; }
  kill -TERM "$fake_pid"
  wait "$fake_pid" 2>/dev/null || true
  local service_log="$root/common/Qln/Spanlar Service.log"
  grep -qF "Scanner FX3 firmware time stamp: FX3 2026-12-01 10:00" "$service_log" ||
    { cat "$service_log" "$work/fake-usb-scanner.out" >&2; fail "the installed service did not read the fake scanner through the libusb stand-in"; }
  say "the installed SpanlarService served the fake USB scanner through the libusb stand-in: shared from the Network page, opened by the installed SpanlarRemote and listed by qln-list-scanners"
}
fake_usb_scanner="${QLN_PKG_FAKE_USB_SCANNER:-}"
if [ -z "$fake_usb_scanner" ] && [ -n "$share_test" ]; then
  fake_usb_scanner="$(dirname "$share_test")/qln-fake-usb-scanner"
fi
if [ -z "$share_test" ] || [ ! -x "$share_test" ] || [ ! -x "$fake_usb_scanner" ]; then
  say "no test build's spanlar_network_share_tests and qln-fake-usb-scanner (QLN_PKG_SHARE_TEST, QLN_PKG_FAKE_USB_SCANNER): sharing through the installed service not tried"
elif ! unshare --net -- true 2>/dev/null; then
  say "no network namespace can be made here: sharing through the installed service not tried"
elif ! command -v c++ >/dev/null; then
  say "no C++ compiler for the libusb stand-in: sharing through the installed service not tried"
else
  sharing_through_installed_service "$share_test" "$fake_usb_scanner"
fi

# --- Started twice, the packaged service leaves the shared folder of its log
# as the tmpfiles rule made it.
shared_qln="$data_root/Qln"
state="$(systemctl is-system-running 2>/dev/null || true)"
case "$state" in
running | degraded | starting)
  for _ in 1 2; do
    systemctl restart "$unit" || fail "systemctl restart $unit"
    systemctl is-active --quiet "$unit" || fail "$unit is not active"
    [ "$(stat -c '%a %U %G' "$shared_qln")" = "2770 root scanner" ] || fail "$shared_qln: $(stat -c '%a %U %G' "$shared_qln")"
  done
  systemctl stop "$unit"
  ;;
*)
  # No systemd here: the unit's runtime folder by hand, the program as the
  # unit starts it, twice.
  say "systemd is not running ($state): the service runs as its unit would, not under systemd"
  if [ "$run_qln_existed" = "0" ]; then
    for _ in 1 2; do
      install -d -m 0750 -o spanlar -g scanner /run/qln
      run_service ""
      stop_service
      rm -rf /run/qln
      [ "$(stat -c '%a %U %G' "$shared_qln")" = "2770 root scanner" ] || fail "$shared_qln: $(stat -c '%a %U %G' "$shared_qln")"
    done
  else
    say "/run/qln exists (a service runs here?): the two starts are skipped"
  fi
  ;;
esac

# --- Purge: the packages' files, root's settings, unit and rules go, and
# the data root's empty folders; what Debian keeps stays: the group and its
# members, the system user "spanlar" (so no file is left to a freed uid), and
# the users' files with the folders that hold them.
echo "kept" >"$shared_qln/qln-package-test.keep"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${packages[@]}" >"$work/purge.log" 2>&1 ||
  { cat "$work/purge.log" >&2; fail "apt-get purge ${packages[*]}"; }
while read -r path _; do
  [ ! -e "$path" ] && [ ! -L "$path" ] || fail "purge left $path"
done <"$work/contents.all"
for gone in /etc/qln "$privdir" /usr/share/qln "$data_root/Brisel"; do
  [ ! -e "$gone" ] || fail "purge left $gone: $(ls -A "$gone" | head -5 | tr '\n' ' ')"
done
# The registry store is one of the machine's files, the product record in it
# too (an administrator's changes, other editions' keys).
cmp -s "$store" "$work/HKLM.reg.installed" || fail "purge touched the registry store $store"
for p in "${packages[@]}"; do
  ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "installed\|config-files" || fail "$p is not purged"
done
getent passwd spanlar >/dev/null || fail "purge removed the system user spanlar"
getent group scanner >/dev/null || fail "purge removed the group scanner"
id -nG "$member" | tr ' ' '\n' | grep -qx scanner || fail "purge took $member out of the group scanner"
[ "$(cat "$shared_qln/qln-package-test.keep")" = "kept" ] || fail "purge touched $shared_qln"
[ "$(stat -c '%a %U %G' "$shared_qln")" = "2770 root scanner" ] || fail "$shared_qln after purge: $(stat -c '%a %U %G' "$shared_qln")"
orphans="$(find "$data_root" /etc /run -xdev \( -nouser -o -nogroup \) -print 2>/dev/null | head -5)"
[ -z "$orphans" ] || fail "files of a freed user or group: $orphans"

say "passed in $(($(date +%s) - started)) s"
