// The load pipeline: the facts a reader hands over are applied once, as the
// load options say, and the per-job budget reaches the readers' size guard.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/colour_profile.h"
#include "platform/exceptions.h"
#include "platform/jpeg.h"
#include "platform/load_pipeline.h"
#include "platform/orientation.h"
#include "platform/picture_reader.h"
#include "tests/core/platform/icc_profiles.h"
#include "tests/core/platform/photo_fixtures.h"
#include "tests/core/platform/tagged_bitmap.h"
#include "tests/core/platform/turn_reference.h"

namespace corvelane {
namespace {

// A 5 x 3 picture, so a quarter turn shows in the size. Red grows with x and green with y, which
// gives each position its own colour at 24 bits: (3, 2) is 120, 160, 200.
TBitmap Stored(TPixelFormat pf = TPixelFormat::pf24bit) {
    TBitmap b;
    b.SetPixelFormat(pf);
    b.SetSize(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            b.Canvas().SetPixel(x, y, RGB(std::uint8_t(40 * x), std::uint8_t(80 * y), 200));
    return b;
}

// The cast is to a reference, so a graphic that is not a bitmap throws std::bad_cast and fails the
// test, where a pointer would be null.
const TBitmap& AsBitmap(const std::unique_ptr<TGraphic>& g) {
    return dynamic_cast<const TBitmap&>(*g);
}

TEST(LoadPipeline, AppliesTheProfileAndTheOrientationUnlessTheOptionsSayNot) {
    const TBitmap stored = Stored();
    const std::vector<std::uint8_t> p3 = testprofiles::Build(testprofiles::kDisplayP3);
    TBitmap converted = stored;
    // Must succeed, or the "converted" bitmaps would equal the stored ones and the cases below
    // could not tell a converted load from an untouched one.
    ASSERT_TRUE(ConvertToSRGB(converted, p3.data(), p3.size()));
    TBitmap convertedTurned = converted;
    ApplyExifOrientation(convertedTurned, 6);
    TBitmap turned = stored;
    ApplyExifOrientation(turned, 6);

    // The expected bitmaps are held by reference and belong to the test body, which outlives the
    // table.
    const struct {
        const char* what;
        bool keep, profile;
        const TBitmap& expected;
    } cases[] = {{"both", false, true, convertedTurned},
                 {"orientation kept", true, true, converted},
                 {"profile left", false, false, turned},
                 {"neither", true, false, stored}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TLoadOptions options;
        options.KeepOrientation = c.keep;
        options.ConvertProfile = c.profile;
        // The reader's facts are the same in each case, orientation 6 and the P3 profile, so the
        // options alone decide the result.
        const auto loaded =
            ApplyLoadSteps(std::make_unique<TaggedBitmap>(stored, TDecodedFacts{6, p3, TAlphaKind::akNone}), options);
        const TBitmap& b = AsBitmap(loaded);
        ASSERT_EQ(b.Width(), c.expected.Width());
        EXPECT_EQ(turnreference::ColoursOf(b), turnreference::ColoursOf(c.expected));
        // TaggedBitmap is a bitmap itself, so it can be changed in place and the caller gets back
        // the class it handed in.
        EXPECT_NE(dynamic_cast<const TaggedBitmap*>(loaded.get()), nullptr) << "the reader's class stays";
    }
}

// Pixels that live in a storage of their own are turned as a bitmap, which
// takes the graphic's place with the alpha its reader reported.
class OwnStorage : public TGraphic {
public:
    // Leaves the facts on the graphic as a reader would after decoding; the pixels themselves stay
    // in stored order.
    OwnStorage(const TBitmap& pixels, int orientation) : pixels_(pixels) {
        Facts().Orientation = orientation;
        Facts().Alpha = TAlphaKind::akStraight;
    }
    int Width() const override { return pixels_.Width(); }
    int Height() const override { return pixels_.Height(); }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    bool Empty() const override { return pixels_.Empty(); }
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) const override {}
    void Draw(TCanvas& canvas, const TRect& r) const override { pixels_.Draw(canvas, r); }
    std::unique_ptr<TGraphic> NewInstance() const override { return nullptr; }
    // The one member that gives the pixels out as a bitmap. It returns a new copy owned by the
    // caller, so turning it leaves pixels_ alone.
    std::unique_ptr<TBitmap> DecodedBitmapCopy() const override { return std::make_unique<TBitmap>(pixels_); }

private:
    TBitmap pixels_;
};

TEST(LoadPipeline, TurnsPixelsOfAnotherStorageAsABitmap) {
    const TBitmap stored = Stored(TPixelFormat::pf32bit);
    TBitmap turned = stored;
    ApplyExifOrientation(turned, 8);
    const auto loaded = ApplyLoadSteps(std::make_unique<OwnStorage>(stored, 8), TLoadOptions());
    const TBitmap& b = AsBitmap(loaded);
    EXPECT_EQ(turnreference::ColoursOf(b), turnreference::ColoursOf(turned));
    // Stored marks no alpha kind on the pixels, so akStraight has to be carried over from the
    // facts that OwnStorage reported.
    EXPECT_EQ(b.AlphaKind(), TAlphaKind::akStraight);
    TLoadOptions keep;
    keep.KeepOrientation = true;
    // With nothing to turn there is no need for a bitmap, and the original graphic comes back with
    // its own class.
    EXPECT_NE(dynamic_cast<OwnStorage*>(ApplyLoadSteps(std::make_unique<OwnStorage>(stored, 8), keep).get()),
              nullptr);
}

TEST(LoadPipeline, TheReaderHeaderCarriesSizeFormatAndFactsThenIndexedRows) {
    const TBitmap stored = Stored(TPixelFormat::pf8bit);
    // The three profile bytes are no real profile. That does no harm here, because the reader only
    // passes facts on and the steps that use them are not run.
    TaggedBitmap g(stored, TDecodedFacts{3, {1, 2, 3}, TAlphaKind::akNone});
    TGraphicReader reader(g);
    const TPictureHeader header = reader.ReadHeader();
    EXPECT_EQ(header.Width, 5);
    EXPECT_EQ(header.Height, 3);
    EXPECT_EQ(header.PixelFormat, TPixelFormat::pf8bit);
    EXPECT_EQ(header.ColorTable, stored.ColorTable());
    EXPECT_EQ(header.Facts.Orientation, 3);
    EXPECT_EQ(header.Facts.ColourProfile, (std::vector<std::uint8_t>{1, 2, 3}));
    std::vector<int> rows;
    // At 8 bits a row is 5 index bytes. They equal the stored rows in stored order although the
    // orientation is 3, so reading alone does not turn the picture.
    reader.ReadRows([&](int y, const std::uint8_t* row) {
        rows.push_back(y);
        EXPECT_EQ(std::vector<std::uint8_t>(row, row + 5),
                  std::vector<std::uint8_t>(stored.ScanLine(y), stored.ScanLine(y) + 5));
    });
    EXPECT_EQ(rows, (std::vector<int>{0, 1, 2}));
    // The same reader has already delivered its rows once, so this also needs it to start again
    // from the top.
    const std::unique_ptr<TBitmap> collected = CollectRows(reader);
    EXPECT_EQ(turnreference::ColoursOf(*collected), turnreference::ColoursOf(stored));
}

std::uint8_t Gradient(int x, int y, int c) {
    // Wraps at 256: x = 10, y = 20, c = 2 gives 70 + 60 + 170 = 300, stored as 44.
    return static_cast<std::uint8_t>((x * 7 + y * 3 + c * 85) & 0xFF);
}

TEST(LoadPipeline, WarningsProgressAndCancelTravelWithTheLoad) {
    std::vector<std::uint8_t> jpeg = photofixtures::Encode(64, 64, {}, Gradient);
    jpeg.resize(jpeg.size() / 2);
    std::vector<std::string> warnings;
    int reports = 0;
    TLoadOptions options;
    // The handlers are set in the options and not on the TJPEGImage, so the pipeline has to pass
    // them to the graphic before it reads.
    options.Warning = [&](TObject*, const std::string& w) { warnings.push_back(w); };
    options.Progress = [&](TObject*, TProgressStage, std::uint8_t, bool, const TRect&, const std::string&) {
        ++reports;
    };
    TMemoryStream cut(jpeg);
    const auto loaded = LoadPictureFromStream(std::make_unique<TJPEGImage>(), cut, options);
    EXPECT_EQ(warnings, std::vector<std::string>{kJPEGIncomplete});
    EXPECT_GT(reports, 2);
    EXPECT_EQ(loaded->Height(), 64);

    // Set before the load starts, so the outcome does not depend on timing. The options keep only
    // a pointer, so the flag has to outlive the load.
    std::atomic<bool> cancel{true};
    TLoadOptions cancelled;
    cancelled.Cancel = &cancel;
    // A whole file this time, so a damaged stream cannot be what ends the load.
    TMemoryStream again(photofixtures::Encode(64, 64, {}, Gradient));
    EXPECT_THROW(LoadPictureFromStream(std::make_unique<TJPEGImage>(), again, cancelled), EAbort);
}

// The megapixel limit of a job reaches the guard inside the reader, on the
// job's thread and on no other.
TEST(LoadPipeline, TheBudgetsPixelLimitReachesTheReader) {
    const std::vector<std::uint8_t> jpeg = photofixtures::Encode(1200, 1000, {}, Gradient);
    TLoadOptions small;
    // 1200 x 1000 is 1.2 million pixels, just over this budget of one megapixel and far below the
    // default limit.
    small.Budget = std::make_shared<TPictureBudget>(1);
    TMemoryStream s(jpeg);
    try {
        LoadPictureFromStream(std::make_unique<TJPEGImage>(), s, small);
        ADD_FAILURE() << "a 1.2 megapixel picture passed a 1 megapixel budget";
    } catch (const EOutOfMemory& e) {
        EXPECT_EQ(std::string(e.what()), "Image trop grande : 1200 × 1000 pixels (au plus 1 mégapixels)");
    }
    // Checked after a load that threw, so the limit has to be restored on the way out of an
    // exception too.
    EXPECT_EQ(MaxMegapixels(), kDefaultMaxMegapixels) << "the budget lasts for the load only";
    // The same bytes without a budget must load, which shows that the size was refused because of
    // the job's limit and not because of the file.
    TMemoryStream t(jpeg);
    EXPECT_EQ(LoadPictureFromStream(std::make_unique<TJPEGImage>(), t)->Width(), 1200);
}

// One transparency rule: alpha below 128 leaves what is under the pixel,
// 128 and above paint its colour, both when drawn and when the alpha is
// resolved by a change of pixel format (over black, as on a new bitmap).
TEST(StraightAlpha, BelowHalfLeavesTheCanvasAtHalfAndAbovePaints) {
    TBitmap source;
    source.SetPixelFormat(TPixelFormat::pf32bit);
    source.SetSize(4, 1);
    // The two ends and the two values on either side of the threshold, one pixel for each.
    const std::uint8_t alphas[4] = {0, 127, 128, 255};
    for (int x = 0; x < 4; ++x) {
        std::uint8_t* p = source.ScanLine(0) + 4 * x;
        // Bytes lie in the order blue, green, red, alpha, so these are RGB(30, 20, 10), the value
        // of colour below.
        p[0] = 10, p[1] = 20, p[2] = 30, p[3] = alphas[x];
    }
    source.SetAlphaKind(TAlphaKind::akStraight);
    const TColor colour = RGB(30, 20, 10), under = RGB(200, 150, 100);

    TBitmap canvas;
    canvas.SetPixelFormat(TPixelFormat::pf24bit);
    canvas.SetSize(4, 1);
    canvas.Canvas().Brush.Color = under;
    canvas.Canvas().FillRect(Rect(0, 0, 4, 1));
    // The canvas is filled with under first, so a pixel that is skipped shows that colour and not
    // black.
    canvas.Canvas().Draw(0, 0, source);
    TBitmap resolved = source;
    resolved.SetPixelFormat(TPixelFormat::pf24bit);
    // A 24-bit pixel has no fourth byte, so the mark has to go once the alpha has been resolved.
    EXPECT_EQ(resolved.AlphaKind(), TAlphaKind::akNone);
    for (int x = 0; x < 4; ++x) {
        // There is no blending: 127 gives exactly the background and 128 exactly the pixel's
        // colour.
        const bool paints = alphas[x] >= 128;
        EXPECT_EQ(canvas.PixelColor(x, 0), paints ? colour : under) << int(alphas[x]);
        EXPECT_EQ(resolved.PixelColor(x, 0), paints ? colour : clBlack) << int(alphas[x]);
    }
    // Without the mark the fourth byte means nothing.
    TBitmap plain = source;
    // The mark is cleared before the format changes, because the change is what resolves the
    // alpha. Pixel 0 has alpha 0 and would turn black if the mark were still there.
    plain.SetAlphaKind(TAlphaKind::akNone);
    plain.SetPixelFormat(TPixelFormat::pf24bit);
    EXPECT_EQ(plain.PixelColor(0, 0), colour);
}

} // namespace
} // namespace corvelane
