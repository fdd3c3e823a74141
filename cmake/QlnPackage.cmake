# The Debian package, made by CPack's DEB generator from the install rules
# (cmake/QlnInstall.cmake): `cmake --build <dir> --target package` in a build
# configured with -DCMAKE_INSTALL_PREFIX=/usr. Its dependencies are computed
# from the linked libraries (dpkg-shlibdeps) plus what the maintainer scripts
# and the device rule run.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "qln-scanner")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Qln")
set(CPACK_PACKAGE_CONTACT "Qln Developers <developers@qln.example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "software of the Qln wide-format document scanners")
set(CPACK_PACKAGE_DESCRIPTION "The scanner library libQlnLowLevel64.so with its C header and
pkg-config file, the image pipeline library, the USB scanner service
SpanlarService with its systemd unit, device rule, group and user, the remote
scan server SpanlarRemote, and the example programs qln-list-scanners and
qln-scan-page.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# acl: the device rule runs setfacl; adduser: the group and user where
# systemd-sysusers is missing; init-system-helpers: deb-systemd-helper.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "acl, adduser, init-system-helpers (>= 1.58)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  "${CMAKE_CURRENT_LIST_DIR}/install/debian/postinst"
  "${CMAKE_CURRENT_LIST_DIR}/install/debian/prerm"
  "${CMAKE_CURRENT_LIST_DIR}/install/debian/postrm"
  "${CMAKE_CURRENT_LIST_DIR}/install/debian/triggers")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build.*/;/\\\\.git/")
include(CPack)
