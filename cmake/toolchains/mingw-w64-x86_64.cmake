# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (packages g++-mingw-w64-x86-64-posix,
# mingw-w64-x86-64-dev):
#   cmake -S . -B out/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
#         -DCMAKE_BUILD_TYPE=Release
#   cmake --build out/windows && (cd out/windows && cpack -G ZIP)
# The compilers with POSIX threads: the default (win32-thread) ones have no std::thread or
# std::mutex, which the engine's worker threads and lock need.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUELVAN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUELVAN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUELVAN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUELVAN_MINGW_TRIPLET}-windres)

# Libraries and headers of the target from MinGW's root only; programs (Python, gzip) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${QUELVAN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and the POSIX-thread layer linked in: the DLL and the programs then
# need nothing beside them but Windows' own KERNEL32.dll and msvcrt.dll.
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
