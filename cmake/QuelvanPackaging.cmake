# Licence notice of the installed files, and Debian packages of the install components.
#
#   cmake -S . -B out/package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
#   cmake --build out/package && (cd out/package && cpack -G DEB)
#
# writes, with the version of include/quelvan.h (through project()) and Debian revision 1:
#   libquelvan-x64-1   component Runtime: the library under its run-time name, stripped
#   libquelvan-dev     component Development: link-time name, header, CMake package and
#                      pkg-config file; depends on libquelvan-x64-1 of the same version
# Each package also holds /usr/share/doc/<package>/copyright, changelog.Debian.gz and the
# project's CHANGELOG.md as changelog.gz (component <Component>Debian, which a plain
# install leaves out). The prefix /usr puts the library in Debian's multiarch directory.
#
# The Python module and the quelvan command will be a third package, python3-quelvan:
# install them with COMPONENT Python and add
#   quelvan_debian_package(Python python3-quelvan SECTION python
#     DEPENDS "libquelvan-x64-1 (= ${QUELVAN_DEB_VERSION}), python3" SUMMARY ... DESCRIPTION ...)
# below; tests/package/ installs and checks every package that cpack writes.

set(QUELVAN_PACKAGE_MAINTAINER "The Quelvan developers <quelvan@example.org>" CACHE STRING
    "Maintainer of the Debian packages: name <address>")
set(QUELVAN_DEB_VERSION ${PROJECT_VERSION}-1)

# The copyright notice in Debian's machine-readable form: the project's own code under the
# licence in LICENSE, and pocketfft, which is compiled into the library.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _licence)
string(FIND "${_licence}" "Permission is hereby granted" _start)
string(SUBSTRING "${_licence}" ${_start} -1 _licence)
string(STRIP "${_licence}" _licence)
string(REPLACE "\n\n" "\n.\n" _licence "${_licence}")
string(REPLACE "\n" "\n " QUELVAN_EXPAT_TEXT " ${_licence}")
set(_debian ${PROJECT_BINARY_DIR}/debian)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${_debian}/copyright @ONLY)
# A plain install carries the notice too: pocketfft's licence asks it of binary copies.
install(FILES ${_debian}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Copyright)

# Debian's changelog for this version; its date honours SOURCE_DATE_EPOCH.
string(TIMESTAMP QUELVAN_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.Debian.in ${_debian}/changelog.Debian @ONLY)
# gzip -9n: no name or time stamp in the archive, as Debian asks.
find_program(QUELVAN_GZIP gzip)
function(quelvan_gzip from to)
  execute_process(COMMAND ${QUELVAN_GZIP} -9n -c ${from} OUTPUT_FILE ${to} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${from}")
  endif()
endfunction()
if(QUELVAN_GZIP)
  quelvan_gzip(${_debian}/changelog.Debian ${_debian}/changelog.Debian.gz)
  quelvan_gzip(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${_debian}/changelog.gz)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
endif()

set(CPACK_COMPONENTS_ALL "")
# quelvan_debian_package(<component> <package> SECTION <section> SUMMARY <line> DESCRIPTION <text>
#                        [DEPENDS <Debian dependencies>])
# Packages <component> as <package>, with its Debian documents.
macro(quelvan_debian_package component package)
  cmake_parse_arguments(_deb "" "SECTION;SUMMARY;DESCRIPTION;DEPENDS" "" ${ARGN})
  string(TOUPPER ${component} _upper)
  install(FILES ${_debian}/copyright ${_debian}/changelog.Debian.gz ${_debian}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component}Debian EXCLUDE_FROM_ALL)
  list(APPEND CPACK_COMPONENTS_ALL ${component} ${component}Debian)
  set(CPACK_COMPONENT_${_upper}_GROUP ${component}Package)
  set(CPACK_COMPONENT_${_upper}DEBIAN_GROUP ${component}Package)
  set(CPACK_DEBIAN_${_upper}PACKAGE_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${_upper}PACKAGE_PACKAGE_SECTION ${_deb_SECTION})
  set(CPACK_DEBIAN_${_upper}PACKAGE_DESCRIPTION "${_deb_SUMMARY}\n${_deb_DESCRIPTION}")
  set(CPACK_DEBIAN_${_upper}PACKAGE_PACKAGE_DEPENDS "${_deb_DEPENDS}")
endmacro()

set(_about "Quelvan is an EEG signal-processing library with a flat C interface:
a mental-state engine (band fractions, relaxation and attention levels,
signal quality), an artifact detector, and a filter library (IIR and FIR
filters, an adaptive power-line canceller, a bank of Butterworth filters).")
quelvan_debian_package(Runtime libquelvan-x64-1 SECTION libs
  SUMMARY "EEG signal-processing library"
  DESCRIPTION "${_about}\n\nThis package holds the shared library.")
quelvan_debian_package(Development libquelvan-dev SECTION libdevel
  SUMMARY "EEG signal-processing library - development files"
  DESCRIPTION "${_about}\n\nThis package holds the header, the CMake package and the pkg-config file."
  DEPENDS "libquelvan-x64-1 (= ${QUELVAN_DEB_VERSION})")

set(CPACK_PACKAGE_NAME quelvan)
# Each package has its own synopsis, the first line of its description; a summary set here
# would come before it in every package.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_VENDOR "The Quelvan developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QUELVAN_PACKAGE_MAINTAINER}")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SOURCE quelvan)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies on Debian's libraries, read from the library by dpkg-shlibdeps, and a shlibs
# file through which packages built against this one depend on this version or later.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# dpkg runs ldconfig once the library is unpacked or removed.
file(WRITE ${_debian}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIMEPACKAGE_PACKAGE_CONTROL_EXTRA ${_debian}/triggers)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
include(CPack)
