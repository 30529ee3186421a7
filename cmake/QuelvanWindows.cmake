# The Windows build of the library (MinGW-w64, cmake/toolchains/mingw-w64-x86_64.cmake):
#   Quelvan-x64.dll          exports exactly the functions the header marks QUELVAN_API
#                            (__declspec(dllexport) there), by name;
#   libQuelvan-x64.dll.a     its import library for MinGW hosts;
#   Quelvan-x64.def          its export list, from which MSVC's lib.exe makes an import library:
#                              lib /def:Quelvan-x64.def /machine:x64 /out:Quelvan-x64.lib
# and `cpack -G ZIP` packs them with the header, the licences and the C example host.
set_target_properties(Quelvan PROPERTIES PREFIX "" IMPORT_PREFIX lib IMPORT_SUFFIX "-x64.dll.a")
set(QUELVAN_DEF_FILE ${PROJECT_BINARY_DIR}/Quelvan-x64.def)
target_link_options(Quelvan PRIVATE -Wl,--no-undefined -Wl,--output-def,${QUELVAN_DEF_FILE})
install(FILES ${QUELVAN_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)

# The runtimes linked into the DLL (static linking, see the toolchain file) bring their
# notices: mingw-w64's C runtime start-up code and winpthreads.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Copyright)
install(FILES /usr/share/doc/mingw-w64-x86-64-dev/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
  RENAME mingw-w64-runtime-copyright COMPONENT Copyright)
install(FILES ${PROJECT_SOURCE_DIR}/examples/quelvan_demo.c DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
  COMPONENT Development)

# One ZIP of every component but the Debian documents (cpack -G ZIP in the build directory).
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_SYSTEM_NAME win64)
