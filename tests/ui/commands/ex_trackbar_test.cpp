// The labelled track bar as a control: its defaults and write rules, the
// window style, labels switching off without automatic ticks, the engraved
// look of a disabled bar as painted, and the mouse.

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include "controls/ex_trackbar.h"
#include "toolkit/application.h"
#include "toolkit/forms.h"
#include "ui_test_support.h"

namespace corvelane {
namespace {

// Each test starts from a shown form holding one bar that runs from -255 to 255, and works on it
// through its public setters or through mouse events sent to its widget. Properties and window
// style bits are read back directly. What is painted is judged from a capture, by counting pixels
// that match a system colour exactly in the rows where the labels lie. Painting can change the
// bar's state as well as show it, so whether a check comes before or after a capture matters.
class ExTrackBarTest : public ::testing::Test {
protected:
    // The range is 510 units, so a frequency of 51 gives ten tick steps, and a label interval of
    // 255 fits labels at -255, 0 and 255.
    void SetUp() override {
        form = MakeForm<TForm>(&app);
        form->SetClientWidth(300);
        form->SetClientHeight(120);
        bar = form->Make<TExTrackBar>();
        bar->SetParent(form);
        bar->SetBounds(10, 10, 241, 41);
        bar->SetMax(255);
        bar->SetMin(-255);
        bar->SetFrequency(51);
        bar->SetLabelsInterval(255);
        bar->SetColor(clBtnFace);
        form->Show();
        test::Pump(20);
    }
    // Runs the paint code before capturing, which tests also use to bring on state changes that
    // happen only at paint. RGB32 makes each pixel opaque, so it can be compared with a qRgb
    // value.
    QImage Grab() {
        bar->Repaint();
        return bar->Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Pixels of exactly colour c in the label band (below the ticks, inside
    // the focus frame).
    int CountInLabels(const QImage& image, TColor c) {
        // ColorToRGB turns system colours such as clBtnShadow into real red, green and blue
        // values, which the channel macros need.
        const QRgb wanted =
            qRgb(GetRValue(ColorToRGB(c)), GetGValue(ColorToRGB(c)), GetBValue(ColorToRGB(c)));
        int n = 0;
        // For a 241 by 41 image this covers rows 30 to 39 and columns 1 to 239.
        for (int y = 30; y + 1 < image.height(); ++y)
            for (int x = 1; x + 1 < image.width(); ++x)
                n += image.pixel(x, y) == wanted;
        return n;
    }
    // The application is constructed before SetUp makes the form from it. The two pointers below
    // are not deleted by the fixture.
    TApplication app;
    TForm* form = nullptr;
    TExTrackBar* bar = nullptr;
};

TEST_F(ExTrackBarTest, DefaultsOfANewBar) {
    auto* fresh = form->Make<TExTrackBar>();
    EXPECT_TRUE(fresh->Labels());
    EXPECT_TRUE(fresh->LabelsFirstLast());
    EXPECT_EQ(fresh->LabelsLeftTop(), 30);
    EXPECT_EQ(fresh->LabelsText(), "");
    EXPECT_EQ(fresh->LabelsFactor(), 1);
    EXPECT_EQ(fresh->LabelsFactorOperation(), TLabelsFactorOperation::foMul);
    EXPECT_EQ(fresh->LabelsInterval(), 2) << "the page size at creation";
    EXPECT_EQ(fresh->PageSize(), 2);
    EXPECT_FALSE(fresh->SelEnable());
    EXPECT_TRUE(fresh->ParentColor());
    EXPECT_EQ(fresh->WindowStyle() & TBS_ENABLESELRANGE, 0u);
    EXPECT_NE(fresh->WindowStyle() & TBS_AUTOTICKS, 0u);
}

TEST_F(ExTrackBarTest, WriteRules) {
    // Starting from 3 tells an ignored 0 apart from a reset to the default of 1.
    bar->SetLabelsFactor(3);
    bar->SetLabelsFactor(0);
    EXPECT_EQ(bar->LabelsFactor(), 3) << "a factor of 0 is ignored";
    for (int v : {0, -7}) {
        bar->SetLabelsInterval(v);
        EXPECT_EQ(bar->LabelsInterval(), 1);
    }

    bar->SetSelEnable(true);
    EXPECT_NE(bar->WindowStyle() & TBS_ENABLESELRANGE, 0u);
    bar->RecreateWnd();
    EXPECT_NE(bar->WindowStyle() & TBS_ENABLESELRANGE, 0u) << "kept when the window is made again";
    bar->SetSelEnable(false);
    EXPECT_EQ(bar->WindowStyle() & TBS_ENABLESELRANGE, 0u);

    // Writing Labels true brings the ticks down and makes them automatic;
    // ticks on both sides stay.
    struct Case {
        TTickMark marks;
        TTickStyle style;
        TTickMark expectedMarks;
    };
    for (const Case& c : {Case{TTickMark::tmTopLeft, TTickStyle::tsManual, TTickMark::tmBottomRight},
                          Case{TTickMark::tmBoth, TTickStyle::tsNone, TTickMark::tmBoth}}) {
        // Labels must really go from false to true in each case, because writing true over true
        // leaves the ticks alone. The last case ends with labels on, which the check after the
        // loop needs.
        bar->SetLabels(false);
        bar->SetTickMarks(c.marks);
        bar->SetTickStyle(c.style);
        bar->SetLabels(true);
        EXPECT_EQ(bar->TickMarks(), c.expectedMarks);
        EXPECT_EQ(bar->TickStyle(), TTickStyle::tsAuto);
    }
    // Writing Labels true when it already is changes nothing.
    bar->SetTickMarks(TTickMark::tmTopLeft);
    bar->SetLabels(true);
    EXPECT_EQ(bar->TickMarks(), TTickMark::tmTopLeft);
}

TEST_F(ExTrackBarTest, LabelsSwitchThemselvesOffAtPaintWithoutAutomaticTicks) {
    const QImage labelled = Grab();
    EXPECT_GT(CountInLabels(labelled, clBlack), 10) << "the labels are painted in the font's colour";
    for (TTickStyle style : {TTickStyle::tsNone, TTickStyle::tsManual}) {
        bar->SetTickStyle(style);
        EXPECT_TRUE(bar->Labels()) << "not before the next paint";
        // This capture is what switches the labels off, so it has to come before the next check.
        const QImage plain = Grab();
        EXPECT_FALSE(bar->Labels());
        EXPECT_EQ(CountInLabels(plain, clBlack), 0);
        bar->SetTickStyle(TTickStyle::tsAuto);
        Grab();
        EXPECT_FALSE(bar->Labels()) << "they stay off until written true";
        // Turns the labels on again for the next style, whose first check expects them on.
        bar->SetLabels(true);
    }
}

TEST_F(ExTrackBarTest, ADisabledBarPaintsItsLabelsEngraved) {
    const QImage enabled = Grab();
    // With no highlight pixels in the enabled bar's label band, those counted later come from the
    // disabled look.
    EXPECT_EQ(CountInLabels(enabled, clBtnHighlight), 0);
    bar->SetEnabled(false);
    const QImage disabled = Grab();
    EXPECT_EQ(CountInLabels(disabled, clBlack), 0);
    const int light = CountInLabels(disabled, clBtnHighlight), shade = CountInLabels(disabled, clBtnShadow);
    EXPECT_GT(light, 5);
    EXPECT_GT(shade, 5);
    // The highlight lies one pixel right and down of the shadow.
    auto rgb = [](TColor c) {
        return qRgb(GetRValue(ColorToRGB(c)), GetGValue(ColorToRGB(c)), GetBValue(ColorToRGB(c)));
    };
    int shadowThenLight = 0, lightThenShadow = 0;
    // Stopping one short in both directions keeps the diagonal neighbour at x + 1, y + 1 inside
    // the image.
    for (int y = 30; y + 1 < disabled.height(); ++y)
        for (int x = 0; x + 1 < disabled.width(); ++x) {
            shadowThenLight += disabled.pixel(x, y) == rgb(clBtnShadow) &&
                               disabled.pixel(x + 1, y + 1) == rgb(clBtnHighlight);
            lightThenShadow += disabled.pixel(x, y) == rgb(clBtnHighlight) &&
                               disabled.pixel(x + 1, y + 1) == rgb(clBtnShadow);
        }
    EXPECT_GT(shadowThenLight, 3);
    // Close strokes can also give pairs in the opposite order, so the test asks for a clear
    // majority instead of none: 10 reversed pairs would call for more than 20 proper ones.
    EXPECT_GT(shadowThenLight, 2 * lightThenShadow);
}

TEST_F(ExTrackBarTest, PositionIsClampedAndEveryChangeRaisesOnChange) {
    int changes = 0;
    bar->OnChange = [&](TObject*) { ++changes; };
    bar->SetPosition(300);
    EXPECT_EQ(bar->Position(), 255);
    bar->SetPosition(255);
    EXPECT_EQ(changes, 1) << "no change, no event";

    // A press on the channel steps by the page size toward the press.
    const TRect thumb = bar->ThumbRect();
    // At position 255 the thumb stands at the right end, so x = 20 is well to its left and the
    // step goes down.
    QTest::mouseClick(bar->Widget(), Qt::LeftButton, {}, QPoint(20, (thumb.Top + thumb.Bottom) / 2));
    EXPECT_EQ(bar->Position(), 255 - bar->PageSize());
    EXPECT_EQ(changes, 2);

    // Dragging the thumb follows the mouse.
    const TRect t = bar->ThumbRect();
    const QPoint from((t.Left + t.Right) / 2, (t.Top + t.Bottom) / 2);
    const QPoint to(bar->Geometry().PixelOfValue(0), from.y());
    QTest::mousePress(bar->Widget(), Qt::LeftButton, {}, from);
    QTest::mouseMove(bar->Widget(), to);
    QTest::mouseRelease(bar->Widget(), Qt::LeftButton, {}, to);
    // The 510 units share at most 241 pixels, so one pixel is worth more than two units and the
    // drag need not land on exactly 0.
    EXPECT_NEAR(bar->Position(), 0, 2);
}

} // namespace
} // namespace corvelane
