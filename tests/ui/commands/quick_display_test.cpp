// The left pane's screen copy while sliders move: right after a render it is
// the chain over a reduced copy of the source, close to the exact average;
// shortly after the last render it is the exact area average of the
// adjusted picture; a noise field always takes the exact way.

#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>

#include "controls/display_resample.h"
#include "controls/image_colorizer.h"
#include "toolkit/application.h"
#include "toolkit/forms.h"
#include "ui_test_support.h"

namespace corvelane {
namespace {

class QuickDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = MakeForm<TForm>(&app);
        form->SetClientWidth(140);
        form->SetClientHeight(140);
        image = form->Make<TImageColorizer>();
        image->SetParent(form);
        image->SetBounds(0, 0, 120, 120);
        image->SetStretch(true);
        // 360 x 360 of mid-level texture, shown at 120 x 120: three to one.
        auto b = std::make_unique<TBitmap>();
        b->SetPixelFormat(TPixelFormat::pf24bit);
        b->SetSize(360, 360);
        for (int y = 0; y < 360; ++y)
            for (int x = 0; x < 3 * 360; ++x)
                b->ScanLine(y)[x] = static_cast<std::uint8_t>(70 + (x * 7 + y * 13) % 90);
        TPicture picture;
        picture.SetGraphic(std::move(b));
        image->SetPictureOriginal(&picture);
        form->Show();
        test::Pump(TImageColorizer::kExactDisplayDelayMs + 100);
    }
    // The largest difference between the pane as painted and the exact area
    // average of the adjusted picture.
    int LargestDifferenceFromExact() {
        image->Repaint();
        const QImage shown = image->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        TBitmap exact;
        ResampleForDisplay(*dynamic_cast<const TBitmap*>(image->PictureAdjusted().Graphic()), 120, 120,
                           exact);
        int worst = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 120; ++x) {
                const std::uint8_t* p = exact.ScanLine(y) + 3 * x;
                const QRgb q = shown.pixel(x, y);
                worst = std::max(
                    {worst, std::abs(qBlue(q) - p[0]), std::abs(qGreen(q) - p[1]), std::abs(qRed(q) - p[2])});
            }
        return worst;
    }
    TApplication app;
    TForm* form = nullptr;
    TImageColorizer* image = nullptr;
};

TEST_F(QuickDisplayTest, QuickCopyAfterARenderThenTheExactOne) {
    EXPECT_FALSE(image->ShowsQuickDisplay());
    EXPECT_EQ(LargestDifferenceFromExact(), 0);

    image->SetPicBrightness(40);
    image->SetPicSaturation(120);
    EXPECT_TRUE(image->ShowsQuickDisplay());
    EXPECT_LE(LargestDifferenceFromExact(), 2) << "close to the exact average away from the clamps";

    test::Pump(TImageColorizer::kExactDisplayDelayMs + 100);
    EXPECT_FALSE(image->ShowsQuickDisplay());
    EXPECT_EQ(LargestDifferenceFromExact(), 0);
}

TEST_F(QuickDisplayTest, ANoiseFieldAndANewPictureAreShownExactly) {
    image->SetPicMonoNoise(30);
    ASSERT_NE(image->NoiseField(), nullptr);
    image->SetPicBrightness(10);
    EXPECT_FALSE(image->ShowsQuickDisplay());
    EXPECT_EQ(LargestDifferenceFromExact(), 0);

    // A new picture of the same size: the reduced copy is made again from it.
    image->SetPicMonoNoise(0);
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(TPixelFormat::pf24bit);
    b->SetSize(360, 360);
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 3 * 360; ++x)
            b->ScanLine(y)[x] = static_cast<std::uint8_t>(200 - (x + 3 * y) % 100);
    TPicture picture;
    picture.SetGraphic(std::move(b));
    image->SetPictureOriginal(&picture);
    image->SetPicBrightness(11);
    EXPECT_TRUE(image->ShowsQuickDisplay());
    EXPECT_LE(LargestDifferenceFromExact(), 2);
}

} // namespace
} // namespace corvelane
