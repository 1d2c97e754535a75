// The icon window through the main window's icon command: the tint, the
// preview, the save dialog and the icon file it writes, read back by Qt's
// own icon reader.

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "icon/icon_builder.h"
#include "toolkit/qt_image.h"
#include "ui_test_support.h"

namespace corvelane {
namespace {

namespace fs = std::filesystem;

// A 64 x 32 picture: the left half (200, 100, 50), the right half pure blue.
constexpr TColor kLeft = RGB(200, 100, 50);
constexpr TColor kRight = RGB(0, 0, 255);

// The pixel bytes of a 24-bit bitmap, row after row without padding, so that two pictures can be
// compared whole: 64 x 32 gives 64 x 3 x 32 = 6144 bytes. A null graphic or one that is not a
// TBitmap gives an empty vector.
std::vector<std::uint8_t> Bytes(const TGraphic* graphic) {
    std::vector<std::uint8_t> out;
    auto* b = dynamic_cast<const TBitmap*>(graphic);
    if (!b) return out;
    for (int y = 0; y < b->Height(); ++y)
        out.insert(out.end(), b->ScanLine(y), b->ScanLine(y) + 3 * b->Width());
    return out;
}

// Each test gets its own application, windows and folder, with the two-colour picture already in
// the main window. The tests then drive the icon window from inside its modal loop through
// WithIconWindow.
class IconWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPictureFormats();
        // Must precede any use of ProgramForm or IconForm, which the tests reach as globals.
        CreateProgramWindows(app);
        ProgramForm->Show();
        ProgramForm->Widget()->activateWindow();
        test::Pump(30);
        // The process number keeps test programs running side by side out of each other's folder.
        dir = fs::temp_directory_path() / ("icon_window_test_" + std::to_string(::getpid()));
        fs::create_directories(dir);

        auto bitmap = std::make_unique<TBitmap>();
        // Bytes reads three bytes per pixel, so the format is fixed before the picture is filled.
        bitmap->SetPixelFormat(TPixelFormat::pf24bit);
        bitmap->SetSize(64, 32);
        bitmap->Canvas().Brush.Color = kLeft;
        // The right and bottom edges are excluded: this fills columns 0 to 31, and the next
        // rectangle 32 to 63.
        bitmap->Canvas().FillRect(Rect(0, 0, 32, 32));
        bitmap->Canvas().Brush.Color = kRight;
        bitmap->Canvas().FillRect(Rect(32, 0, 64, 32));
        TPicture picture;
        picture.SetGraphic(std::move(bitmap));
        ProgramForm->Image1->SetPictureOriginal(&picture);
        // No such file is written. Only the name counts: the icon command requires one, and the
        // save dialog takes its folder and proposed name from it.
        ProgramForm->OpenDialogJPG->FileName = (dir / "photo.jpg").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    void Click(TControl* control, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(control->Widget(), button, {}, QPoint(control->Width() / 2, control->Height() / 2));
    }

    // Opens the icon window with the main window's icon command, runs body
    // while it is shown (from the window's own event loop), then closes it
    // with a right click.
    void WithIconWindow(const std::function<void()>& body) {
        bool ran = false;
        // The body is deferred by a zero timer so that it runs as an event of its own once this
        // callback has returned, leaving it free to register answers for further dialogs. A failed
        // ASSERT in the body leaves only the body, so the closing right click still follows.
        test::AnswerNextModal([&](QWidget*) {
            QTimer::singleShot(0, [&] {
                body();
                ran = true;
                Click(IconForm->Image1, Qt::RightButton);
            });
        });
        ProgramForm->Widget()->activateWindow();
        test::Pump();
        // Blocks until the icon window is closed, which keeps the locals captured by reference
        // above alive while they are used.
        Click(ProgramForm->Image11);
        // Catches the case where the window did not open and the body's checks were silently
        // skipped.
        EXPECT_TRUE(ran);
        EXPECT_FALSE(IconForm->Widget()->isVisible());
    }

    void SetTint(int red, int green, int blue) {
        IconForm->TrackBarROUGE->SetPosition(red);
        IconForm->TrackBarVERT->SetPosition(green);
        IconForm->TrackBarBLEU->SetPosition(blue);
    }
    // Requires a bitmap in the left pane; the cast is unchecked, so a test must not call this
    // after emptying it.
    TColor Shown(int x, int y) const {
        return static_cast<const TBitmap*>(IconForm->Image1->Picture().Graphic())->PixelColor(x, y);
    }
    std::vector<std::uint8_t> Adjusted() const {
        return Bytes(ProgramForm->Image1->PictureAdjusted().Graphic());
    }

    TApplication app;
    fs::path dir;
};

TEST_F(IconWindowTest, ShowsTheAdjustedPictureWithTheSlidersAt255) {
    ProgramForm->TrackBarLUMINOSITE->SetPosition(30);
    // Guards the test itself: unless the brightness really changed the picture, the comparison
    // below could not tell the adjusted picture from the original.
    ASSERT_NE(Adjusted(), Bytes(ProgramForm->Image1->PictureOriginal().Graphic()));
    WithIconWindow([&] {
        EXPECT_EQ(Bytes(IconForm->Image1->Picture().Graphic()), Adjusted());
        for (const TExTrackBar* bar :
             {IconForm->TrackBarROUGE, IconForm->TrackBarVERT, IconForm->TrackBarBLEU})
            EXPECT_EQ(bar->Position(), 255);
        for (const TLabel* label : {IconForm->LabelROUGE, IconForm->LabelVERT, IconForm->LabelBLEU})
            EXPECT_EQ(label->Caption(), "255");
        EXPECT_EQ(IconForm->Image2->Picture().Graphic(), nullptr);
    });
}

// Each condition is taken away in turn while the other holds: first a picture without a file name,
// then a file name without a picture. The click is made directly, since WithIconWindow would
// expect the window to open.
TEST_F(IconWindowTest, TheIconCommandNeedsAPictureAndAnOpenedFile) {
    ProgramForm->OpenDialogJPG->FileName.clear();
    Click(ProgramForm->Image11);
    test::Pump(50);
    EXPECT_FALSE(IconForm->Widget()->isVisible());
    ProgramForm->OpenDialogJPG->FileName = (dir / "photo.jpg").string();
    ProgramForm->Image1->SetPictureOriginal(nullptr);
    Click(ProgramForm->Image11);
    test::Pump(50);
    EXPECT_FALSE(IconForm->Widget()->isVisible());
}

TEST_F(IconWindowTest, TheTintScalesEachChannelStartingAgainFromTheMainPicture) {
    WithIconWindow([&] {
        SetTint(128, 255, 0);
        // 200 x 128 div 255 = 100, 100 x 255 div 255 = 100, 50 x 0 div 255 = 0.
        EXPECT_EQ(Shown(0, 0), RGB(100, 100, 0));
        // The blue pixel has no red or green to scale, and its blue becomes 255 x 0 div 255 = 0.
        EXPECT_EQ(Shown(63, 31), RGB(0, 0, 0));
        EXPECT_EQ(IconForm->LabelROUGE->Caption(), "128");
        EXPECT_EQ(IconForm->LabelVERT->Caption(), "255");
        EXPECT_EQ(IconForm->LabelBLEU->Caption(), "0");
        // Back to 255 each: the picture as the main window has it, exactly.
        SetTint(255, 255, 255);
        // Blue was just scaled to 0, so it could not come back if each tint were applied to the
        // picture already shown.
        EXPECT_EQ(Bytes(IconForm->Image1->Picture().Graphic()), Adjusted());
        SetTint(1, 254, 255);
        // The division drops the remainder: 200 x 1 div 255 = 0, 100 x 254 div 255 = 99, and 50 x
        // 255 div 255 = 50.
        EXPECT_EQ(Shown(0, 0), RGB(0, 99, 50));
        // A slider gives the focus straight to the panel.
        IconForm->TrackBarVERT->SetFocus();
        // The focus is handed on through events, so it is read only after they have run.
        test::Pump();
        EXPECT_EQ(IconForm->Widget()->focusWidget(), IconForm->Panel1->Widget());
        // The main window's picture is never tinted.
        EXPECT_EQ(ProgramForm->Image1->PictureAdjusted().Graphic()->Width(), 64);
        EXPECT_EQ(
            static_cast<const TBitmap*>(ProgramForm->Image1->PictureAdjusted().Graphic())->PixelColor(0, 0),
            kLeft);
    });
}

TEST_F(IconWindowTest, ThePreviewSqueezesTheWholePictureIntoTheIconSize) {
    WithIconWindow([&] {
        // Turned off first, so that finding it on afterwards shows that the convert button set it.
        IconForm->Image2->SetStretch(false);
        Click(IconForm->Image20);
        const auto* preview = dynamic_cast<const TBitmap*>(IconForm->Image2->Picture().Graphic());
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->Width(), 32);
        EXPECT_EQ(preview->Height(), 32);
        EXPECT_TRUE(IconForm->Image2->Stretch());
        // Halving the width makes each preview column stand for two of the source: column 15 for
        // 30 and 31, column 16 for 32 and 33. The colour edge therefore falls exactly between
        // them, with no blended column.
        EXPECT_EQ(preview->PixelColor(15, 0), kLeft);
        EXPECT_EQ(preview->PixelColor(16, 31), kRight);
        // Clicking the preview toggles its stretching; " Effacer " empties it.
        Click(IconForm->Image2);
        EXPECT_FALSE(IconForm->Image2->Stretch());
        Click(IconForm->Image2);
        EXPECT_TRUE(IconForm->Image2->Stretch());
        Click(IconForm->Image8);
        EXPECT_EQ(IconForm->Image2->Picture().Graphic(), nullptr);
        // " Afficher " brings the main window's picture back, sliders at 255.
        SetTint(0, 0, 0);
        Click(IconForm->Image4);
        EXPECT_EQ(Bytes(IconForm->Image1->Picture().Graphic()), Adjusted());
        EXPECT_EQ(IconForm->TrackBarROUGE->Position(), 255);
        EXPECT_EQ(IconForm->LabelBLEU->Caption(), "255");
        // With the left pane empty, neither the preview nor the sliders do anything.
        IconForm->Image1->Picture().Assign(nullptr);
        Click(IconForm->Image20);
        SetTint(10, 10, 10);
        EXPECT_EQ(IconForm->Image2->Picture().Graphic(), nullptr);
        EXPECT_EQ(IconForm->Image1->Picture().Graphic(), nullptr);
        // The caption is still the one left by " Afficher ", although the sliders have been moved
        // to 10: without a picture the change handling stops before the labels.
        EXPECT_EQ(IconForm->LabelROUGE->Caption(), "255");
    });
}

// What the save dialog looked like when it opened, copied out because the dialog no longer exists
// when the values are checked.
struct DialogSeen {
    QPoint topLeft;
    std::string folder, name;
};

TEST_F(IconWindowTest, SavingProposesTheOpenedNameAsAnIconBesideItAndWritesTheIcon) {
    const std::string target = (dir / "mon icone.ico").string();
    // Arranges the reply to the next save dialog: an empty name cancels, any other is typed and
    // accepted. The name is captured by value since the reply runs after this lambda has returned;
    // seen must outlive the dialog.
    const auto answer = [](std::string typed, DialogSeen* seen) {
        test::AnswerNextModal([typed, seen](QWidget* w) {
            auto* fd = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(fd, nullptr);
            // The delay lets the dialog settle in its place before its position is read. Passing
            // fd as context drops the timer if the dialog is destroyed first.
            QTimer::singleShot(150, fd, [fd, typed, seen] {
                // The object name that Qt's own file dialog gives its name field; a native dialog
                // would have no such child.
                auto* edit = fd->findChild<QLineEdit*>("fileNameEdit");
                *seen = {fd->frameGeometry().topLeft(), fd->directory().absolutePath().toStdString(),
                         edit->text().toStdString()};
                if (typed.empty()) {
                    fd->reject();
                    return;
                }
                edit->setText(QString::fromStdString(typed));
                // Called by name through the meta-object because QFileDialog declares accept as
                // protected.
                QMetaObject::invokeMethod(fd, "accept");
            });
        });
    };
    DialogSeen cancelled, accepted;
    WithIconWindow([&] {
        // Cancelled: nothing written, the preview left as it was, stretched.
        IconForm->Image2->SetStretch(false);
        // Registered before the click, which returns only when the dialog has been closed.
        answer("", &cancelled);
        Click(IconForm->Image18);
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(IconForm->Image2->Picture().Graphic(), nullptr);
        EXPECT_TRUE(IconForm->Image2->Stretch());

        SetTint(255, 128, 255);
        answer(target, &accepted);
        Click(IconForm->Image18);
        EXPECT_NE(IconForm->Image2->Picture().Graphic(), nullptr);
        // The window activated again as the dialog goes (a window manager
        // does that) keeps the tint on the sliders and in the picture.
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(IconForm->Widget(), &activate);
        EXPECT_EQ(IconForm->TrackBarVERT->Position(), 128);
        // Only green is tinted: 100 x 128 div 255 = 50, while red and blue are scaled by 255 div
        // 255 and keep their values.
        EXPECT_EQ(Shown(0, 0), RGB(200, 50, 50));
        // Leaves a slider away from 255, so that the reopening at the end of the test proves a
        // real reset.
        IconForm->TrackBarROUGE->SetPosition(10);
    });
    EXPECT_TRUE(test::AllModalsAnswered());
    for (const DialogSeen* seen : {&cancelled, &accepted}) {
        // The dialog is placed relative to the main window, not to the icon window that opened it.
        EXPECT_EQ(seen->topLeft, QPoint(ProgramForm->Left() + 135, ProgramForm->Top() + 97));
        EXPECT_EQ(fs::path(seen->folder), dir);
        // The opened name photo.jpg with its extension exchanged; the cancelled and the accepted
        // save propose the same.
        EXPECT_EQ(seen->name, "photo.ico");
    }

    // Qt's icon reader: 32 x 32, the bottom-left colour transparent, the
    // blue half opaque.
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 2238u);
    QImageReader reader(QString::fromStdString(target), "ico");
    const QImage icon = reader.read();
    ASSERT_FALSE(icon.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(icon.size(), QSize(32, 32));
    const QImage argb = icon.convertToFormat(QImage::Format_ARGB32);
    // Columns 0 and 15 are the edges of the left half, 16 and 31 those of the right. The
    // bottom-left pixel lies in the left half, so that entire half turns transparent. The blue
    // half comes out unchanged because the blue slider stood at 255 during the save.
    for (int y = 0; y < 32; ++y) {
        EXPECT_EQ(qAlpha(argb.pixel(0, y)), 0) << y;
        EXPECT_EQ(qAlpha(argb.pixel(15, y)), 0) << y;
        EXPECT_EQ(argb.pixel(16, y), qRgba(0, 0, 255, 255)) << y;
        EXPECT_EQ(argb.pixel(31, y), qRgba(0, 0, 255, 255)) << y;
    }

    // Closed and opened again: the preview is empty and stretched, the sliders at 255.
    WithIconWindow([&] {
        EXPECT_EQ(IconForm->Image2->Picture().Graphic(), nullptr);
        EXPECT_TRUE(IconForm->Image2->Stretch());
        EXPECT_EQ(IconForm->TrackBarROUGE->Position(), 255);
    });
}

TEST_F(IconWindowTest, TheFourButtonsShowTheirHintsWhenHovered) {
    WithIconWindow([&] {
        for (const auto& [button, hint] : {std::pair{IconForm->Image4, " Afficher "},
                                           std::pair{IconForm->Image20, " Convertir "},
                                           std::pair{IconForm->Image18, " Enregistrer "},
                                           std::pair{IconForm->Image8, " Effacer "}}) {
            SCOPED_TRACE(hint);
            QWidget* w = button->Widget();
            // Sent straight to the button, so the test need not wait for the hover delay. The
            // event carries the same point in widget and in screen coordinates.
            QHelpEvent help(QEvent::ToolTip, QPoint(10, 10), w->mapToGlobal(QPoint(10, 10)));
            QApplication::sendEvent(w, &help);
            EXPECT_TRUE(help.isAccepted());
            EXPECT_TRUE(QToolTip::isVisible());
            EXPECT_EQ(QToolTip::text().toStdString(), hint);
        }
        // The hint is a window of its own and would otherwise remain on the screen after the last
        // button.
        QToolTip::hideText();
    });
}

TEST_F(IconWindowTest, SavingAsksAboutTheOpenedIconAnExistingFileAndAnotherFormatsExtension) {
    // An icon opened in the main window: the save proposes its own name.
    TIconBuilder(32, 32).SaveGraphicAsIcon(*ProgramForm->Image1->PictureOriginal().Graphic(),
                                           (dir / "photo.ico").string());
    // Makes photo.ico the opened file, so that choosing it in the first case means writing over
    // the very file on show.
    ProgramForm->OpenFile((dir / "photo.ico").string());
    // Recognisable text instead of an icon, so any overwriting shows. The temporary stream is
    // closed at the end of the statement, and the content is on disk before it is read back.
    std::ofstream(dir / "autre.ico") << "ancien contenu";
    // Reads a whole file in binary mode, so the comparisons before and after the saves are byte
    // for byte.
    const auto bytes = [&](const char* name) {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string opened = bytes("photo.ico"), other = bytes("autre.ico");
    // One save attempt: the name typed in the file dialog, the question that must follow, and the
    // button that answers it.
    struct Case {
        const char* typed;
        std::string question;
        const char* press; // null: Enter
    };
    const Case cases[] = {
        {"photo.ico", ReplaceShownFileQuestion((dir / "photo.ico").string()), nullptr},
        {"autre.ico", "« autre.ico » existe déjà.\nVoulez-vous le remplacer ?", "&Non"},
        {"nouvelle.png",
         "« nouvelle.png » sera enregistré au format ICO\nsous un nom en .png.\n"
         "Voulez-vous plutôt l'enregistrer sous « nouvelle.ico » ?",
         "&Oui"},
    };
    WithIconWindow([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed);
            QString text;
            // Both answers are queued before the click, in the order in which the two dialogs
            // appear.
            test::AnswerFileDialog((dir / c.typed).string());
            test::AnswerMessageBox(c.press, &text);
            Click(IconForm->Image18);
            EXPECT_TRUE(test::AllModalsAnswered());
            EXPECT_EQ(text.toStdString(), c.question);
        }
    });
    // Enter alone must not replace the opened icon: the first case presses no named button, and
    // the file is still unchanged. The second case refuses with "&Non" and leaves the other file
    // as it was.
    EXPECT_EQ(bytes("photo.ico"), opened);
    EXPECT_EQ(bytes("autre.ico"), other);
    // Accepting the suggestion writes under the .ico name only; nothing appears under the name
    // that was typed.
    EXPECT_FALSE(fs::exists(dir / "nouvelle.png"));
    EXPECT_EQ(fs::file_size(dir / "nouvelle.ico"), 2238u);
}

TEST_F(IconWindowTest, Screenshot) {
    // A flower-like scene: a yellow heart in red petals on a green ground.
    QImage scene(300, 240, QImage::Format_RGB32);
    scene.fill(QColor(70, 140, 60));
    QPainter p(&scene);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Eight petals, 0.785 radians or about 45 degrees apart, their green rising from 40 to 110 so
    // that neighbours can be told apart.
    for (int petal = 0; petal < 8; ++petal) {
        p.setBrush(QColor(220, 40 + 10 * petal, 60));
        p.drawEllipse(QPointF(150 + 60 * std::cos(petal * 0.785), 120 + 60 * std::sin(petal * 0.785)), 38,
                      38);
    }
    p.setBrush(QColor(250, 210, 50));
    // Drawn last because the petals reach to 60 - 38 = 22 pixels from the centre, inside the
    // heart's radius of 36. The pixel checked at the centre is thus plain yellow.
    p.drawEllipse(QPointF(150, 120), 36, 36);
    // Painting must be finished before the image is read for the conversion.
    p.end();
    TPicture picture;
    QImageToBitmap(scene, picture.Bitmap());
    // Takes the place of the two-colour picture from SetUp.
    ProgramForm->Image1->SetPictureOriginal(&picture);
    WithIconWindow([&] {
        SetTint(128, 255, 0);
        Click(IconForm->Image20);
        test::Pump(30);
        const QImage shot(test::SaveScreenshot(IconForm->Widget(), "icon-window"));
        // What the screenshot shows: the whole window, the scene with its red
        // halved and its blue gone (70 x 128 div 255 = 35, 250 x 128 div 255 =
        // 125), and the same tinted scene squeezed into the 32 x 32 preview.
        EXPECT_EQ(shot.size(), QSize(IconForm->Width(), IconForm->Height()));
        EXPECT_EQ(Shown(0, 0), RGB(35, 140, 0));      // the green ground
        EXPECT_EQ(Shown(150, 120), RGB(125, 210, 0)); // the yellow heart
        const auto* preview = dynamic_cast<const TBitmap*>(IconForm->Image2->Picture().Graphic());
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->Width(), 32);
        EXPECT_EQ(preview->Height(), 32);
        // The corner is plain ground, since the leftmost petal ends at 150 - 60 - 38 = 52.
        EXPECT_EQ(preview->PixelColor(0, 0), RGB(35, 140, 0));
        // Preview pixel 16 corresponds to 16 x 300 / 32 = 150 across and 16 x 240 / 32 = 120 down,
        // the centre of the heart.
        EXPECT_EQ(preview->PixelColor(16, 16), RGB(125, 210, 0));
    });
}

} // namespace
} // namespace corvelane
