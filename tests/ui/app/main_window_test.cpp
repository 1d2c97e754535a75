// The main window's layout and wiring: every control where the layout puts
// it, the hints, the dialogs' settings, and each event reaching the handler
// named for it through the dispatcher.

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include "app/startup.h"
#include "platform/icon.h"
#include "ui_test_support.h"

namespace corvelane {
namespace {

// Records which handler each event reached. The commands themselves do not
// run: several show modal windows, and they have tests of their own.
class RecordingForm : public TProgramForm {
public:
    using TProgramForm::TProgramForm;
    // Handler names in the order they fired. It grows until cleared, so each check clears it
    // before its event and then compares the whole vector: a second handler, or one firing twice,
    // fails as surely as a wrong one.
    std::vector<std::string> reached;
// The name is turned into the recorded string by #name, so the text in the tables below has to
// match the method's spelling exactly. The override makes a handler missing from the base form a
// compile error.
#define RECORD(name)                                                                                         \
    void name(TObject*) override {                                                                           \
        reached.push_back(#name);                                                                            \
    }
    // Reached in two ways in the tests below: by a left click on Image18 and by a right click on
    // the window's surfaces.
    RECORD(PopupMenu1Popup)
    RECORD(Image6Click)
    RECORD(Image12Click)
    RECORD(Image4Click)
    RECORD(Image32Click)
    RECORD(Image5Click)
    RECORD(Image14Click)
    RECORD(Image8Click)
    RECORD(Image20Click)
    RECORD(Image29Click)
    RECORD(Image28Click)
    RECORD(Image11Click)
    RECORD(Image15Click)
    RECORD(Image30Click)
    RECORD(ImageBMPClick)
    RECORD(ImageGIFClick)
    RECORD(ImagePCXClick)
    RECORD(ImagePNGClick)
    RECORD(ImageTGAClick)
    RECORD(ImageTIFClick)
    RECORD(OpenDialogJPGShow)
    RECORD(SaveDialogBMPShow)
#undef RECORD
};

class MainWindowTest : public ::testing::Test {
protected:
    // The formats are registered before the form exists, because the open dialog's filter is built
    // from that registry. CreateForm has to fill in the null pointer, since Show() is called
    // through it at once.
    void SetUp() override {
        RegisterPictureFormats();
        app.SetTitle(kProgramTitle);
        app.CreateForm(form);
        form->Show();
        test::Pump(30);
    }
    // A new application and form for each test, so neither recorded names nor widget state carry
    // over from one test to the next.
    TApplication app;
    RecordingForm* form = nullptr;
};

// One row drives three tests: place and icon, tooltip, and click. The size is not in the row
// because the layout test expects 32 by 32 for each button.
struct ButtonRow {
    const char* name;
    int left, top;
    const char* hint;
    const char* handler;
};
// Three columns, at x = 4, 369 and 734, with rows 38 pixels apart: a 32-pixel button at y = 64
// ends at 96, which leaves 6 pixels before the next at 102.
const ButtonRow kButtons[] = {
    {"Image6", 4, 64, " Effacer ", "Image6Click"},
    {"Image12", 4, 102, " Rafraîchir ", "Image12Click"},
    {"Image4", 4, 140, " Couper ", "Image4Click"},
    {"Image32", 4, 178, " Copier ", "Image32Click"},
    {"Image5", 4, 216, " Coller ", "Image5Click"},
    {"Image14", 4, 254, " Imprimer ", "Image14Click"},
    {"Image8", 369, 26, " Ouvrir ", "Image8Click"},
    {"Image20", 369, 64, " Convertir ", "Image20Click"},
    {"Image29", 369, 102, " Informer ", "Image29Click"},
    {"Image28", 369, 140, " Agrandir ", "Image28Click"},
    {"Image11", 369, 178, " Modifier ", "Image11Click"},
    {"Image15", 369, 216, " Aide ", "Image15Click"},
    {"Image30", 369, 254, " À propos ", "Image30Click"},
    {"Image18", 369, 292, " Quitter ", "PopupMenu1Popup"},
    {"ImageBMP", 734, 64, " Exporter en BMP ", "ImageBMPClick"},
    {"ImageGIF", 734, 102, " Exporter en GIF ", "ImageGIFClick"},
    {"ImagePCX", 734, 140, " Exporter en PCX ", "ImagePCXClick"},
    {"ImagePNG", 734, 178, " Exporter ", "ImagePNGClick"},
    {"ImageTGA", 734, 216, " Exporter ", "ImageTGAClick"},
    {"ImageTIF", 734, 254, " Exporter en TIFF ", "ImageTIFClick"},
};

// Null both when no component has that name and when it is not a TImage. A row added to kButtons
// must name a TImage of the form, since the hover and click tests use the result directly.
TImage* Button(TForm* form, const char* name) {
    return dynamic_cast<TImage*>(form->FindComponent(name));
}

TEST_F(MainWindowTest, ButtonsSitWhereTheLayoutPutsThemWithTheirIcons) {
    for (const ButtonRow& b : kButtons) {
        SCOPED_TRACE(b.name);
        TImage* image = Button(form, b.name);
        // ASSERT rather than EXPECT, as the lines after it dereference the pointer.
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->BoundsRect(), Bounds(b.left, b.top, 32, 32));
        EXPECT_EQ(image->Cursor(), crHandPoint);
        // The property and the Qt widget are checked separately: the first is what the form
        // stores, the second what the user sees.
        EXPECT_EQ(image->Widget()->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_TRUE(image->AutoSize());
        EXPECT_TRUE(image->Transparent());
        // The cast gives null for an empty picture as well as for a graphic of another class, so
        // the assertion covers both.
        auto* icon = dynamic_cast<TIcon*>(image->Picture().Graphic());
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->Width(), 32);
        EXPECT_EQ(icon->Height(), 32);
        EXPECT_EQ(image->Hint(), b.hint);
    }
    // The panes fit between the button columns: this one spans x = 40 to 361, between buttons
    // ending at 36 and starting at 369; the other spans 409 to 730, between 401 and 734.
    EXPECT_EQ(form->Image1->BoundsRect(), Bounds(40, 16, 321, 321));
    EXPECT_EQ(form->ImageEXPORT->BoundsRect(), Bounds(409, 16, 321, 321));
    EXPECT_TRUE(form->Image1->Center() && form->Image1->Proportional());
    EXPECT_TRUE(form->ImageEXPORT->Center() && form->ImageEXPORT->Proportional());
    // Starts left of the window's edge and ends at 773, so it overhangs the 770-pixel band of
    // Label5 on both sides.
    EXPECT_EQ(form->Panel1->BoundsRect(), Bounds(-4, 352, 777, 73));
    EXPECT_EQ(form->Panel1->BevelOuter(), TBevelCut::bvNone);
    EXPECT_EQ(form->Label5->BoundsRect(), Bounds(0, 418, 770, 150));
    EXPECT_EQ(ColorToRGB(form->Label5->Color()), RGB(77, 77, 57));
    EXPECT_EQ(form->Label38->BoundsRect(), Bounds(129, 512, 513, 25));
    EXPECT_EQ(form->AsUrlLabel3->BoundsRect(), Bounds(272, 534, 227, 22));
    EXPECT_EQ(form->Label38->Font().Name, "Arial");
    EXPECT_EQ(form->Label38->Font().Height(), -19);
    EXPECT_EQ(form->Label38->Font().Color, TColor(15269887));
    EXPECT_EQ(form->AsUrlLabel3->Font().Color, TColor(15269887));
    EXPECT_EQ(form->AsUrlLabel3->HoverFont.Color, TColor(8454143));
    EXPECT_EQ(form->AsUrlLabel3->Cursor(), crHandPoint);
    EXPECT_FALSE(form->AsUrlLabel3->Url.empty());
}

TEST_F(MainWindowTest, EveryButtonShowsItsHintWhenHovered) {
    for (const ButtonRow& b : kButtons) {
        SCOPED_TRACE(b.name);
        QWidget* w = Button(form, b.name)->Widget();
        // The event is sent directly, so the test does not wait for Qt's hover delay. Local and
        // global positions describe the same point.
        QHelpEvent help(QEvent::ToolTip, QPoint(10, 10), w->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(w, &help);
        // A widget shows a tooltip for the event only when it has a hint to show.
        EXPECT_TRUE(help.isAccepted());
        EXPECT_TRUE(QToolTip::isVisible());
        // The tooltip is shared by the whole application and may still be visible from the
        // previous button; only the text ties it to this one.
        EXPECT_EQ(QToolTip::text().toStdString(), b.hint);
        const std::string hint = b.hint;
        // One blank on each side, a word at least in between.
        EXPECT_GT(hint.size(), 3u);
        EXPECT_EQ(hint.front(), ' ');
        EXPECT_EQ(hint.back(), ' ');
    }
    // Otherwise the last tooltip could outlive this test.
    QToolTip::hideText();
}

TEST_F(MainWindowTest, EveryClickReachesTheHandlerNamedForIt) {
    for (const ButtonRow& b : kButtons) {
        form->reached.clear();
        // The middle of the 32 by 32 icon. The record is read right after, so the handler has to
        // run within the click.
        QTest::mouseClick(Button(form, b.name)->Widget(), Qt::LeftButton, {}, QPoint(16, 16));
        EXPECT_EQ(form->reached, std::vector<std::string>{b.handler}) << b.name;
    }
    form->reached.clear();
    // A click on the left pane does the same as the Image29 button.
    QTest::mouseClick(form->Image1->Widget(), Qt::LeftButton, {}, QPoint(160, 160));
    EXPECT_EQ(form->reached, std::vector<std::string>{"Image29Click"});

    // A right click anywhere on the window asks to quit: on the form, on a
    // pane, on the band, on the slider panel.
    for (QWidget* w : {form->ClientWidget(), form->ImageEXPORT->Widget(), form->Label5->Widget(),
                       form->Panel1->Widget()}) {
        form->reached.clear();
        QTest::mouseClick(w, Qt::RightButton, {}, QPoint(20, 20));
        EXPECT_EQ(form->reached, std::vector<std::string>{"PopupMenu1Popup"});
    }

    // The decorations react to no click.
    form->reached.clear();
    for (TImage* decoration : {form->Image2, form->Image7, form->Image24, form->Image3})
        QTest::mouseClick(decoration->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
    // The record is cleared once before the loop, so this single check covers the clicks on all
    // the decorations.
    EXPECT_TRUE(form->reached.empty());
}

TEST_F(MainWindowTest, TheFileDialogsHaveTheirFiltersOptionsAndPlacementHandlers) {
    struct DialogRow {
        TOpenDialog* dialog;
        // Null means the filter is not compared here.
        const char* filter;
        const char* defaultExt;
        const char* onShow;
    } rows[] = {
        {form->OpenDialogJPG, nullptr, ".jpg", "OpenDialogJPGShow"},
        {form->SaveDialogBMP, " Images Bitmaps (*.BMP)|*.bmp", "*.bmp", "SaveDialogBMPShow"},
        {form->SaveDialogGIF, " Images Compuserve Graphical (*.GIF)|*.gif", "*.gif", "SaveDialogBMPShow"},
        {form->SaveDialogPCX, " Images Paintbrush (*.PCX)|*.pcx", "*.pcx", "SaveDialogBMPShow"},
        {form->SaveDialogPNG, " Images Portable Network Graphic (*.PNG)|*.png", "*.png", "SaveDialogBMPShow"},
        {form->SaveDialogTGA, " Images Truevision (*.TGA)|*.tga", "*.tga", "SaveDialogBMPShow"},
        {form->SaveDialogTIF, " Images Tagged Image Files (*.TIF)|*.tif", "*.tif", "SaveDialogBMPShow"},
    };
    for (const DialogRow& r : rows) {
        SCOPED_TRACE(r.defaultExt);
        // The open dialog's filter is built from the registry (below).
        if (r.filter) {
            EXPECT_EQ(r.dialog->Filter, r.filter);
        }
        EXPECT_EQ(r.dialog->DefaultExt, r.defaultExt);
        // The save dialogs ask before replacing a file.
        const unsigned saveOptions = r.dialog == form->OpenDialogJPG ? 0u : unsigned(ofOverwritePrompt);
        // Equality, not a bit test: an extra option switched on fails too.
        EXPECT_EQ(r.dialog->Options, unsigned(ofHideReadOnly) | saveOptions);
        EXPECT_EQ(r.dialog->OptionsEx, unsigned(ofExNoPlacesBar));
        form->reached.clear();
        // Calls the event directly, so no dialog opens. The save dialogs share one placement
        // handler.
        r.dialog->OnShow(r.dialog);
        EXPECT_EQ(form->reached, std::vector<std::string>{r.onShow});
    }
    // The JPEG entry first, for both extensions; then every extension the
    // registry reads, each once.
    const QStringList filters = TOpenDialog::NameFilters(form->OpenDialogJPG->Filter);
    ASSERT_EQ(filters.size(), 2);
    EXPECT_EQ(filters[0].toStdString(), "Images File Interchange Format (*.JPG *.JPEG)");
    ASSERT_TRUE(filters[1].startsWith("Toutes les images ("));
    // 19 is the length of the prefix checked above, and chopped(1) drops the closing parenthesis,
    // which leaves patterns such as "*.jpg" separated by blanks.
    const QStringList patterns = filters[1].mid(19).chopped(1).split(' ');
    QStringList expected;
    // Keeps the first occurrence of each extension in registry order; the list comparison below is
    // sensitive to order.
    for (const TPicture::FileFormat& f : TPicture::FileFormats())
        if (!expected.contains("*." + QString::fromStdString(f.extension)))
            expected << "*." + QString::fromStdString(f.extension);
    EXPECT_EQ(patterns, expected);
    // Both lists come from the same registry, so they would agree even if a format were missing
    // from it; these names pin the common ones.
    for (const char* pattern : {"*.jpg", "*.jpeg", "*.png", "*.gif", "*.tif", "*.bmp"})
        EXPECT_TRUE(patterns.contains(pattern)) << pattern;
    EXPECT_EQ(form->OpenDialogJPG->InitialDir, "C:\\Corvelane");
    EXPECT_EQ(form->OpenDialogJPG->ClassName(), "TOpenPictureDialog");
    EXPECT_EQ(form->SaveDialogTIF->ClassName(), "TSavePictureDialog");
}

} // namespace
} // namespace corvelane
