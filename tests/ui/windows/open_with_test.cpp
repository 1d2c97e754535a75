// "Open with" and drag and drop through the real main window: the program's
// command line and files dropped from a file manager open a picture as the
// open command does once its dialog is confirmed; a photograph opens turned
// as its camera meant, a multi-size icon as its largest entry, and the
// information window shows the size that opened.

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/startup.h"
#include "tests/core/platform/icon_fixtures.h"
#include "tests/core/platform/photo_fixtures.h"
#include "ui_test_support.h"

namespace corvelane {
namespace {

class OpenWithTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPictureFormats();
        CreateProgramWindows(app);
        ProgramForm->Show();
        test::Pump(20);
    }
    void TearDown() override { EXPECT_TRUE(test::AllModalsAnswered()); }

    // A 24 x 16 JPEG, with an Exif orientation when one is given.
    std::string WritePhoto(const QString& name, int orientation = 0) {
        photofixtures::Options o;
        if (orientation) o.exif = photofixtures::ExifBlock(orientation);
        const auto bytes = photofixtures::Encode(
            24, 16, o, [](int x, int y, int c) { return static_cast<std::uint8_t>(x * 9 + y * 5 + c * 60); });
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return dir.filePath(name).toStdString();
    }

    // Sliders off 0, so that a reset shows.
    void MoveSliders() {
        ProgramForm->TrackBarLUMINOSITE->SetPosition(100);
        ProgramForm->TrackBarSATURATION->SetPosition(-40);
        ASSERT_EQ(ProgramForm->Image1->PicBrightness(), 100);
    }
    void ExpectSlidersReset() {
        for (TExTrackBar* bar : {ProgramForm->TrackBarLUMINOSITE, ProgramForm->TrackBarCONTRASTE,
                                 ProgramForm->TrackBarSATURATION})
            EXPECT_EQ(bar->Position(), 0);
        EXPECT_EQ(ProgramForm->LabelLUMINOSITE->Caption(), "0");
        EXPECT_EQ(ProgramForm->LabelSATURATION->Caption(), "0");
        EXPECT_EQ(ProgramForm->Image1->PicBrightness(), 0);
    }
    // The width and height captions of the information window, opened by its
    // button and closed by a right click.
    std::pair<std::string, std::string> InformationSize() {
        std::string width, height;
        test::AnswerNextModal([&](QWidget*) {
            width = InformationForm->LabelLARGEUR->Caption();
            height = InformationForm->LabelHAUTEUR->Caption();
            QTest::mouseClick(InformationForm->ClientWidget(), Qt::RightButton, {}, QPoint(40, 40));
        });
        QTest::mouseClick(ProgramForm->Image29->Widget(), Qt::LeftButton, {}, QPoint(10, 10));
        test::Pump(120);
        return {width, height};
    }
    int PaneWidth() const {
        const TGraphic* g = ProgramForm->Image1->PictureOriginal().Graphic();
        return g ? g->Width() : 0;
    }

    // Sends a drag of the files over the main window and drops them, as a
    // file manager does; whether the window accepted the drag.
    static bool Drop(const QList<QUrl>& urls) {
        auto* mime = new QMimeData;
        mime->setUrls(urls);
        QWidget* target = ProgramForm->Image1->Widget();
        const QPointF at(100, 100);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) {
            delete mime;
            return false;
        }
        QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &drop);
        test::Pump(20);
        delete mime;
        return drop.isAccepted();
    }

    TApplication app;
    QTemporaryDir dir{QDir::tempPath() + "/corvelane-openwith-XXXXXX"};
};

TEST_F(OpenWithTest, TheCommandLineNamesThePictureAndIgnoresTheRest) {
    const struct {
        std::vector<std::string> args;
        std::string file;
        std::vector<std::string> ignored;
    } cases[] = {
        {{}, "", {}},
        {{"/p/a.jpg"}, "/p/a.jpg", {}},
        {{"/p/a.jpg", "/p/b.jpg", "--x"},
         "/p/a.jpg",
         {"corvelane : argument ignoré : /p/b.jpg", "corvelane : argument ignoré : --x"}},
        {{"--fullscreen", "file:///p/un%20deux.jpg"},
         "/p/un deux.jpg",
         {"corvelane : argument ignoré : --fullscreen"}},
        {{"--", "-tiret.jpg"}, QDir::current().absoluteFilePath("-tiret.jpg").toStdString(), {}},
        {{"sous/../b.png"}, QDir::current().absoluteFilePath("b.png").toStdString(), {}},
    };
    for (const auto& c : cases) {
        const TCommandLine line = ReadCommandLine(c.args);
        EXPECT_EQ(line.fileName, c.file);
        EXPECT_EQ(line.ignored, c.ignored);
    }
}

TEST_F(OpenWithTest, HelpAndVersionAnswerWithoutAWindow) {
    const struct {
        std::vector<std::string> args;
        bool answered;
        std::string starts;
    } cases[] = {
        {{"--version"}, true, "corvelane 1.2\n"},
        {{"/p/a.jpg", "--help"}, true, "Usage : corvelane [OPTIONS] [FICHIER]\n"},
        {{"-h"}, true, "Usage : corvelane"},
        {{"--", "--help"}, false, ""},
        {{"/p/a.jpg", "--fullscreen"}, false, ""},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        EXPECT_EQ(AnswerWithoutWindow(c.args, out), c.answered) << c.args.back();
        EXPECT_EQ(out.str().substr(0, c.starts.size()), c.starts);
        if (!c.answered) {
            EXPECT_EQ(out.str(), "");
        }
    }
    // The program itself, on a platform that does not exist: making its
    // application object would abort, so an answer proves none was made.
    for (const std::string option : {"--help", "--version"}) {
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=no-such-platform " +
                                    std::string(CORVELANE_PROGRAM) + " " + option + " >" +
                                    dir.filePath("said.txt").toStdString() + " 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << option << " " << status;
        std::ifstream said(dir.filePath("said.txt").toStdString());
        std::string first;
        std::getline(said, first);
        EXPECT_EQ(first, option == "--version" ? "corvelane 1.2" : "Usage : corvelane [OPTIONS] [FICHIER]");
    }
}

// This test program has no help file beside it, nor an installed one: start-up
// says so; the fonts of the layouts are installed.
TEST_F(OpenWithTest, StartUpTellsWhatTheInstallationLacks) {
    const std::vector<std::string> missing = MissingResources();
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(
        missing[0].rfind(
            "corvelane : fichier d'aide Corvelane.chm introuvable (ni dans le dossier courant, ni dans " +
                QCoreApplication::applicationDirPath().toStdString(),
            0),
        0u)
        << missing[0];
}

TEST_F(OpenWithTest, TheCommandLinesPictureOpensAsTheOpenCommandWould) {
    const std::string photo = WritePhoto("vacances.jpg");
    MoveSliders();
    OpenCommandLineFile(ReadCommandLine({photo}));
    EXPECT_EQ(PaneWidth(), 0) << "opened from the message loop, once the window shows";
    test::Pump(50);
    EXPECT_EQ(ProgramForm->OpenDialogJPG->FileName, photo);
    EXPECT_EQ(PaneWidth(), 24);
    ExpectSlidersReset();

    // A file that cannot be read: the usual error over the window, an empty
    // pane, the sliders where they were; it is still the opened file.
    MoveSliders();
    const std::string missing = dir.filePath("absent.jpg").toStdString();
    QString caption, text;
    test::DismissNextMessageBox(&caption, &text);
    OpenCommandLineFile(ReadCommandLine({missing}));
    test::Pump(300);
    EXPECT_EQ(caption, "CORVELANE 1.2");
    EXPECT_TRUE(text.contains("absent.jpg")) << text.toStdString();
    EXPECT_EQ(PaneWidth(), 0);
    EXPECT_EQ(ProgramForm->TrackBarLUMINOSITE->Position(), 100);
    EXPECT_EQ(ProgramForm->OpenDialogJPG->FileName, missing);
}

TEST_F(OpenWithTest, DroppingFilesOpensTheFirst) {
    const std::string first = WritePhoto("premier.jpg");
    const std::string second = WritePhoto("second.jpg", 6);
    MoveSliders();
    ASSERT_TRUE(Drop({QUrl::fromLocalFile(QString::fromStdString(first)),
                      QUrl::fromLocalFile(QString::fromStdString(second))}));
    EXPECT_EQ(ProgramForm->OpenDialogJPG->FileName, first);
    EXPECT_EQ(PaneWidth(), 24);
    ExpectSlidersReset();

    // What is not a local file is refused at the door and changes nothing.
    EXPECT_FALSE(Drop({QUrl("https://example.org/photo.jpg")}));
    EXPECT_EQ(ProgramForm->OpenDialogJPG->FileName, first);

    // A dropped file that fails shows the usual error.
    QFile::copy(QString::fromStdString(first), dir.filePath("faux.xyz"));
    QString caption, text;
    test::DismissNextMessageBox(&caption, &text);
    EXPECT_TRUE(Drop({QUrl::fromLocalFile(dir.filePath("faux.xyz"))}));
    test::Pump(300);
    EXPECT_EQ(text.toStdString(),
              "Impossible d'ouvrir « faux.xyz » : Extension de fichier image inconnue (.xyz)");
    EXPECT_EQ(PaneWidth(), 0);
}

TEST_F(OpenWithTest, APhotographOpensTurnedAndTheInformationWindowShowsTheTurnedSize) {
    const std::string stored = WritePhoto("stored.jpg");
    ProgramForm->OpenFile(stored);
    const TBitmap upright = ProgramForm->Image1->PictureAdjusted().Bitmap();
    ProgramForm->OpenFile(WritePhoto("camera.jpg", 8));
    const TBitmap& shown = ProgramForm->Image1->PictureAdjusted().Bitmap();
    ASSERT_EQ(shown.Width(), 16);
    ASSERT_EQ(shown.Height(), 24);
    // A quarter anticlockwise: the stored top-right pixel is shown top left.
    EXPECT_EQ(shown.PixelColor(0, 0), upright.PixelColor(23, 0));

    const auto [width, height] = InformationSize();
    EXPECT_EQ(width, "16 pixels");
    EXPECT_EQ(height, "24 pixels");
}

TEST_F(OpenWithTest, AMultiSizeIconOpensItsLargestEntryAndTheInformationWindowShowsItsSize) {
    const auto bytes = iconfixtures::IconFile({{16, 8}, {256, 32}, {32, 8}, {48, 4}});
    QFile file(dir.filePath("multi.ico"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    file.close();
    ProgramForm->OpenFile(dir.filePath("multi.ico").toStdString());
    EXPECT_EQ(ProgramForm->Image1->PictureAdjusted().Bitmap().Width(), 256);

    const auto [width, height] = InformationSize();
    EXPECT_EQ(width, "256 pixels");
    EXPECT_EQ(height, "256 pixels");
}

} // namespace
} // namespace corvelane
