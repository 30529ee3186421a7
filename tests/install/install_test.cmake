# Installs the built library into a scratch prefix and builds a small C host against
# it twice: through find_package(Quelvan) and through pkg-config.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
macro(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
endmacro()

run(${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix})

# 1. CMake package
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/host -B ${WORK_DIR}/host -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/host)
run(${WORK_DIR}/host/quelvan_host)

# 2. pkg-config
file(GLOB pc_dir ${prefix}/lib*/pkgconfig)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
execute_process(COMMAND pkg-config --cflags --libs quelvan OUTPUT_VARIABLE flags RESULT_VARIABLE rc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know quelvan")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
file(GLOB lib_dir LIST_DIRECTORIES true ${prefix}/lib*)
list(FILTER lib_dir INCLUDE REGEX "/lib[^/]*$")
run(cc -std=c11 -Wall -Werror ${SOURCE_DIR}/tests/install/host/host.c ${flags} -Wl,-rpath,${lib_dir}
    -o ${WORK_DIR}/pkgconfig_host)
run(${WORK_DIR}/pkgconfig_host)
message(STATUS "installed package found both ways")
