// Forms: frame and title bar, popup on a right click, key preview, modal
// showing, closing.

#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "controls/titlebar.h"
#include "toolkit/application.h"
#include "toolkit/forms.h"
#include "toolkit/std_controls.h"
#include "ui_test_support.h"

namespace corvelane {
namespace {

// Drives real windows through the form class and checks frame arithmetic, event routing, modal
// results and stacking. TestForm lays out a 200 by 100 client area with a panel, an image inside
// it, a popup menu and a title bar component. MakeForm builds it in one step; a test that has to
// change border or hideTitle first uses Make, sets the field and then calls InitializeForm, which
// reads the layout. Modal tests queue the action that ends the loop on a timer before they block.
class TestForm : public TForm {
public:
    using TForm::TForm;
    TPanel* Panel1 = nullptr;
    TImage* Image1 = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;
    TTitlebar* Titlebar1 = nullptr;
    TBorderStyle border = TBorderStyle::bsDialog;
    bool hideTitle = true;

protected:
    void ReadLayout() override {
        SetBorderStyle(border);
        SetClientHeight(100);
        SetClientWidth(200);
        SetCaption(" Essai");
        Position = TPosition::poScreenCenter;
        Panel1 = Make<TPanel>();
        // Make settles ownership and SetParent placement, and the two can differ: the form owns
        // Image1 as well, although it lies inside the panel.
        Panel1->SetParent(this);
        Panel1->SetBounds(10, 10, 80, 40);
        Image1 = Make<TImage>();
        Image1->SetParent(Panel1);
        Image1->SetBounds(5, 5, 32, 32);
        PopupMenu1 = Make<TPopupMenu>();
        SetPopupMenu(PopupMenu1);
        Titlebar1 = Make<TTitlebar>();
        // Hiding comes after the client size is set, so the outer height has to shrink while the
        // client area stays at 100.
        if (hideTitle) Titlebar1->SetVisible(false);
    }
};

TEST(Titlebar, HidingKeepsTheClientAreaAndShowingRestoresTheCaption) {
    TApplication app;
    auto* form = MakeForm<TestForm>(&app);
    const int caption = GetSystemMetrics(SM_CYCAPTION);
    EXPECT_EQ(form->ClientWidth(), 200);
    EXPECT_EQ(form->ClientHeight(), 100);
    EXPECT_EQ(form->CaptionHeight(), 0);
    std::uint32_t style = GetWindowLongA(form->Handle(), GWL_STYLE);
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME combined. With only the second left, the title bar
    // is gone but the dialog frame remains.
    EXPECT_EQ(style & WS_CAPTION, WS_DLGFRAME);
    EXPECT_TRUE(style & DS_MODALFRAME);
    const int height = form->Height();

    form->Titlebar1->SetVisible(false); // a second write changes nothing
    EXPECT_EQ(form->Height(), height);
    EXPECT_EQ(form->ClientHeight(), 100);

    form->Titlebar1->SetVisible(true);
    EXPECT_EQ(GetWindowLongA(form->Handle(), GWL_STYLE) & WS_CAPTION, WS_CAPTION);
    // The window grows by exactly the caption height, which leaves the client area its 100 pixels.
    EXPECT_EQ(form->Height(), height + caption);
    EXPECT_EQ(form->ClientHeight(), 100);
    EXPECT_EQ(form->ClientWidth(), 200);
}

TEST(Titlebar, ShowingOnAWindowThatKeptItsTitleBarChangesNothing) {
    TApplication app;
    auto* form = app.Make<TestForm>();
    // This has to be set before InitializeForm, because ReadLayout looks at it only once.
    form->hideTitle = false;
    form->InitializeForm();
    const int height = form->Height();
    const std::uint32_t style = form->WindowStyle();
    // The title bar was never hidden, so showing it must not add the caption height a second time.
    form->Titlebar1->SetVisible(true);
    EXPECT_EQ(form->Height(), height);
    EXPECT_EQ(form->WindowStyle(), style);
    EXPECT_EQ(form->ClientHeight(), 100);
}

TEST(Titlebar, DoesNothingWithoutABorder) {
    TApplication app;
    auto* form = app.Make<TestForm>();
    form->border = TBorderStyle::bsNone;
    form->InitializeForm();
    // The layout still hides the title bar here, yet nothing may be taken off: the style is the
    // bare popup and the outer height equals the client height.
    EXPECT_EQ(form->WindowStyle(), WS_POPUP);
    EXPECT_EQ(form->FrameWidth(), 0);
    EXPECT_EQ(form->Height(), 100);
}

TEST(Form, HasNoQtTitleBarAndCannotBeResized) {
    TApplication app;
    auto* form = MakeForm<TestForm>(&app);
    form->Show();
    QWidget* w = form->Widget();
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    // Equal minimum and maximum sizes are what keep the user from resizing the window. The widget
    // spans the whole form, frame included, and the client widget sits inside it.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_EQ(w->size(), QSize(form->Width(), form->Height()));
    EXPECT_EQ(form->ClientWidget()->size(), QSize(200, 100));
    // Centred on the screen.
    EXPECT_EQ(form->Left(), (Screen().Width() - form->Width()) / 2);
    EXPECT_EQ(form->Top(), (Screen().Height() - form->Height()) / 2);
}

TEST(Form, ARightClickAnywhereRaisesThePopup) {
    TApplication app;
    auto* form = MakeForm<TestForm>(&app);
    int popups = 0;
    // Only the form has a menu assigned, so the clicks on the image and the panel have to find it
    // through their parents.
    form->PopupMenu1->OnPopup = [&](TObject*) { ++popups; };
    form->Show();
    // The panel covers 10 to 90 across and 10 to 50 down, so this point hits the bare form. The
    // later point (60, 30) lies inside the panel but beyond the image, which ends at 37.
    QTest::mouseClick(form->ClientWidget(), Qt::RightButton, {}, QPoint(150, 80));
    EXPECT_EQ(popups, 1);
    QTest::mouseClick(form->Image1->Widget(), Qt::RightButton, {}, QPoint(3, 3));
    EXPECT_EQ(popups, 2);
    QTest::mouseClick(form->Panel1->Widget(), Qt::RightButton, {}, QPoint(60, 30));
    EXPECT_EQ(popups, 3);
    // A left click is a click, not a popup.
    int clicks = 0;
    form->Image1->OnClick = [&](TObject*) { ++clicks; };
    QTest::mouseClick(form->Image1->Widget(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(popups, 3);
    EXPECT_EQ(clicks, 1);
}

TEST(Form, KeyPreviewSeesKeysFirstAndCanSwallowThem) {
    TApplication app;
    auto* form = MakeForm<TestForm>(&app);
    form->KeyPreview = true;
    std::vector<std::uint16_t> formKeys, panelKeys;
    TShiftState lastShift = 0;
    form->OnKeyDown = [&](TObject*, std::uint16_t& key, TShiftState shift) {
        // A key click with the Shift modifier also sends a press of Shift itself, which would add
        // entries to the lists.
        if (key == VK_SHIFT) return;
        formKeys.push_back(key);
        lastShift = shift;
        // The key is passed by reference, and setting it to 0 swallows it. Only the plain F1 is
        // stopped, so the panel receives the shifted F1 and 'A' but not the first press.
        if (key == VK_F1 && shift == 0) key = 0;
    };
    form->Panel1->OnKeyDown = [&](TObject*, std::uint16_t& key, TShiftState) {
        if (key != VK_SHIFT) panelKeys.push_back(key);
    };
    // The panel is chosen before the form shows, and the short pump afterwards lets the activation
    // deliver the focus that the next check requires.
    form->SetActiveControl(form->Panel1);
    form->Show();
    test::Pump(20);
    ASSERT_TRUE(form->Panel1->Focused());
    QTest::keyClick(form->Panel1->Widget(), Qt::Key_F1);
    QTest::keyClick(form->Panel1->Widget(), Qt::Key_F1, Qt::ShiftModifier);
    QTest::keyClick(form->Panel1->Widget(), Qt::Key_A);
    EXPECT_EQ(formKeys, (std::vector<std::uint16_t>{VK_F1, VK_F1, 'A'}));
    EXPECT_EQ(panelKeys, (std::vector<std::uint16_t>{VK_F1, 'A'}));
    EXPECT_EQ(lastShift, 0u);
}

TEST(Form, ShowModalReturnsTheModalResultAndClosingCancels) {
    TApplication app;
    auto* form = MakeForm<TestForm>(&app);
    // ShowModal blocks in its own event loop, so the result has to come from a timer started
    // beforehand.
    QTimer::singleShot(50, [&] { form->SetModalResult(mrOk); });
    EXPECT_EQ(form->ShowModal(), mrOk);
    // The window is hidden and not destroyed, which lets the same form be shown twice more below.
    EXPECT_FALSE(form->Widget()->isVisible());

    int closes = 0;
    form->OnClose = [&](TObject*, TCloseAction&) { ++closes; };
    QTimer::singleShot(50, [&] { form->Widget()->close(); }); // the window system's close
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_EQ(closes, 1);
    // The same window shows again.
    QTimer::singleShot(50, [&] { form->Close(); });
    EXPECT_EQ(form->ShowModal(), mrCancel);
}

TEST(Form, ASystemCloseOfTheMainFormEndsTheProgram) {
    TApplication app;
    TestForm* main = nullptr;
    TestForm* second = nullptr;
    app.CreateForm(main);
    app.CreateForm(second);
    EXPECT_EQ(app.MainForm(), main);
    // Closing the main form has to end the loop although the second form still exists.
    QTimer::singleShot(50, [&] { main->Widget()->close(); });
    QTimer::singleShot(5000, [&] { QCoreApplication::exit(1); }); // a safety net for a failure
    app.Run();
    EXPECT_TRUE(app.Terminated());
}

TEST(Form, OnResizeOnlyOnARealChangeOfSize) {
    TApplication app;
    auto* form = MakeForm<TestForm>(&app);
    int resizes = 0;
    form->OnResize = [&](TObject*) { ++resizes; };
    form->SetBounds(form->Left(), form->Top(), form->Width(), form->Height());
    form->SetBorderStyle(TBorderStyle::bsDialog);
    EXPECT_EQ(resizes, 0);
    // A move of five pixels is not a change of size, so the count stays at 0.
    form->SetBounds(form->Left() + 5, form->Top(), form->Width(), form->Height());
    EXPECT_EQ(resizes, 0);
    form->SetBounds(0, 0, 300, 200);
    EXPECT_EQ(resizes, 1);
    // Without a frame the client area fills the whole 300 pixels. OnResize follows the client size
    // too, so it fires although the outer bounds are unchanged.
    form->SetBorderStyle(TBorderStyle::bsNone); // the outer size stays; the client grows
    EXPECT_EQ(resizes, 2);
    EXPECT_EQ(form->ClientWidth(), 300);
}

TEST(Controls, WindowedControlsLieAboveGraphicControlsMadeAfterThem) {
    TApplication app;
    auto* form = MakeForm<TestForm>(&app);
    auto* band = form->Make<TLabel>();
    band->SetParent(form);
    band->SetAutoSize(false);
    band->SetBounds(0, 30, 200, 70);
    form->Show();
    QWidget* client = form->ClientWidget();
    // The band is made last and covers everything from y = 30 down, so it overlaps the panel at
    // (80, 45). The panel still has to win there, while (150, 60) belongs to the band alone.
    EXPECT_EQ(client->childAt(80, 45), form->Panel1->Widget());
    EXPECT_EQ(client->childAt(150, 60), band->Widget());
}

TEST(Controls, AlignBottomTakesTheFullWidthAtTheBottom) {
    TApplication app;
    auto* form = MakeForm<TestForm>(&app);
    auto* band = form->Make<TLabel>();
    band->SetAutoSize(false);
    band->SetBounds(0, 0, 50, 30);
    band->SetParent(form);
    band->SetAlign(TAlign::alBottom);
    // Alignment keeps the height of 30 and replaces the rest: the top becomes 100 - 30 = 70 and
    // the width grows from 50 to 200.
    EXPECT_EQ(band->BoundsRect(), Bounds(0, 70, 200, 30));
}

} // namespace
} // namespace corvelane

namespace corvelane {
namespace {

TEST(Edit, HoldsTextRaisesOnChangeAndSeesItsKeys) {
    TApplication app;
    auto* form = MakeForm<TForm>(&app);
    auto* edit = form->Make<TEdit>();
    edit->SetParent(form);
    edit->SetBounds(4, 4, 100, 21);
    int changes = 0;
    std::vector<std::uint16_t> keys;
    edit->OnChange = [&](TObject*) { ++changes; };
    edit->OnKeyDown = [&](TObject*, std::uint16_t& key, TShiftState) { keys.push_back(key); };
    form->SetActiveControl(edit);
    form->Show();
    test::Pump(20);
    edit->SetText("abc");
    EXPECT_EQ(edit->Text(), "abc");
    // Text set by the program raises OnChange just as typing does.
    EXPECT_EQ(changes, 1);
    QTest::keyClick(edit->Widget(), Qt::Key_X);
    EXPECT_EQ(edit->Text(), "abcx");
    // The handler receives the virtual key code 'X', while the text gains a lowercase x because
    // Shift is not held.
    EXPECT_EQ(keys, std::vector<std::uint16_t>{'X'});
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace corvelane

namespace corvelane {
namespace {

TEST(Form, ShowingActivatesAndStayOnTopKeepsTheWindow) {
    TApplication app;
    TForm* main = nullptr;
    app.CreateForm(main);
    int activations = 0;
    main->OnActivate = [&](TObject*) { ++activations; };
    main->Show();
    test::Pump(50);
    // The window system may activate a window more than once, so only a lower bound is checked.
    EXPECT_GE(activations, 1);
    EXPECT_TRUE(main->Active());
    main->SetFormStyle(TFormStyle::fsStayOnTop);
    test::Pump(20);
    // Qt hides a window when its flags change, so the form has to show itself again after the
    // switch of style.
    EXPECT_TRUE(main->Widget()->isVisible());
    EXPECT_TRUE(main->Widget()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(main->ExStyle() & WS_EX_TOPMOST);
}

} // namespace
} // namespace corvelane
