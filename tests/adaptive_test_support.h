#pragma once

#include <cstdint>
#include <vector>

#include "quelvan.h"

inline AdaptiveFIRParam Param(int32_t taps, int32_t fs, int32_t f, double amplitude, double mu, int32_t decimation) {
    AdaptiveFIRParam p{};
    p.taps = taps;
    p.sampleRate = fs;
    p.interferenceFrequency = f;
    p.amplitude = amplitude;
    p.stepSize = mu;
    p.decimation = decimation;
    return p;
}

// Records a canceller cannot work with, each one field away from `good`: a
// count of 0 or below, an amplitude or step size of 0, no room for a reference
// (2 (sampleRate div decimation) < interferenceFrequency), one tap or one
// reference entry beyond the bounds (65536 taps, 1048576 entries).
inline std::vector<AdaptiveFIRParam> UnworkableRecords(const AdaptiveFIRParam& good) {
    std::vector<AdaptiveFIRParam> bad;
    for (int32_t v : {0, -1, -250}) {
        for (int32_t AdaptiveFIRParam::*field : {&AdaptiveFIRParam::taps, &AdaptiveFIRParam::sampleRate,
                                                 &AdaptiveFIRParam::interferenceFrequency,
                                                 &AdaptiveFIRParam::decimation}) {
            AdaptiveFIRParam p = good;
            p.*field = v;
            bad.push_back(p);
        }
    }
    for (double AdaptiveFIRParam::*field : {&AdaptiveFIRParam::amplitude, &AdaptiveFIRParam::stepSize}) {
        for (double zero : {0.0, -0.0}) {
            AdaptiveFIRParam p = good;
            p.*field = zero;
            bad.push_back(p);
        }
    }
    bad.push_back(Param(10, 250, 501, 1.0, 0.01, 1));    // 2 * 250 < 501: empty reference
    bad.push_back(Param(10, 1000, 200, 1.0, 0.01, 16));  // 2 * 62 < 200
    bad.push_back(Param(65537, 250, 50, 1.0, 0.01, 1));
    bad.push_back(Param(10, 1048577, 2, 1.0, 0.01, 1));  // 2 * 1048577 / 2 = 1048577 entries
    return bad;
}
