#pragma once

#include <cstring>

namespace Quelvan::TwoLanes {

// Two doubles handled at once with GCC's and Clang's vector types (SSE2 on
// the x86-64 baseline), for loops that GCC at -O2 leaves scalar. Each lane's
// arithmetic is that of the scalar code, so the results are the same bit for
// bit.
using Doubles = double __attribute__((vector_size(16)));
using Masks = long long __attribute__((vector_size(16)));  // a true comparison is -1 in its lane

inline Doubles Load(const double* from) {
    Doubles x;
    std::memcpy(&x, from, sizeof x);
    return x;
}

inline void Store(double* to, Doubles x) { std::memcpy(to, &x, sizeof x); }

inline Doubles Both(double value) { return Doubles{value, value}; }

// The two lanes exchanged: {x[1], x[0]}.
inline Doubles Swapped(Doubles x) { return __builtin_shufflevector(x, x, 1, 0); }

}  // namespace Quelvan::TwoLanes
