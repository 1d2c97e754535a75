// The main window's commands driven through the real window: buttons and
// sliders clicked and dragged with the mouse, dialogs answered from a timer.

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>
#include <vector>
#include <sys/stat.h>

#include "adjust/image_colorizer_engine.h"
#include "app/startup.h"
#include "toolkit/clipboard.h"
#include "toolkit/help/html_help.h"
#include "ui_test_support.h"

namespace corvelane {
namespace {

// Exercises the main window's commands through real clicks and drags and compares the resulting
// pictures byte by byte. The fixture creates just the main form, and its helpers open files, drag
// sliders and read the panes' pixels into vectors. Expected adjustments come from a separate
// engine given the same original and slider positions, so the window's wiring is tested apart from
// the arithmetic. Dialogs are modal: an answer must be queued before the click that opens one.
// Saved vectors are copies, so they stay as they were when a pane changes.
const std::string kFixture = CORVELANE_TESTDATA_DIR "/jpeg/baseline.jpg";

// Packs the rows from top to bottom without any padding, three bytes per pixel in blue, green, red
// order: a 24 x 17 picture gives 1224 bytes. No graphic, or one that is not a TBitmap, gives an
// empty vector.
std::vector<std::uint8_t> Bytes(const TGraphic* graphic) {
    std::vector<std::uint8_t> out;
    auto* b = dynamic_cast<const TBitmap*>(graphic);
    if (!b) return out;
    // The copying below counts three bytes per pixel, so its result has a meaning for this format
    // alone.
    EXPECT_EQ(b->PixelFormat(), TPixelFormat::pf24bit);
    for (int y = 0; y < b->Height(); ++y)
        out.insert(out.end(), b->ScanLine(y), b->ScanLine(y) + 3 * b->Width());
    return out;
}

// The adjusted bytes an engine of its own renders from `original` with the three values.
std::vector<std::uint8_t> Rendered(const std::vector<std::uint8_t>& original, int w, int h, int brightness,
                                   int contrast, int saturation) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(TPixelFormat::pf24bit);
    bitmap->SetWidth(w);
    bitmap->SetHeight(h);
    // The source is tightly packed, so row y starts at 3 * w * y. Copying by rows leaves the
    // spacing of the bitmap's own rows to ScanLine.
    for (int y = 0; y < h; ++y)
        std::copy_n(original.data() + std::size_t(3 * w) * y, 3 * w, bitmap->ScanLine(y));
    TPicture picture;
    picture.SetGraphic(std::move(bitmap));
    // Declared after the picture it is given a pointer to, so it is destroyed first and never
    // outlives it. The bytes are copied out before either goes.
    TImageColorizerEngine engine;
    engine.SetPicBrightness(brightness);
    engine.SetPicContrast(contrast);
    engine.SetPicSaturation(saturation);
    engine.SetPictureOriginal(&picture);
    return Bytes(engine.PictureAdjusted().Graphic());
}

// Unlike a full start-up, this creates the main form alone, so these tests must not reach for the
// secondary windows.
class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPictureFormats();
        app.SetTitle(kProgramTitle);
        // CreateForm fills in the form member, which is null until then.
        app.CreateForm(form);
        form->Show();
        form->Widget()->activateWindow();
        test::Pump(30);
    }

    // The window is active again after a modal window, as for a user who clicks on it.
    void Activate() {
        form->Widget()->activateWindow();
        test::Pump();
    }
    // Whether the slider panel has the window's focus (or gets it when the
    // window is next active).
    bool PanelFocused() const { return form->Widget()->focusWidget() == form->Panel1->Widget(); }

    void Click(TControl* control, Qt::MouseButton button = Qt::LeftButton) {
        Activate();
        QTest::mouseClick(control->Widget(), button, {}, QPoint(control->Width() / 2, control->Height() / 2));
    }

    // Clicks with the focus taken away from the slider panel first, so that
    // a command that gives the focus back can be seen doing it.
    void ClickWithFocusAway(TControl* control, Qt::MouseButton button = Qt::LeftButton) {
        // Activation comes first because it can hand the focus back to the panel; clearing the
        // focus before it could be undone.
        Activate();
        form->Panel1->Widget()->clearFocus();
        ASSERT_FALSE(PanelFocused());
        QTest::mouseClick(control->Widget(), button, {}, QPoint(control->Width() / 2, control->Height() / 2));
    }

    // Answers the next file dialog by typing path, or cancels it (empty path);
    // records where the dialog stood.
    void AnswerFileDialog(const std::string& path, QPoint* where = nullptr) {
        // The path is captured by value, since this helper returns long before the dialog opens.
        // The where pointer must stay valid until the dialog has been answered.
        test::AnswerNextModal([path, where](QWidget* w) {
            auto* fd = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(fd, nullptr);
            // The delay lets the dialog be shown and settle in its place before the position is
            // read. It also lets the dialog's own loop be running when it is closed.
            QTimer::singleShot(150, fd, [fd, path, where] {
                if (where) *where = fd->frameGeometry().topLeft();
                if (path.empty()) {
                    fd->reject();
                    return;
                }
                // The edit field is found by the object name that Qt's own, non-native file dialog
                // gives it.
                fd->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(path));
                // accept is protected in QFileDialog, so it is called by name through the
                // meta-object system.
                QMetaObject::invokeMethod(fd, "accept");
            });
        });
    }

    // An empty path cancels the dialog instead of opening a file.
    void Open(const std::string& path) {
        AnswerFileDialog(path);
        Click(form->Image8);
        ASSERT_TRUE(test::AllModalsAnswered());
    }

    // Drags the slider's thumb from its place to the pixel of `value`.
    void Drag(TExTrackBar* bar, int value) {
        Activate();
        const TRect thumb = bar->ThumbRect();
        const QPoint from((thumb.Left + thumb.Right) / 2, (thumb.Top + thumb.Bottom) / 2);
        const QPoint to(bar->Geometry().PixelOfValue(value), from.y());
        QTest::mousePress(bar->Widget(), Qt::LeftButton, {}, from);
        // A stop halfway gives the slider a sequence of moves, as a hand would, rather than one
        // jump.
        QTest::mouseMove(bar->Widget(), (from + to) / 2);
        QTest::mouseMove(bar->Widget(), to);
        QTest::mouseRelease(bar->Widget(), Qt::LeftButton, {}, to);
        test::Pump();
    }

    std::vector<std::uint8_t> Original() const { return Bytes(form->Image1->PictureOriginal().Graphic()); }
    std::vector<std::uint8_t> Adjusted() const { return Bytes(form->Image1->PictureAdjusted().Graphic()); }
    // Takes the values from the sliders, not from the image's own properties, so a slider that
    // fails to pass its value on makes the comparison fail.
    std::vector<std::uint8_t> Expected(const std::vector<std::uint8_t>& original) const {
        const TPicture& p = form->Image1->PictureOriginal();
        return Rendered(original, p.Width(), p.Height(), form->TrackBarLUMINOSITE->Position(),
                        form->TrackBarCONTRASTE->Position(), form->TrackBarSATURATION->Position());
    }

    void ExpectLabels(const char* l, const char* c, const char* s) {
        EXPECT_EQ(form->LabelLUMINOSITE->Caption(), l);
        EXPECT_EQ(form->LabelCONTRASTE->Caption(), c);
        EXPECT_EQ(form->LabelSATURATION->Caption(), s);
    }

    TApplication app;
    TProgramForm* form = nullptr;
};

TEST_F(CommandsTest, StartsWithTheSlidersInTheMiddleReadingZero) {
    struct Row {
        TExTrackBar* bar;
        int left, tabOrder;
    };
    // The tab order does not follow the places from left to right: contrast comes first, then
    // saturation, then luminosity.
    for (const Row& r : {Row{form->TrackBarLUMINOSITE, 16, 2}, Row{form->TrackBarCONTRASTE, 268, 0},
                         Row{form->TrackBarSATURATION, 520, 1}}) {
        SCOPED_TRACE(r.bar->Name);
        EXPECT_EQ(r.bar->Parent(), form->Panel1);
        // The bars are 241 wide and start 252 apart (16, 268, 520), which leaves 11 pixels between
        // neighbours.
        EXPECT_EQ(r.bar->BoundsRect(), Bounds(r.left, 22, 241, 41));
        EXPECT_EQ(r.bar->TabOrder(), r.tabOrder);
        EXPECT_EQ(r.bar->Min(), -255);
        EXPECT_EQ(r.bar->Max(), 255);
        EXPECT_EQ(r.bar->Position(), 0);
        EXPECT_EQ(r.bar->LineSize(), 10);
        // The range of 510 divided by 51 makes ten equal steps from end to end, with zero on one
        // of the marks.
        EXPECT_EQ(r.bar->Frequency(), 51);
        EXPECT_EQ(r.bar->TickMarks(), TTickMark::tmBottomRight);
        EXPECT_EQ(r.bar->TickStyle(), TTickStyle::tsAuto);
        EXPECT_EQ(r.bar->LabelsInterval(), 255);
        EXPECT_FALSE(r.bar->SelEnable());
        EXPECT_EQ(r.bar->Color(), clBtnFace);
        EXPECT_EQ(r.bar->Font().Name, "MS Sans Serif");
        EXPECT_EQ(r.bar->Font().Height(), -11);
        EXPECT_EQ(r.bar->Font().Color, clBlack);
        // The thumb stands in the middle of the bar.
        const TRect t = r.bar->ThumbRect();
        // Half of 241 is 120 in whole numbers; the tolerance of one allows for the rounding of the
        // thumb's own middle.
        EXPECT_NEAR((t.Left + t.Right) / 2, 241 / 2, 1);
    }
    ExpectLabels("0", "0", "0");
    EXPECT_EQ(form->LabelLUMINOSITE->BoundsRect(), Bounds(196, 8, 50, 13));
    EXPECT_EQ(form->LabelSATURATION->Alignment(), TAlignment::taRightJustify);
    EXPECT_TRUE(PanelFocused());
    EXPECT_EQ(form->Image1->PictureOriginal().Graphic(), nullptr);
}

TEST_F(CommandsTest, OpenPlacesTheDialogAndLoadsTheFileUnadjusted) {
    // An uneven place away from the centre, so that a dialog put at a fixed screen position could
    // not pass by chance.
    form->SetBounds(37, 61, form->Width(), form->Height());
    test::Pump(20);
    QPoint where;
    AnswerFileDialog(kFixture, &where);
    ClickWithFocusAway(form->Image8);
    ASSERT_TRUE(test::AllModalsAnswered());
    // The dialog's place is relative to the window: with the window at (37, 61) the corner is
    // expected at (88, 101).
    EXPECT_EQ(where, QPoint(form->Left() + 51, form->Top() + 40));

    EXPECT_EQ(form->OpenDialogJPG->FileName, kFixture);
    auto* bitmap = dynamic_cast<TBitmap*>(form->Image1->PictureOriginal().Graphic());
    ASSERT_NE(bitmap, nullptr) << "the JPEG becomes a 24-bit bitmap";
    EXPECT_EQ(bitmap->Width(), 24);
    EXPECT_EQ(bitmap->Height(), 17);
    // With the three sliders at zero the rendering must change no byte.
    EXPECT_EQ(Adjusted(), Original());
    EXPECT_TRUE(PanelFocused());
}

TEST_F(CommandsTest, EachSliderRendersTheLeftPaneAndShowsItsValue) {
    Open(kFixture);
    const std::vector<std::uint8_t> original = Original();

    Drag(form->TrackBarLUMINOSITE, 60);
    const int b = form->TrackBarLUMINOSITE->Position();
    // The bar is 241 pixels wide for 511 values, so a pixel stands for more than two of them and a
    // drag cannot hit each value exactly. The later checks use the position actually reached.
    EXPECT_NEAR(b, 60, 3);
    EXPECT_EQ(form->Image1->PicBrightness(), b);
    EXPECT_EQ(form->LabelLUMINOSITE->Caption(), std::to_string(b));
    std::vector<std::uint8_t> brighter = original;
    // Brightness is checked against its formula written out here: it is added to each channel and
    // stops at 255, so 230 with 60 added gives 255. The value is positive in this test, so no
    // lower limit is needed.
    for (auto& v : brighter)
        v = static_cast<std::uint8_t>(std::min(255, v + b));
    EXPECT_EQ(Adjusted(), brighter);
    EXPECT_TRUE(PanelFocused()) << "the slider gives the focus back";

    Drag(form->TrackBarCONTRASTE, -120);
    Drag(form->TrackBarSATURATION, 200);
    const int c = form->TrackBarCONTRASTE->Position(), s = form->TrackBarSATURATION->Position();
    EXPECT_NEAR(c, -120, 3);
    EXPECT_NEAR(s, 200, 3);
    EXPECT_EQ(form->Image1->PicContrast(), c);
    EXPECT_EQ(form->Image1->PicSaturation(), s);
    ExpectLabels(std::to_string(b).c_str(), std::to_string(c).c_str(), std::to_string(s).c_str());
    // The three adjustments act together now, and the reference is rendered from the untouched
    // original, not from the previous result.
    EXPECT_EQ(Adjusted(), Expected(original));
    EXPECT_EQ(Original(), original) << "the original is never changed";

    // The left end reads "-255"; keys do not move a slider, which never keeps the focus.
    Drag(form->TrackBarLUMINOSITE, -300);
    EXPECT_EQ(form->LabelLUMINOSITE->Caption(), "-255");
    QTest::keyClick(form->Widget(), Qt::Key_Right);
    EXPECT_EQ(form->TrackBarLUMINOSITE->Position(), -255);
}

TEST_F(CommandsTest, CancellingOpenStillResetsTheSliders) {
    Open(kFixture);
    const std::vector<std::uint8_t> original = Original();
    form->TrackBarLUMINOSITE->SetPosition(100);
    form->TrackBarSATURATION->SetPosition(-40);
    // Makes sure that the sliders had an effect; without this the equality after the reset would
    // prove nothing.
    ASSERT_NE(Adjusted(), original);
    Open(""); // cancelled
    EXPECT_EQ(form->TrackBarLUMINOSITE->Position(), 0);
    EXPECT_EQ(form->TrackBarSATURATION->Position(), 0);
    ExpectLabels("0", "0", "0");
    EXPECT_EQ(Adjusted(), original);
    // Cancelling resets the sliders but keeps the name of the file that is still shown.
    EXPECT_EQ(form->OpenDialogJPG->FileName, kFixture);
}

TEST_F(CommandsTest, OpeningWithASliderAt100EndsUnadjusted) {
    // The slider moves while the pane is empty, so the value is already set when the picture
    // arrives and the open has to take it back to zero.
    form->TrackBarLUMINOSITE->SetPosition(100);
    EXPECT_EQ(form->LabelLUMINOSITE->Caption(), "100");
    Open(kFixture);
    EXPECT_EQ(form->TrackBarLUMINOSITE->Position(), 0);
    EXPECT_EQ(form->Image1->PicBrightness(), 0);
    EXPECT_EQ(Adjusted(), Original());
    ExpectLabels("0", "0", "0");
}

TEST_F(CommandsTest, ResetPutsTheSlidersBackAndRendersUnadjusted) {
    Open(kFixture);
    form->TrackBarCONTRASTE->SetPosition(70);
    ClickWithFocusAway(form->Image12);
    EXPECT_EQ(form->TrackBarCONTRASTE->Position(), 0);
    ExpectLabels("0", "0", "0");
    EXPECT_EQ(Adjusted(), Original());
    EXPECT_TRUE(PanelFocused());
}

// An unknown extension, a file without a pixel (a GIF of a 0 x 0 screen) and
// a FIFO (which must not block the window): each is said in a box.
TEST_F(CommandsTest, AFailedOpenShowsTheErrorAndLeavesThePaneEmptyAndTheSlidersAlone) {
    QTemporaryDir dir;
    const std::string bad = dir.filePath("notes.xyz").toStdString();
    QFile f(QString::fromStdString(bad));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    // Closed at once so that the text is really in the file when the program reads it.
    f.close();
    const std::string empty = dir.filePath("vide.gif").toStdString();
    ASSERT_TRUE(QFile::copy(CORVELANE_TESTDATA_DIR "/gif/empty-screen.gif", QString::fromStdString(empty)));
    const std::string fifo = dir.filePath("tube.jpg").toStdString();
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::string, std::string> cases[] = {
        // What was done, with which file, and the class's own reason; a class
        // sentence that names the file again gives only its reason.
        {bad, "Impossible d'ouvrir « notes.xyz » : Extension de fichier image inconnue (.xyz)"},
        {empty, "Impossible d'ouvrir « vide.gif » : le fichier ne contient aucun pixel."},
        {fifo, "Impossible d'ouvrir « tube.jpg » : ce n'est pas un fichier ordinaire."},
    };
    for (const auto& [file, says] : cases) {
        SCOPED_TRACE(file);
        // Each round starts with a good picture in the pane, so that the empty pane afterwards is
        // the work of the failed open. The slider is set after it because a successful open resets
        // the sliders.
        Open(kFixture);
        form->TrackBarLUMINOSITE->SetPosition(30);
        QString title, text;
        AnswerFileDialog(file);
        test::DismissNextMessageBox(&title, &text);
        Click(form->Image8);
        ASSERT_TRUE(test::AllModalsAnswered());
        EXPECT_EQ(title.toStdString(), "CORVELANE 1.2");
        EXPECT_EQ(text.toStdString(), says);
        EXPECT_EQ(form->Image1->PictureOriginal().Graphic(), nullptr);
        EXPECT_EQ(form->Image1->PictureAdjusted().Graphic(), nullptr);
        // A failed open differs from a cancelled one in both respects: the picture goes, and the
        // sliders stay.
        EXPECT_EQ(form->TrackBarLUMINOSITE->Position(), 30);
        EXPECT_EQ(form->LabelLUMINOSITE->Caption(), "30");
    }
}

TEST_F(CommandsTest, CopyAndPasteRoundTripThroughTheSystemClipboard) {
    Open(kFixture);
    const std::vector<std::uint8_t> original = Original();
    // Just the remembered name changes; the pane holds the same picture in the three rounds.
    // Copying must therefore give the same bitmap whatever the extension, in small or capital
    // letters.
    for (const char* name : {"photo.jpg", "dessin.wmf", "DESSIN.WMF"}) {
        SCOPED_TRACE(name);
        form->OpenDialogJPG->FileName = std::string("/tmp/") + name;
        // Emptied so that a copy that did nothing could not pass on the image of the round before.
        QApplication::clipboard()->clear();
        Click(form->Image32);
        const QImage image = QApplication::clipboard()->image();
        ASSERT_EQ(image.size(), QSize(24, 17));
        // Pixel (3, 5) of a 24 pixel wide picture starts at byte (5 * 24 + 3) * 3 = 369; red is
        // the third byte of blue, green, red, hence 371.
        EXPECT_EQ(image.pixelColor(3, 5).red(), original[(5 * 24 + 3) * 3 + 2]);
        Click(form->Image6); // clear
        ASSERT_EQ(form->Image1->PictureOriginal().Graphic(), nullptr);
        Click(form->Image5); // paste
        EXPECT_EQ(Original(), original);
        EXPECT_EQ(Adjusted(), original);
    }
}

TEST_F(CommandsTest, AnOpenedWindowsMetafileIsCopiedAsTheBitmapItWasDrawnOn) {
    // 64 x 48, white, a red rectangle at the top left and a blue one at the bottom right.
    for (const char* name : {"rect.wmf", "rect.emf"}) {
        SCOPED_TRACE(name);
        Open(CORVELANE_TESTDATA_DIR "/metafile/" + std::string(name));
        ASSERT_NE(form->Image1->PictureAdjusted().Graphic(), nullptr);
        const std::vector<std::uint8_t> adjusted = Adjusted();
        ASSERT_EQ(adjusted.size(), 64u * 48u * 3u);
        QApplication::clipboard()->clear();
        Click(form->Image32);
        const QImage image = QApplication::clipboard()->image();
        ASSERT_EQ(image.size(), QSize(64, 48));
        for (const QPoint p : {QPoint(1, 1), QPoint(24, 20), QPoint(62, 46), QPoint(62, 1), QPoint(1, 46)}) {
            // Packs the point into one number for the failure message: (24, 20) reads 2420.
            SCOPED_TRACE(p.x() * 100 + p.y());
            // For (24, 20) the offset is (20 * 64 + 24) * 3 = 3912. The bytes lie in blue, green,
            // red order, so they are swapped for QColor below.
            const std::uint8_t* bgr = &adjusted[(std::size_t(p.y()) * 64 + p.x()) * 3];
            EXPECT_EQ(image.pixelColor(p), QColor(bgr[2], bgr[1], bgr[0]));
        }
        // Fixed colours besides the comparison with the pane, so that a pane and a clipboard that
        // were wrong in the same way would not pass.
        EXPECT_EQ(image.pixelColor(24, 20), QColor(Qt::red));
        EXPECT_EQ(image.pixelColor(62, 1), QColor(Qt::white));
    }
}

TEST_F(CommandsTest, ClearKeepsTheSlidersAndAPasteIsRenderedWithThem) {
    Open(kFixture);
    const std::vector<std::uint8_t> original = Original();
    // Copied before the sliders move, so the clipboard holds the plain original and the paste can
    // be compared with it.
    Click(form->Image32); // copy, unadjusted
    form->TrackBarLUMINOSITE->SetPosition(40);
    form->TrackBarSATURATION->SetPosition(-90);
    Click(form->Image6);
    EXPECT_EQ(form->Image1->PictureOriginal().Graphic(), nullptr);
    EXPECT_EQ(form->Image1->PictureAdjusted().Graphic(), nullptr);
    EXPECT_EQ(form->TrackBarLUMINOSITE->Position(), 40);
    ExpectLabels("40", "0", "-90");
    Click(form->Image5);
    EXPECT_EQ(Original(), original);
    // The sliders kept their values through the clearing, so the pasted picture is shown adjusted
    // at once although no slider has moved since.
    EXPECT_EQ(Adjusted(), Expected(original));
    EXPECT_EQ(form->OpenDialogJPG->FileName, kFixture);
}

TEST_F(CommandsTest, CutCopiesThenEmptiesTheLeftPane) {
    Open(kFixture);
    form->TrackBarLUMINOSITE->SetPosition(20);
    // Saved before the cut, which empties the pane.
    const std::vector<std::uint8_t> adjusted = Adjusted();
    QApplication::clipboard()->clear();
    Click(form->Image4);
    EXPECT_EQ(form->Image1->PictureOriginal().Graphic(), nullptr);
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(24, 17));
    form->TrackBarLUMINOSITE->SetPosition(0);
    Click(form->Image5);
    // The brightness of 20 is now part of the pixels: pasting makes the adjusted picture the new
    // original, and moving the slider back does not undo it.
    EXPECT_EQ(Original(), adjusted) << "what was cut is the adjusted picture";
}

TEST_F(CommandsTest, PasteWithoutABitmapLeavesThePaneEmpty) {
    Open(kFixture);
    // Setting text replaces the clipboard's whole content, so no image is left for the paste. The
    // picture shown before must not survive it either.
    QApplication::clipboard()->setText("pas une image");
    Click(form->Image5);
    EXPECT_EQ(form->Image1->PictureOriginal().Graphic(), nullptr);
    EXPECT_EQ(form->Image1->PictureAdjusted().Graphic(), nullptr);
}

TEST_F(CommandsTest, CopyWithAnEmptyPaneLeavesTheClipboardAsItWas) {
    QApplication::clipboard()->setText("gardé");
    Click(form->Image32);
    EXPECT_EQ(QApplication::clipboard()->text(), "gardé");
    // The same must hold for a cut, and with the name of a metafile remembered while there is no
    // picture to take.
    form->OpenDialogJPG->FileName = "/tmp/vide.wmf";
    Click(form->Image4);
    EXPECT_EQ(QApplication::clipboard()->text(), "gardé");
}

TEST_F(CommandsTest, ConvertGivesTheExportPaneItsOwnCopy) {
    Open(kFixture);
    form->TrackBarLUMINOSITE->SetPosition(50);
    const std::vector<std::uint8_t> converted = Adjusted();
    ClickWithFocusAway(form->Image20);
    EXPECT_EQ(Bytes(form->ImageEXPORT->Picture().Graphic()), converted);
    EXPECT_TRUE(PanelFocused());
    // The slider is moved to the other side of zero, which changes the left pane; a shared bitmap
    // would change the export pane with it.
    form->TrackBarLUMINOSITE->SetPosition(-50);
    EXPECT_EQ(Bytes(form->ImageEXPORT->Picture().Graphic()), converted)
        << "later slider moves leave it alone";

    Click(form->Image6);
    Click(form->Image20);
    EXPECT_EQ(form->ImageEXPORT->Picture().Graphic(), nullptr)
        << "an empty left pane empties the export pane";
}

TEST_F(CommandsTest, QuitAsksAndOnlyOuiEndsTheProgram) {
    struct Case {
        const char* press; // null: closed with Escape
        bool ends;
    };
    // The answer that ends the program comes last, since the rounds before it need the application
    // running.
    for (const Case& c : {Case{"&Non", false}, Case{nullptr, false}, Case{"&Oui", true}}) {
        SCOPED_TRACE(c.press ? c.press : "Escape");
        QString title, text;
        QPoint centre;
        test::AnswerNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            // The delay lets the box be shown and centred before its frame is measured.
            QTimer::singleShot(100, box, [&, box] {
                title = box->windowTitle();
                text = box->text();
                centre = box->frameGeometry().center();
                if (c.press)
                    test::FindButton(box, c.press)->click();
                else
                    QTest::keyClick(box, Qt::Key_Escape);
            });
        });
        // A right click on the window, or the quit button; "&Oui" must end
        // the message loop the program runs.
        if (c.ends) {
            // The click is posted so that it happens inside the exec below. Clicking before exec
            // would not show that the answer ends a running loop.
            QTimer::singleShot(0, form->Widget(), [&] { ClickWithFocusAway(form->Image18); });
            // If the answer fails to end the loop, this ends it after ten seconds with code 1, and
            // the check for 0 fails instead of the test hanging.
            QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(1); });
            EXPECT_EQ(QCoreApplication::exec(), 0);
        } else {
            Activate();
            form->Panel1->Widget()->clearFocus();
            QTest::mouseClick(form->ClientWidget(), Qt::RightButton, {}, QPoint(380, 10));
        }
        ASSERT_TRUE(test::AllModalsAnswered());
        EXPECT_EQ(title.toStdString(), "Confirmation");
        EXPECT_EQ(text.toStdString(), kQuitConfirmation);
        // The text carries eleven white-space characters at its ends, which belong to the message
        // and must be kept.
        EXPECT_EQ(text.size() - text.trimmed().size(), 11);
        const QPoint formCentre = form->Widget()->frameGeometry().center();
        // Two pixels of tolerance cover the halves lost when the centres of two frames are
        // rounded.
        EXPECT_NEAR(centre.x(), formCentre.x(), 2);
        EXPECT_NEAR(centre.y(), formCentre.y(), 2);
        EXPECT_EQ(app.Terminated(), c.ends);
        EXPECT_TRUE(PanelFocused());
    }
}

TEST_F(CommandsTest, HelpButtonAndF1OpenTheHelpButF1WithAModifierPassesThrough) {
    ASSERT_EQ(OpenHelpWindowCount(), 0);
    EXPECT_EQ(form->HHComp1->HelpFile, "Corvelane.chm");
    Click(form->Image15);
    EXPECT_EQ(OpenHelpWindowCount(), 1) << "the help file lies beside the test program";
    HtmlHelpA(nullptr, "", HH_CLOSE_ALL, 0);
    test::Pump();

    // Keys reach the window's key preview whichever control has the focus.
    int seenByOthers = 0;
    // Counts the F1 presses that get past the form to the focused panel. The form looks at keys
    // first, so a press it uses up leaves the count at zero.
    form->Panel1->OnKeyDown = [&](TObject*, std::uint16_t& key, TShiftState) {
        seenByOthers += key == VK_F1;
    };
    struct Case {
        Qt::KeyboardModifiers modifiers;
        int windows;
        int passedOn;
    };
    // The two counts mirror each other: with Shift, Ctrl or Alt no help window opens and the panel
    // sees the key; plain F1 opens one window and goes no further.
    for (const Case& c : {Case{Qt::ShiftModifier, 0, 1}, Case{Qt::ControlModifier, 0, 1},
                          Case{Qt::AltModifier, 0, 1}, Case{Qt::NoModifier, 1, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.modifiers));
        seenByOthers = 0;
        Activate();
        // The handler hangs on the panel, so the panel has to be the active control for a key
        // passed on to reach it.
        form->SetActiveControl(form->Panel1);
        QTest::keyClick(form->Panel1->Widget(), Qt::Key_F1, c.modifiers);
        test::Pump();
        EXPECT_EQ(OpenHelpWindowCount(), c.windows);
        EXPECT_EQ(seenByOthers, c.passedOn);
        // Closes the window this round may have opened, so that the next count starts from zero.
        HtmlHelpA(nullptr, "", HH_CLOSE_ALL, 0);
        test::Pump();
    }
}

TEST_F(CommandsTest, ScreenshotWithTheSlidersMoved) {
    // A small scene with the look of a photograph, saved as JPEG by Qt.
    QImage scene(480, 360, QImage::Format_RGB32);
    QPainter p(&scene);
    QLinearGradient sky(0, 0, 0, 360);
    sky.setColorAt(0, QColor(50, 100, 180));
    sky.setColorAt(1, QColor(235, 190, 140));
    p.fillRect(scene.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 225, 110));
    p.drawEllipse(QPointF(340, 110), 40, 40);
    p.setBrush(QColor(60, 120, 50));
    p.drawEllipse(QPointF(120, 420), 300, 170);
    p.setBrush(QColor(40, 90, 40));
    p.drawEllipse(QPointF(430, 430), 220, 150);
    p.end();
    QTemporaryDir dir;
    const std::string photo = dir.filePath("paysage.jpg").toStdString();
    ASSERT_TRUE(scene.save(QString::fromStdString(photo), "JPEG", 92));

    Open(photo);
    // Converted before the sliders move, because the export pane takes the left picture as it is
    // at that moment.
    Click(form->Image20); // the export pane keeps the unadjusted scene
    Drag(form->TrackBarLUMINOSITE, 80);
    Drag(form->TrackBarCONTRASTE, 120);
    Drag(form->TrackBarSATURATION, -160);
    test::Pump(30);
    const QImage shot(test::SaveScreenshot(form->Widget(), "main-adjusted"));
    ASSERT_FALSE(shot.isNull());
    // The same place of the scene is lighter in the adjusted left pane than
    // in the export pane.
    const int f = form->FrameWidth();
    // The screenshot includes the window's frame, so its width is added to the client coordinates.
    // The two samples share a row and lie 369 pixels apart (409 - 40), the distance between
    // corresponding points of the panes.
    const QColor left = shot.pixelColor(f + 40 + 160, f + 16 + 100);
    const QColor right = shot.pixelColor(f + 409 + 160, f + 16 + 100);
    EXPECT_GT(left.lightness(), right.lightness());
}

} // namespace
} // namespace corvelane
