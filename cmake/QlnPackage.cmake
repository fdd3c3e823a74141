# The Debian packages, made by CPack's DEB generator from the install rules
# (cmake/QlnInstall.cmake), one per install component:
#   libqlnlowlevel64-<major>  the scanner library (soname libQlnLowLevel64.so.<major>)
#   libqlnlowlevel64-dev      its header, pkg-config file and development link
#   qln-scanner               the programs, the suite's private libraries,
#                             root's settings, catalogues, unit and rules
#   libsane-qln               the SANE backend (libsane-qln.so.1 where libsane
#                             looks for backends), its dll.d entry and settings
# `cmake --build <dir> --target package` in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr (tools/package-test.sh adds the hardening flags
# of dpkg-buildflags). Dependencies on other packages are computed from the
# linked libraries (dpkg-shlibdeps, which finds the suite's own libraries in
# the build tree) plus what the maintainer scripts and the device rule run.
set(CPACK_GENERATOR "DEB")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL lib dev scanner sane)
set(CPACK_PACKAGE_NAME "qln-scanner")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Qln")
set(CPACK_PACKAGE_CONTACT "Qln Developers <developers@qln.example.com>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE "qln")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build.*/;/\\\\.git/")

set(qln_lib_package "libqlnlowlevel64-${PROJECT_VERSION_MAJOR}")
set(qln_exact_version "(= ${PROJECT_VERSION})")
set(qln_debian_dir "${CMAKE_CURRENT_LIST_DIR}/install/debian")

# The scanner library: its shlibs file for programs built against it, the
# ldconfig trigger. It needs the suite's image file and pipeline libraries and
# the shared data folders, which the programs' package brings.
set(CPACK_DEBIAN_LIB_PACKAGE_NAME "${qln_lib_package}")
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION "libs")
# (Only the scanner library has a soname; the other packages get no shlibs.)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_LIB_PACKAGE_DEPENDS "qln-scanner ${qln_exact_version}")
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA "${qln_debian_dir}/lib/triggers")
set(CPACK_COMPONENT_LIB_DESCRIPTION "scanner library of the Qln wide-format document scanners
The scanner library libQlnLowLevel64 with its C interface of scan* functions:
finding USB and network scanners, opening them, scanning and the scanners'
settings, calibration and accounting.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME "libqlnlowlevel64-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION "libdevel")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${qln_lib_package} ${qln_exact_version}")
set(CPACK_COMPONENT_DEV_DESCRIPTION "scanner library of the Qln scanners - development files
The C header QlnLowLevel.h, the pkg-config file QlnLowLevel64 and the link
libQlnLowLevel64.so for programs built against the scanner library
(cc app.c $(pkg-config --cflags --libs QlnLowLevel64)).")

# acl: the device rule runs setfacl; adduser: the group and user where
# systemd-sysusers is missing; init-system-helpers: deb-systemd-helper;
# libsnmp40, libudev1, libcups2: the scanning application's printer and USB
# detection.
set(CPACK_DEBIAN_SCANNER_PACKAGE_NAME "qln-scanner")
set(CPACK_DEBIAN_SCANNER_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_SCANNER_PACKAGE_DEPENDS
  "${qln_lib_package} ${qln_exact_version}, acl, adduser, init-system-helpers (>= 1.58), libsnmp40, libudev1, libcups2")
# The postinst writes the product's record with the package's version.
configure_file("${qln_debian_dir}/postinst.in" "${PROJECT_BINARY_DIR}/install/debian/postinst" @ONLY)
set(CPACK_DEBIAN_SCANNER_PACKAGE_CONTROL_EXTRA
  "${PROJECT_BINARY_DIR}/install/debian/postinst" "${qln_debian_dir}/prerm" "${qln_debian_dir}/postrm"
  "${qln_debian_dir}/conffiles")
set(CPACK_COMPONENT_SCANNER_DESCRIPTION "software of the Qln wide-format document scanners
The scanning application Spanlar, which starts at logon behind its icon in
the desktop's notification area and shows the scanners' status, settings,
timers and one-touch keys, the USB scanner service SpanlarService with its
systemd unit, device rule, group and user, the remote scan server
SpanlarRemote, the calibration program SpanlarCalibrate, the result viewer
Scopel6, the example programs qln-list-scanners and qln-scan-page, and the
suite's own libraries (image pipeline, shared state, error texts, Calport,
worker, host service) in a private folder. Root's settings are in /etc/qln,
the users' shared data in /var/lib/qln.")

# The SANE backend: libsane's dll loader opens it (libsane1 is what loads it;
# the entry file in dll.d is libsane's own folder) and the backend opens the
# scanner library by its absolute path, so neither shows up in the linked
# libraries. Both files in /etc are conffiles: a purge removes them.
set(CPACK_DEBIAN_SANE_PACKAGE_NAME "libsane-qln")
set(CPACK_DEBIAN_SANE_PACKAGE_SECTION "libs")
set(CPACK_DEBIAN_SANE_PACKAGE_DEPENDS "libsane1, ${qln_lib_package} ${qln_exact_version}")
set(CPACK_DEBIAN_SANE_PACKAGE_CONTROL_EXTRA "${qln_debian_dir}/sane/conffiles")
set(CPACK_COMPONENT_SANE_DESCRIPTION "SANE backend of the Qln wide-format document scanners
The backend qln of the scanner access library SANE, which scanimage and
every other SANE program load through libsane: it reaches the scanners through
the scanner library libQlnLowLevel64. It is registered in /etc/sane.d/dll.d;
its settings are in /etc/sane.d/qln.conf. It lists no scanners yet.")
include(CPack)
