#pragma once
// Arithmetic rules shared by the pixel code: floating-point results rounded
// half to even, and the platform's pseudo-random generator. (Integer division
// is C++'s own, which truncates toward zero as the platform's did.)

#include <cmath>
#include <cstdint>

namespace corvelane {

// Rounds half to even, as the platform's Round did ("banker's rounding").
// Values outside the 32-bit range saturate instead of being undefined.
std::int32_t RoundHalfEven(double value);

// The platform's linear congruential generator: seed 0 at start, never
// reseeded by the program; seed := seed * 134775813 + 1 (mod 2^32), and
// Random(n) is the high 32 bits of seed * n.
class TRandom {
public:
    std::uint32_t Seed() const { return seed_; }
    void SetSeed(std::uint32_t seed) { seed_ = seed; }
    // A value in [0, n) for n > 0; 0 for n <= 0.
    std::int32_t Random(std::int32_t n);

private:
    std::uint32_t seed_ = 0;
};

// The process-wide generator the spatial effects draw from.
TRandom& GlobalRandom();
inline std::int32_t Random(std::int32_t n) {
    return GlobalRandom().Random(n);
}

} // namespace corvelane
