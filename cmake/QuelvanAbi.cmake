# The binary interface of the library is kept in abi/libQuelvan-x64.abi: what abidw
# (Debian's abigail-tools) reads from a GCC build with debug information, limited to the
# exports and to the records and handles of include/quelvan.h (the handles stay opaque).
#
# abi_test compares the built library with it by abidiff: a removed or changed export or
# record fails, an added export passes. abi_self_test shows that the comparison works: a
# copy of the library linked without one export, and a copy of the baseline in which a
# record grew, must both fail it, and the library must pass against a baseline written
# from that copy (one export added).
#
# A release that adds exports or records writes the baseline anew, on purpose:
#   cmake --build out/release --target abi_baseline
# and commits abi/ with them. A removed or changed export or record needs a new major
# version (the SONAME changes with it) and a new baseline.

find_program(QUELVAN_ABIDW abidw)
find_program(QUELVAN_ABIDIFF abidiff)
set(QUELVAN_ABI_BASELINE ${PROJECT_SOURCE_DIR}/abi/libQuelvan-x64.abi)
set(_abi_script ${PROJECT_SOURCE_DIR}/cmake/QuelvanAbiScript.cmake)
set(_abi_tools -DABIDW=${QUELVAN_ABIDW} -DABIDIFF=${QUELVAN_ABIDIFF}
    -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBASELINE=${QUELVAN_ABI_BASELINE})

add_custom_target(abi_baseline
  COMMAND ${CMAKE_COMMAND} ${_abi_tools} -DMODE=write -DLIBRARY=$<TARGET_FILE:Quelvan>
          -DCOMPILER=${CMAKE_CXX_COMPILER_ID} -DBUILD_TYPE=${CMAKE_BUILD_TYPE} -P ${_abi_script}
  DEPENDS Quelvan
  COMMENT "Writing the binary interface of this build into abi/"
  VERBATIM)

# quelvan_add_abi_tests(): abi_test and abi_self_test (label "abi"), for a build with debug
# information and without sanitizers (GCC's and clang's agree with the baseline).
function(quelvan_add_abi_tests)
  # abidw reads ELF only: a Windows DLL's exports are checked by tools/test-windows.sh.
  if(QUELVAN_SANITIZE OR WIN32 OR NOT CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Debug)$")
    return()
  endif()
  # The copy without one export: the same objects, linked with QuelvanGetVersion left out
  # of the version script.
  file(READ ${PROJECT_SOURCE_DIR}/cmake/quelvan.map _map)
  string(REPLACE "    QuelvanGetVersion;\n" "" _probe_map "${_map}")
  if(_probe_map STREQUAL _map)
    message(FATAL_ERROR "cmake/quelvan.map no longer lists QuelvanGetVersion on a line of its own: "
                        "give abi_self_test another export to leave out")
  endif()
  file(WRITE ${PROJECT_BINARY_DIR}/abi/without-QuelvanGetVersion.map "${_probe_map}")
  add_library(quelvan_abi_probe SHARED $<TARGET_OBJECTS:quelvan_objects> $<TARGET_OBJECTS:quelvan_lock>)
  # Under the library's SONAME, so that the missing export is the only difference.
  set_target_properties(quelvan_abi_probe PROPERTIES
    OUTPUT_NAME Quelvan-x64-without-QuelvanGetVersion
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/abi
    NO_SONAME ON)
  target_link_options(quelvan_abi_probe PRIVATE
    -Wl,--no-undefined -Wl,--version-script=${PROJECT_BINARY_DIR}/abi/without-QuelvanGetVersion.map
    -Wl,-soname,$<TARGET_SONAME_FILE_NAME:Quelvan>)

  add_test(NAME abi_test
    COMMAND ${CMAKE_COMMAND} ${_abi_tools} -DMODE=check -DLIBRARY=$<TARGET_FILE:Quelvan> -P ${_abi_script})
  add_test(NAME abi_self_test
    COMMAND ${CMAKE_COMMAND} ${_abi_tools} -DMODE=self-test -DLIBRARY=$<TARGET_FILE:Quelvan>
            -DPROBE=$<TARGET_FILE:quelvan_abi_probe> -DPROBE_MISSING=QuelvanGetVersion
            -DWORK_DIR=${PROJECT_BINARY_DIR}/abi -P ${_abi_script})
  set_tests_properties(abi_test abi_self_test PROPERTIES LABELS abi)
endfunction()
