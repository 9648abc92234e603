// The seeded linear congruential generator behind a text selector's random order: the same seed always
// gives the same sequence.
#pragma once

#include <cstdint>
#include <memory>

class KTRandomNumberGenerator {
public:
    // Seed 42, m 139968, a 3877, c 29573.
    static std::shared_ptr<KTRandomNumberGenerator> init();

    // Steps the seed to (a × seed + c) remainder m (the remainder takes the dividend's sign) and returns
    // seed / m: in [0, 1) for a non-negative seed. The product is formed without overflow, so any seed works.
    double random();
    int64_t seed() const { return seed_; }
    void setSeed(int64_t seed) { seed_ = seed; }

    int64_t m() const { return m_; }
    int64_t a() const { return a_; }
    int64_t c() const { return c_; }

private:
    int64_t m_ = 139968;
    int64_t a_ = 3877;
    int64_t c_ = 29573;
    int64_t seed_ = 42;
};
