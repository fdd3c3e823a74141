# Version record of every deliverable.
#
# One source for the version texts: the generated header qln_version.h (target
# qln_version) gives them to code that compares them (language catalogues carry
# the file version of the program they belong to), and every executable and
# shared library of the project gets them in an ELF note (owner "QLN", type 1,
# section ".note.qln.version"; `readelf -n` lists it), which
# CFileVersionInfo::Read reads back from any file.
#
# Note layout (all numbers little-endian 32 bits): the 52-byte fixed block
# (signature 0xFEEF04BD, structure version, file version high/low, product
# version high/low, flags mask, flags, system, file type, sub type, date
# high/low), the eight-character translation "040904B0" (US English, UTF-16
# code page, the table the programs ask for) and then the twelve texts, each
# ended by a zero byte, in the order CompanyName, FileDescription, FileVersion,
# InternalName, LegalCopyright, OriginalFilename, ProductName, ProductVersion,
# Comments, LegalTrademarks, PrivateBuild, SpecialBuild.
#
# A target may set QLN_FILE_DESCRIPTION (default: its name) and QLN_COMMENTS.

set(QLN_FILE_VERSION "1.0.0.0" CACHE STRING "File version of every deliverable (four numbers)")
set(QLN_PRODUCT_VERSION "1.0.0.0" CACHE STRING "Product version of every deliverable")
set(QLN_COMPANY_NAME "Qln")
set(QLN_PRODUCT_NAME "Spanlar")
set(QLN_LEGAL_COPYRIGHT "Copyright (C) Qln")

if(NOT QLN_FILE_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "QLN_FILE_VERSION must be four numbers: ${QLN_FILE_VERSION}")
endif()
set(QLN_FILE_VERSION_MS "((${CMAKE_MATCH_1}u << 16) | ${CMAKE_MATCH_2}u)")
set(QLN_FILE_VERSION_LS "((${CMAKE_MATCH_3}u << 16) | ${CMAKE_MATCH_4}u)")
if(NOT QLN_PRODUCT_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "QLN_PRODUCT_VERSION must be four numbers: ${QLN_PRODUCT_VERSION}")
endif()
set(QLN_PRODUCT_VERSION_MS "((${CMAKE_MATCH_1}u << 16) | ${CMAKE_MATCH_2}u)")
set(QLN_PRODUCT_VERSION_LS "((${CMAKE_MATCH_3}u << 16) | ${CMAKE_MATCH_4}u)")

configure_file(${CMAKE_CURRENT_LIST_DIR}/version/qln_version.h.in ${CMAKE_BINARY_DIR}/generated/qln_version.h @ONLY)
add_library(qln_version INTERFACE)
target_include_directories(qln_version INTERFACE ${CMAKE_BINARY_DIR}/generated)

set(QLN_VERSION_NOTE_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/version/version_note.c.in)

# Texts go into a C string literal: backslashes and quotes are escaped, and a
# text never holds a zero byte (the note separates texts by it).
function(qln_version_c_text out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(qln_add_version_note target)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
    return()
  endif()
  get_target_property(imported ${target} IMPORTED)
  if(imported)
    return()
  endif()
  get_target_property(description ${target} QLN_FILE_DESCRIPTION)
  if(NOT description)
    set(description "${target}")
  endif()
  get_target_property(comments ${target} QLN_COMMENTS)
  if(NOT comments)
    set(comments "")
  endif()
  qln_version_c_text(QLN_NOTE_DESCRIPTION "${description}")
  qln_version_c_text(QLN_NOTE_COMMENTS "${comments}")
  set(QLN_NOTE_INTERNAL_NAME "${target}")
  if(type STREQUAL "EXECUTABLE")
    set(QLN_NOTE_FILE_TYPE 1)  # application
  else()
    set(QLN_NOTE_FILE_TYPE 2)  # library
  endif()
  set(QLN_NOTE_ORIGINAL_FILENAME "$<TARGET_FILE_NAME:${target}>")
  configure_file(${QLN_VERSION_NOTE_TEMPLATE} ${CMAKE_BINARY_DIR}/generated/version_note/${target}.c.in @ONLY)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/generated/version_note/${target}.c
       INPUT ${CMAKE_BINARY_DIR}/generated/version_note/${target}.c.in)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated/version_note/${target}.c)
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated)
endfunction()

function(qln_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qln_collect_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(qln_add_version_notes)
  qln_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    qln_add_version_note(${target})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qln_add_version_notes)
