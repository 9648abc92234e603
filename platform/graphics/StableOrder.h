// Stable orderings the rasterizer's sweeps make of items that come mostly in order already, each bounded in its
// work however they come.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace platform {

class StableOrder {
public:
    // Sorted by insertion, in at most about n log n: past a few moves an item, the whole is sorted by
    // std::stable_sort, which gives the same order. Returns the moves and comparisons made.
    template <typename T, typename Less>
    [[gnu::always_inline]] static uint64_t sort(T* items, size_t n, Less less) {
        // Inlined: the rasterizer orders a handful of items this way in every row.
        uint64_t moves = 0;
        for (size_t k = 1; k < n; ++k) {
            if (!less(items[k], items[k - 1])) continue;
            T moving = items[k];
            size_t j = k;
            do {
                items[j] = items[j - 1];
            } while (--j > 0 && less(moving, items[j - 1]));
            items[j] = moving;
            moves += k - j;
            if (moves > 4 * static_cast<uint64_t>(n) + 16) return moves + n + sortWhole(items, n, less);
        }
        return moves + n;
    }

    // Sorts by insertion, calling passed(earlier, item) for each pair an item moves past: every pair out of
    // order, once. Takes as long as there are such pairs (count them first with inversions()).
    template <typename T, typename Less, typename Passed>
    static void sortMeetingPairs(T* items, size_t n, Less less, Passed passed) {
        for (size_t k = 1; k < n; ++k) {
            const T moving = items[k];
            size_t j = k;
            for (; j > 0 && less(moving, items[j - 1]); --j) {
                passed(items[j - 1], moving);
                items[j] = items[j - 1];
            }
            items[j] = moving;
        }
    }

    // Pairs i < j with keys[i] > keys[j], counted by a merge sort (keys end up sorted).
    static uint64_t inversions(std::vector<double>& keys, std::vector<double>& scratch) {
        const size_t n = keys.size();
        scratch.resize(n);
        uint64_t count = 0;
        for (size_t width = 1; width < n; width *= 2) {
            for (size_t lo = 0; lo < n; lo += 2 * width) {
                const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
                size_t i = lo, j = mid, out = lo;
                while (i < mid && j < hi) {
                    if (keys[j] < keys[i]) {
                        count += mid - i;
                        scratch[out++] = keys[j++];
                    } else {
                        scratch[out++] = keys[i++];
                    }
                }
                while (i < mid) scratch[out++] = keys[i++];
                while (j < hi) scratch[out++] = keys[j++];
            }
            keys.swap(scratch);
        }
        return count;
    }

private:
    // std::stable_sort gives the order insertion would; returns the comparisons made.
    template <typename T, typename Less>
    [[gnu::noinline]] static uint64_t sortWhole(T* items, size_t n, Less less) {
        uint64_t compared = 0;
        std::stable_sort(items, items + n, [&](const T& a, const T& b) {
            ++compared;
            return less(a, b);
        });
        return compared;
    }
};

}  // namespace platform
