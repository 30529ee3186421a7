#pragma once

#include <mutex>

namespace Quelvan::Engine {

// Takes the one process-wide, non-recursive lock that every engine export
// holds while it runs; the lock is released with the returned guard. Defined
// alone in engine/LibraryLock.cpp, which the test archive builds again with a
// probe that observes the exports inside the lock.
[[nodiscard]] std::unique_lock<std::mutex> LockLibrary();

}  // namespace Quelvan::Engine
