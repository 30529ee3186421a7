// The library lock of the test archive: the library's own lock
// (src/engine/LibraryLock.cpp, taken in place of it) with a probe that runs
// while the lock is held.
#include "library_lock_probe.h"

#include <atomic>

namespace Quelvan::Engine::Testing {
namespace {
std::atomic<LockProbe> lockProbe{nullptr};

void RunLockProbe() {
    if (LockProbe probe = lockProbe.load()) probe();
}
}  // namespace

void SetLockProbe(LockProbe probe) { lockProbe.store(probe); }

}  // namespace Quelvan::Engine::Testing

#define QUELVAN_LIBRARY_LOCKED() ::Quelvan::Engine::Testing::RunLockProbe()
#include "engine/LibraryLock.cpp"
