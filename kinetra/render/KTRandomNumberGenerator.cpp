#include "kinetra/render/KTRandomNumberGenerator.h"

std::shared_ptr<KTRandomNumberGenerator> KTRandomNumberGenerator::init() {
    return std::make_shared<KTRandomNumberGenerator>();
}

double KTRandomNumberGenerator::random() {
    // A seed read from a file may be as large as the type allows; the wide product cannot overflow and the
    // remainder fits back into the seed's type.
    const __int128 next = (static_cast<__int128>(a_) * seed_ + c_) % m_;
    seed_ = static_cast<int64_t>(next);
    return static_cast<double>(seed_) / static_cast<double>(m_);
}
