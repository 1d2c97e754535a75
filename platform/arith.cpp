#include "platform/arith.h"

#include <limits>

namespace corvelane {

std::int32_t RoundHalfEven(double value) {
    if (std::isnan(value)) return 0;
    // Computed by hand rather than through the current floating-point
    // rounding mode, which a library could have changed.
    double floor = std::floor(value);
    const double diff = value - floor;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(floor, 2.0) != 0.0)) floor += 1.0;
    if (floor >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (floor <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(floor);
}

std::int32_t TRandom::Random(std::int32_t n) {
    seed_ = seed_ * 134775813u + 1u;
    if (n <= 0) return 0;
    return static_cast<std::int32_t>((static_cast<std::uint64_t>(seed_) * static_cast<std::uint32_t>(n)) >>
                                     32);
}

TRandom& GlobalRandom() {
    static TRandom generator;
    return generator;
}

} // namespace corvelane
