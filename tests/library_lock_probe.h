#pragma once

// The library lock of the test archive (tests/library_lock_probe.cpp) runs a
// probe once it holds the lock, in every engine export. The shared library has
// no probe.
namespace Quelvan::Engine::Testing {

using LockProbe = void (*)();

// Installs the probe (nullptr: none); the exports that run afterwards call it.
void SetLockProbe(LockProbe probe);

}  // namespace Quelvan::Engine::Testing
