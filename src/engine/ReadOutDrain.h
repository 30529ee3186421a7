#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/SampleRing.h"

namespace Quelvan::Engine {

// Drains a read-out store into out: *count in is the capacity of out, out the
// number of records written, oldest first, each as convert(record); the store
// is then empty, records beyond the capacity included. A count of 0 discards
// nothing; a negative count copies nothing, stays as given, and discards the
// store.
template <class T, class Out, class Convert>
void DrainReadOut(SampleRing<T>& store, Out* out, int32_t* count, Convert convert) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(*count, static_cast<int64_t>(store.size())));
    *count = n;
    if (n == 0) return;
    for (int32_t i = 0; i < n; ++i) out[i] = convert(store.at(static_cast<std::size_t>(i)));
    store.reset();
}

}  // namespace Quelvan::Engine
