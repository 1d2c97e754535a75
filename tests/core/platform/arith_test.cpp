/*
 * Pins exact results of the rounding, random, colour and text helpers, comparing each call with a
 * literal or with the same formula worked out in the test.
 */
#include <gtest/gtest.h>

#include "platform/arith.h"
#include "platform/types.h"

namespace corvelane {
namespace {

TEST(RoundHalfEven, TiesGoToTheEvenNeighbour) {
    // Values beyond the int range stop at its ends, so 1e12 gives 2147483647.
    const struct {
        double in;
        int out;
    } cases[] = {{0.5, 0},
                 {1.5, 2},
                 {2.5, 2},
                 {-0.5, 0},
                 {-1.5, -2},
                 {-2.5, -2},
                 {2.4999, 2},
                 {2.5001, 3},
                 {-2.5001, -3},
                 {1e12, 2147483647},
                 {-1e12, -2147483647 - 1}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
}

TEST(TRandom, FollowsTheLinearCongruentialSequence) {
    TRandom r;
    // seed 0 -> 1 -> 134775814 -> ...; Random(n) = high 32 bits of seed * n.
    EXPECT_EQ(r.Random(1000), 0);
    EXPECT_EQ(r.Seed(), 1u);
    EXPECT_EQ(r.Random(1000), static_cast<int>((134775814ull * 1000) >> 32));
    // Picks up the state reached after the two draws above; the loop steps it before each
    // comparison, just as Random steps its own seed before scaling.
    std::uint32_t seed = 134775814u;
    for (int i = 0; i < 1000; ++i) {
        seed = seed * 134775813u + 1u;
        ASSERT_EQ(r.Random(256), static_cast<int>((std::uint64_t(seed) * 256) >> 32));
    }
}

TEST(ColorToRGB, ResolvesSystemColoursAndClearsTheHighByteOtherwise) {
    EXPECT_EQ(ColorToRGB(clBtnFace), 0xC0C0C0u);
    EXPECT_EQ(ColorToRGB(clWindow), 0xFFFFFFu);
    EXPECT_EQ(ColorToRGB(clBtnShadow), 0x808080u);
    EXPECT_EQ(ColorToRGB(clHighlight), 0x800000u);
    EXPECT_EQ(ColorToRGB(clRed), 0x0000FFu);
    // The high byte 02 is dropped and the colour below it stays as it is.
    EXPECT_EQ(ColorToRGB(0x02123456u), 0x123456u);
}

TEST(Format, SubstitutesArgumentsInOrder) {
    EXPECT_EQ(Format("Extension de fichier image inconnue (.%s)", {"xyz"}),
              "Extension de fichier image inconnue (.xyz)");
    EXPECT_EQ(Format("%d x %d = 100%%", {"4", "25"}), "4 x 25 = 100%");
}

} // namespace
} // namespace corvelane
