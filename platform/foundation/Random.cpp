/*
 * Draws 32-bit numbers from a replaceable source or, without one, a Mersenne Twister. uniform()
 * and nextDouble() are built on next(), so seeding or replacing the source governs them too.
 */
#include "platform/foundation/Random.h"

#include <random>

namespace platform {

struct Random::Generator {
    std::mt19937 engine;
};

Random::Random() : generator_(std::make_unique<Generator>()) {
    std::random_device entropy;
    std::seed_seq seq{entropy(), entropy(), entropy(), entropy()};
    generator_->engine.seed(seq);
}

Random::~Random() = default;

Random& Random::shared() {
    static Random* random = new Random;  // usable by workers during static destruction
    return *random;
}

void Random::setSource(Source source) {
    std::lock_guard<std::mutex> lock(mutex_);
    source_ = std::move(source);
}

void Random::seed(std::uint64_t seed) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Drops a replacement source, which would otherwise hide the seeded engine.
    source_ = nullptr;
    std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)};
    generator_->engine.seed(seq);
}

std::uint32_t Random::next() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Runs with mutex_ held, so a source must not call back into this object.
    if (source_) return source_();
    return static_cast<std::uint32_t>(generator_->engine());
}

std::uint32_t Random::uniform(std::uint32_t n) {
    if (n < 2) return 0;
    const std::uint64_t range = std::uint64_t{1} << 32;
    // For n = 10 the limit is 4294967290; the six draws above it would favour the remainders 0 to
    // 5.
    const std::uint64_t limit = range - range % n;
    for (;;) {
        std::uint32_t r = next();
        if (r < limit) return r % n;
    }
}

double Random::nextDouble() {
    std::uint32_t a = next() >> 5;  // 27 bits
    std::uint32_t b = next() >> 6;  // 26 bits
    // Computes (a * 2^26 + b) / 2^53; the numerator stays below 2^53, so the result is exact and
    // below 1.
    return (static_cast<double>(a) * 67108864.0 + static_cast<double>(b)) / 9007199254740992.0;
}

}  // namespace platform
