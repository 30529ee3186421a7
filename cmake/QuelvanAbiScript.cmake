# cmake -DMODE=<write|check|self-test> -DABIDW=<abidw> -DABIDIFF=<abidiff> -DSOURCE_DIR=<sources>
#       -DBASELINE=<abi file> -DLIBRARY=<library> [-DPROBE=<library> -DPROBE_MISSING=<export>
#       -DWORK_DIR=<dir>] -P QuelvanAbiScript.cmake
#   write: abidw of LIBRARY into BASELINE (from a GCC build with debug information)
#   check: abidiff of BASELINE against LIBRARY; fails on a removed or changed export or record
#   self-test: the check must fail on PROBE (LIBRARY without the export PROBE_MISSING) and
#          against a copy of BASELINE in which the record OpStatus is 32 bits larger, and pass
#          on LIBRARY against a baseline written from PROBE (an added export)
foreach(tool IN ITEMS ABIDW ABIDIFF)
  if(NOT ${tool} OR ${tool} MATCHES "-NOTFOUND$")
    message(FATAL_ERROR "${tool} is missing: install Debian's abigail-tools (tools/install-dependencies.sh)")
  endif()
endforeach()

# abidiff of BASELINE against LIBRARY into <rc> and <report>. Added exports are left out of
# the report; removed ones and changes to the records reachable from an export stay. The
# handles are opaque in the baseline, so the library's own classes behind them do not count.
function(abi_compare baseline library rc report)
  execute_process(COMMAND ${ABIDIFF} --no-added-syms --exported-interfaces-only ${baseline} ${library}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${rc} ${result} PARENT_SCOPE)
  set(${report} "${out}${err}" PARENT_SCOPE)
endfunction()

# abidw of <library> into <file>: the exports, the records of the public headers, and the
# handles as opaque declarations; no locations, paths relative to the sources.
function(abi_write library file)
  execute_process(COMMAND ${ABIDW} --no-corpus-path --no-comp-dir-path --no-show-locs --exported-interfaces-only
                          --drop-private-types --headers-dir ${SOURCE_DIR}/include ${library}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE abi ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "abidw failed on ${library}:\n${err}")
  endif()
  string(REPLACE "${SOURCE_DIR}/" "" abi "${abi}")
  file(WRITE ${file} "${abi}")
endfunction()

if(MODE STREQUAL "write")
  if(NOT COMPILER STREQUAL "GNU" OR NOT BUILD_TYPE MATCHES "^(RelWithDebInfo|Debug)$")
    message(FATAL_ERROR "write the baseline from a GCC build with debug information (RelWithDebInfo), "
                        "not from ${COMPILER} ${BUILD_TYPE}")
  endif()
  abi_write(${LIBRARY} ${BASELINE})
  message(STATUS "wrote ${BASELINE}: compare it with git diff, commit it with the release that changed it")
elseif(MODE STREQUAL "check")
  abi_compare(${BASELINE} ${LIBRARY} rc report)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the binary interface differs from abi/ (abidiff exit ${rc}):\n${report}\n"
                        "A removed or changed export or record breaks hosts built against the last "
                        "release. If exports or records were only added, write the baseline anew: "
                        "cmake --build <build> --target abi_baseline")
  endif()
  message(STATUS "the binary interface keeps every export and record of abi/")
elseif(MODE STREQUAL "self-test")
  # 1. A library without one export.
  abi_compare(${BASELINE} ${PROBE} rc report)
  if(rc EQUAL 0 OR NOT report MATCHES "1 Removed function.*'function [^\n]* ${PROBE_MISSING}\\(")
    message(FATAL_ERROR "abidiff missed the removed export ${PROBE_MISSING} (exit ${rc}):\n${report}")
  endif()
  message(STATUS "a library without ${PROBE_MISSING} fails the check (abidiff exit ${rc}):\n${report}")
  # 2. A record of another size: the baseline's OpStatus grows by 32 bits.
  file(READ ${BASELINE} abi)
  if(NOT abi MATCHES "<class-decl name='OpStatus' size-in-bits='([0-9]+)'")
    message(FATAL_ERROR "the baseline holds no record OpStatus")
  endif()
  math(EXPR grown "${CMAKE_MATCH_1} + 32")
  string(REPLACE "<class-decl name='OpStatus' size-in-bits='${CMAKE_MATCH_1}'"
                 "<class-decl name='OpStatus' size-in-bits='${grown}'" abi "${abi}")
  file(WRITE ${WORK_DIR}/grown-OpStatus.abi "${abi}")
  abi_compare(${WORK_DIR}/grown-OpStatus.abi ${LIBRARY} rc report)
  if(rc EQUAL 0 OR NOT report MATCHES "type 'struct OpStatus' changed:[^\n]*\n[^\n]*type size changed from ${grown} to")
    message(FATAL_ERROR "abidiff missed the changed record OpStatus (exit ${rc}):\n${report}")
  endif()
  message(STATUS "a record of another size fails the check (abidiff exit ${rc})")
  # 3. An added export passes: the library against a baseline written from the copy without one.
  abi_write(${PROBE} ${WORK_DIR}/without-${PROBE_MISSING}.abi)
  abi_compare(${WORK_DIR}/without-${PROBE_MISSING}.abi ${LIBRARY} rc report)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "an added export fails the check (abidiff exit ${rc}):\n${report}")
  endif()
  message(STATUS "an added export passes the check")
else()
  message(FATAL_ERROR "MODE must be write, check or self-test")
endif()
