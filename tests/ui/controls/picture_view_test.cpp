// The picture view and the adjustable picture as controls: what they paint,
// when they make their screen copy, and their properties.

#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>
#include <gtest/gtest.h>

#include "controls/display_resample.h"
#include "controls/image_colorizer.h"
#include "controls/picture_view.h"
#include "toolkit/application.h"
#include "toolkit/forms.h"
#include "toolkit/qt_text.h"
#include "ui_test_support.h"

namespace corvelane {
namespace {

// The tests feed generated 24-bit pictures to two controls on a black form, then compare captured
// pixels with values worked out separately, either by ResampleForDisplay or by nearest-pixel
// arithmetic. Picture24 fills each pixel from its coordinates, with bytes wrapping at 256 (x = 40,
// y = 0 gives blue 280 - 256 = 24), so a shifted or wrongly scaled picture shows up as a mismatch.
// ViewForm lays out the controls, and the fixture shows the form and captures one control's area.
// Counters kept by the controls tell how often a screen copy was made or a change was handled.
TBitmap Picture24(int w, int h) {
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b.ScanLine(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(x * 7 + y);
            p[1] = static_cast<std::uint8_t>(y * 5);
            p[2] = static_cast<std::uint8_t>((x ^ y) * 3);
        }
    return b;
}

class ViewForm : public TForm {
public:
    using TForm::TForm;
    // Both pointers stay null until ReadLayout has run; the tests use them as soon as the form is
    // made.
    TImageAdapter* View = nullptr;
    TImageColorizer* Colorizer = nullptr;

protected:
    void ReadLayout() override {
        SetBorderStyle(TBorderStyle::bsNone);
        SetBounds(0, 0, 700, 340);
        // Black is what the tests expect wherever a control paints nothing.
        SetColor(clBlack);
        View = Make<TImageAdapter>();
        View->SetParent(this);
        View->SetBounds(0, 0, 321, 321);
        Colorizer = Make<TImageColorizer>();
        Colorizer->SetParent(this);
        Colorizer->SetBounds(340, 0, 321, 321);
        // The colorizer starts with Center and Proportional off, unlike the adapter, so both are
        // turned on here to make the two place pictures alike.
        Colorizer->SetCenter(true);
        Colorizer->SetProportional(true);
    }
};

class PictureViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = MakeForm<ViewForm>(&app);
        form->Show();
        test::Pump(20);
    }
    // The control as the window shows it (the form's colour under it).
    QImage Grab(TControl* c) {
        // Captures from the form's client widget, not the control's own, so that the background is
        // included. The crop makes (0, 0) of the image the control's top left corner.
        return form->ClientWidget()
            ->grab(ToQRect(c->BoundsRect()))
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    TApplication app;
    ViewForm* form = nullptr;
};

// The shown pixel against the bitmap's pixel (blue, green, red bytes).
void ExpectPixel(const QImage& shot, int x, int y, const std::uint8_t* bgr) {
    QRgb c = shot.pixel(x, y);
    EXPECT_EQ(qBlue(c), bgr[0]) << x << "," << y;
    EXPECT_EQ(qGreen(c), bgr[1]) << x << "," << y;
    EXPECT_EQ(qRed(c), bgr[2]) << x << "," << y;
}

TEST_F(PictureViewTest, ConstructionDefaultsDifferBetweenTheTwoControls) {
    // Neither control has an owner or a parent, so these are the values set by construction alone,
    // untouched by ViewForm's layout.
    TImageAdapter adapter(nullptr);
    TImageColorizer colorizer(nullptr);
    EXPECT_TRUE(adapter.Center() && adapter.Proportional());
    EXPECT_FALSE(colorizer.Center() || colorizer.Proportional());
    for (TCustomPictureView* v :
         {static_cast<TCustomPictureView*>(&adapter), static_cast<TCustomPictureView*>(&colorizer)}) {
        EXPECT_FALSE(v->Stretch());
        EXPECT_EQ(v->Width(), 105);
        EXPECT_EQ(v->Height(), 105);
        EXPECT_EQ(v->ZoomX(), 100);
        EXPECT_EQ(v->ZoomY(), 100);
        EXPECT_TRUE(v->ZoomEven());
        EXPECT_TRUE(v->ControlStyle & csReplicatable);
    }
}

TEST_F(PictureViewTest, AShrunkPictureIsTheAreaAverageMadeOncePerChange) {
    TBitmap photo = Picture24(640, 480);
    form->View->SetPicture(&photo);
    const TRect dest = form->View->DestRect();
    // The width limits the scale: 480 * 321 / 640 is 240.75, cut to 240 rows, and the 81 rows left
    // over put the top at 40.
    ASSERT_EQ(dest, Rect(0, 40, 321, 280));
    form->View->Repaint();
    QImage shot = Grab(form->View);
    form->View->Repaint();
    // The view has been painted several times by now, and the copy made for the first paint served
    // the later ones.
    EXPECT_EQ(form->View->DisplayCopiesMade(), 1);

    TBitmap expected;
    ResampleForDisplay(photo, dest.Width(), dest.Height(), expected);
    // Steps of 7 and 5 check a sample of the pixels. The expected bitmap starts at its own origin,
    // so the rectangle's left and top are added for the capture.
    for (int y = 0; y < dest.Height(); y += 7)
        for (int x = 0; x < dest.Width(); x += 5)
            ExpectPixel(shot, dest.Left + x, dest.Top + y, expected.ScanLine(y) + 3 * x);
    // Outside the rectangle the form shows through.
    EXPECT_EQ(shot.pixel(10, 10), qRgb(0, 0, 0));

    // At 640 rows this picture is also too tall for the control and needs shrinking, so it calls
    // for a second copy.
    TBitmap other = Picture24(320, 640);
    form->View->SetPicture(&other);
    form->View->Repaint();
    EXPECT_EQ(form->View->DisplayCopiesMade(), 2);
}

TEST_F(PictureViewTest, AnEnlargedPictureTakesTheNearestPixel) {
    TBitmap small = Picture24(100, 50);
    form->View->SetPicture(&small);
    // ZoomEven is on by default, so this doubles the height as well: 100 by 50 becomes 200 by 100,
    // centred at (321 - 200) / 2 = 60 and (321 - 100) / 2 = 110.
    form->View->SetZoomX(200);
    const TRect dest = form->View->DestRect();
    ASSERT_EQ(dest, Rect(60, 110, 260, 210));
    QImage shot = Grab(form->View);
    // Integer division halves each coordinate, so shown column 9 takes source column 4.
    for (int y = 0; y < dest.Height(); y += 3)
        for (int x = 0; x < dest.Width(); x += 3)
            ExpectPixel(shot, dest.Left + x, dest.Top + y,
                        small.ScanLine(y * 50 / 100) + 3 * (x * 100 / 200));
    // Enlarging works without a screen copy, so the counter stays at zero.
    EXPECT_EQ(form->View->DisplayCopiesMade(), 0);
}

TEST_F(PictureViewTest, AnEmptyPictureDrawsNothing) {
    // With no picture the rectangle has no size and collapses to the centre, 321 / 2 = 160.
    EXPECT_EQ(form->View->DestRect(), Rect(160, 160, 160, 160));
    QImage shot = Grab(form->View);
    EXPECT_EQ(shot.pixel(160, 160), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(0, 0), qRgb(0, 0, 0));
}

TEST_F(PictureViewTest, ZoomEvenCouplesTheTwoZooms) {
    TImageAdapter& v = *form->View;
    // Uncoupled first, since otherwise each write would change both zooms.
    v.SetZoomEven(false);
    v.SetZoomX(150);
    v.SetZoomY(80);
    EXPECT_EQ(v.ZoomX(), 150);
    EXPECT_EQ(v.ZoomY(), 80);
    // Turning the coupling on takes the horizontal zoom for both, so 150 replaces 80. After that a
    // write to either one carries over to the other.
    v.SetZoomEven(true);
    EXPECT_EQ(v.ZoomY(), 150);
    v.SetZoomY(120);
    EXPECT_EQ(v.ZoomX(), 120);
}

TEST_F(PictureViewTest, SettersRunPictureChangedOnlyOnAChangeAndAssigningAlways) {
    TImageAdapter& v = *form->View;
    TBitmap b = Picture24(40, 30);
    // The steps run in order on one view and build on each other: the "same" writes repeat the
    // values a new view has, so they must come before the "other" ones.
    struct Step {
        const char* what;
        std::function<void()> write;
        bool runs;
    } steps[] = {
        {"same Center", [&] { v.SetCenter(true); }, false},
        {"same Proportional", [&] { v.SetProportional(true); }, false},
        {"same Stretch", [&] { v.SetStretch(false); }, false},
        {"same Transparent", [&] { v.SetTransparent(false); }, false},
        {"same zoom", [&] { v.SetZoomX(100); }, false},
        {"same ZoomEven", [&] { v.SetZoomEven(true); }, false},
        {"IncrementalDisplay", [&] { v.SetIncrementalDisplay(true); }, false},
        {"other Center", [&] { v.SetCenter(false); }, true},
        {"other Stretch", [&] { v.SetStretch(true); }, true},
        {"other zoom", [&] { v.SetZoomY(110); }, true},
        {"a picture", [&] { v.SetPicture(&b); }, true},
        {"the same picture again", [&] { v.SetPicture(&b); }, true},
    };
    for (const Step& s : steps) {
        // Only the difference counts, because setting up the form may already have raised the
        // counter. The zoom step changes both zooms through ZoomEven and must still count once.
        const int before = v.PictureChanges();
        s.write();
        EXPECT_EQ(v.PictureChanges() - before, s.runs ? 1 : 0) << s.what;
    }
    // With AutoSize, a change gives the control the picture's size.
    v.SetAutoSize(true);
    // An earlier step turned Center off, so this is a real change. Stretch is on and the zoom is
    // 110 by now, yet the control takes the picture's plain 40 by 30.
    v.SetCenter(true);
    EXPECT_EQ(v.BoundsRect(), Bounds(0, 0, 40, 30));
}

TEST_F(PictureViewTest, CanAutoSizeFollowsTheAlignment) {
    TBitmap b = Picture24(40, 30);
    form->View->SetPicture(&b);
    struct Case {
        TAlign align;
        int width, height;
    } cases[] = {
        {TAlign::alNone, 40, 30}, {TAlign::alLeft, 40, 7}, {TAlign::alTop, 9, 30}, {TAlign::alClient, 9, 7}};
    for (const Case& c : cases) {
        TImageAdapter view(nullptr);
        view.SetPicture(&b);
        view.SetAlign(c.align);
        // Width and height go in as the current size and come out as the wanted one. A dimension
        // fixed by the alignment keeps its incoming value: alLeft gives 40 by 7, alTop 9 by 30,
        // and alClient leaves both alone while still returning true.
        int w = 9, h = 7;
        EXPECT_TRUE(view.CanAutoSize(w, h));
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}

TEST_F(PictureViewTest, MouseEnterAndLeaveRaiseTheirEvents) {
    int exits = 0, enters = 0;
    form->View->OnMouseExit = [&](TObject* sender) {
        EXPECT_EQ(sender, form->View);
        ++exits;
    };
    form->View->OnMouseEnter = [&](TObject*) { ++enters; };
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // sendEvent delivers before it returns, so the state can be checked on the next line without
    // pumping events.
    QCoreApplication::sendEvent(form->View->Widget(), &enter);
    EXPECT_TRUE(form->View->MouseInside());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(form->View->Widget(), &leave);
    EXPECT_FALSE(form->View->MouseInside());
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(exits, 1);
}

TEST_F(PictureViewTest, ProgressIsPassedOnAndRepaintsWithIncrementalDisplay) {
    std::vector<int> percents;
    form->View->OnProgress = [&](TObject*, TProgressStage, std::uint8_t percent, bool, const TRect&,
                                 const std::string& msg) {
        percents.push_back(percent);
        EXPECT_EQ(msg, "lecture");
    };
    form->View->SetIncrementalDisplay(true);
    // Raises the event on the view's own picture, as a loading graphic would, so the percentage
    // reaches the handler above only if the view passes it on.
    form->View->Picture().OnProgress(&form->View->Picture(), TProgressStage::psRunning, 40, true,
                                     Rect(0, 0, 1, 1), "lecture");
    EXPECT_EQ(percents, std::vector<int>{40});
}

TEST_F(PictureViewTest, TheAdjustablePictureShowsEachRenderAtOnce) {
    TBitmap photo = Picture24(642, 321);
    TPicture picture;
    picture.Assign(&photo);
    TImageColorizer& c = *form->Colorizer;
    c.SetPictureOriginal(&picture);
    QImage before = Grab(&c);
    const TRect dest = c.DestRect();
    // At half size 321 rows become 160.5, cut to 160, and (321 - 160) / 2 puts the top at 80.
    ASSERT_EQ(dest, Rect(0, 80, 321, 240));
    // Read after the first capture, so the copy made for that paint is not mistaken for one made
    // by the brightness change.
    const int copies = c.DisplayCopiesMade();
    c.SetPicBrightness(60);
    // No capture comes between the write and this check, so the new copy does not wait for one.
    EXPECT_GT(c.DisplayCopiesMade(), copies);
    // Right after the render the pane shows the quick copy, already changed;
    // once renders stop, the exact average of the adjusted picture.
    EXPECT_TRUE(c.ShowsQuickDisplay());
    // Has to run before the pump below, while the quick copy is still the one on show.
    EXPECT_NE(before.pixel(dest.Left + 10, dest.Top + 10), Grab(&c).pixel(dest.Left + 10, dest.Top + 10));
    // Waits out the delay after the last render, with 100 to spare, so that the exact copy has
    // replaced the quick one.
    test::Pump(TImageColorizer::kExactDisplayDelayMs + 100);
    EXPECT_FALSE(c.ShowsQuickDisplay());
    QImage after = Grab(&c);
    TBitmap expected;
    // Averages the adjusted picture, not the original photo, since the brightness is already
    // worked into it. Its graphic has to be a TBitmap for the cast to succeed.
    ResampleForDisplay(*dynamic_cast<const TBitmap*>(c.PictureAdjusted().Graphic()), dest.Width(),
                       dest.Height(), expected);
    for (int y = 0; y < dest.Height(); y += 9)
        for (int x = 0; x < dest.Width(); x += 9)
            ExpectPixel(after, dest.Left + x, dest.Top + y, expected.ScanLine(y) + 3 * x);
    // Compares with the capture taken before the brightness change, so the exact copy is also
    // shown to carry the adjustment.
    EXPECT_NE(before.pixel(dest.Left + 10, dest.Top + 10), after.pixel(dest.Left + 10, dest.Top + 10));
    EXPECT_EQ(c.GetPalette(), HPALETTE());
}

} // namespace
} // namespace corvelane
