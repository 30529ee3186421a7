#pragma once

#include <cstddef>
#include <random>
#include <vector>

// n samples of uniform white noise in [-1, 1), repeatable from the seed.
inline std::vector<double> Noise(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x) v = uniform(random);
    return x;
}
