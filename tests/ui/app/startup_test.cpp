// Start-up: the six objects in their order, each window's stored settings,
// the main window's first state.

#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/startup.h"
#include "toolkit/qt_text.h"
#include "ui_test_support.h"

namespace corvelane {
namespace {

// Checks the state in which start-up leaves the program's windows, before a user touches anything.
// The fixture runs the start-up sequence anew for each test and shows the main window. The tests
// then read the global form pointers, so they depend on SetUp having filled them. They compare
// object identity and order, stored settings and first focus, and the last test shows one
// secondary window repeatedly through its modal loop.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPictureFormats();
        CreateProgramWindows(app);
        ProgramForm->Show();
        // Lets the pending show, layout and focus events run, since the tests read geometry and
        // focus straight away.
        test::Pump(30);
    }
    TApplication app;
};

TEST_F(StartupTest, CreatesTheSixObjectsInOrderWithTheMainFormFirst) {
    EXPECT_EQ(app.Title(), "CORVELANE 1.2");
    ASSERT_EQ(app.ComponentCount(), 6);
    // The pointers are compared, not just the class names, so a second instance of the right class
    // in a slot would fail too.
    const TComponent* expected[] = {ProgramForm,     ViewForm,         ProposForm,
                                    InformationForm, QuickReportImage, IconForm};
    const char* classes[] = {"TProgramForm",     "TViewForm",         "TProposForm",
                             "TInformationForm", "TQuickReportImage", "TIconForm"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(app.Components(i), expected[i]) << i;
        EXPECT_EQ(app.Components(i)->ClassName(), classes[i]);
    }
    EXPECT_EQ(app.MainForm(), ProgramForm);
    EXPECT_EQ(ProgramForm->Widget()->windowTitle(), "CORVELANE 1.2");
}

TEST_F(StartupTest, EveryWindowHasItsStoredClientAreaColourAndCaption) {
    struct Case {
        TForm* form;
        int clientWidth, clientHeight;
        TColor color;
        const char* caption;
        bool titleBarRemoved;
    } cases[] = {
        {ProgramForm, 770, 568, RGB(102, 94, 85), "CORVELANE (Version 1.2)", true},
        {ProposForm, 401, 236, RGB(102, 94, 85), " A propos", true},
        {InformationForm, 313, 452, RGB(77, 77, 57), " Informations", true},
        {IconForm, 684, 452, RGB(77, 77, 57), " Icones", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(c.form->ClientWidth(), c.clientWidth);
        EXPECT_EQ(c.form->ClientHeight(), c.clientHeight);
        EXPECT_EQ(ColorToRGB(c.form->Color()), c.color);
        EXPECT_EQ(c.form->Caption(), c.caption);
        EXPECT_EQ(c.form->BorderStyle(), TBorderStyle::bsDialog);
        const std::uint32_t style = GetWindowLongA(c.form->Handle(), GWL_STYLE);
        // WS_CAPTION is made of two style bits (WS_BORDER and WS_DLGFRAME), so the masked value is
        // compared with the whole constant; one remaining bit does not count as a title bar.
        EXPECT_EQ((style & WS_CAPTION) == WS_CAPTION, !c.titleBarRemoved);
        EXPECT_EQ(c.form->CaptionHeight() == 0, c.titleBarRemoved);
        EXPECT_EQ(c.form->Position, TPosition::poScreenCenter);
        EXPECT_EQ(c.form->Font().Name, "MS Sans Serif");
        EXPECT_EQ(c.form->Font().Height(), -11);
        if (c.form != ProgramForm) {
            EXPECT_FALSE(c.form->Widget()->isVisible());
        }
    }
    // The zoom window stores a 754 x 554 dialog, but its centring component
    // makes it a borderless window covering the screen while it is created.
    EXPECT_EQ(ViewForm->Caption(), " Zooms");
    EXPECT_EQ(ColorToRGB(ViewForm->Color()), RGB(77, 77, 57));
    EXPECT_EQ(ViewForm->BorderStyle(), TBorderStyle::bsNone);
    EXPECT_EQ(ViewForm->BoundsRect(), Rect(0, 0, Screen().Width(), Screen().Height()));
    EXPECT_EQ(ViewForm->ClientWidth(), Screen().Width());
    EXPECT_FALSE(ViewForm->Widget()->isVisible());
    EXPECT_TRUE(ProgramForm->DoubleBuffered);
    EXPECT_TRUE(ViewForm->DoubleBuffered);
    EXPECT_TRUE(IconForm->DoubleBuffered);
}

TEST_F(StartupTest, TheMainWindowStartsEmptyCentredAndFocusedOnTheSliderPanel) {
    TProgramForm& f = *ProgramForm;
    EXPECT_EQ(f.Image1->PictureOriginal().Graphic(), nullptr);
    EXPECT_EQ(f.Image1->PictureAdjusted().Graphic(), nullptr);
    EXPECT_EQ(f.ImageEXPORT->Picture().Graphic(), nullptr);
    for (TLabel* label : {f.LabelLUMINOSITE, f.LabelCONTRASTE, f.LabelSATURATION})
        EXPECT_EQ(label->Caption(), "0");
    EXPECT_EQ(f.Image1->PicBrightness(), 0);
    EXPECT_EQ(f.Image1->PicContrast(), 0);
    EXPECT_EQ(f.Image1->PicSaturation(), 0);
    EXPECT_EQ(f.ActiveControl(), f.Panel1);
    EXPECT_TRUE(f.Panel1->Focused());
    // Integer division drops the half pixel: with 249 pixels to spare the window must stand at
    // 124, not 125.
    EXPECT_EQ(f.Left(), (Screen().Width() - f.Width()) / 2);
    EXPECT_EQ(f.Top(), (Screen().Height() - f.Height()) / 2);
    // A fixed window without Qt's own frame: no title bar, no close box, no resizing.
    QWidget* w = f.Widget();
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    // Equal minimum and maximum sizes are how Qt expresses a window that cannot be resized.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_EQ(f.ClientWidget()->size(), QSize(770, 568));
}

TEST_F(StartupTest, TheSecondaryWindowsAreReusedWhenShownAgain) {
    TInformationForm* info = InformationForm;
    for (int i = 0; i < 2; ++i) {
        // The timer has to be started before ShowModal, which does not return until the window
        // closes; the closing runs inside its modal loop. The second round shows that a closed
        // window can be shown again and that the global pointer still names the same object.
        QTimer::singleShot(30, [] { InformationForm->Close(); });
        EXPECT_EQ(InformationForm->ShowModal(), mrCancel);
        EXPECT_EQ(InformationForm, info);
    }
    // A right click closes it.
    QTimer::singleShot(30, [] {
        QTest::mouseClick(InformationForm->ClientWidget(), Qt::RightButton, {}, QPoint(100, 100));
    });
    EXPECT_EQ(InformationForm->ShowModal(), mrCancel);
}

} // namespace
} // namespace corvelane
