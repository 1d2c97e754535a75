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
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "app/convert/convert_command.h"
#include "app/export/export_picture.h"
#include "app/startup.h"
#include "platform/file_names.h"
#include "reference_decoders.h"
#include "toolkit/progress_work.h"
#include "ui_test_support.h"

namespace corvelane {
namespace {

namespace fs = std::filesystem;

// Tests that check the proposed folder or name copy this photograph into their own folder first;
// the others open it in place. No test exports beside it, so the test data stays as it is.
const std::string kFixture = CORVELANE_TESTDATA_DIR "/jpeg/baseline.jpg";

// What a save dialog showed before it was answered.
struct DialogSeen {
    // In screen coordinates and including the window frame, since it is taken from
    // frameGeometry(). The expectation adds an offset to the form's Left and Top.
    QPoint topLeft;
    // The folder the dialog stood in, as an absolute path, read before anything is typed.
    std::string folder;
    // The proposed file name with its extension, read before the typed answer replaces it.
    std::string name;
    // Holds the dialog's Qt object name, such as "SaveDialogPNG", and not the caption of its
    // window.
    std::string title;
};

// Each test gets a real program window and a folder of its own. A click returns only after its
// handler has run, and a modal dialog runs inside that handler. So the answers must be armed
// before the click, in the order the dialogs will appear, and AllModalsAnswered() afterwards tells
// whether each of them was used. Export() arms one file dialog only; a test that expects a
// question after it arms both itself and clicks the button directly.
class ExportWindowTest : public ::testing::Test {
protected:
    // Formats are registered before the form exists, so that its first open can already find a
    // reader. The folder name joins the process id and the test name, so parallel runs do not
    // share files; what a crashed run left under the same name is removed first.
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
    // The hooks are set through global functions and would outlive the test. Some of them refer to
    // local variables of the test body, which are gone by now, so they are cleared here even when
    // an ASSERT ended the body early.
    void TearDown() override {
        SetAtomicSaveHooksForTesting({});
        SetWorkProgressHookForTesting({});
        fs::remove_all(dir);
    }
    std::string File(const std::string& name) const { return (dir / name).string(); }

    // Clicks the middle of the control with real mouse events. The window is activated and the
    // events pumped first, because an earlier dialog may have taken the activation away.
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
        // The lambda runs later, when the dialog is up, so `typed` is copied. `seen` is only a
        // pointer: what it points to must live until the click that opens the dialog has returned.
        test::AnswerNextModal([typed, seen, screenshot](QWidget* w) {
            // An ASSERT in here leaves only this lambda, not the test.
            auto* fd = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(fd, nullptr);
            // The delay lets the dialog finish its layout and get its final position before it is
            // read. With `fd` as the context object, the timer is dropped if the dialog is
            // destroyed first.
            QTimer::singleShot(150, fd, [fd, typed, seen, screenshot] {
                // This is the object name Qt gives the name field of its own file dialog. A native
                // dialog of the desktop would have no such child.
                auto* edit = fd->findChild<QLineEdit*>("fileNameEdit");
                // Recorded before the empty answer is handled, so a cancelled dialog reports what
                // it proposed as well.
                if (seen)
                    *seen = {fd->frameGeometry().topLeft(), fd->directory().absolutePath().toStdString(),
                             edit->text().toStdString(), fd->objectName().toStdString()};
                if (screenshot) test::SaveScreenshot(fd, screenshot);
                if (typed.empty()) {
                    fd->reject();
                    return;
                }
                edit->setText(QString::fromStdString(typed));
                // QFileDialog::accept() is protected, so it is called by name through the
                // meta-object. It goes through the dialog's own checks, as a press on its save or
                // open button would.
                QMetaObject::invokeMethod(fd, "accept");
            });
        });
    }

    // Takes the open button through its file dialog. The ASSERT here and in Export() ends only the
    // helper; the calling test goes on with its next line.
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

    // Maps a format to its button in the window. It returns null for formats without one, and
    // Click() would dereference that, so callers pass only the six formats of the export column.
    // The switch has no default, so that a compiler warning about unhandled values can point out a
    // new format.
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
        case TExportFormat::efJPG:
        case TExportFormat::efWEBP:
        case TExportFormat::efAVIF:
        case TExportFormat::efJXL:
            break; // no button of the export column
        }
        return nullptr;
    }

    // Moves the slider the way a hand does: press on the middle of the thumb, two moves, release.
    // The second move ends on the pixel of `value`, and several values can share a pixel, so a
    // test that needs the exact position reads it back from the bar.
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
    // Set by CreateForm() in SetUp(). Nothing in the fixture deletes it.
    TProgramForm* form = nullptr;
    fs::path dir;
};

// The format's number is the index into the table, so the enum must number these six formats from
// 0 in this order: value 3 has to be PNG to give "SaveDialogPNG". The other formats lie outside
// the table and must not be passed.
const char* DialogName(TExportFormat format) {
    static const char* names[] = {"SaveDialogBMP", "SaveDialogGIF", "SaveDialogPCX",
                                  "SaveDialogPNG", "SaveDialogTGA", "SaveDialogTIF"};
    return names[static_cast<int>(format)];
}

TEST_F(ExportWindowTest, AnEmptyExportPaneShowsNoDialogAndWritesNothing) {
    // The watchdog fails the test if any button opens a dialog.
    for (const TExportRow& row : ExportRows())
        Click(Button(row.format));
    // A dialog that opens late, from a timer or a queued call, gets 300 ms to appear and be
    // caught.
    test::Pump(300);
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(ExportWindowTest, EachDialogProposesTheOpenedFilesFolderAndNameAndAddsTheExtension) {
    fs::copy_file(kFixture, dir / "vacances.jpg");
    Open(File("vacances.jpg"));
    Click(form->Image20); // convert
    // A position away from the screen's corner tells an offset from the form apart from a fixed
    // place: with the form at (23, 37) the dialog belongs at (74, 77).
    form->SetBounds(23, 37, form->Width(), form->Height());
    test::Pump(20);
    // The BMP export serves as the reference picture for the rows below. The lambda exports it
    // first and then returns the name to decode, which also shows that ".bmp" was added to the
    // typed "reference".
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
        // The opened "vacances.jpg" loses its own extension before the row's is added, so the PNG
        // dialog proposes "vacances.png" and not "vacances.jpg.png".
        EXPECT_EQ(seen.name, std::string("vacances") + row.extension);
        const std::string written = typed + row.extension;
        ASSERT_TRUE(fs::exists(written));
        const exporttest::RGBImage got = exporttest::DecodeByExtension(written, row.extension);
        EXPECT_EQ(got.width, photo.width);
        EXPECT_EQ(got.height, photo.height);
        // A GIF frame has a palette of at most 256 colours, so a photograph does not survive it
        // pixel for pixel. Only its size is compared.
        if (row.format != TExportFormat::efGIF) {
            EXPECT_EQ(got.rgb, photo.rgb) << "lossless rows";
        }
    }
}

TEST_F(ExportWindowTest, APastedPictureIsProposedAsSansTitreInThePicturesFolder) {
    // A picture of 5 by 4 pixels in a single colour: unequal sides reveal swapped dimensions, and
    // three different channel values reveal swapped channels.
    QImage red(5, 4, QImage::Format_RGB32);
    red.fill(QColor(250, 20, 10));
    QApplication::clipboard()->setImage(red);
    Click(form->Image5);  // paste, before any file was opened
    Click(form->Image20); // convert
    DialogSeen seen;
    Export(TExportFormat::efPNG, "", &seen); // cancelled
    EXPECT_EQ(seen.name, "Sans titre.png");
    // canonical() throws for a path that does not exist, and a test machine may have no pictures
    // folder; the folder is then left unchecked.
    if (fs::is_directory(PicturesFolder())) {
        EXPECT_EQ(fs::path(seen.folder), fs::canonical(PicturesFolder()));
    }
    EXPECT_TRUE(fs::is_empty(dir)) << "a cancelled dialog writes nothing";

    // A file opened before the paste gives the pasted picture no name.
    fs::copy_file(kFixture, dir / "plage.jpg");
    Open(File("plage.jpg"));
    QApplication::clipboard()->setImage(red);
    Click(form->Image5);
    Click(form->Image20);
    Export(TExportFormat::efTGA, File("rouge.tga"), &seen);
    EXPECT_EQ(seen.name, "Sans titre.tga");
    const exporttest::RGBImage tga = exporttest::DecodeTGA(File("rouge.tga"));
    EXPECT_EQ(tga.width, 5);
    EXPECT_EQ(tga.height, 4);
    // The first pixel as red, green, blue. TGA stores its pixels as blue, green, red, so a wrong
    // order would come out as 10, 20, 250.
    EXPECT_EQ(std::vector<std::uint8_t>(tga.rgb.begin(), tga.rgb.begin() + 3),
              (std::vector<std::uint8_t>{250, 20, 10}));
}

TEST_F(ExportWindowTest, AnExistingFileIsReplacedAfterItsQuestionAndTheTiffExportLeavesATiff) {
    Open(kFixture);
    Click(form->Image20);
    Export(TExportFormat::efBMP, File("old.bmp"));
    // An old BMP under the name chosen for the TIFF export.
    fs::copy_file(File("old.bmp"), File("photo.tif"));
    // Export() would click before the question's answer is armed, so the steps are written out:
    // file dialog, then question, then click.
    AnswerFileDialog(File("photo.tif"));
    test::AnswerMessageBox("&Oui");
    Click(form->ImageTIF);
    ASSERT_TRUE(test::AllModalsAnswered());
    const std::vector<std::uint8_t> bytes = exporttest::ReadBytes(File("photo.tif"));
    // Guards the begin() + 4 below; a shorter file ends the test instead of being read past its
    // end.
    ASSERT_GE(bytes.size(), 4u);
    // "II*" and a zero byte open a little-endian TIFF file. The length is passed because the
    // string would otherwise stop at the zero byte and compare three characters only.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("II*\0", 4));
    EXPECT_EQ(exporttest::DecodeTIFF(File("photo.tif")).rgb, exporttest::DecodeBMP(File("old.bmp")).rgb);
    // old.bmp and photo.tif and nothing else: the save left no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(ExportWindowTest, AFailedExportIsShownAndLeavesTheTargetAsItWas) {
    Open(kFixture);
    Click(form->Image20);
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the export looks at the file.
    std::ofstream(File("garde.png")) << "ancien contenu";
    SetAtomicSaveHooksForTesting({60}); // the disk fills up after 60 bytes
    QString title, text;
    AnswerFileDialog(File("garde.png"));
    test::AnswerMessageBox("&Oui"); // replace it
    // Armed last, because the error box can only come after the question has been answered with
    // yes and the writing has begun.
    test::DismissNextMessageBox(&title, &text);
    Click(form->ImagePNG);
    ASSERT_TRUE(test::AllModalsAnswered());
    SetAtomicSaveHooksForTesting({});
    EXPECT_EQ(title.toStdString(), kProgramTitle);
    EXPECT_FALSE(text.isEmpty());
    const std::vector<std::uint8_t> kept = exporttest::ReadBytes(File("garde.png"));
    // The old content is whole although 60 bytes were written, so the new data must not go into
    // the target itself before it is complete.
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "ancien contenu");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the wait cursor is gone";
}

// The folder would let the rename through; the file's own protection is
// kept all the same, and the box says so.
TEST_F(ExportWindowTest, AWriteProtectedFileIsNotReplacedAndTheReasonIsSaid) {
    Open(kFixture);
    Click(form->Image20);
    std::ofstream(File("garde.png")) << "ancien contenu";
    // Read permission for everybody and write permission for nobody. TearDown() can still delete
    // the file, since on a POSIX system deleting needs write permission on the folder, not on the
    // file.
    fs::permissions(File("garde.png"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    QString title, text;
    AnswerFileDialog(File("garde.png"));
    test::AnswerMessageBox("&Oui"); // « … existe déjà. Voulez-vous le remplacer ? »
    test::DismissNextMessageBox(&title, &text);
    Click(form->ImagePNG);
    ASSERT_TRUE(test::AllModalsAnswered());
    EXPECT_EQ(title.toStdString(), kProgramTitle);
    // The exact text is compared so that the protection is named as the reason, and not some
    // general failure to save.
    EXPECT_EQ(text.toStdString(), "Impossible d'enregistrer « garde.png » : le fichier est protégé en écriture.");
    const std::vector<std::uint8_t> kept = exporttest::ReadBytes(File("garde.png"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "ancien contenu");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(ExportWindowTest, MovingASliderAfterConvertChangesNothingInTheExport) {
    Open(kFixture);
    Drag(form->TrackBarLUMINOSITE, 70);
    Click(form->Image20);
    Export(TExportFormat::efPNG, File("avant.png"));
    // No click on convert follows these two drags, so the export pane must still hold the picture
    // made with the first slider position.
    Drag(form->TrackBarLUMINOSITE, -150);
    Drag(form->TrackBarSATURATION, 90);
    Export(TExportFormat::efPNG, File("apres.png"));
    EXPECT_EQ(exporttest::ReadBytes(File("avant.png")), exporttest::ReadBytes(File("apres.png")));
    // The sliders did change the left pane.
    Click(form->Image20);
    Export(TExportFormat::efPNG, File("reconverti.png"));
    // Gives the equality above its worth: if the drags had moved nothing, the first two files
    // would be equal for that reason alone.
    EXPECT_NE(exporttest::ReadBytes(File("avant.png")), exporttest::ReadBytes(File("reconverti.png")));
}

TEST_F(ExportWindowTest, TheConverterWritesTheSameBytesAsTheSixExportsAfterTheSlidersMoved) {
    fs::copy_file(kFixture, dir / "photo.jpg");
    Open(File("photo.jpg"));
    Drag(form->TrackBarLUMINOSITE, 45);
    Drag(form->TrackBarCONTRASTE, -80);
    Drag(form->TrackBarSATURATION, 150);
    Click(form->Image20);
    // The positions are read back instead of reusing 45, -80 and 150, because a drag lands on a
    // pixel and may stop at a neighbouring value. The converter must get exactly what the window
    // used.
    const int b = form->TrackBarLUMINOSITE->Position(), c = form->TrackBarCONTRASTE->Position(),
              s = form->TrackBarSATURATION->Position();
    // A slider still at 0 would hide an option that the converter ignores, so all three must have
    // moved.
    ASSERT_NE(b, 0);
    ASSERT_NE(c, 0);
    ASSERT_NE(s, 0);
    // Both sides write a file called "photo" with the row's extension, hence two folders. Neither
    // side then finds an existing file to ask about or refuse.
    fs::create_directories(dir / "fenetre");
    fs::create_directories(dir / "cli");
    for (const TExportRow& row : ExportRows()) {
        SCOPED_TRACE(row.extension);
        const std::string window = (dir / "fenetre" / (std::string("photo") + row.extension)).string();
        Export(row.format, window);
        std::ostringstream out, err;
        // The converter starts from the photograph again, not from something the window exported,
        // so reading, adjusting and writing are all compared. It takes the format without the dot,
        // as in "png".
        ASSERT_EQ(RunConvert({"--brightness", std::to_string(b), "--contrast", std::to_string(c),
                              "--saturation", std::to_string(s), File("photo.jpg"), "--format",
                              row.extension + 1, "--output-dir", (dir / "cli").string()},
                             out, err),
                  kConvertOk)
            << err.str();
        const std::vector<std::uint8_t> fromWindow = exporttest::ReadBytes(window);
        // Two empty results would compare equal and prove nothing.
        ASSERT_FALSE(fromWindow.empty());
        EXPECT_EQ(exporttest::ReadBytes((dir / "cli" / (std::string("photo") + row.extension)).string()),
                  fromWindow);
    }
}

// A picture class that notes whether the wait cursor was up while it was
// read or drawn (an export draws it onto the row's bitmap).
class TCursorProbe : public TGraphic {
public:
    // The loader makes its own instance through the registered factory, out of the test's reach,
    // so the notes are static. They are only ever switched on by |=, which means a test must reset
    // them before the phase it wants to observe.
    static inline bool readUnderWaitCursor = false;
    static inline bool drawnUnderWaitCursor = false;
    // overrideCursor() is null while no override is set, hence the check before asking for the
    // shape.
    static bool WaitCursorUp() {
        return QGuiApplication::overrideCursor() &&
               QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
    }
    // The size is fixed and the setters do nothing, so a file 4 pixels wide can be recognised as
    // this picture.
    int Width() const override { return 4; }
    int Height() const override { return 3; }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    bool Empty() const override { return false; }
    // Leaves the stream unread; the content of the probe file does not matter, only that the
    // reader was called and under which cursor.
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
    // The registration is global, so it is taken back right after its one use and before any
    // check, to keep the format out of later tests.
    TPicture::UnregisterGraphicClass("TCursorProbe");
    EXPECT_TRUE(TCursorProbe::readUnderWaitCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Put straight into the export pane. Converting would draw the probe into another picture, and
    // the export would then no longer call its Draw().
    form->ImageEXPORT->Picture().SetGraphic(std::make_unique<TCursorProbe>());
    test::Pump(20); // the pane paints the probe with the ordinary cursor
    // Reset after the pane has painted, so that only drawing done by the export can set it.
    TCursorProbe::drawnUnderWaitCursor = false;
    Export(TExportFormat::efBMP, File("sonde.bmp"));
    EXPECT_TRUE(TCursorProbe::drawnUnderWaitCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The width of 4 is the probe's, which shows that the file really came from it.
    EXPECT_EQ(exporttest::DecodeBMP(File("sonde.bmp")).width, 4);
}

// The names in the folder, to see that no temporary file was left.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator promises no order. The sort goes by bytes, so capitals come before
    // small letters, and the expected lists are written that way: "P.PNG" before "p.2024".
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ExportWindowTest, ReplacingTheShownPictureAsksFirstAlsoThroughALink) {
    fs::copy_file(kFixture, dir / "vacances.jpg");
    fs::create_symlink(dir / "vacances.jpg", dir / "lien.jpg");
    // A symbolic link can be resolved to the shown file's path, but a hard link is an equal second
    // name with a path of its own. Comparing paths does not recognise it; the identity of the file
    // has to be compared.
    fs::create_hard_link(dir / "vacances.jpg", dir / "double.jpg");
    const std::vector<std::uint8_t> photo = exporttest::ReadBytes(File("vacances.jpg"));
    Open(File("vacances.jpg"));
    Click(form->Image20);
    struct Case {
        const char* typed;
        const char* press;
    };
    // The answer yes comes last, because it overwrites the photograph that the rounds before it
    // compare with `photo`.
    for (const Case& c : {Case{"vacances.jpg", "&Non"}, Case{"lien.jpg", "&Non"}, Case{"double.jpg", "&Non"},
                          Case{"vacances.jpg", "&Oui"}}) {
        SCOPED_TRACE(std::string(c.typed) + " " + c.press);
        QString text, defaultButton;
        AnswerFileDialog(File(c.typed));
        // A JPEG name in the BMP dialog: kept.
        test::AnswerMessageBox("&Non");
        // The third modal in a row: file dialog, extension question, replace question. `c` is
        // copied and the two strings are captured by reference; they live until the click below
        // has returned.
        test::AnswerNextModal([&, c](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            QTimer::singleShot(100, box, [&, box, c] {
                // Everything is read before the button is pressed, since the press closes the box.
                text = box->text();
                defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
                if (std::string(c.typed) == "lien.jpg") test::SaveScreenshot(box, "export-replace-question");
                test::FindButton(box, c.press)->click();
            });
        });
        Click(form->ImageBMP);
        ASSERT_TRUE(test::AllModalsAnswered());
        EXPECT_TRUE(text.contains(QString::fromUtf8("« ") + c.typed + QString::fromUtf8(" »")))
            << text.toStdString();
        EXPECT_TRUE(text.contains("remplacer")) << text.toStdString();
        EXPECT_EQ(defaultButton, "&Non");
        // The photograph itself is read in each round, also when a link was typed, because writing
        // through the link would have changed this file.
        const std::vector<std::uint8_t> now = exporttest::ReadBytes(File("vacances.jpg"));
        if (std::string(c.press) == "&Non")
            EXPECT_EQ(now, photo) << "the photograph is untouched";
        else
            EXPECT_EQ(exporttest::DecodeBMP(File("vacances.jpg")).width,
                      form->ImageEXPORT->Picture().Width());
    }
    // Another existing file is asked about with the usual question.
    std::ofstream(File("autre.bmp")) << "ancien";
    QString text;
    AnswerFileDialog(File("autre.bmp"));
    test::AnswerMessageBox("&Oui", &text);
    Click(form->ImageBMP);
    ASSERT_TRUE(test::AllModalsAnswered());
    EXPECT_EQ(text.toStdString(), "« autre.bmp » existe déjà.\nVoulez-vous le remplacer ?");
    EXPECT_EQ(exporttest::DecodeBMP(File("autre.bmp")).width, form->ImageEXPORT->Picture().Width());
}

TEST_F(ExportWindowTest, TheExportProposesTheFileThePaneCameFromNotTheLastOpened) {
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::copy_file(kFixture, dir / "a" / "photoA.jpg");
    fs::copy_file(kFixture, dir / "b" / "photoB.jpg");
    Open((dir / "a" / "photoA.jpg").string());
    Click(form->Image20);
    // Now the left pane shows B while the export pane still holds the picture converted from A.
    // The proposal must follow the export pane.
    Open((dir / "b" / "photoB.jpg").string()); // opened, not converted
    DialogSeen seen;
    // The empty name cancels the dialog; only its proposal matters here, and nothing is written
    // into folder a.
    Export(TExportFormat::efPNG, "", &seen);
    EXPECT_EQ(seen.name, "photoA.png");
    EXPECT_EQ(seen.folder, (dir / "a").string());
    EXPECT_EQ(form->ExportPaneFileName(), (dir / "a" / "photoA.jpg").string());
    // Converting B makes the pane B's.
    Click(form->Image20);
    Export(TExportFormat::efGIF, "", &seen);
    EXPECT_EQ(seen.name, "photoB.gif");
    EXPECT_EQ(seen.folder, (dir / "b").string());
}

TEST_F(ExportWindowTest, FailuresNameTheFileAndSayWhyInFrench) {
    // Opening: the library's English turned into French; a reader's own
    // message kept after the sentence.
    std::ofstream(File("faux.jpg")) << "`\xe2 pas une photo";
    // The six signature bytes and nothing after them: the file is recognisable as a GIF but has no
    // header or picture to read.
    std::ofstream(File("faux.gif")) << "GIF89a";
    struct OpenCase {
        const char* file;
        const char* text;
    };
    for (const OpenCase& c :
         {OpenCase{"faux.jpg", "Impossible d'ouvrir « faux.jpg » : ce n'est pas un fichier JPEG."},
          OpenCase{"faux.gif", "Impossible d'ouvrir « faux.gif » : "}}) {
        SCOPED_TRACE(c.file);
        QString title, text;
        AnswerFileDialog(File(c.file));
        test::DismissNextMessageBox(&title, &text);
        Click(form->Image8);
        ASSERT_TRUE(test::AllModalsAnswered());
        EXPECT_EQ(title.toStdString(), kProgramTitle);
        // Only the beginning is compared, because the GIF sentence goes on after the colon with
        // the reader's own message. For the JPEG the given text is the full sentence.
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.text))) << text.toStdString();
        EXPECT_GT(text.size(), QString::fromUtf8(c.text).size() - 1);
    }
    // Saving: the system's error behind the short write.
    Open(kFixture);
    Click(form->Image20);
    struct SaveCase {
        int error;
        const char* reason;
    };
    // EACCES and EPERM are different errors that share one French reason, so each gets a round of
    // its own.
    for (const SaveCase& c :
         {SaveCase{ENOSPC, "le disque est plein"}, SaveCase{EROFS, "le disque est en lecture seule"},
          SaveCase{EACCES, "l'accès est refusé"}, SaveCase{EPERM, "l'accès est refusé"},
          SaveCase{EDQUOT, "votre quota d'espace disque est atteint"}}) {
        SCOPED_TRACE(c.reason);
        // The write fails after 60 bytes with the error of this round, and the reason in the box
        // has to come from that number.
        SetAtomicSaveHooksForTesting({60, c.error});
        QString title, text;
        AnswerFileDialog(File("vacances.png"));
        test::DismissNextMessageBox(&title, &text);
        Click(form->ImagePNG);
        ASSERT_TRUE(test::AllModalsAnswered());
        EXPECT_EQ(text.toStdString(),
                  std::string("Impossible d'enregistrer « vacances.png » : ") + c.reason + ".");
        // It also keeps the rounds alike: a file left here would bring up a replace question in
        // the next round, for which no answer is armed.
        EXPECT_FALSE(fs::exists(File("vacances.png")));
    }
    SetAtomicSaveHooksForTesting({});
    // Only the two broken inputs are left after five failed saves, so no temporary file stayed
    // either.
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"faux.gif", "faux.jpg"}));
}

// A picture large enough that its PNG export reports its rows as it goes.
void FillPaneWithNoise(TImageAdapter& pane) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(TPixelFormat::pf24bit);
    bitmap->SetSize(600, 400);
    // A fixed start value gives the same noise in each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    for (int y = 0; y < bitmap->Height(); ++y) {
        std::uint8_t* row = bitmap->ScanLine(y);
        // Three bytes per pixel, so 1800 bytes in a row of 600 pixels; padding at the end of a
        // row, if there is any, is left alone.
        for (int x = 0; x < 3 * bitmap->Width(); ++x) {
            // The unsigned product wraps at 2^32, which C++ defines. The byte is taken from the
            // top because the low bits of such a generator repeat after a short period. Noise
            // hardly compresses, so the PNG writer has real work to do.
            seed = seed * 1664525u + 1013904223u;
            row[x] = static_cast<std::uint8_t>(seed >> 24);
        }
    }
    pane.Picture().SetGraphic(std::move(bitmap));
}

TEST_F(ExportWindowTest, ALongExportRunsBehindAProgressDialogThatCancels) {
    Open(kFixture); // something in the left pane for a click to clear
    FillPaneWithNoise(*form->ImageEXPORT);
    std::ofstream(File("ancien.png")) << "ancien contenu";
    // The worker is held at 30 % until the dialog has been looked at; a
    // click on " Effacer " comes meanwhile, before the dialog shows. The
    // worker waits for the click: on a loaded machine it could otherwise
    // come once the work is over, when it rightly runs.
    std::atomic<bool> release{false}, held{false}, clicked{false}, clickMade{false};
    SetWorkProgressHookForTesting([&](int percent) {
        // exchange() returns the old value, so only the first progress report posts the click. It
        // is queued to the form's thread, because widgets must not be touched from the worker.
        if (!clicked.exchange(true))
            QMetaObject::invokeMethod(
                form->Widget(),
                [this, &clickMade] {
                    QTimer::singleShot(50, form->Widget(), [this, &clickMade] {
                        Click(form->Image6);
                        clickMade = true;
                    });
                },
                Qt::QueuedConnection);
        // This blocks the worker, not the window: the window's event loop must go on running to
        // deliver the queued click, or the wait would not end.
        while (!clickMade)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Holds the worker once, at the first report of 30 % or more. Later reports pass straight
        // through, as `held` is then already true.
        if (percent >= 30 && !held.exchange(true))
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    QString label, cancel;
    // -1 and 0 stay in place if the dialog is never looked at, and the checks after the export
    // then fail.
    int value = -1, painted = 0;
    AnswerFileDialog(File("ancien.png"));
    test::AnswerMessageBox("&Oui"); // replace it
    test::AnswerProgressDialog([&](QWidget* w) {
        auto* dialog = qobject_cast<QProgressDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        label = dialog->labelText();
        // On a loaded machine the dialog may show before the worker got to
        // 30 %; the dialog follows the worker once it is held there.
        EXPECT_TRUE(test::PumpUntil([&] { return held && dialog->value() >= 30; }));
        value = dialog->value();
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            cancel = b->text();
        test::SaveScreenshot(dialog, "export-progress");
        // The window still paints while the work runs.
        struct PaintCounter : QObject {
            int* count;
            explicit PaintCounter(int* c) : count(c) {}
            // Returning false passes the event on, so the pane still paints; the filter only
            // counts.
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) ++*count;
                return false;
            }
        } counter(&painted);
        form->ImageEXPORT->Widget()->installEventFilter(&counter);
        form->ImageEXPORT->Widget()->update();
        EXPECT_TRUE(test::PumpUntil([&] { return painted > 0; }));
        // The counter is a local object and ends with this lambda, so it is taken off the pane
        // before that.
        form->ImageEXPORT->Widget()->removeEventFilter(&counter);
        // Cancel comes before the release. The worker is still held at this point, so it cannot
        // finish the file before the cancellation is known.
        test::FindButton(dialog, "Annuler")->click();
        release = true;
    });
    Click(form->ImagePNG);
    ASSERT_TRUE(test::AllModalsAnswered());
    EXPECT_EQ(label.toStdString(), "Exportation en PNG…");
    EXPECT_GE(value, 30);
    EXPECT_EQ(cancel.toStdString(), "Annuler");
    EXPECT_GT(painted, 0);
    // Cancelled: the old file as it was, no temporary file; the click made
    // meanwhile never ran.
    const std::vector<std::uint8_t> kept = exporttest::ReadBytes(File("ancien.png"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "ancien contenu");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"ancien.png"});
    // Gives a click that was only postponed the time to arrive; it would clear the left pane and
    // fail the next check.
    test::Pump(100);
    EXPECT_NE(form->Image1->PictureOriginal().Graphic(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(ExportWindowTest, AnExportBehindTheProgressDialogWritesTheSameBytes) {
    FillPaneWithNoise(*form->ImageEXPORT);
    std::atomic<bool> release{false}, held{false};
    SetWorkProgressHookForTesting([&](int percent) {
        // Stopping at 50 % keeps the work unfinished until the progress dialog is there. Its
        // answer lifts the stop and does not cancel, so the export runs to its end.
        if (percent >= 50 && !held.exchange(true))
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    AnswerFileDialog(File("lent.png"));
    test::AnswerProgressDialog([&](QWidget* w) {
        EXPECT_NE(qobject_cast<QProgressDialog*>(w), nullptr);
        release = true;
    });
    Click(form->ImagePNG);
    ASSERT_TRUE(test::AllModalsAnswered());
    SetWorkProgressHookForTesting({});
    // The same picture written by a direct call, without window or dialog, is the yardstick for
    // the file from the worker.
    ExportPicture(TExportFormat::efPNG, form->ImageEXPORT->Picture(), File("direct.png"));
    EXPECT_EQ(exporttest::ReadBytes(File("lent.png")), exporttest::ReadBytes(File("direct.png")));
    const exporttest::RGBImage decoded = exporttest::DecodePNG(File("lent.png"));
    EXPECT_EQ(decoded.width, 600);
    const auto* bitmap = dynamic_cast<const TBitmap*>(form->ImageEXPORT->Picture().Graphic());
    ASSERT_NE(bitmap, nullptr);
    // Row 7 of noise reveals a picture that is upside down or shifted, which a comparison of the
    // two files alone would miss. The bitmap keeps blue, green, red and the decoder gives red,
    // green, blue, so index 12600 (3 * 600 * 7) is compared with bgr[2] and index 12602 with
    // bgr[0].
    const std::uint8_t* bgr = bitmap->ScanLine(7);
    EXPECT_EQ(decoded.rgb[std::size_t(3 * 600 * 7)], bgr[2]);
    EXPECT_EQ(decoded.rgb[std::size_t(3 * 600 * 7 + 2)], bgr[0]);
}

// The PNG signature, to tell what a file holds whatever its name.
bool HoldsPng(const std::string& path) {
    const std::vector<std::uint8_t> bytes = exporttest::ReadBytes(path);
    // The letters stand at bytes 1 to 3, after a first byte that is not ASCII. The signature is 8
    // bytes long, so asking for more than 8 rejects a bare signature and keeps the range inside
    // the data.
    return bytes.size() > 8 && std::string(bytes.begin() + 1, bytes.begin() + 4) == "PNG";
}

TEST_F(ExportWindowTest, AnExistingFileIsAskedAboutAndEnterKeepsIt) {
    // An older photo.png beside the photograph: the dialog proposes its name.
    fs::copy_file(kFixture, dir / "photo.jpg");
    std::ofstream(File("photo.png")) << "ancien contenu";
    Open(File("photo.jpg"));
    Click(form->Image20);
    struct Case {
        const char* press; // null: Enter
        bool replaced;
    };
    // The yes comes last, since the two rounds before it need the old text file still in place.
    // That file does not hold a PNG, so HoldsPng() turns true exactly when it was replaced.
    for (const Case& c : {Case{nullptr, false}, Case{"&Non", false}, Case{"&Oui", true}}) {
        SCOPED_TRACE(c.press ? c.press : "Enter");
        QString text, defaultButton;
        DialogSeen seen;
        AnswerFileDialog(File("photo.png"), &seen);
        test::AnswerMessageBox(c.press, &text, &defaultButton, c.press ? nullptr : "export-replace-existing");
        Click(form->ImagePNG);
        ASSERT_TRUE(test::AllModalsAnswered());
        EXPECT_EQ(seen.name, "photo.png");
        EXPECT_EQ(text.toStdString(), "« photo.png » existe déjà.\nVoulez-vous le remplacer ?");
        EXPECT_EQ(defaultButton, "&Non");
        EXPECT_EQ(HoldsPng(File("photo.png")), c.replaced);
    }
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"photo.jpg", "photo.png"}));
}

TEST_F(ExportWindowTest, TheFileTheExportPaneCameFromIsAskedAboutAfterANewOpenAndAfterCut) {
    Open(kFixture);
    Click(form->Image20);
    // This export becomes the picture that is opened below; its bytes are kept in `photo` to
    // compare with.
    Export(TExportFormat::efBMP, File("vacances.bmp"));
    fs::copy_file(kFixture, dir / "famille.jpg");
    const std::vector<std::uint8_t> photo = exporttest::ReadBytes(File("vacances.bmp"));
    struct Case {
        const char* name;
        std::function<void()> after; // what follows Convertir
    };
    // Both actions change or empty the left pane after converting. The export pane must remember
    // its source file all the same, or the question would not mention it.
    for (const Case& c : {Case{"another file opened", [&] { Open(File("famille.jpg")); }},
                          Case{"cut", [&] { Click(form->Image4); }}}) {
        SCOPED_TRACE(c.name);
        Open(File("vacances.bmp"));
        // Brightening makes the converted picture differ from its file, so an overwrite would show
        // in the bytes.
        Drag(form->TrackBarLUMINOSITE, 60);
        Click(form->Image20);
        c.after();
        QString text, defaultButton;
        DialogSeen seen;
        AnswerFileDialog(File("vacances.bmp"), &seen); // Enter on the proposed name
        // Enter presses the default button, which is expected to be no, so the file survives and
        // the second round can open it again.
        test::AnswerMessageBox(nullptr, &text, &defaultButton);
        Click(form->ImageBMP);
        ASSERT_TRUE(test::AllModalsAnswered());
        EXPECT_EQ(seen.name, "vacances.bmp");
        EXPECT_EQ(text.toStdString(), ReplaceConvertedFileQuestion(File("vacances.bmp")));
        EXPECT_EQ(defaultButton, "&Non");
        EXPECT_EQ(exporttest::ReadBytes(File("vacances.bmp")), photo) << "the original is untouched";
    }
}

TEST_F(ExportWindowTest, ANameWithAnotherFormatsExtensionIsAskedAboutAndOffersTheFormats) {
    Open(kFixture);
    Click(form->Image20);
    struct Case {
        const char* typed;
        const char* press;
        const char* written; // null: nothing
    };
    // Yes takes the proposed name, no writes PNG data under the typed name, and cancel writes
    // nothing.
    for (const Case& c : {Case{"x.jpg", "&Oui", "x.png"}, Case{"y.jpg", "&Non", "y.jpg"},
                          Case{"z.bmp", "Annuler", nullptr}}) {
        SCOPED_TRACE(c.typed);
        QString text, defaultButton;
        AnswerFileDialog(File(c.typed));
        test::AnswerMessageBox(c.press, &text, &defaultButton,
                       std::string(c.typed) == "x.jpg" ? "export-extension-question" : nullptr);
        Click(form->ImagePNG);
        ASSERT_TRUE(test::AllModalsAnswered());
        // The typed names have a single letter before the dot, so the first character is the whole
        // stem: "x.jpg" gives "x" and the offer "x.png".
        const std::string stem = std::string(c.typed).substr(0, 1);
        EXPECT_EQ(text.toStdString(), "« " + std::string(c.typed) + " » sera enregistré au format PNG\nsous un nom en " +
                                          ExtractFileExt(c.typed) + ".\nVoulez-vous plutôt l'enregistrer sous « " +
                                          stem + ".png » ?");
        EXPECT_EQ(defaultButton, "&Oui");
        if (c.written) {
            EXPECT_TRUE(HoldsPng(File(c.written)));
        }
        // The typed name may exist only if it is the one that was written: true for y.jpg, false
        // for x.jpg, which became x.png, and for the cancelled z.bmp.
        EXPECT_EQ(fs::exists(File(c.typed)), c.written && std::string(c.written) == c.typed);
    }
    // Taking the format's extension onto an existing file asks about that file.
    QString replace;
    // x.png exists since the first round. Yes to the extension question leads to it, and a second
    // question must follow; Enter answers that one and keeps the file.
    AnswerFileDialog(File("x.jpg"));
    test::AnswerMessageBox("&Oui");
    test::AnswerMessageBox(nullptr, &replace);
    Click(form->ImagePNG);
    ASSERT_TRUE(test::AllModalsAnswered());
    EXPECT_EQ(replace.toStdString(), "« x.png » existe déjà.\nVoulez-vous le remplacer ?");
    // The format's own extensions in any case, and an extension of no format,
    // are not asked about (the watchdog fails the test on any question).
    Export(TExportFormat::efTIF, File("t.tiff"));
    Export(TExportFormat::efPNG, File("P.PNG"));
    Export(TExportFormat::efPNG, File("p.2024"));
    EXPECT_TRUE(HoldsPng(File("P.PNG")));
    EXPECT_TRUE(HoldsPng(File("p.2024")));
    EXPECT_EQ(exporttest::DecodeTIFF(File("t.tiff")).width, form->ImageEXPORT->Picture().Width());
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"P.PNG", "p.2024", "t.tiff", "x.png", "y.jpg"}));
}

TEST_F(ExportWindowTest, TheQuitQuestionNamesAConvertedPictureNotYetSaved) {
    fs::copy_file(kFixture, dir / "vacances.jpg");
    const std::string lost = "L'image convertie de « vacances.jpg »\nn'a pas été enregistrée.\n";
    QImage red(5, 4, QImage::Format_RGB32);
    red.fill(QColor(250, 20, 10));
    struct Case {
        const char* state;
        std::function<void()> reach;
        std::string text;
        const char* defaultButton;
    };
    // The order matters, because each state is reached from the one before: "converted then saved"
    // exports what "converted" made. A picture that would be lost adds its sentence and moves the
    // default from yes to no.
    const Case cases[] = {
        {"nothing converted", [] {}, kQuitConfirmation, "&Oui"},
        {"converted",
         [&] {
             Open(File("vacances.jpg"));
             Click(form->Image20);
         },
         lost + kQuitConfirmation, "&Non"},
        {"converted then saved", [&] { Export(TExportFormat::efGIF, File("vacances.gif")); }, kQuitConfirmation,
         "&Oui"},
        {"pasted and converted",
         [&] {
             QApplication::clipboard()->setImage(red);
             Click(form->Image5);
             Click(form->Image20);
         },
         std::string("L'image convertie n'a pas été enregistrée.\n") + kQuitConfirmation,
         "&Non"},
        {"an empty pane converted",
         [&] {
             Click(form->Image6);
             Click(form->Image20);
         },
         kQuitConfirmation, "&Oui"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        c.reach();
        QString text, defaultButton;
        test::AnswerMessageBox("&Non", &text, &defaultButton,
                               std::string(c.state) == "converted" ? "quit-unsaved-question" : nullptr);
        // A right click on the window's own surface asks the quit question. The answer is no each
        // time, so the program lives on for the next state.
        QTest::mouseClick(form->ClientWidget(), Qt::RightButton, {}, QPoint(380, 10));
        ASSERT_TRUE(test::AllModalsAnswered());
        EXPECT_EQ(text.toStdString(), c.text);
        EXPECT_EQ(defaultButton.toStdString(), c.defaultButton);
        EXPECT_FALSE(app.Terminated());
    }
    // The window system's close asks too while a picture would be lost, and
    // Enter keeps the program running.
    Open(File("vacances.jpg"));
    Click(form->Image20);
    QString text;
    test::AnswerMessageBox(nullptr, &text);
    // close() sends the same close event as the window system does. The last state left the panes
    // empty, which is why a picture was opened and converted again first.
    form->Widget()->close();
    ASSERT_TRUE(test::AllModalsAnswered());
    EXPECT_EQ(text.toStdString(), lost + kQuitConfirmation);
    EXPECT_FALSE(app.Terminated());
    // The close event must be refused too: a window hidden while the program runs on would pass
    // the check before this one.
    EXPECT_TRUE(form->Widget()->isVisible());
}

} // namespace
} // namespace corvelane
