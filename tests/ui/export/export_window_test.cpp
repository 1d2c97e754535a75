// The six export commands driven through the real window: the save dialog's
// place, folder and proposed name, the files written (decoded by decoders of
// their own), overwriting, failures, and the converter writing the same
// bytes as the window.

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "app/convert/convert_command.h"
#include "app/export/export_picture.h"
#include "app/startup.h"
#include "reference_decoders.h"
#include "ui_test_support.h"

namespace corvelane {
namespace {

namespace fs = std::filesystem;

const std::string kFixture = CORVELANE_TESTDATA_DIR "/jpeg/baseline.jpg";

// What a save dialog showed before it was answered.
struct DialogSeen {
    QPoint topLeft;
    std::string folder;
    std::string name;
    std::string title;
};

class ExportWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPictureFormats();
        dir = fs::temp_directory_path() /
              ("corvelane-ui-export-" + std::to_string(::getpid()) + "-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        app.SetTitle(kProgramTitle);
        app.CreateForm(form);
        form->Show();
        form->Widget()->activateWindow();
        test::Pump(30);
    }
    void TearDown() override {
        SetAtomicSaveHooksForTesting({});
        fs::remove_all(dir);
    }
    std::string File(const std::string& name) const { return (dir / name).string(); }

    void Click(TControl* control) {
        form->Widget()->activateWindow();
        test::Pump();
        QTest::mouseClick(control->Widget(), Qt::LeftButton, {},
                          QPoint(control->Width() / 2, control->Height() / 2));
    }

    // Answers the next file dialog by typing `typed` (a name or a path), or
    // cancels it when `typed` is empty; records what it showed.
    void AnswerFileDialog(const std::string& typed, DialogSeen* seen = nullptr,
                          const char* screenshot = nullptr) {
        test::AnswerNextModal([typed, seen, screenshot](QWidget* w) {
            auto* fd = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(fd, nullptr);
            QTimer::singleShot(150, fd, [fd, typed, seen, screenshot] {
                auto* edit = fd->findChild<QLineEdit*>("fileNameEdit");
                if (seen)
                    *seen = {fd->frameGeometry().topLeft(), fd->directory().absolutePath().toStdString(),
                             edit->text().toStdString(), fd->objectName().toStdString()};
                if (screenshot) test::SaveScreenshot(fd, screenshot);
                if (typed.empty()) {
                    fd->reject();
                    return;
                }
                edit->setText(QString::fromStdString(typed));
                QMetaObject::invokeMethod(fd, "accept");
            });
        });
    }

    void Open(const std::string& path) {
        AnswerFileDialog(path);
        Click(form->Image8);
        ASSERT_TRUE(test::AllModalsAnswered());
    }

    // Exports through the button of `format`, typing `typed` into its dialog.
    void Export(TExportFormat format, const std::string& typed, DialogSeen* seen = nullptr,
                const char* screenshot = nullptr) {
        AnswerFileDialog(typed, seen, screenshot);
        Click(Button(format));
        ASSERT_TRUE(test::AllModalsAnswered());
    }

    TImage* Button(TExportFormat format) const {
        switch (format) {
        case TExportFormat::efBMP:
            return form->ImageBMP;
        case TExportFormat::efGIF:
            return form->ImageGIF;
        case TExportFormat::efPCX:
            return form->ImagePCX;
        case TExportFormat::efPNG:
            return form->ImagePNG;
        case TExportFormat::efTGA:
            return form->ImageTGA;
        case TExportFormat::efTIF:
            return form->ImageTIF;
        case TExportFormat::efICO:
            break; // the icon window's, not a button of the export column
        }
        return nullptr;
    }

    void Drag(TExTrackBar* bar, int value) {
        form->Widget()->activateWindow();
        test::Pump();
        const TRect thumb = bar->ThumbRect();
        const QPoint from((thumb.Left + thumb.Right) / 2, (thumb.Top + thumb.Bottom) / 2);
        const QPoint to(bar->Geometry().PixelOfValue(value), from.y());
        QTest::mousePress(bar->Widget(), Qt::LeftButton, {}, from);
        QTest::mouseMove(bar->Widget(), (from + to) / 2);
        QTest::mouseMove(bar->Widget(), to);
        QTest::mouseRelease(bar->Widget(), Qt::LeftButton, {}, to);
        test::Pump();
    }

    TApplication app;
    TProgramForm* form = nullptr;
    fs::path dir;
};

const char* DialogName(TExportFormat format) {
    static const char* names[] = {"SaveDialogBMP", "SaveDialogGIF", "SaveDialogPCX",
                                  "SaveDialogPNG", "SaveDialogTGA", "SaveDialogTIF"};
    return names[static_cast<int>(format)];
}

TEST_F(ExportWindowTest, AnEmptyExportPaneShowsNoDialogAndWritesNothing) {
    // The watchdog fails the test if any button opens a dialog.
    for (const TExportRow& row : ExportRows())
        Click(Button(row.format));
    test::Pump(300);
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(ExportWindowTest, EachDialogProposesTheOpenedFilesFolderAndNameAndAddsTheExtension) {
    fs::copy_file(kFixture, dir / "vacances.jpg");
    Open(File("vacances.jpg"));
    Click(form->Image20); // convert
    form->SetBounds(23, 37, form->Width(), form->Height());
    test::Pump(20);
    const exporttest::RGBImage photo = exporttest::DecodeBMP([&] {
        Export(TExportFormat::efBMP, File("reference"));
        return File("reference.bmp");
    }());
    for (const TExportRow& row : ExportRows()) {
        SCOPED_TRACE(row.extension);
        DialogSeen seen;
        // A name typed without an extension (a whole path, so that a wrong
        // folder cannot leave files elsewhere).
        const std::string typed = File(std::string("sortie-") + (row.extension + 1));
        Export(row.format, typed, &seen, row.format == TExportFormat::efPNG ? "export-save-dialog" : nullptr);
        EXPECT_EQ(seen.title, DialogName(row.format));
        EXPECT_EQ(seen.topLeft, QPoint(form->Left() + 51, form->Top() + 40));
        EXPECT_EQ(seen.folder, dir.string());
        EXPECT_EQ(seen.name, std::string("vacances") + row.extension);
        const std::string written = typed + row.extension;
        ASSERT_TRUE(fs::exists(written));
        const exporttest::RGBImage got = exporttest::DecodeByExtension(written, row.extension);
        EXPECT_EQ(got.width, photo.width);
        EXPECT_EQ(got.height, photo.height);
        if (row.format != TExportFormat::efGIF) {
            EXPECT_EQ(got.rgb, photo.rgb) << "lossless rows";
        }
    }
}

TEST_F(ExportWindowTest, APastedPictureIsExportedUnderTheOpenedNameOrTheExtensionAlone) {
    QImage red(5, 4, QImage::Format_RGB32);
    red.fill(QColor(250, 20, 10));
    QApplication::clipboard()->setImage(red);
    Click(form->Image5);  // paste, before any file was opened
    Click(form->Image20); // convert
    DialogSeen seen;
    Export(TExportFormat::efPNG, "", &seen); // cancelled
    EXPECT_EQ(seen.name, ".png");
    EXPECT_TRUE(fs::is_empty(dir)) << "a cancelled dialog writes nothing";

    fs::copy_file(kFixture, dir / "plage.jpg");
    Open(File("plage.jpg"));
    QApplication::clipboard()->setImage(red);
    Click(form->Image5);
    Click(form->Image20);
    Export(TExportFormat::efTGA, File("rouge.tga"), &seen);
    EXPECT_EQ(seen.folder, dir.string());
    EXPECT_EQ(seen.name, "plage.tga");
    const exporttest::RGBImage tga = exporttest::DecodeTGA(File("rouge.tga"));
    EXPECT_EQ(tga.width, 5);
    EXPECT_EQ(tga.height, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(tga.rgb.begin(), tga.rgb.begin() + 3),
              (std::vector<std::uint8_t>{250, 20, 10}));
}

TEST_F(ExportWindowTest, AnExistingFileIsReplacedWithoutAQuestionAndTheTiffExportLeavesATiff) {
    Open(kFixture);
    Click(form->Image20);
    Export(TExportFormat::efBMP, File("old.bmp"));
    // An old BMP under the name chosen for the TIFF export: the watchdog
    // fails the test on any question.
    fs::copy_file(File("old.bmp"), File("photo.tif"));
    Export(TExportFormat::efTIF, File("photo.tif"));
    const std::vector<std::uint8_t> bytes = exporttest::ReadBytes(File("photo.tif"));
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("II*\0", 4));
    EXPECT_EQ(exporttest::DecodeTIFF(File("photo.tif")).rgb, exporttest::DecodeBMP(File("old.bmp")).rgb);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(ExportWindowTest, AFailedExportIsShownAndLeavesTheTargetAsItWas) {
    Open(kFixture);
    Click(form->Image20);
    std::ofstream(File("garde.png")) << "ancien contenu";
    SetAtomicSaveHooksForTesting({60}); // the disk fills up after 60 bytes
    QString title, text;
    AnswerFileDialog(File("garde.png"));
    test::DismissNextMessageBox(&title, &text);
    Click(form->ImagePNG);
    ASSERT_TRUE(test::AllModalsAnswered());
    SetAtomicSaveHooksForTesting({});
    EXPECT_EQ(title.toStdString(), kProgramTitle);
    EXPECT_FALSE(text.isEmpty());
    const std::vector<std::uint8_t> kept = exporttest::ReadBytes(File("garde.png"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "ancien contenu");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the wait cursor is gone";
}

TEST_F(ExportWindowTest, MovingASliderAfterConvertChangesNothingInTheExport) {
    Open(kFixture);
    Drag(form->TrackBarLUMINOSITE, 70);
    Click(form->Image20);
    Export(TExportFormat::efPNG, File("avant.png"));
    Drag(form->TrackBarLUMINOSITE, -150);
    Drag(form->TrackBarSATURATION, 90);
    Export(TExportFormat::efPNG, File("apres.png"));
    EXPECT_EQ(exporttest::ReadBytes(File("avant.png")), exporttest::ReadBytes(File("apres.png")));
    // The sliders did change the left pane.
    Click(form->Image20);
    Export(TExportFormat::efPNG, File("reconverti.png"));
    EXPECT_NE(exporttest::ReadBytes(File("avant.png")), exporttest::ReadBytes(File("reconverti.png")));
}

TEST_F(ExportWindowTest, TheConverterWritesTheSameBytesAsTheSixExportsAfterTheSlidersMoved) {
    fs::copy_file(kFixture, dir / "photo.jpg");
    Open(File("photo.jpg"));
    Drag(form->TrackBarLUMINOSITE, 45);
    Drag(form->TrackBarCONTRASTE, -80);
    Drag(form->TrackBarSATURATION, 150);
    Click(form->Image20);
    const int b = form->TrackBarLUMINOSITE->Position(), c = form->TrackBarCONTRASTE->Position(),
              s = form->TrackBarSATURATION->Position();
    ASSERT_NE(b, 0);
    ASSERT_NE(c, 0);
    ASSERT_NE(s, 0);
    fs::create_directories(dir / "fenetre");
    fs::create_directories(dir / "cli");
    for (const TExportRow& row : ExportRows()) {
        SCOPED_TRACE(row.extension);
        const std::string window = (dir / "fenetre" / (std::string("photo") + row.extension)).string();
        Export(row.format, window);
        std::ostringstream out, err;
        ASSERT_EQ(RunConvert({"--brightness", std::to_string(b), "--contrast", std::to_string(c),
                              "--saturation", std::to_string(s), File("photo.jpg"), "--format",
                              row.extension + 1, "--output-dir", (dir / "cli").string()},
                             out, err),
                  kConvertOk)
            << err.str();
        const std::vector<std::uint8_t> fromWindow = exporttest::ReadBytes(window);
        ASSERT_FALSE(fromWindow.empty());
        EXPECT_EQ(exporttest::ReadBytes((dir / "cli" / (std::string("photo") + row.extension)).string()),
                  fromWindow);
    }
}

// A picture class that notes whether the wait cursor was up while it was
// read or drawn (an export draws it onto the row's bitmap).
class TCursorProbe : public TGraphic {
public:
    static inline bool readUnderWaitCursor = false;
    static inline bool drawnUnderWaitCursor = false;
    static bool WaitCursorUp() {
        return QGuiApplication::overrideCursor() &&
               QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
    }
    int Width() const override { return 4; }
    int Height() const override { return 3; }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    bool Empty() const override { return false; }
    void LoadFromStream(TStream&) override { readUnderWaitCursor |= WaitCursorUp(); }
    void SaveToStream(TStream&) const override {}
    void Draw(TCanvas& canvas, const TRect& r) const override {
        drawnUnderWaitCursor |= WaitCursorUp();
        canvas.Brush.Color = clRed;
        canvas.FillRect(r);
    }
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TCursorProbe>(); }
};

TEST_F(ExportWindowTest, LoadingAndSavingShowTheWaitCursorAndTakeItAwayAfterwards) {
    TPicture::RegisterFileFormat("probe", "cursor probe",
                                 {"TCursorProbe", [] { return std::make_unique<TCursorProbe>(); }});
    std::ofstream(File("sonde.probe")) << "probe";
    TCursorProbe::readUnderWaitCursor = false;
    Open(File("sonde.probe"));
    TPicture::UnregisterGraphicClass("TCursorProbe");
    EXPECT_TRUE(TCursorProbe::readUnderWaitCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    form->ImageEXPORT->Picture().SetGraphic(std::make_unique<TCursorProbe>());
    test::Pump(20); // the pane paints the probe with the ordinary cursor
    TCursorProbe::drawnUnderWaitCursor = false;
    Export(TExportFormat::efBMP, File("sonde.bmp"));
    EXPECT_TRUE(TCursorProbe::drawnUnderWaitCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(exporttest::DecodeBMP(File("sonde.bmp")).width, 4);
}

} // namespace
} // namespace corvelane
