// The scenes' random draws, from the process's injectable source (platform::Random).
// randomNumberBetween(a, b): a + a uniform draw below b − a + 1 (a > b is treated as b, a).
// shuffle: for i in 0 … n − 2, j uniform below n − i, swap elements i and i + j; fewer than two untouched.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/foundation/Random.h"

class SceneRandom {
public:
    static int randomNumberBetween(int minNumber, int maxNumber) {
        if (minNumber > maxNumber) std::swap(minNumber, maxNumber);
        const auto span = static_cast<std::uint32_t>(static_cast<std::int64_t>(maxNumber) - minNumber + 1);
        return minNumber + static_cast<int>(platform::Random::shared().uniform(span));
    }
    template <typename T>
    static void shuffle(std::vector<T>& items) {
        const size_t n = items.size();
        if (n < 2) return;
        for (size_t i = 0; i + 1 < n; ++i) {
            const size_t j = platform::Random::shared().uniform(static_cast<std::uint32_t>(n - i));
            std::swap(items[i], items[i + j]);
        }
    }
};
