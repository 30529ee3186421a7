// The library lock in a file of its own: the shared library is built with it
// as it is here, the test archive with tests/library_lock_probe.cpp, which
// includes it with QUELVAN_LIBRARY_LOCKED defined to run a probe once the lock
// is held.
#include "engine/LibraryLock.h"

#ifndef QUELVAN_LIBRARY_LOCKED
#define QUELVAN_LIBRARY_LOCKED()
#endif

namespace Quelvan::Engine {
namespace {
// std::mutex has a constexpr constructor: constant-initialised before any export runs.
std::mutex libraryMutex;
}  // namespace

std::unique_lock<std::mutex> LockLibrary() {
    std::unique_lock<std::mutex> lock(libraryMutex);
    QUELVAN_LIBRARY_LOCKED();
    return lock;
}

}  // namespace Quelvan::Engine
