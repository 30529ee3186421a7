# Finds pocketfft's header-only edition and offers it as the interface target
# quelvan_pocketfft. A standalone pocketfft_hdronly.h wins (also from
# QUELVAN_POCKETFFT_DIR); otherwise the copy shipped by Debian's python3-pythran, or by
# pythran installed in one of QUELVAN_POCKETFFT_FALLBACK_DIRS (site-packages directories; the
# Python package's build gives its build environment's, see python/CMakeLists.txt).
# Both are searched on the build machine too when cross-compiling: the header is the same for
# every target.
find_path(QUELVAN_POCKETFFT_STANDALONE pocketfft_hdronly.h
  HINTS ${QUELVAN_POCKETFFT_DIR}
  PATH_SUFFIXES pocketfft
  CMAKE_FIND_ROOT_PATH_BOTH)
if(QUELVAN_POCKETFFT_STANDALONE)
  set(_pocketfft_dir ${QUELVAN_POCKETFFT_STANDALONE})
  set(_pocketfft_name pocketfft_hdronly.h)
else()
  find_path(QUELVAN_POCKETFFT_PYTHRAN pocketfft.hpp
    HINTS ${QUELVAN_POCKETFFT_DIR}
    PATHS /usr/lib/python3/dist-packages /usr/local/lib/python3/dist-packages ${QUELVAN_POCKETFFT_FALLBACK_DIRS}
    PATH_SUFFIXES pythran/pythonic/numpy/fft
    NO_DEFAULT_PATH
    CMAKE_FIND_ROOT_PATH_BOTH)
  if(NOT QUELVAN_POCKETFFT_PYTHRAN)
    message(FATAL_ERROR "pocketfft not found: install python3-pythran, or set QUELVAN_POCKETFFT_DIR to a directory holding pocketfft_hdronly.h")
  endif()
  set(_pocketfft_dir ${QUELVAN_POCKETFFT_PYTHRAN})
  set(_pocketfft_name pocketfft.hpp)
endif()
message(STATUS "pocketfft: ${_pocketfft_dir}/${_pocketfft_name}")

set(_pocketfft_wrapper_dir ${PROJECT_BINARY_DIR}/generated/pocketfft)
file(WRITE ${_pocketfft_wrapper_dir}/quelvan_pocketfft.h.tmp
  "#pragma once\n"
  "// GCC 12 reports false maybe-uninitialized warnings inside pocketfft once it is inlined.\n"
  "#if defined(__GNUC__) && !defined(__clang__)\n"
  "#pragma GCC diagnostic push\n#pragma GCC diagnostic ignored \"-Wmaybe-uninitialized\"\n"
  "#endif\n"
  "#include <${_pocketfft_name}>\n"
  "#if defined(__GNUC__) && !defined(__clang__)\n"
  "#pragma GCC diagnostic pop\n"
  "#endif\n")
configure_file(${_pocketfft_wrapper_dir}/quelvan_pocketfft.h.tmp ${_pocketfft_wrapper_dir}/quelvan_pocketfft.h COPYONLY)

add_library(quelvan_pocketfft INTERFACE)
# Both directories are system directories: pocketfft's own warnings are not ours.
target_include_directories(quelvan_pocketfft SYSTEM INTERFACE ${_pocketfft_wrapper_dir} ${_pocketfft_dir})
# Configured once for every translation unit: the library never starts FFT threads.
# POCKETFFT_NO_VECTORS: buffers come from malloc instead of aligned_alloc(64, n),
# which AddressSanitizer rejects when n is not a multiple of 64. The library
# transforms one line at a time, which never takes the vector path, so the
# results are the same bit for bit.
target_compile_definitions(quelvan_pocketfft INTERFACE
  POCKETFFT_NO_MULTITHREADING POCKETFFT_CACHE_SIZE=16 POCKETFFT_NO_VECTORS)
