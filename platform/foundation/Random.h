// The process's source of random numbers, replaceable so that tests can fix what the game draws.
//
// By default a generator seeded from the system's entropy. seed(s) makes the sequence repeatable;
// setSource(f) takes every 32-bit draw from f (empty: back to the default generator). Safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

class Random {
public:
    using Source = std::function<std::uint32_t()>;

    static Random& shared();
    Random();
    ~Random();

    void setSource(Source source);
    void seed(std::uint64_t seed);

    // 32 random bits.
    std::uint32_t next();
    // Uniform in [0, n) without modulo bias; 0 when n < 2. A draw r is kept when r < the largest multiple
    // of n that fits in 32 bits (other draws are thrown away and drawn again) and gives r % n, so a source
    // that returns small numbers k yields k % n.
    std::uint32_t uniform(std::uint32_t n);
    // Uniform in [0, 1) from two draws (53 bits).
    double nextDouble();

private:
    struct Generator;
    std::mutex mutex_;
    Source source_;
    std::unique_ptr<Generator> generator_;
};

}  // namespace platform
