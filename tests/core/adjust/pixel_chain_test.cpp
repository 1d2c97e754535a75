// The per-pixel chain: the worked values of each step, then every kernel this
// processor can run against a plain reference written straight from the
// formulas, one pixel at a time in 64-bit arithmetic.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "adjust/pixel_chain.h"
#include "platform/arith.h"

namespace corvelane {
namespace {

struct Rgb {
    int r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// gtest finds this overload by argument-dependent lookup when an EXPECT_EQ on colours fails, so it
// has to stay in the same namespace as Rgb.
void PrintTo(const Rgb& c, std::ostream* os) {
    *os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

std::int64_t Clamp(std::int64_t v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Runs the steps in a fixed order, each on the previous result: posterize or solorize, the summed
// per-channel terms with noise, splitlight, grey or saturation, then invert. Divisions on 64-bit
// integers truncate toward zero, and the expected values depend on that.
Rgb Reference(const TChainValues& p, Rgb in, Rgb noise = {0, 0, 0}) {
    std::int64_t c[3] = {in.r, in.g, in.b};
    const std::int64_t n[3] = {noise.r, noise.g, noise.b};
    // Posterize wins when both it and Solorize are set. Halves round to even, so with a step of 2
    // the values 1, 3 and 5 become 0.5, 1.5 and 2.5 steps, giving 0, 4 and 4. The result may pass
    // 255 (255 with step 100 gives 300) and stays so until the clamp below.
    if (p.Posterize != 0) {
        for (auto& v : c)
            v = std::int64_t(RoundHalfEven(double(v) / p.Posterize)) * p.Posterize;
    } else if (p.Solorize != 0) {
        // The truncated mean decides for the whole pixel. With Solorize 100 the limit is 155:
        // (200, 160, 110) has mean 156 and is inverted, (200, 160, 107) has mean 155 and is kept.
        const std::int64_t m = (c[0] + c[1] + c[2]) / 3;
        if (m > 255 - p.Solorize)
            for (auto& v : c)
                v = 255 - v;
    }
    for (int i = 0; i < 3; ++i) {
        // Each term below reads this entering value, not the result of the term before it, so
        // their order has no effect on the sum.
        const std::int64_t v = c[i];
        std::int64_t t = 0, l = 0, d = 0;
        if (p.Contrast != 0) {
            // The distance from 127 is scaled and truncated first and gets its sign afterwards.
            // For v = 0 and Contrast -100, 127 * -100 / 255 truncates to -49, and the negation
            // turns it into +49.
            t = (std::abs(127 - v) * p.Contrast) / 255;
            if (v <= 127) t = -t;
        }
        // Scales the room left up to 255: 200 with Lightness 100 gains 5500 / 255 = 21, and with
        // -100 loses 21.
        if (p.Lightness != 0) l = ((255 - v) * p.Lightness) / 255;
        // Scales the value itself: 200 with Darkness 100 loses 20000 / 255 = 78. Together with
        // Lightness 100 the result is 200 + 21 - 78 = 143.
        if (p.Darkness != 0) d = (-(v * p.Darkness)) / 255;
        // The sum is clamped once, at the end. 200 with Contrast 255 and Brightness -100 gives 200
        // + 73 - 100 = 173; clamping after the contrast term would give 155.
        c[i] = Clamp(n[i] + v + t + l + d + p.Brightness);
    }
    // Each pass feeds its rounded result into the next, so three passes take 128 through 181 and
    // 229 to 252. The values 0 and 255 stay where they are.
    for (int k = 0; k < p.Splitlight; ++k)
        for (auto& v : c)
            v = RoundHalfEven(std::sin(double(v) / 255 * std::numbers::pi / 2) * 255);
    // Grey takes precedence, and Saturation is then ignored. Halves round to even here too: pure
    // red weighs 76.5 and becomes 76.
    if (p.GrayScale) {
        const std::int64_t g = RoundHalfEven(double(c[0]) * 0.3 + double(c[1]) * 0.59 + double(c[2]) * 0.11);
        c[0] = c[1] = c[2] = g;
    } else if (p.Saturation != 0) {
        // The mean comes from the channels as the earlier steps left them, and each channel's
        // distance from it is scaled by (Saturation + 255) / 255. For (201, 100, 0) and Saturation
        // 100 the mean is 100, and red becomes 101 * 355 / 255 + 100 = 240. At -255 the factor is
        // zero and all channels fall to the mean. Saturation is widened before 255 is added,
        // because the largest 32-bit setting would overflow.
        const std::int64_t m = (c[0] + c[1] + c[2]) / 3;
        for (auto& v : c)
            v = Clamp(((v - m) * (std::int64_t(p.Saturation) + 255)) / 255 + m);
    }
    // Comes last, on values already within 0 to 255, so the result needs no further clamp.
    if (p.Invert)
        for (auto& v : c)
            v = 255 - v;
    return {int(c[0]), int(c[1]), int(c[2])};
}

// Puts one pixel through RunRow, which takes its bytes in the order blue, green, red, and turns
// the result back into an Rgb. Without noise the kernel gets a null pointer, not a row of zeros.
Rgb RunKernel(const TChainPlan& plan, Rgb in, const Rgb* noise = nullptr) {
    const std::uint8_t src[3] = {std::uint8_t(in.b), std::uint8_t(in.g), std::uint8_t(in.r)};
    std::uint8_t n[3] = {};
    if (noise) n[0] = std::uint8_t(noise->b), n[1] = std::uint8_t(noise->g), n[2] = std::uint8_t(noise->r);
    std::uint8_t dst[3] = {};
    plan.RunRow(src, noise ? n : nullptr, dst, 1);
    return {dst[2], dst[1], dst[0]};
}

// Builds chain values from name and value pairs; settings not named keep their defaults, and a
// repeated name takes its last value. An unknown name fails the running test but still returns the
// rest.
TChainValues Values(std::initializer_list<std::pair<const char*, std::int32_t>> settings) {
    TChainValues v;
    for (const auto& [name, value] : settings) {
        // Copied into a string so that the comparisons below look at the characters and not at
        // pointer addresses.
        const std::string s = name;
        if (s == "posterize")
            v.Posterize = value;
        else if (s == "solorize")
            v.Solorize = value;
        else if (s == "contrast")
            v.Contrast = value;
        else if (s == "lightness")
            v.Lightness = value;
        else if (s == "darkness")
            v.Darkness = value;
        else if (s == "brightness")
            v.Brightness = value;
        else if (s == "splitlight")
            v.Splitlight = value;
        else if (s == "grey")
            v.GrayScale = value != 0;
        else if (s == "saturation")
            v.Saturation = value;
        else if (s == "invert")
            v.Invert = value != 0;
        else
            ADD_FAILURE() << "unknown setting " << s;
    }
    return v;
}

// Lists every setting, so that a failure message alone is enough to repeat the case.
std::string Describe(const TChainValues& v) {
    return "posterize " + std::to_string(v.Posterize) + " solorize " + std::to_string(v.Solorize) +
           " contrast " + std::to_string(v.Contrast) + " lightness " + std::to_string(v.Lightness) +
           " darkness " + std::to_string(v.Darkness) + " brightness " + std::to_string(v.Brightness) +
           " splitlight " + std::to_string(v.Splitlight) + " grey " + std::to_string(v.GrayScale) +
           " saturation " + std::to_string(v.Saturation) + " invert " + std::to_string(v.Invert);
}

// ---------------------------------------------------------------------------
// Worked values, checked on the reference and on every kernel

struct WorkedCase {
    TChainValues values;
    Rgb in;
    Rgb expected;
};

TEST(PixelChain, WorkedValuesOfEachStep) {
    // Inputs sit on the edges of the rules: the contrast pivot 127 and its neighbour 128, the
    // solorize means 155 and 156, exact rounding halves, and sums that leave 0 to 255 on either
    // side.
    const WorkedCase cases[] = {
        {Values({}), {12, 200, 255}, {12, 200, 255}},
        {Values({{"brightness", 100}}), {200, 200, 200}, {255, 255, 255}},
        {Values({{"brightness", -20}}), {10, 10, 10}, {0, 0, 0}},
        {Values({{"contrast", 255}}), {200, 128, 127}, {255, 129, 127}},
        {Values({{"contrast", 255}}), {100, 0, 255}, {73, 0, 255}},
        {Values({{"contrast", -255}}), {0, 90, 255}, {127, 127, 127}},
        {Values({{"contrast", -100}}), {0, 0, 0}, {49, 49, 49}},
        {Values({{"saturation", 255}}), {200, 100, 0}, {255, 100, 0}},
        {Values({{"saturation", -255}}), {200, 100, 0}, {100, 100, 100}},
        {Values({{"saturation", 100}}), {201, 100, 0}, {240, 100, 0}},
        {Values({{"lightness", 255}}), {0, 100, 200}, {255, 255, 255}},
        {Values({{"lightness", 100}}), {200, 200, 200}, {221, 221, 221}},
        {Values({{"lightness", -100}}), {200, 200, 200}, {179, 179, 179}},
        {Values({{"darkness", 255}}), {0, 100, 255}, {0, 0, 0}},
        {Values({{"darkness", 100}}), {200, 200, 200}, {122, 122, 122}},
        {Values({{"posterize", 2}}), {1, 3, 5}, {0, 4, 4}},
        {Values({{"posterize", 1}}), {1, 3, 254}, {1, 3, 254}},
        {Values({{"posterize", 510}}), {255, 200, 1}, {0, 0, 0}},
        {Values({{"posterize", 100}}), {255, 49, 150}, {255, 0, 200}}, // 300 clamped later
        {Values({{"solorize", 100}}), {200, 160, 110}, {55, 95, 145}},
        {Values({{"solorize", 100}}), {200, 160, 107}, {200, 160, 107}},
        {Values({{"splitlight", 1}}), {64, 128, 0}, {98, 181, 0}},
        {Values({{"splitlight", 3}}), {128, 255, 0}, {252, 255, 0}},
        {Values({{"grey", 1}}), {255, 0, 0}, {76, 76, 76}},
        {Values({{"grey", 1}}), {0, 255, 0}, {150, 150, 150}},
        {Values({{"grey", 1}}), {0, 0, 255}, {28, 28, 28}},
        {Values({{"grey", 1}}), {255, 255, 255}, {255, 255, 255}},
        {Values({{"grey", 1}, {"saturation", 255}}), {255, 0, 0}, {76, 76, 76}},
        {Values({{"grey", 1}, {"invert", 1}}), {255, 0, 0}, {179, 179, 179}},
        {Values({{"invert", 1}}), {0, 100, 255}, {255, 155, 0}},
        // The additive terms come from one entering value and are clamped once.
        {Values({{"contrast", 255}, {"brightness", -100}}), {200, 200, 200}, {173, 173, 173}},
        {Values({{"lightness", 100}, {"darkness", 100}}), {200, 200, 200}, {143, 143, 143}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Describe(c.values));
        // The reference has to give the worked values as well, since the sweeps further down
        // compare the kernels with nothing else.
        EXPECT_EQ(Reference(c.values, c.in), c.expected) << "reference";
        for (TKernelSet set : SupportedKernelSets())
            EXPECT_EQ(RunKernel(TChainPlan(c.values, set), c.in), c.expected) << KernelSetName(set);
    }
}

TEST(PixelChain, NoiseIsAddedBeforeTheClampAndLeavesTheOtherStepsAlone) {
    const Rgb noise{10, 0, 255};
    const TChainValues brightness = Values({{"brightness", -5}});
    for (TKernelSet set : SupportedKernelSets()) {
        SCOPED_TRACE(KernelSetName(set));
        // Red is 250 + 10 - 5 = 255, green 3 - 5 is cut to 0, and blue 0 + 255 - 5 = 250. Noise
        // added after the clamp would make blue 255.
        EXPECT_EQ(RunKernel(TChainPlan(brightness, set), {250, 3, 0}, &noise), (Rgb{255, 0, 250}));
        // Neutral values must still add the noise: 1 + 10 = 11, 2 + 0 = 2, and 3 + 255 is cut to
        // 255.
        EXPECT_EQ(RunKernel(TChainPlan(TChainValues{}, set), {1, 2, 3}, &noise), (Rgb{11, 2, 255}));
    }
}

// ---------------------------------------------------------------------------
// Every kernel against the reference

// Runs values over the given pixels (and noise) with every kernel and
// returns a line for each of the first few pixels that differ from the
// reference. Safe to call from several threads at once.
std::vector<std::string> KernelFaults(const TChainValues& values, const std::vector<Rgb>& pixels,
                                      const std::vector<Rgb>* noise = nullptr) {
    // If noise is given, it must hold at least as many entries as pixels, because both are read
    // with the same index.
    const int n = static_cast<int>(pixels.size());
    std::vector<std::uint8_t> src(3 * pixels.size()), nz, dst(3 * pixels.size());
    for (int i = 0; i < n; ++i) {
        src[3 * i] = std::uint8_t(pixels[i].b);
        src[3 * i + 1] = std::uint8_t(pixels[i].g);
        src[3 * i + 2] = std::uint8_t(pixels[i].r);
    }
    if (noise) {
        nz.resize(src.size());
        for (int i = 0; i < n; ++i) {
            nz[3 * i] = std::uint8_t((*noise)[i].b);
            nz[3 * i + 1] = std::uint8_t((*noise)[i].g);
            nz[3 * i + 2] = std::uint8_t((*noise)[i].r);
        }
    }
    std::vector<Rgb> expected(pixels.size());
    for (int i = 0; i < n; ++i)
        expected[i] = Reference(values, pixels[i], noise ? (*noise)[i] : Rgb{0, 0, 0});
    std::vector<std::string> faults;
    for (TKernelSet set : SupportedKernelSets()) {
        const TChainPlan plan(values, set);
        // The whole list goes through as one row, so the kernels also meet long runs, unlike the
        // single pixel of RunKernel.
        plan.RunRow(src.data(), noise ? nz.data() : nullptr, dst.data(), n);
        // The limit of five lines is shared by all kernel sets, so a badly failing first set can
        // use it up.
        for (int i = 0; i < n && faults.size() < 5; ++i) {
            const Rgb got{dst[3 * i + 2], dst[3 * i + 1], dst[3 * i]};
            if (got != expected[i])
                faults.push_back(std::string(KernelSetName(set)) + " " + Describe(values) + ": pixel (" +
                                 std::to_string(pixels[i].r) + ", " + std::to_string(pixels[i].g) + ", " +
                                 std::to_string(pixels[i].b) + ") gave (" + std::to_string(got.r) + ", " +
                                 std::to_string(got.g) + ", " + std::to_string(got.b) + "), expected (" +
                                 std::to_string(expected[i].r) + ", " + std::to_string(expected[i].g) + ", " +
                                 std::to_string(expected[i].b) + ")");
        }
    }
    return faults;
}

void ExpectKernelsMatchReference(const TChainValues& values, const std::vector<Rgb>& pixels,
                                 const std::vector<Rgb>* noise = nullptr) {
    for (const auto& fault : KernelFaults(values, pixels, noise))
        ADD_FAILURE() << fault;
}

TEST(PixelChain, KernelSetsIncludeBaselineAndNameTheBest) {
    const auto sets = SupportedKernelSets();
    // Stops the test here on an empty list, since front() and back() below need an element.
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.front(), TKernelSet::Baseline);
    // Ties the order of the list to the choice of the best set: baseline first, best last.
    EXPECT_EQ(BestKernelSet(), sets.back());
    std::string names;
    for (TKernelSet set : sets)
        names += std::string(KernelSetName(set)) + " ";
    RecordProperty("kernels", names);
    std::printf("kernels on this processor: %s\n", names.c_str());
}

// Solarize, grey and saturation mix the channels: all 2^24 colours, one
// block of 2^16 at a time.
// The render skips the chain when every value is neutral: that is exact only
// because each kernel then copies every colour unchanged.
TEST(PixelChain, NeutralValuesCopyEveryColourInEveryKernel) {
    EXPECT_TRUE(IsIdentityChain(TChainValues{}));
    // A setting of 1 must count as a change even where it leaves colours alone, as posterize 1
    // does.
    for (const char* name : {"posterize", "solorize", "contrast", "lightness", "darkness", "brightness",
                             "splitlight", "grey", "saturation", "invert"})
        EXPECT_FALSE(IsIdentityChain(Values({{name, 1}}))) << name;
    std::vector<std::uint8_t> src(std::size_t(3) << 24), dst(src.size());
    // The index bits become the three bytes of a pixel, so each of the 2^24 colours occurs exactly
    // once.
    for (std::size_t i = 0; i < (std::size_t(1) << 24); ++i) {
        src[3 * i] = std::uint8_t(i);
        src[3 * i + 1] = std::uint8_t(i >> 8);
        src[3 * i + 2] = std::uint8_t(i >> 16);
    }
    for (const TKernelSet set : SupportedKernelSets()) {
        const TChainPlan plan(TChainValues{}, set);
        // Wipes the previous kernel's output, which would otherwise let a kernel that writes
        // nothing pass.
        std::fill(dst.begin(), dst.end(), 0x5A);
        for (std::size_t row = 0; row < 256; ++row)
            plan.RunRow(src.data() + row * 3 * 65536, nullptr, dst.data() + row * 3 * 65536, 65536);
        EXPECT_TRUE(src == dst) << KernelSetName(set);
    }
}

TEST(PixelChain, ChannelMixingStepsMatchTheReferenceOnEveryColour) {
    const TChainValues spread[] = {
        Values({{"solorize", 1}}),
        Values({{"solorize", 128}, {"contrast", 40}}),
        Values({{"solorize", 255}, {"invert", 1}}),
        Values({{"grey", 1}}),
        Values({{"grey", 1}, {"brightness", 17}, {"contrast", -30}, {"invert", 1}}),
        Values({{"saturation", 100}}),
        Values({{"saturation", -255}}),
        Values({{"saturation", -1}, {"brightness", -3}}),
        Values({{"saturation", 255}, {"brightness", 40}, {"contrast", 80}}),
        Values({{"saturation", 1000}, {"contrast", -255}, {"invert", 1}}),
        Values({{"saturation", 37}, {"lightness", -60}, {"darkness", 30}}),
    };
    // The reference is slow: the red values are shared out among threads.
    const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
    // One list per thread, each written by its own thread alone, so no lock is needed.
    std::vector<std::vector<std::string>> faults(static_cast<std::size_t>(threads));
    {
        // The closing brace of this block joins the threads, so the lists are complete before they
        // are read below.
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                std::vector<Rgb> block(1 << 16);
                // Thread t takes the reds t, t + threads and so on; with 4 threads, thread 1 takes
                // 1, 5, 9 up to 253. Its first fault ends its work on all remaining settings, so
                // the assignment below never overwrites a filled list.
                for (const auto& values : spread)
                    for (int r = t; r < 256 && faults[t].empty(); r += threads) {
                        for (int i = 0; i < (1 << 16); ++i)
                            block[i] = {r, i >> 8, i & 255};
                        faults[t] = KernelFaults(values, block);
                    }
            });
    }
    for (const auto& list : faults)
        for (const auto& fault : list)
            ADD_FAILURE() << fault;
}

// The per-channel steps over every channel value, with the three channels
// apart so that a mixed-up channel shows.
TEST(PixelChain, PerChannelStepsMatchTheReferenceOnEveryValue) {
    std::vector<Rgb> pixels, noise;
    // Gives 256 * 18 = 4608 pixels. Since 7 is odd, blue also runs through all 256 values for each
    // n.
    for (int v = 0; v < 256; ++v)
        for (int n = 0; n < 256; n += 15) {
            pixels.push_back({v, 255 - v, (v * 7 + n) & 255});
            noise.push_back({n, (n * 3) & 255, 255 - n});
        }
    std::vector<TChainValues> spread;
    // At 510 the value 255 is exactly half a step and rounds to even, which is 0; at 509 it rounds
    // up to one step and at 511 down to 0.
    for (int p : {1, 2, 3, 7, 100, 255, 300, 509, 510, 511, 100000})
        spread.push_back(Values({{"posterize", p}, {"brightness", -10}}));
    for (int k = 1; k <= 10; ++k)
        spread.push_back(Values({{"splitlight", k}, {"contrast", k * 20 - 100}}));
    for (int l : {-100000, -255, -100, -1, 1, 100, 255})
        spread.push_back(Values({{"lightness", l}, {"darkness", l / 2}}));
    // The remainder keeps the sign of k, so brightness stays within -255 to 255: 1000 gives 232
    // and -255 stays -255.
    for (int k : {-255, -254, -100, -1, 1, 99, 255, 1000, 70000})
        spread.push_back(Values({{"contrast", k}, {"brightness", k % 256}}));
    for (int b = -255; b <= 255; b += 51)
        spread.push_back(Values({{"brightness", b}, {"invert", b < 0}}));
    for (const auto& values : spread) {
        ExpectKernelsMatchReference(values, pixels);
        ExpectKernelsMatchReference(values, pixels, &noise);
    }
}

// Values the main window never writes, whose products leave 32 bits: the
// chain computes them in 64 bits, so the result is the exact one.
TEST(PixelChain, ProductsBeyondThirtyTwoBitsAreExact) {
    std::vector<Rgb> pixels;
    for (int v = 0; v < 256; ++v)
        pixels.push_back({v, (v * 13) & 255, 255 - v});
    // The largest 32-bit value; -big - 1 below reaches the smallest one without overflowing on the
    // way.
    const std::int32_t big = 2147483647;
    const TChainValues spread[] = {
        Values({{"contrast", 5000000}}),
        Values({{"contrast", big}, {"saturation", big}}),
        Values({{"saturation", big - 100}}),
        Values({{"lightness", -big - 1}}),
        Values({{"darkness", -big - 1}, {"posterize", 300}}),
        Values({{"lightness", -3000000}, {"darkness", -3000000}, {"contrast", 3000000}, {"brightness", 255}}),
    };
    for (const auto& values : spread) {
        // Checks that the plan really chose 64-bit arithmetic, since matching colours alone would
        // not show which path ran.
        EXPECT_TRUE(TChainPlan(values).UsesWideArithmetic()) << Describe(values);
        ExpectKernelsMatchReference(values, pixels);
    }
    // The counterpart: settings of 255 must stay on the narrow path, so a plan that always goes
    // wide fails here.
    EXPECT_FALSE(TChainPlan(Values({{"contrast", 255}, {"saturation", 255}})).UsesWideArithmetic());
}

} // namespace
} // namespace corvelane
