# What belongs to the programs beside their files: a manual page for each,
# made at build time by help2man from the program's own --help and --version
# (so it never says other than the program), and the icon of each program
# with a window in the hicolor theme. Installed below CMAKE_INSTALL_MANDIR and
# CMAKE_INSTALL_DATADIR.

find_program(QLN_HELP2MAN help2man)
find_program(QLN_GZIP gzip)

# program -> section and the one line of the page's NAME.
set(qln_man_Spanlar_section 1)
set(qln_man_Spanlar_name "watch the Qln scanners from the desktop's notification area")
set(qln_man_SpanlarService_section 8)
set(qln_man_SpanlarService_name "USB scanner service of the Qln scanners")
set(qln_man_SpanlarRemote_section 1)
set(qln_man_SpanlarRemote_name "share a scanner of this computer over the network")
set(qln_man_SpanlarCalibrate_section 1)
set(qln_man_SpanlarCalibrate_name "run one calibration of a scanner through the worker library")
set(qln_man_Scopel6_section 1)
set(qln_man_Scopel6_name "show a stored test result of the scanner test suite")
set(qln_man_Camproof_section 1)
set(qln_man_Camproof_name "run the camera adjustment of the scanner test suite")
set(qln_man_QlnHalt_section 8)
set(qln_man_QlnHalt_name "stop a running program of the Qln scanner suite")
set(qln_man_QlnLanguage_section 8)
set(qln_man_QlnLanguage_name "choose the user-interface language of the Qln scanner suite")
set(qln_man_QlnUnplug_section 8)
set(qln_man_QlnUnplug_name "remove what the Qln scanners' installation left on the machine")
set(qln_man_Rawtap_section 1)
set(qln_man_Rawtap_name "pack a scanner's captures, statistics and logs into one file")
set(qln_man_qln-list-scanners_section 1)
set(qln_man_qln-list-scanners_name "list the scanners the Qln scanner library finds")
set(qln_man_qln-scan-page_section 1)
set(qln_man_qln-scan-page_name "scan one page into a PNM or TIFF file")

if(QLN_HELP2MAN AND QLN_GZIP)
  set(qln_man_pages)
  foreach(program Spanlar SpanlarService SpanlarRemote SpanlarCalibrate Scopel6 Camproof QlnHalt QlnLanguage QlnUnplug Rawtap qln-list-scanners qln-scan-page)
    if(NOT TARGET ${program})
      continue()
    endif()
    set(section ${qln_man_${program}_section})
    set(page ${PROJECT_BINARY_DIR}/man/${program}.${section})
    # The programs run without a display, outside systemd, with no settings
    # of this machine: --help and --version touch nothing.
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env --unset=NOTIFY_SOCKET --unset=DISPLAY --unset=WAYLAND_DISPLAY
              QT_QPA_PLATFORM=offscreen QLN_ROOT=${PROJECT_BINARY_DIR}/man/root
              ${QLN_HELP2MAN} --no-info --section=${section} --name=${qln_man_${program}_name}
              --source=Qln --output=${page} $<TARGET_FILE:${program}>
      COMMAND ${QLN_GZIP} -n -9 -f ${page}
      DEPENDS ${program}
      COMMENT "Manual page of ${program}"
      VERBATIM)
    list(APPEND qln_man_pages ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
  add_custom_target(qln_man_pages ALL DEPENDS ${qln_man_pages})
else()
  message(WARNING "help2man (Debian package help2man) or gzip not found: no manual pages")
endif()

# Icons of the programs with windows, named as their desktop entries.
foreach(icon spanlar spanlar-remote spanlar-service-settings qln-viewer camproof)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/install/icons/${icon}.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endforeach()
