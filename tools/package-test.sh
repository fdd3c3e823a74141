#!/usr/bin/env bash
# System test of the Debian package, run as root by tools/test.sh after the
# unit tests (it changes the machine, so it never runs beside them). It builds
# the package from a release build of its own (the sanitized test build is no
# program to install), checks it with lintian, its contents against the table
# below and its unit with systemd-analyze; installs it with apt-get, checks
# the group, the user, the shared folders, the scanner library through
# pkg-config and a small C program, the installed programs against the build
# tree's emulator (loopback only) and the installed service; purges it and
# checks what goes and what stays. Whatever it changed is put back at the end
# (group "scanner" and its members, user, rules of the developer's set-up,
# packages that came in as dependencies, folders and files it made).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${QLN_PKG_BUILD_DIR:-$here/build-pkg}"
package=qln-scanner
unit=spanlar-service.service

say() { echo "package-test: $*"; }
fail() {
  echo "package-test: FAILED: $*" >&2
  exit 1
}
if [ "$(id -u)" != "0" ]; then
  say "needs root (it installs and purges the package); skipped"
  exit 0
fi
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "installed"; then
  say "$package is installed on this machine; the test would remove it; skipped"
  exit 0
fi
started=$(date +%s)

# --- Build the package.
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQLN_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr "${launcher[@]}" >/dev/null
rm -f "$build"/${package}_*.deb
cmake --build "$build" -j "${QLN_PKG_JOBS:-$(nproc)}" --target package >/dev/null
deb="$(ls "$build"/${package}_*.deb)"
say "built $deb in $(($(date +%s) - started)) s"

work="$(mktemp -d /tmp/qln-package-test.XXXXXX)"
chmod 0755 "$work"

# --- State to put back.
group_line="$(getent group scanner || true)"
user_existed=0
getent passwd spanlar >/dev/null && user_existed=1
tmpfiles_rule=/usr/lib/tmpfiles.d/qln.conf
[ -f "$tmpfiles_rule" ] && cp -p "$tmpfiles_rule" "$work/tmpfiles.saved"
run_qln_existed=0
[ -e /run/qln ] && run_qln_existed=1
log="/var/lib/Qln/Spanlar Service.log"
log_existed=0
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
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "installed\|config-files"; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$package" >/dev/null 2>&1
  fi
  dpkg-query -W -f='${Package}\n' | sort >"$work/packages.after"
  added="$(comm -13 "$work/packages.before" "$work/packages.after" | grep -vx "$package")"
  if [ -n "$added" ]; then
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq $added >/dev/null 2>&1
  fi
  if [ -f "$work/tmpfiles.saved" ]; then
    cp -p "$work/tmpfiles.saved" "$tmpfiles_rule"
  fi
  userdel "$member" >/dev/null 2>&1
  if [ "$user_existed" = "0" ] && getent passwd spanlar >/dev/null; then userdel spanlar >/dev/null 2>&1; fi
  if [ -z "$group_line" ]; then
    getent group scanner >/dev/null && groupdel scanner
  else
    members="$(echo "$group_line" | cut -d: -f4)"
    gpasswd -M "$members" scanner >/dev/null 2>&1
  fi
  [ "$run_qln_existed" = "0" ] && rm -rf /run/qln
  [ "$log_existed" = "0" ] && rm -f "$log" "/var/lib/Qln/Spanlar Service.bck"
  rm -f /var/lib/Qln/qln-package-test.keep
  rm -rf "$work"
}
trap restore EXIT

# --- lintian: no errors; the warnings are listed.
lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
if grep -q '^E:' "$work/lintian.txt"; then
  cat "$work/lintian.txt" >&2
  fail "lintian reports errors"
fi
if grep -q '^W:' "$work/lintian.txt"; then
  say "lintian warnings:"
  grep '^W:' "$work/lintian.txt" | sed 's/^/  /'
fi

# --- Contents against the expected table (files; folders are not listed).
libdir="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)"
expected_contents() {
  cat <<EOF
/lib/systemd/system/spanlar-service.service 644
/lib/udev/rules.d/70-spanlar-scanner.rules 644
/usr/bin/SpanlarRemote 755
/usr/bin/SpanlarService 755
/usr/bin/qln-list-scanners 755
/usr/bin/qln-scan-page 755
/usr/include/QlnLowLevel.h 644
$libdir/libCalport.so 644
$libdir/libFaultlex.so 644
$libdir/libFidelloService.so 644
$libdir/libFidelloWorker.so 644
$libdir/libPipralLib.so 644
$libdir/libQlnLowLevel64.so 644
$libdir/libSharedstate.so 644
$libdir/libqln_imagefiles.so 644
$libdir/pkgconfig/QlnLowLevel64.pc 644
/usr/lib/sysusers.d/qln.conf 644
/usr/lib/tmpfiles.d/qln.conf 644
/usr/share/applications/spanlar-remote.desktop 644
/usr/share/applications/spanlar-service-settings.desktop 644
/usr/share/doc/qln-scanner/changelog.gz 644
/usr/share/doc/qln-scanner/copyright 644
/usr/share/qln/Language/Faultlex.en-US.lng 644
/usr/share/qln/Language/QlnLowLevelRes.template.lng 644
EOF
}
expected_contents | sort >"$work/contents.expected"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {
    m = 0; p = $1
    for (i = 2; i <= 10; i++) { c = substr(p, i, 1); if (c != "-") m += 2 ^ (9 - (i - 1)) }
    path = $6; sub(/^\./, "", path)
    printf "%s %o\n", path, m
  }' | sort >"$work/contents.actual"
if ! diff -u "$work/contents.expected" "$work/contents.actual" >"$work/contents.diff"; then
  cat "$work/contents.diff" >&2
  fail "package contents differ from the expected table"
fi
depends="$(dpkg-deb -f "$deb" Depends)"
for dep in acl adduser libusb-1.0-0 libc6; do
  echo "$depends" | grep -q "\b$dep\b" || fail "Depends lacks $dep: $depends"
done

# --- Installing over a group "scanner" that another package made: its
# members stay. A member of our own stands for them.
getent group scanner >/dev/null || groupadd --system scanner
useradd --system --no-create-home --shell /usr/sbin/nologin -G scanner "$member"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get install $deb"; }

getent passwd spanlar >/dev/null || fail "no user spanlar"
[ "$(id -gn spanlar)" = "scanner" ] || fail "spanlar's group is $(id -gn spanlar), not scanner"
id -nG "$member" | tr ' ' '\n' | grep -qx scanner || fail "the group scanner lost its member $member"
while read -r type path mode user group _; do
  [ "$type" = "d" ] && [ "$mode" = "2770" ] || continue
  got="$(stat -c '%a %U %G' "$path")"
  [ "$got" = "2770 root scanner" ] || fail "$path is $got, not 2770 root scanner"
done <"$here/tools/tmpfiles/qln.conf"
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
QLN_ROOT="$root" "$build/bin/qln-scanner-emulator" --address 127.0.0.1 --no-discovery --host-name QLNEMU-PKG \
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

# --- The suite's libraries from the installed package alone: programs in
# folders of their own, no run path into a build tree, no LD_LIBRARY_PATH.
# A program that reaches the scanner through Calport's binding: the binding
# finds the installed scanner library beside Calport. A scanner library that
# anyone may write, planted beside the program, is passed over with its
# reason (taken, it would not even load).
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
c++ -std=c++20 -I"$here/calport/include" -o "$prog/inquiry" "$prog/inquiry.cpp" -lCalport \
  $(pkg-config --cflags --libs QlnLowLevel64) || fail "a program does not build against the installed libCalport.so"
if readelf -d "$prog/inquiry" "$libdir/libCalport.so" | grep -q 'R.*PATH'; then fail "a run path is set"; fi
echo "planted" >"$prog/libQlnLowLevel64.so"
chmod 0666 "$prog/libQlnLowLevel64.so"
(cd / && env -u LD_LIBRARY_PATH QLN_ROOT="$root" "$prog/inquiry" >"$work/inquiry.out" 2>&1) ||
  { cat "$work/inquiry.out" >&2; fail "the Calport program got no inquiry from the emulator"; }
grep -q "^inquiry 0 vendor '" "$work/inquiry.out" || { cat "$work/inquiry.out" >&2; fail "no inquiry data"; }
grep -qF "ScanFwd: scanner library passed over: $prog/libQlnLowLevel64.so: is writable by others" "$work/inquiry.out" ||
  { cat "$work/inquiry.out" >&2; fail "the planted scanner library was not reported"; }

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
(cd / && env -u LD_LIBRARY_PATH QLN_ROOT="$root" "$chost/host" "$libdir/libFidelloService.so" >"$work/host.out" 2>&1) ||
  { cat "$work/host.out" >&2; fail "the C host could not use the installed service library"; }
grep -q "^<ScannerEntry .*(QLNEMU-PKG)" "$work/host.out" || { cat "$work/host.out" >&2; fail "the service lists no emulator"; }
grep -qzF "error 804 [55-804
FidelloWorker: Unknown task.]" "$work/host.out" || { cat "$work/host.out" >&2; fail "GetErrorMessage lacks the table text"; }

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
  env ${qroot:+QLN_ROOT="$qroot"} setpriv --reuid=spanlar --regid=scanner --init-groups -- sh -c \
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

# --- Started twice, the packaged service leaves the shared /var/lib/Qln as
# the tmpfiles rule made it.
state="$(systemctl is-system-running 2>/dev/null || true)"
case "$state" in
running | degraded | starting)
  for _ in 1 2; do
    systemctl restart "$unit" || fail "systemctl restart $unit"
    systemctl is-active --quiet "$unit" || fail "$unit is not active"
    [ "$(stat -c '%a %U %G' /var/lib/Qln)" = "2770 root scanner" ] || fail "/var/lib/Qln: $(stat -c '%a %U %G' /var/lib/Qln)"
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
      [ "$(stat -c '%a %U %G' /var/lib/Qln)" = "2770 root scanner" ] || fail "/var/lib/Qln: $(stat -c '%a %U %G' /var/lib/Qln)"
    done
  else
    say "/run/qln exists (a service runs here?): the two starts are skipped"
  fi
  ;;
esac

# --- Purge: the package's files, unit, rules and user go; the data stay.
echo "kept" >/var/lib/Qln/qln-package-test.keep
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$package" >"$work/purge.log" 2>&1 ||
  { cat "$work/purge.log" >&2; fail "apt-get purge $package"; }
while read -r path _; do
  [ ! -e "$path" ] || fail "purge left $path"
done <"$work/contents.expected"
! getent passwd spanlar >/dev/null || fail "purge left the user spanlar"
getent group scanner >/dev/null || fail "purge removed the group scanner"
id -nG "$member" | tr ' ' '\n' | grep -qx scanner || fail "purge took $member out of the group scanner"
[ "$(cat /var/lib/Qln/qln-package-test.keep)" = "kept" ] || fail "purge touched /var/lib/Qln"
[ "$(stat -c '%a %U %G' /var/lib/Qln)" = "2770 root scanner" ] || fail "/var/lib/Qln after purge: $(stat -c '%a %U %G' /var/lib/Qln)"

say "passed in $(($(date +%s) - started)) s"
