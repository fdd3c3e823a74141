# What `cmake --install` lays out, as an installed Debian system expects it
# (GNUInstallDirs), in four components, one per package (cmake/QlnPackage.cmake):
#   lib     the scanner library libQlnLowLevel64.so.<major> (its soname) in the
#           system's library folder;
#   dev     its C header, pkg-config file and the development link
#           libQlnLowLevel64.so;
#   scanner (the default component of every other install rule) the programs,
#           the suite's own libraries in the private folder <libdir>/qln, root's
#           settings in /etc/qln, the catalogues, desktop entries, the unit and
#           the system's rules;
#   sane    the SANE backend, its dll.d entry and settings (sane/CMakeLists.txt).
# The emulator, the benchmarks and the tests are not installed.

# Folders of the system's rules. Below /usr they are where Debian 12 keeps a
# package's units and device rules (/lib) and its tmpfiles and sysusers rules
# (/usr/lib); below any other prefix, inside that prefix.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(qln_rules_base "/lib")
  set(qln_usr_rules_base "/usr/lib")
else()
  set(qln_rules_base "${CMAKE_INSTALL_PREFIX}/lib")
  set(qln_usr_rules_base "${CMAKE_INSTALL_PREFIX}/lib")
endif()
set(QLN_SYSTEMD_UNIT_DIR "${qln_rules_base}/systemd/system" CACHE PATH "Folder of the service unit")
set(QLN_UDEV_RULES_DIR "${qln_rules_base}/udev/rules.d" CACHE PATH "Folder of the device rule")
set(QLN_TMPFILES_DIR "${qln_usr_rules_base}/tmpfiles.d" CACHE PATH "Folder of the tmpfiles rule")
set(QLN_SYSUSERS_DIR "${qln_usr_rules_base}/sysusers.d" CACHE PATH "Folder of the sysusers rule")
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(qln_install_dir "${CMAKE_CURRENT_LIST_DIR}/install")
set(QLN_SERVICE_PROGRAM "${CMAKE_INSTALL_FULL_BINDIR}/SpanlarService")
set(QLN_SERVICE_UNIT "${QLN_SYSTEMD_UNIT_DIR}/spanlar-service.service")

# Run paths of the installed files. Linked once with the install run path
# (CMAKE_INSTALL_RPATH: $ORIGIN, then the private folder), so the build
# tree's copy holds the same absolute or $ORIGIN folders and no room is padded
# for a rewrite; the installed copy keeps only the private folder, by its
# absolute path (the shorter text fits in place).
function(qln_install_run_path target destination)
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
  install(CODE "file(RPATH_SET FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\" NEW_RPATH \"${QLN_FULL_PRIVATE_LIBDIR}\")"
    COMPONENT ${ARGN})
endfunction()

# --- Package libqlnlowlevel64-<major> and -dev: the scanner library.
# Installed, it finds the suite's image file library in the private folder
# (run path) and loads the pipeline library from there by absolute path.
install(TARGETS QlnLowLevel64
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev)
qln_install_run_path(QlnLowLevel64 ${CMAKE_INSTALL_LIBDIR} lib)
install(FILES ${PROJECT_SOURCE_DIR}/lowlevel/include/QlnLowLevel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT dev)
configure_file(${qln_install_dir}/QlnLowLevel64.pc.in ${PROJECT_BINARY_DIR}/install/QlnLowLevel64.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/install/QlnLowLevel64.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT dev)

# --- Package qln-scanner.
# The suite's own libraries: a private folder, no sonames of their own.
foreach(lib PipralLib Sharedstate qln_operator Faultlex Calport qln_imagefiles FidelloWorker FidelloService Primetune Lensguide
    Optotune Checkbench Thickset Lumalink Basic Feedscale Panelprobe Guidecheck Kestro Noise Sidetrim Stitch)
  if(TARGET ${lib})
    install(TARGETS ${lib} LIBRARY DESTINATION ${QLN_PRIVATE_LIBDIR} COMPONENT scanner)
    qln_install_run_path(${lib} ${QLN_PRIVATE_LIBDIR} scanner)
  endif()
endforeach()

# Programs.
foreach(program Spanlar SpanlarService SpanlarRemote SpanlarCalibrate Scopel6 Camproof QlnHalt QlnLanguage QlnUnplug Rawtap qln-list-scanners qln-scan-page)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT scanner)
    qln_install_run_path(${program} ${CMAKE_INSTALL_BINDIR} scanner)
  endif()
endforeach()
# The installed service knows itself and its packaged unit; run from anywhere
# else its -install refuses rather than make a unit point into a build tree.
target_compile_definitions(SpanlarService PRIVATE
  QLN_SERVICE_PROGRAM="${QLN_SERVICE_PROGRAM}" QLN_SERVICE_UNIT="${QLN_SERVICE_UNIT}")

# Root's settings (conffiles): the scanner library's ini and the remote scan
# server's sharing settings, read before anything in the shared data folders.
install(FILES ${qln_install_dir}/QlnLowLevel64.INI ${qln_install_dir}/SharedScanner.ini
  ${qln_install_dir}/SpanlarCalibrate.ini
  DESTINATION ${QLN_FULL_SYSCONFDIR} COMPONENT scanner)

# Language catalogues: the translators' templates (translated catalogues are
# made from them and placed in "Language" beside the scanning application, or
# in /usr/share/qln/Language, where the remote scan server looks when its own
# folder has none), and Faultlex's English catalogue where Faultlex looks on an
# installed system.
file(GLOB qln_catalogues ${PROJECT_SOURCE_DIR}/lowlevel/errors/lang/*.lng
  ${PROJECT_SOURCE_DIR}/apps/Spanlar/lang/*.lng
  ${PROJECT_SOURCE_DIR}/apps/SpanlarRemote/lang/*.lng
  ${PROJECT_SOURCE_DIR}/apps/SpanlarCalibrate/lang/*.lng)
install(FILES ${qln_catalogues} ${FAULTLEX_ENGLISH_CATALOGUE} DESTINATION ${CMAKE_INSTALL_DATADIR}/qln/Language)
# The scanning application's notification pictures.
install(FILES ${PROJECT_SOURCE_DIR}/apps/Spanlar/windows/data/Twarning.png
  ${PROJECT_SOURCE_DIR}/apps/Spanlar/windows/data/Terror.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/qln/Spanlar COMPONENT scanner)
# The cloud service's terms, which the scanner settings dialog shows.
install(FILES ${PROJECT_SOURCE_DIR}/apps/Spanlar/windows/data/tovarine.txt
  DESTINATION ${CMAKE_INSTALL_DATADIR}/qln/Spanlar COMPONENT scanner)

# The hardware the package serves, announced to AppStream (the device rule's ids).
install(FILES ${qln_install_dir}/com.example.qln.scanner.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Desktop entries of the programs with windows.
install(FILES ${qln_install_dir}/spanlar-service-settings.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
if(TARGET SpanlarRemote)
  install(FILES ${qln_install_dir}/spanlar-remote.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()
# The result viewer opens the ".con" result files.
if(TARGET Scopel6)
  install(FILES ${qln_install_dir}/qln-viewer.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${qln_install_dir}/qln-viewer-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
    RENAME qln-viewer.xml)
endif()

# The calibration program: started by the scanning application with its
# switch, so its entry stays out of the menus.
if(TARGET SpanlarCalibrate)
  install(FILES ${qln_install_dir}/spanlar-calibrate.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()
# The camera verification program, from the menu or a terminal.
if(TARGET Camproof)
  install(FILES ${qln_install_dir}/camproof.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()
# The scanning application's help page and read-me (its data folder); its
# menu entry, whose id "Spanlar" is also the one of the copy "/CreateLink"
# makes in the user's folder and of its desktop notifications; and its start
# at logon behind its icon (an XDG autostart entry, a conffile: the
# administrator may switch it off).
if(TARGET Spanlar)
  install(FILES ${PROJECT_SOURCE_DIR}/apps/Spanlar/windows/data/ReadMe.htm
    DESTINATION ${CMAKE_INSTALL_DATADIR}/qln/Spanlar COMPONENT scanner)
  install(FILES ${PROJECT_SOURCE_DIR}/apps/Spanlar/windows/data/Help/SpanlarHelp.htm
    DESTINATION ${CMAKE_INSTALL_DATADIR}/qln/Spanlar/Help COMPONENT scanner)
  install(FILES ${qln_install_dir}/Spanlar.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${qln_install_dir}/spanlar-autostart.desktop DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/xdg/autostart
    RENAME Spanlar.desktop)
endif()
# The raw dump program, started by service staff from the menu.
if(TARGET Rawtap)
  install(FILES ${qln_install_dir}/rawtap.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()

# The system's rules and the service unit.
install(FILES ${PROJECT_SOURCE_DIR}/usbservice/70-spanlar-scanner.rules DESTINATION ${QLN_UDEV_RULES_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/lowlevel/transport/scsi/70-qln-scanners.rules DESTINATION ${QLN_UDEV_RULES_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/tools/tmpfiles/qln.conf DESTINATION ${QLN_TMPFILES_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/tools/sysusers/qln.conf DESTINATION ${QLN_SYSUSERS_DIR})
configure_file(${PROJECT_SOURCE_DIR}/usbservice/spanlar-service.service.in
  ${PROJECT_BINARY_DIR}/install/spanlar-service.service @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/install/spanlar-service.service DESTINATION ${QLN_SYSTEMD_UNIT_DIR})

# Licence and change log of each package, where Debian keeps them.
configure_file(${qln_install_dir}/changelog.in ${PROJECT_BINARY_DIR}/install/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/install/changelog.gz
  COMMAND gzip -n -9 -c ${PROJECT_BINARY_DIR}/install/changelog > ${PROJECT_BINARY_DIR}/install/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/install/changelog VERBATIM)
add_custom_target(qln_install_docs ALL DEPENDS ${PROJECT_BINARY_DIR}/install/changelog.gz)
foreach(component_package lib:libqlnlowlevel64-${PROJECT_VERSION_MAJOR} dev:libqlnlowlevel64-dev scanner:qln-scanner
    sane:libsane-qln)
  string(REPLACE ":" ";" component_package ${component_package})
  list(GET component_package 0 component)
  list(GET component_package 1 package)
  install(FILES ${qln_install_dir}/copyright ${PROJECT_BINARY_DIR}/install/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

# The service's tests check the unit as the package installs it.
if(TARGET usbservice_tests)
  target_compile_definitions(usbservice_tests PRIVATE
    QLN_SERVICE_UNIT_BUILT="${PROJECT_BINARY_DIR}/install/spanlar-service.service"
    QLN_SERVICE_PROGRAM="${QLN_SERVICE_PROGRAM}")
endif()
