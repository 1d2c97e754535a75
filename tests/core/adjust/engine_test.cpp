// The adjustable picture's engine: pictures and their conversion, property
// writes with clamps, partners and caches, the render and its states.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "adjust/image_colorizer_engine.h"
#include "adjust/spatial_effects.h"
#include "platform/exceptions.h"
#include "platform/jpeg.h"
#include "tests/core/adjust/pictures.h"

namespace corvelane {
namespace {

using namespace effects;
using namespace test;

// Counts finished renders and opens up the engine's two pictures as bitmaps, so a test can tell
// whether a write rendered as well as what it produced.
class CountingEngine : public TImageColorizerEngine {
public:
    int renders = 0;
    int adjustedChanges = 0;

    // Assigning the graphic is enough to make the engine convert and render; the tests count that
    // as the first render.
    void Open(const TGraphic& graphic) { PictureOriginal().Assign(&graphic); }
    // Needs a loaded picture, because the graphic is dereferenced without a check. A graphic that
    // is not a TBitmap makes the cast throw std::bad_cast.
    const TBitmap& Original() const { return dynamic_cast<const TBitmap&>(*PictureOriginal().Graphic()); }
    const TBitmap& Adjusted() const { return dynamic_cast<const TBitmap&>(*PictureAdjusted().Graphic()); }

protected:
    void RenderFinished() override { ++renders; }
    void PictureChanged(TObject*) override { ++adjustedChanges; }
};

// The expected result of a brightness value, computed apart from the engine: each channel is moved
// by the same amount and held to 0..255, so 240 brightened by 30 gives 255.
TBitmap Brightened(const TBitmap& b, int by) {
    return MakeBitmap(b.Width(), b.Height(), [&](int x, int y) {
        const Rgb c = At(b, x, y);
        auto f = [by](int v) { return std::clamp(v + by, 0, 255); };
        return Rgb{f(c.r), f(c.g), f(c.b)};
    });
}

// ---------------------------------------------------------------------------
// Pictures

TEST(ImageColorizerEngine, NeutralValuesCopyTheOriginalIntoAnIndependentBitmap) {
    CountingEngine e;
    const TBitmap picture = Textured(37, 21);
    e.Open(picture);
    EXPECT_EQ(e.renders, 1);
    EXPECT_TRUE(SamePixels(e.Adjusted(), picture));
    EXPECT_TRUE(SamePixels(e.Original(), picture));
    // Writing the adjusted rows never reaches the original.
    dynamic_cast<TBitmap&>(*e.PictureAdjusted().Graphic()).ScanLine(0)[0] ^= 0xFF;
    EXPECT_TRUE(SamePixels(e.Original(), picture));
}

// One picture in memory while nothing is adjusted: the adjusted bitmap
// shares the original's pixels (and a JPEG's own), a second copy exists only
// while a value changes them.
TEST(ImageColorizerEngine, NeutralValuesHoldOnePictureInMemory) {
    TPictureMemoryScope scope;
    const TBitmap picture = Textured(64, 40);
    TJPEGImage jpeg;
    jpeg.Assign(&picture);
    // The baseline is taken once the bitmap and its JPEG picture both exist, so whatever the
    // engine adds shows up as a difference from it.
    const std::size_t one = PictureMemoryInUse();
    // 64 pixels of 3 bytes in 40 rows make 7680 bytes. The check is a lower bound, leaving room
    // for row padding or other overhead.
    ASSERT_GE(one, std::size_t(64 * 3 * 40));
    {
        CountingEngine e;
        e.Open(jpeg);
        // The test's bitmap, its JPEG picture, the engine's original and its
        // adjusted picture: one set of pixels.
        EXPECT_EQ(PictureMemoryInUse(), one);
        e.SetPicBrightness(30);
        EXPECT_EQ(PictureMemoryInUse(), 2 * one);
        EXPECT_TRUE(SamePixels(e.Adjusted(), Brightened(jpeg.Bitmap(), 30)));
        e.SetPicBrightness(0);
        // Back at the neutral value the separate copy must be released, not just filled with the
        // original's pixels again.
        EXPECT_EQ(PictureMemoryInUse(), one);
        EXPECT_TRUE(SamePixels(e.Adjusted(), jpeg.Bitmap()));
        // Flipping all bits changes the byte whatever it held, so a buffer still shared with the
        // original could not go unnoticed.
        dynamic_cast<TBitmap&>(*e.PictureAdjusted().Graphic()).ScanLine(0)[0] ^= 0xFF;
        EXPECT_TRUE(SamePixels(e.Original(), jpeg.Bitmap())) << "writing the adjusted rows unshares them";
    }
    // The engine was destroyed at the end of the block, while the bitmap and the JPEG picture
    // still hold the one set of pixels.
    EXPECT_EQ(PictureMemoryInUse(), one);
}

TEST(ImageColorizerEngine, AJpegPictureBecomesA24BitBitmapOfItsSize) {
    const TBitmap picture = Textured(19, 11);
    TJPEGImage jpeg;
    jpeg.Assign(&picture);
    CountingEngine e;
    e.Open(jpeg);
    // Stops the test before Original() would dereference a null graphic.
    ASSERT_NE(e.PictureOriginal().Graphic(), nullptr);
    EXPECT_EQ(e.PictureOriginal().Graphic()->ClassName(), "TBitmap");
    EXPECT_EQ(e.Original().PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_TRUE(SamePixels(e.Original(), jpeg.Bitmap()));
    EXPECT_TRUE(SamePixels(e.Adjusted(), jpeg.Bitmap()));
    EXPECT_EQ(e.renders, 1); // the conversion's own notifications are guarded
}

TEST(ImageColorizerEngine, AnEightBitBitmapIsConvertedInPlace) {
    TBitmap indexed = Textured(9, 7);
    indexed.SetPixelFormat(TPixelFormat::pf8bit);
    CountingEngine e;
    e.Open(indexed);
    EXPECT_EQ(e.Original().PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(e.Adjusted().PixelFormat(), TPixelFormat::pf24bit);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            // The expected colour is read back from the 8-bit bitmap, not from the texture it was
            // made from, since reducing to a palette may already have changed it.
            const TColor c = indexed.PixelColor(x, y);
            EXPECT_EQ(At(e.Adjusted(), x, y), (Rgb{GetRValue(c), GetGValue(c), GetBValue(c)}));
        }
}

// A graphic that reports a size of 4 x 3 and is not empty, yet throws as soon as it is drawn. It
// gets as far as the conversion to a bitmap and makes that step fail.
class UndrawableGraphic : public TGraphic {
public:
    int Width() const override { return 4; }
    int Height() const override { return 3; }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    bool Empty() const override { return false; }
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) const override {}
    void Draw(TCanvas&, const TRect&) const override { throw EInvalidGraphic("cannot decode"); }
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<UndrawableGraphic>(); }
    // Its own kind is accepted with nothing to copy, so that storing the graphic succeeds and the
    // error comes from drawing it. Other sources take the base class's path.
    void Assign(const TPersistent* source) override {
        if (!dynamic_cast<const UndrawableGraphic*>(source)) TGraphic::Assign(source);
    }
};

TEST(ImageColorizerEngine, AFailedConversionPassesItsErrorAndLeavesTheGuardClear) {
    CountingEngine e;
    EXPECT_THROW(e.Open(UndrawableGraphic()), EInvalidGraphic);
    // A guard left set by the exception would suppress the work for the next picture, so a normal
    // picture opened on the same engine must still come out adjusted.
    const TBitmap picture = Textured(5, 5);
    e.Open(picture);
    EXPECT_TRUE(SamePixels(e.Adjusted(), picture));
}

TEST(ImageColorizerEngine, ClearingEmptiesTheAdjustedPictureAndKeepsTheValues) {
    CountingEngine e;
    e.Open(Textured(8, 8));
    e.SetPicBrightness(50);
    e.SetPicMosaic(3);
    e.SetPictureOriginal(nullptr);
    EXPECT_EQ(e.PictureAdjusted().Graphic(), nullptr);
    EXPECT_EQ(e.PicBrightness(), 50);
    EXPECT_EQ(e.PicMosaic(), 3);
    EXPECT_NE(e.EffectBitmap(), nullptr); // the caches wait for the next picture
    // The next picture shows the values at once.
    e.SetPicMosaic(0);
    const TBitmap next = Textured(6, 4, 1);
    e.Open(next);
    // Nothing is written after Open, so the brightness of 50 seen here is the value stored before
    // the picture was cleared.
    EXPECT_TRUE(SamePixels(e.Adjusted(), Brightened(next, 50)));
}

TEST(ImageColorizerEngine, WithoutAPictureEveryWriteIsStoredAndNothingRenders) {
    CountingEngine e;
    e.SetPicBrightness(10);
    e.SetPicContrast(20);
    e.SetPicSaturation(30);
    e.SetPicLightness(40);
    e.SetPicDarkness(50);
    e.SetPicSplitlight(2);
    e.SetPicGrayScale(true);
    e.SetPicInvert(true);
    e.SetPicPosterize(4);
    e.SetPicColorNoise(100);
    e.SetPicMosaic(100000); // no picture to bound it
    e.Render();
    // Neither the writes nor the explicit Render call reach RenderFinished without a picture.
    EXPECT_EQ(e.renders, 0);
    EXPECT_EQ(e.NoiseField(), nullptr);
    EXPECT_EQ(e.EffectBitmap(), nullptr);
    // The upper bound comes from the picture's size. With the 40 x 30 picture of the clamping
    // test, 1000 is stored as 40.
    EXPECT_EQ(e.PicMosaic(), 100000);
    EXPECT_EQ(e.PicColorNoise(), 100);
    EXPECT_EQ(e.PicInvert(), true);
    EXPECT_EQ(e.PictureAdjusted().Graphic(), nullptr);
}

// ---------------------------------------------------------------------------
// Property writes

struct IntProperty {
    const char* name;
    // The setters and getters are wrapped as functions on 32-bit integers, so that one loop can
    // run through properties of different names, and through a bool one by way of a conversion.
    std::function<void(TImageColorizerEngine&, std::int32_t)> set;
    std::function<std::int32_t(const TImageColorizerEngine&)> get;
};

// Builds an IntProperty from one name: PicTile gives the text "PicTile", a setter calling
// SetPicTile and a getter calling PicTile. The text identifies the property in failure messages.
#define CORVELANE_PROPERTY(Name)                                                                             \
    IntProperty {                                                                                            \
#Name, [](TImageColorizerEngine & e,                                                                 \
                  std::int32_t v) { e.Set##Name(v); },                                                       \
                                                    [](const TImageColorizerEngine& e) { return e.Name(); }  \
    }

TEST(ImageColorizerEngine, WritesClampToTheirRanges) {
    struct Case {
        IntProperty property;
        std::int32_t written;
        std::int32_t stored;
    };
    // Several ranges are bounded on one side only. Contrast stops at -255 but stores 5000 as
    // written, while lightness stops at 255 but stores -5000. The mosaic limit of 40 is the longer
    // side of the picture opened below.
    const Case cases[] = {
        {CORVELANE_PROPERTY(PicBrightness), 300, 255},
        {CORVELANE_PROPERTY(PicBrightness), -300, -255},
        {CORVELANE_PROPERTY(PicContrast), -300, -255},
        {CORVELANE_PROPERTY(PicContrast), 5000, 5000},
        {CORVELANE_PROPERTY(PicLightness), 300, 255},
        {CORVELANE_PROPERTY(PicLightness), -5000, -5000},
        {CORVELANE_PROPERTY(PicDarkness), 256, 255},
        {CORVELANE_PROPERTY(PicDarkness), INT_MIN, INT_MIN},
        {CORVELANE_PROPERTY(PicSaturation), -256, -255},
        {CORVELANE_PROPERTY(PicSaturation), INT_MAX, INT_MAX},
        {CORVELANE_PROPERTY(PicSplitlight), 11, 10},
        {CORVELANE_PROPERTY(PicSplitlight), -1, 0},
        {CORVELANE_PROPERTY(PicPosterize), -1, 0},
        {CORVELANE_PROPERTY(PicPosterize), 100000, 100000},
        {CORVELANE_PROPERTY(PicSolorize), 256, 255},
        {CORVELANE_PROPERTY(PicSolorize), -1, 0},
        {CORVELANE_PROPERTY(PicColorNoise), -5, 0},
        {CORVELANE_PROPERTY(PicMonoNoise), -5, 0},
        {CORVELANE_PROPERTY(PicMosaic), -1, 0},
        {CORVELANE_PROPERTY(PicMosaic), 1000, 40},
        {CORVELANE_PROPERTY(PicSplitBlur), 256, 255},
        {CORVELANE_PROPERTY(PicSplitBlur), -1, 0},
        {CORVELANE_PROPERTY(PicGaussianBlur), 51, 50},
        {CORVELANE_PROPERTY(PicAntiAlias), 51, 50},
        {CORVELANE_PROPERTY(PicTrace), 11, 10},
        {CORVELANE_PROPERTY(PicTrace), -3, 0},
        {CORVELANE_PROPERTY(PicTile), -1, 0},
    };
    for (const auto& c : cases) {
        // A fresh engine for each row, so that no earlier value or reset partner influences the
        // result.
        CountingEngine e;
        e.Open(Textured(40, 30));
        c.property.set(e, c.written);
        EXPECT_EQ(c.property.get(e), c.stored) << c.property.name << " := " << c.written;
        // One render for opening the picture and one for the write, even where clamping stores the
        // value that was already there.
        EXPECT_EQ(e.renders, 2) << c.property.name;
    }
}

TEST(ImageColorizerEngine, EveryWriteRendersAlsoWithTheSameValue) {
    CountingEngine e;
    e.Open(Textured(4, 4));
    e.SetPicBrightness(10);
    e.SetPicBrightness(10);
    e.SetPicEmboss(false);
    e.SetPicMonoNoise(0);
    e.SetPicGrayScale(false);
    // One render from Open and five from the writes, four of which leave the value unchanged.
    EXPECT_EQ(e.renders, 6);
}

TEST(ImageColorizerEngine, WritingASpatialValueResetsTheOtherSix) {
    // PicEmboss is a bool, so it is adapted by hand: nonzero switches it on and it reads back as 0
    // or 1. The other six fit the macro.
    const std::vector<IntProperty> spatial = {
        {"PicEmboss", [](TImageColorizerEngine& e, std::int32_t v) { e.SetPicEmboss(v != 0); },
         [](const TImageColorizerEngine& e) { return std::int32_t(e.PicEmboss()); }},
        CORVELANE_PROPERTY(PicMosaic),
        CORVELANE_PROPERTY(PicSplitBlur),
        CORVELANE_PROPERTY(PicGaussianBlur),
        CORVELANE_PROPERTY(PicAntiAlias),
        CORVELANE_PROPERTY(PicTrace),
        CORVELANE_PROPERTY(PicTile),
    };
    for (const auto& previous : spatial)
        for (const auto& written : spatial) {
            // No picture is opened, so the 1 is not cut down to a picture's limits; a tile count,
            // for instance, becomes 0 on a picture too small for it.
            CountingEngine e;
            previous.set(e, 1);
            written.set(e, 1);
            // Covers all 49 ordered pairs, including a value written after itself, which must stay
            // 1. The entries are told apart by address, which holds because the vector does not
            // change during the loops.
            for (const auto& other : spatial)
                EXPECT_EQ(other.get(e), &other == &written ? 1 : 0)
                    << other.name << " after " << previous.name << " then " << written.name;
        }
}

TEST(ImageColorizerEngine, ExclusivePairsResetTheirPartner) {
    CountingEngine e;
    // Both orders are tried for each pair, since a reset missing from one of the two setters would
    // show in one order only.
    e.SetPicColorNoise(10);
    e.SetPicMonoNoise(20);
    EXPECT_EQ(e.PicColorNoise(), 0);
    e.SetPicColorNoise(30);
    EXPECT_EQ(e.PicMonoNoise(), 0);
    e.SetPicPosterize(5);
    e.SetPicSolorize(6);
    EXPECT_EQ(e.PicPosterize(), 0);
    e.SetPicPosterize(7);
    EXPECT_EQ(e.PicSolorize(), 0);
}

// ---------------------------------------------------------------------------
// Caches

TEST(ImageColorizerEngine, EachSpatialValueRendersItsEffectOfTheOriginal) {
    const TBitmap picture = Textured(23, 17);
    struct Case {
        const char* name;
        std::function<void(TImageColorizerEngine&)> write;
        std::function<void(TBitmap&)> effect;
    };
    // Each row pairs a property write with the effect functions expected to give the same pixels.
    // The Gaussian blur of 1 has to match two split blurs of 3 run one after the other.
    const Case cases[] = {
        {"emboss", [](auto& e) { e.SetPicEmboss(true); }, [](TBitmap& b) { Emboss(b); }},
        {"mosaic", [](auto& e) { e.SetPicMosaic(4); }, [](TBitmap& b) { Mosaic(b, 4); }},
        {"split blur", [](auto& e) { e.SetPicSplitBlur(2); }, [](TBitmap& b) { SplitBlur(b, 2); }},
        {"gaussian blur", [](auto& e) { e.SetPicGaussianBlur(1); },
         [](TBitmap& b) {
             SplitBlur(b, 3);
             SplitBlur(b, 3);
         }},
        {"anti-alias", [](auto& e) { e.SetPicAntiAlias(3); }, [](TBitmap& b) { AntiAlias(b, 3); }},
        {"trace", [](auto& e) { e.SetPicTrace(2); }, [](TBitmap& b) { Trace(b, 2); }},
        {"tile", [](auto& e) { e.SetPicTile(2); },
         [&](TBitmap& b) { Tile(b, picture, TileSize(23, 17, 2)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountingEngine e;
        e.Open(picture);
        e.SetPicEmboss(true); // another effect first: the write replaces it
        c.write(e);
        TBitmap expected(picture);
        // The effect runs on a fresh copy of the original. An engine that applied the new effect
        // on top of the earlier emboss would give other pixels.
        c.effect(expected);
        ASSERT_NE(e.EffectBitmap(), nullptr);
        EXPECT_TRUE(SamePixels(*e.EffectBitmap(), expected));
        // The colour values are all neutral, so the adjusted picture equals the cached effect
        // exactly.
        EXPECT_TRUE(SamePixels(e.Adjusted(), expected));
        EXPECT_TRUE(SamePixels(e.Original(), picture));
    }
}

TEST(ImageColorizerEngine, ANewPictureGetsNewCaches) {
    CountingEngine e;
    e.Open(Textured(12, 9));
    e.SetPicMosaic(3);
    e.SetPicMonoNoise(40);
    ASSERT_NE(e.NoiseField(), nullptr);
    const TBitmap next = Textured(20, 6, 7);
    e.Open(next);
    ASSERT_NE(e.EffectBitmap(), nullptr);
    ASSERT_NE(e.NoiseField(), nullptr);
    // The first picture was 12 x 9, so a noise field kept from it would have the wrong size for
    // this one.
    EXPECT_EQ(e.NoiseField()->Width(), 20);
    EXPECT_EQ(e.NoiseField()->Height(), 6);
    // The expected mosaic is made from the second picture; an effect cached from the first would
    // not match.
    TBitmap mosaic(next);
    Mosaic(mosaic, 3);
    EXPECT_TRUE(SamePixels(*e.EffectBitmap(), mosaic));
    // The adjusted picture is the mosaic plus the new noise.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 20; ++x) {
            // Noise is added channel by channel and stops at 255: a mosaic value of 250 with noise
            // of 19 gives 255, not a wrapped 13.
            const Rgb m = At(mosaic, x, y), n = At(*e.NoiseField(), x, y);
            EXPECT_EQ(At(e.Adjusted(), x, y),
                      (Rgb{std::min(m.r + n.r, 255), std::min(m.g + n.g, 255), std::min(m.b + n.b, 255)}));
        }
    // Neutral values free their caches.
    e.SetPicMosaic(0);
    e.SetPicMonoNoise(0);
    // Value 0 must drop the cached bitmaps themselves, not just stop using them.
    EXPECT_EQ(e.EffectBitmap(), nullptr);
    EXPECT_EQ(e.NoiseField(), nullptr);
    EXPECT_TRUE(SamePixels(e.Adjusted(), next));
}

// The platform's generator, written out: seed := seed x 134775813 + 1, and
// Random(n) is the high half of seed x n.
struct Lcg {
    // Unsigned on purpose: the multiplication in Next relies on wrapping modulo 2^32.
    std::uint32_t seed;
    int Next(int n) {
        seed = seed * 134775813u + 1u;
        // The product is widened to 64 bits before the shift, giving a result from 0 to n - 1.
        // From seed 12345 the first step makes the seed 1655067934, and Next(100) returns 38.
        return int((std::uint64_t(seed) * std::uint32_t(n)) >> 32);
    }
};

TEST(ImageColorizerEngine, NoiseFieldsDrawFromTheGeneratorInRowOrder) {
    CountingEngine e;
    e.Open(Flat(7, 5, {0, 0, 0}));
    // Seeded after Open and just before the first noise write, so the engine and the test's own
    // generator start from the same state.
    GlobalRandom().SetSeed(12345);
    Lcg lcg{12345};
    // Centres the draw on zero, then cuts off the negative half. With n = 100 a draw of 38 becomes
    // -12 and is stored as 0, while 99 becomes 49.
    auto draw = [&](int n) { return std::clamp(lcg.Next(n) - n / 2, 0, 255); };

    e.SetPicColorNoise(100);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            // Separate declarators are evaluated left to right, which fixes the order red, green,
            // blue. Changing that order would shift every expected value.
            const int r = draw(100), g = draw(100), b = draw(100);
            EXPECT_EQ(At(*e.NoiseField(), x, y), (Rgb{r, g, b})) << x << ", " << y;
        }
    // A black picture shows the offsets themselves.
    EXPECT_TRUE(SamePixels(e.Adjusted(), *e.NoiseField()));
    // A new write continues the sequence; grey noise draws once a pixel.
    e.SetPicMonoNoise(1000);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const int v = draw(1000);
            EXPECT_EQ(At(*e.NoiseField(), x, y), (Rgb{v, v, v})) << x << ", " << y;
        }
    // Equal seeds show that the engine drew as often as the test did: 3 numbers for each of the 35
    // pixels, then 1 for each, 140 in all.
    EXPECT_EQ(GlobalRandom().Seed(), lcg.seed);
}

TEST(ImageColorizerEngine, ColourNoiseOfOneHundredGivesOffsetsUpTo49AboutHalfOfThemZero) {
    CountingEngine e;
    e.Open(Flat(100, 100, {0, 0, 0}));
    e.SetPicColorNoise(100);
    int zeros = 0, highest = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const Rgb n = At(*e.NoiseField(), x, y);
            for (int v : {n.r, n.g, n.b}) {
                zeros += v == 0;
                highest = std::max(highest, v);
            }
        }
    // The largest draw is 99, less 50. Among 30000 draws it is practically certain to occur, so
    // the exact value can be tested without setting a seed.
    EXPECT_EQ(highest, 49);
    // Draws 0 to 50 end as zero, 51 values out of 100. The tolerance is about ten standard
    // deviations for 30000 samples, so the generator's state hardly matters.
    EXPECT_NEAR(zeros / 30000.0, 0.51, 0.03);
}

// ---------------------------------------------------------------------------
// Spatial values that depend on the picture

TEST(ImageColorizerEngine, MosaicLargerThanThePictureIsBoundAndTakesTheTopLeftColour) {
    CountingEngine e;
    const TBitmap picture = Textured(9, 14);
    e.Open(picture);
    // Blocks of one pixel leave the picture unchanged, although the value is not the neutral 0.
    e.SetPicMosaic(1);
    EXPECT_TRUE(SamePixels(e.Adjusted(), picture));
    e.SetPicMosaic(500);
    EXPECT_EQ(e.PicMosaic(), 14);
    // The bound is the longer side, 14, so a single block covers the whole picture and takes its
    // colour from the corner.
    EXPECT_TRUE(SamePixels(e.Adjusted(), Flat(9, 14, At(picture, 0, 0))));
}

TEST(ImageColorizerEngine, TileCountAndSize) {
    struct Case {
        int w, h, written, stored, tileW, tileH;
    };
    // A tile side is the picture's side divided by the count, but at least 10. For 50 x 500 and
    // count 10 the sides are 5, raised to 10, and 50; as one side is above 10, the count stays.
    // For 9 x 9 both sides are 10, and 9 div 10 gives count 0.
    const Case cases[] = {
        {400, 300, 4, 4, 100, 75}, // tiles at 0, 100, ... 400 and 0, 75, ... 300, the last clipped
        {50, 50, 10, 5, 10, 10},   // both sizes 10: the count becomes max(w, h) div 10
        {50, 500, 10, 10, 10, 50},
        {9, 9, 3, 0, 0, 0}, // no tile of 10 fits: inactive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " tile " +
                     std::to_string(c.written));
        CountingEngine e;
        const TBitmap picture = Textured(c.w, c.h);
        e.Open(picture);
        e.SetPicTile(c.written);
        EXPECT_EQ(e.PicTile(), c.stored);
        if (c.stored == 0) {
            EXPECT_EQ(e.EffectBitmap(), nullptr);
            EXPECT_TRUE(SamePixels(e.Adjusted(), picture));
            // Skips the tile comparison, which would otherwise build a 0 x 0 tile and take
            // remainders by zero.
            continue;
        }
        // The black fill is a placeholder that gives the tile its size and format; Resample then
        // writes the reduced picture into it.
        TBitmap tile = Flat(c.tileW, c.tileH, {0, 0, 0});
        Resample(picture, tile);
        // The expected picture repeats that tile from the top-left corner: with tiles 100 wide,
        // column 120 shows the tile's column 20.
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_EQ(At(e.Adjusted(), x, y), At(tile, x % c.tileW, y % c.tileH)) << x << ", " << y;
    }
}

// ---------------------------------------------------------------------------
// The render

TEST(ImageColorizerEngine, RenderingOnSeveralThreadsGivesTheSameBytes) {
    const TBitmap picture = Textured(1201, 601); // large enough to be split in five
    auto render = [&](int threads) {
        CountingEngine e;
        e.SetRenderThreads(threads);
        e.Open(picture);
        // The generator is shared by all engines, so without the same seed before each run the
        // noise would differ and hide what the thread count does.
        GlobalRandom().SetSeed(99);
        e.SetPicColorNoise(60);
        e.SetPicBrightness(-30);
        e.SetPicContrast(70);
        e.SetPicSaturation(120);
        // A copy is returned because the adjusted bitmap belongs to the engine, which is destroyed
        // on return.
        return TBitmap(e.Adjusted());
    };
    const TBitmap one = render(1);
    // The other thread counts include 0 and one far above the 601 rows; both must be accepted and
    // give the single-threaded pixels.
    EXPECT_TRUE(SamePixels(render(0), one));
    EXPECT_TRUE(SamePixels(render(3), one));
    EXPECT_TRUE(SamePixels(render(1000), one));
}

TEST(ImageColorizerEngine, AnAdjustedBitmapChangedToAnotherFormatIsNotWrittenPast) {
    CountingEngine e;
    e.Open(Textured(10, 10));
    // A row now takes one byte a pixel instead of three, so a render that still wrote 24-bit
    // pixels would put 30 bytes into a row meant for 10 pixels.
    e.PictureAdjusted().Bitmap().SetPixelFormat(TPixelFormat::pf8bit);
    // Read after the format change, so that a render caused by the change itself is not blamed on
    // the write below.
    const int before = e.renders;
    e.SetPicBrightness(20);
    EXPECT_EQ(e.renders, before);
}

} // namespace
} // namespace corvelane
