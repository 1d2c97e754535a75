// The secondary windows through the main window's commands: the file
// information window's texts for a fixture file, the zoom window's place and
// its picture's on a 1920 x 1080 screen, and the About window. Each window is
// answered from a timer while it is shown, photographed under
// build/screenshots/, and closed by a right click as a user closes it.

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLocale>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/time.h>

#include "app/startup.h"
#include "formats/gif/gif_image.h"
#include "ui_test_support.h"

namespace {
// Before the test main makes the QApplication: Qt's offscreen platform with
// one 1920 x 1080 screen, unless a platform was chosen. True when we chose it.
const bool kScreenChosen = [] {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return false;
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" CORVELANE_TEST_SCREEN_CONFIG);
    return true;
}();
} // namespace

namespace corvelane {
namespace {

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPictureFormats();
        CreateProgramWindows(app);
        ProgramForm->Show();
        test::Pump(20);
    }
    void TearDown() override { EXPECT_TRUE(test::AllModalsAnswered()); }

    // Writes a w x h JPEG, red on the left half and blue on the right.
    QString WriteJpeg(const QString& name, int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(200, 60, 40));
        for (int y = 0; y < h; ++y)
            for (int x = w / 2; x < w; ++x)
                image.setPixel(x, y, qRgb(40, 90, 200));
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, "JPEG", 90));
        SetModified(path);
        return path;
    }
    // Sets the file's modification time to 5 March 2024, 23:50 local time.
    static void SetModified(const QString& path) {
        std::tm local{};
        local.tm_year = 2024 - 1900;
        local.tm_mon = 2;
        local.tm_mday = 5;
        local.tm_hour = 23;
        local.tm_min = 50;
        local.tm_isdst = -1;
        const std::time_t when = std::mktime(&local);
        const timeval times[2] = {{when, 0}, {when, 0}};
        EXPECT_EQ(::utimes(path.toLocal8Bit().constData(), times), 0);
    }
    // Opens the file as the open command leaves it: the dialog's file name
    // and the picture in the left pane.
    static void Open(const QString& path) {
        ProgramForm->OpenDialogJPG->FileName = path.toStdString();
        ProgramForm->LoadLeftPane(path.toStdString());
        test::Pump(10);
    }
    // Clicks a control of the main window, then lets the watchdog see that
    // a window it answered has gone before the next one (the same window
    // shown again) appears.
    static void Click(TControl* control, QPoint at = QPoint(10, 10)) {
        QTest::mouseClick(control->Widget(), Qt::LeftButton, {}, at);
        test::Pump(120);
    }
    static void RightClick(TForm* form) {
        QTest::mouseClick(form->ClientWidget(), Qt::RightButton, {}, QPoint(40, 40));
    }

    TApplication app;
    QTemporaryDir dir{QDir::tempPath() + "/corvelane-windows-XXXXXX"};
};

struct InformationTexts {
    std::string name, folder, format, date, width, height, size;
};
InformationTexts ReadInformation() {
    const TInformationForm& f = *InformationForm;
    return {f.LabelNOM->Caption(),   f.LabelREPERTOIRE->Caption(), f.LabelFORMAT->Caption(),
            f.LabelDATE->Caption(),  f.LabelLARGEUR->Caption(),    f.LabelHAUTEUR->Caption(),
            f.LabelTAILLE->Caption()};
}

TEST_F(WindowsTest, InformationWindowShowsTheOpenedFileAndThePicture) {
    // Nothing opened yet: a click on the left pane shows nothing, even with
    // a picture in it (the watchdog fails the test for any window).
    ProgramForm->Image1->PictureOriginal().Assign(nullptr);
    auto pasted = std::make_unique<TBitmap>();
    pasted->SetSize(30, 20);
    ProgramForm->Image1->PictureOriginal().SetGraphic(std::move(pasted));
    Click(ProgramForm->Image1, QPoint(160, 160));
    test::Pump(400);
    EXPECT_FALSE(InformationForm->Visible());
    EXPECT_EQ(InformationForm->LabelNOM->Caption(), "Nom");
    EXPECT_EQ(InformationForm->LabelFORMAT->Caption(), "Format");

    const QString path = WriteJpeg("chat.JPG", 800, 600);
    Open(path);
    InformationTexts shown;
    QImage shot;
    test::AnswerNextModal([&](QWidget* modal) {
        EXPECT_EQ(modal, InformationForm->Widget());
        shown = ReadInformation();
        shot = QImage(test::SaveScreenshot(modal, "information"));
        RightClick(InformationForm);
    });
    Click(ProgramForm->Image29);
    EXPECT_FALSE(InformationForm->Visible());

    const std::string size = std::to_string(QFileInfo(path).size()) + " octets";
    // Without a locale of the user's own the date is French, day first.
    const QLocale system = QLocale::system();
    const std::string date = system.language() == QLocale::C
                                 ? std::string("05/03/2024")
                                 : system.toString(QDate(2024, 3, 5), QLocale::ShortFormat).toStdString();
    EXPECT_EQ(shown.name, "chat.JPG");
    EXPECT_EQ(shown.folder, dir.path().toStdString());
    EXPECT_EQ(shown.format, "File Interchange Format");
    EXPECT_EQ(shown.date, date);
    EXPECT_EQ(shown.width, "800 pixels");
    EXPECT_EQ(shown.height, "600 pixels");
    EXPECT_EQ(shown.size, size);
    // The window's picture is the left pane's adjusted picture, shrunk into
    // 297 x 297 (297 x 222, centred); the frame outside is the window's colour.
    EXPECT_EQ(InformationForm->Image1->Picture().Width(), 800);
    EXPECT_EQ(InformationForm->Image1->DestRect(), Rect(0, 37, 297, 259));
    ASSERT_EQ(shot.size(), QSize(InformationForm->Width(), InformationForm->Height()));
    const QPoint image = InformationForm->Image1->Widget()->mapTo(InformationForm->Widget(), QPoint(0, 0));
    EXPECT_EQ(QColor(shot.pixel(image.x() + 60, image.y() + 150)).red() > 150, true);
    EXPECT_EQ(QColor(shot.pixel(image.x() + 240, image.y() + 150)).blue() > 150, true);
    EXPECT_EQ(QColor(shot.pixel(image.x() - 4, image.y() + 150)), QColor(77, 77, 57));

    // A mixed-case extension is no format: the format shown before stays.
    const QString mixed = dir.filePath("chien.Jpg");
    ASSERT_TRUE(QFile::copy(path, mixed));
    SetModified(mixed);
    Open(mixed);
    test::AnswerNextModal([&](QWidget*) {
        shown = ReadInformation();
        RightClick(InformationForm);
    });
    Click(ProgramForm->Image1, QPoint(160, 160));
    EXPECT_EQ(shown.name, "chien.Jpg");
    EXPECT_EQ(shown.format, "File Interchange Format");
    EXPECT_EQ(shown.width, "800 pixels");
    EXPECT_EQ(shown.height, "600 pixels");

    // A file gone since it was opened: its date is an invalid date, shown
    // by the default handling; the window does not show, and the labels set
    // before the date keep their new texts.
    const QString gone = dir.filePath("parti.jpg");
    ASSERT_TRUE(QFile::copy(path, gone));
    Open(gone);
    ASSERT_TRUE(QFile::remove(gone));
    QString title, text;
    test::AnswerNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        box->accept();
    });
    Click(ProgramForm->Image29);
    test::Pump(20);
    EXPECT_EQ(title, "CORVELANE 1.2");
    EXPECT_EQ(text, "Argument incorrect pour l'encodage de date.");
    EXPECT_FALSE(InformationForm->Visible());
    shown = ReadInformation();
    EXPECT_EQ(shown.name, "parti.jpg");
    EXPECT_EQ(shown.size, "0 octets");
    EXPECT_EQ(shown.date, date);
}

TEST_F(WindowsTest, ZoomWindowCoversTheScreenAndCentresThePicture) {
    if (Screen().Width() != 1920 || Screen().Height() != 1080) {
        ASSERT_FALSE(kScreenChosen) << "the 1920 x 1080 test screen was not set up";
        GTEST_SKIP() << "QT_QPA_PLATFORM chose a screen other than 1920 x 1080";
    }
    // The window took its full-screen form while it was created.
    TViewForm& view = *ViewForm;
    EXPECT_EQ(view.BoundsRect(), Rect(0, 0, 1920, 1080));
    EXPECT_EQ(view.BorderStyle(), TBorderStyle::bsNone);
    EXPECT_EQ(view.FormStyle(), TFormStyle::fsStayOnTop);

    // 2000 x 1500 shrinks into the same rectangle as 4000 x 3000 would.
    Open(WriteJpeg("grand.jpg", 2000, 1500));
    TRect windowBounds, viewBounds, dest;
    QImage shot;
    test::AnswerNextModal([&](QWidget* modal) {
        EXPECT_EQ(modal, view.Widget());
        windowBounds = view.BoundsRect();
        viewBounds = view.Image1->BoundsRect();
        dest = view.Image1->DestRect();
        shot = QImage(test::SaveScreenshot(modal, "zoom"));
        RightClick(&view);
    });
    Click(ProgramForm->Image28);
    EXPECT_FALSE(view.Visible());
    EXPECT_EQ(windowBounds, Rect(0, 0, 1920, 1080));
    EXPECT_EQ(viewBounds, Rect(10, 10, 1910, 1070));
    EXPECT_EQ(dest, Rect(243, 0, 1656, 1060));
    EXPECT_TRUE(view.Widget()->windowFlags() & Qt::WindowStaysOnTopHint);
    // On the screen the picture runs from (253, 10) to (1666, 1070).
    ASSERT_EQ(shot.size(), QSize(1920, 1080));
    EXPECT_GT(QColor(shot.pixel(260, 540)).red(), 150);
    EXPECT_GT(QColor(shot.pixel(1660, 540)).blue(), 150);
    EXPECT_EQ(QColor(shot.pixel(248, 540)), QColor(77, 77, 57));
    EXPECT_EQ(QColor(shot.pixel(1670, 540)), QColor(77, 77, 57));

    // Shown again with a small picture: the window and the view stay where
    // they are, and the picture keeps its natural size in the middle.
    Open(WriteJpeg("petit.jpg", 640, 480));
    test::AnswerNextModal([&](QWidget*) {
        windowBounds = view.BoundsRect();
        viewBounds = view.Image1->BoundsRect();
        dest = view.Image1->DestRect();
        RightClick(&view);
    });
    Click(ProgramForm->Image28);
    EXPECT_EQ(windowBounds, Rect(0, 0, 1920, 1080));
    EXPECT_EQ(viewBounds, Rect(10, 10, 1910, 1070));
    EXPECT_EQ(dest, Rect(630, 290, 1270, 770));

    // The window's size no longer the screen's (as after a change of
    // screen): showing it takes the screen again and centres the view anew.
    view.SetBounds(0, 0, 800, 600);
    view.Image1->SetBounds(8, 8, 738, 538);
    test::AnswerNextModal([&](QWidget*) {
        windowBounds = view.BoundsRect();
        viewBounds = view.Image1->BoundsRect();
        RightClick(&view);
    });
    Click(ProgramForm->Image28);
    EXPECT_EQ(windowBounds, Rect(0, 0, 1920, 1080));
    EXPECT_EQ(viewBounds, Rect(10, 10, 1910, 1070));

    // Nothing opened in the open dialog: no zoom.
    ProgramForm->OpenDialogJPG->FileName.clear();
    Click(ProgramForm->Image28);
    test::Pump(400);
    EXPECT_FALSE(view.Visible());
}

// Centring outside the zoom window: a control in a panel, a window against
// the main window and against no reference, and a freed control.
TEST_F(WindowsTest, CentreControlReferencesAndClamping) {
    TForm* form = MakeForm<TForm>(&app);
    form->SetClientWidth(754);
    form->SetClientHeight(554);
    auto* panel = form->Make<TPanel>();
    panel->SetParent(form);
    panel->SetBounds(0, 0, 754, 554);
    auto* label = form->Make<TLabel>();
    label->SetParent(panel);
    label->SetAutoSize(false);
    label->SetBounds(0, 0, 739, 539);
    auto* centre = form->Make<TssCentreControl>();
    EXPECT_EQ(centre->Control(), form); // the owner, a control
    int centred = 0;
    centre->OnCentre = [&](TObject* sender) {
        EXPECT_EQ(sender, centre);
        ++centred;
    };
    centre->SetControl(label);
    EXPECT_EQ(TssCentreControl::CentreReference(label), panel);
    EXPECT_EQ(label->BoundsRect(), Bounds(7, 7, 739, 539));
    EXPECT_EQ(centred, 1);

    // A form owned by the application is centred on the main window.
    EXPECT_EQ(TssCentreControl::CentreReference(form), ProgramForm);
    centre->SetControl(form);
    EXPECT_EQ(form->Position, TPosition::poDesigned);
    const TRect main = ProgramForm->BoundsRect();
    EXPECT_EQ(form->Left(), main.Left + (main.Width() - form->Width()) / 2);
    EXPECT_EQ(form->Top(), main.Top + (main.Height() - form->Height()) / 2);
    // The main window itself has no reference but the screen. A window
    // wider than the screen starts at its left edge.
    EXPECT_EQ(TssCentreControl::CentreReference(ProgramForm), nullptr);
    TForm* wide = MakeForm<TForm>(ProgramForm);
    wide->SetBounds(0, 0, 2500, 300);
    auto* wideCentre = wide->Make<TssCentreControl>();
    EXPECT_EQ(TssCentreControl::CentreReference(wide), ProgramForm); // owned by a control
    wideCentre->Centre();
    EXPECT_EQ(wide->Left(), 0);

    // A freed control is forgotten: centring afterwards touches nothing.
    centre->SetControl(label);
    delete label;
    EXPECT_EQ(centre->Control(), nullptr);
    centred = 0;
    centre->Centre();
    EXPECT_EQ(centred, 0);
}

TEST_F(WindowsTest, AboutWindowShowsItsDecorationsAndClosesOnARightClick) {
    TProposForm& about = *ProposForm;
    QImage shot;
    bool shown = false;
    test::AnswerNextModal([&](QWidget* modal) {
        shown = modal == about.Widget();
        test::Pump(30);
        shot = QImage(test::SaveScreenshot(modal, "about"));
        RightClick(&about);
    });
    Click(ProgramForm->Image30);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(about.Visible());

    // No title bar: the frame holds the stored client area alone.
    EXPECT_EQ(about.CaptionHeight(), 0);
    EXPECT_EQ(about.ClientWidth(), 401);
    EXPECT_EQ(about.ClientHeight(), 236);
    const TTextFader& fader = *about.TextFader1;
    EXPECT_EQ(fader.Lines().size(), 9u);
    EXPECT_EQ(fader.LineDelay, 1250);
    EXPECT_TRUE(fader.Active());
    EXPECT_TRUE(fader.Transparent());
    EXPECT_EQ(fader.Font().Name, "Arial");
    EXPECT_EQ(fader.Font().Height(), -13);
    EXPECT_EQ(fader.Font().Color, clWhite);
    const auto* gif = dynamic_cast<const TGIFImage*>(about.Image2->Picture().Graphic());
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(gif->Width(), 96);
    EXPECT_TRUE(about.Image2->Transparent());
    EXPECT_EQ(about.AsUrlLabel1->Url.rfind("https://", 0), 0u);
    EXPECT_EQ(about.AsUrlLabel2->Url.rfind("mailto:", 0), 0u);
    EXPECT_EQ(about.AsUrlLabel1->Layout(), TTextLayout::tlTop);
    EXPECT_EQ(about.AsUrlLabel2->Layout(), TTextLayout::tlCenter);
    EXPECT_EQ(about.AsUrlLabel2->HoverFont.Color, TColor(5755391));
    EXPECT_TRUE(about.AsUrlLabel2->HoverFont.Style & fsUnderline);

    // On screen: the banner across the top, the white frame round the picture.
    ASSERT_EQ(shot.size(), QSize(about.Width(), about.Height()));
    const QPoint client = about.ClientWidget()->mapTo(about.Widget(), QPoint(0, 0));
    const auto at = [&](int x, int y) { return QColor(shot.pixel(client.x() + x, client.y() + y)); };
    EXPECT_NE(at(200, 30), QColor(102, 94, 85));
    EXPECT_EQ(at(200, 47), QColor(230, 230, 230));
    const TRect frame = about.LabelBorder1->BoundsRect();
    EXPECT_EQ(at(frame.Left, frame.Top + 50), QColor(Qt::white));
    EXPECT_EQ(at(frame.Right - 1, frame.Top + 50), QColor(Qt::white));
    EXPECT_EQ(at(frame.Left + 50, frame.Bottom - 1), QColor(Qt::white));
    EXPECT_EQ(at(frame.Right + 3, frame.Top + 50), QColor(102, 94, 85));
}

// The fader holds each line, cross-fades to the next in steps and wraps to
// the first; with a repeat count it stops on the last line of the last cycle.
TEST_F(WindowsTest, TextFaderHoldsFadesWrapsAndStops) {
    TForm* form = MakeForm<TForm>(&app);
    auto* fader = form->Make<TTextFader>();
    fader->SetParent(form);
    form->Show();
    fader->LineDelay = 60;
    fader->FadeDelay = 60;
    fader->FadeStep = 50;
    fader->SetLines({"un", "deux", "trois"});
    using State = std::pair<int, int>;
    const auto watch = [&](std::size_t wanted, int ms) {
        std::vector<State> seen{{fader->LineIndex(), fader->FadePercent()}};
        QElapsedTimer t;
        t.start();
        while (seen.size() < wanted && t.elapsed() < ms) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            const State now{fader->LineIndex(), fader->FadePercent()};
            if (now != seen.back()) seen.push_back(now);
        }
        return seen;
    };
    test::Pump(150);
    EXPECT_EQ(fader->LineIndex(), 0) << "an inactive fader does not move";
    fader->SetActive(true);
    const std::vector<State> cycle{{0, 0}, {0, 50}, {1, 0}, {1, 50}, {2, 0}, {2, 50}, {0, 0}};
    EXPECT_EQ(watch(cycle.size(), 3000), cycle);

    fader->SetActive(false);
    fader->RepeatCount = 1;
    fader->SetLines({"un", "deux"});
    fader->SetActive(true);
    EXPECT_EQ(watch(5, 1000), (std::vector<State>{{0, 0}, {0, 50}, {1, 0}}));
    EXPECT_EQ(fader->LineIndex(), 1);
    EXPECT_FALSE(fader->Active());

    // Hidden, it waits where it is.
    fader->RepeatCount = 0;
    fader->SetActive(true);
    form->Hide();
    test::Pump(300);
    EXPECT_EQ(fader->LineIndex(), 1);
    EXPECT_EQ(fader->FadePercent(), 0);
    form->Show();
    EXPECT_EQ(watch(2, 1000), (std::vector<State>{{1, 0}, {1, 50}}));
}

TEST_F(WindowsTest, LabelBorderDrawsItsFrameOnlyWhenAsked) {
    TForm* form = MakeForm<TForm>(&app);
    form->SetColor(RGB(0, 0, 128));
    auto* label = form->Make<TLabelBorder>();
    label->SetParent(form);
    EXPECT_EQ(label->BoundsRect(), Bounds(0, 0, 145, 25));
    EXPECT_EQ(label->Layout(), TTextLayout::tlCenter);
    EXPECT_EQ(label->BorderWidth(), 1);
    EXPECT_TRUE(label->ShowBorder());
    label->SetBorderColor(RGB(255, 0, 0));
    label->SetBorderpenstyle(TPenStyle::psDot);
    EXPECT_EQ(label->Borderpenstyle(), TPenStyle::psDot);
    label->SetBorderpenstyle(TPenStyle::psSolid);
    label->SetBorderWidth(3);
    const QImage framed = label->Widget()->grab().toImage();
    EXPECT_EQ(QColor(framed.pixel(0, 12)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(framed.pixel(72, 24)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(framed.pixel(72, 12)), QColor(0, 0, 128));
    label->SetShowBorder(false);
    const QImage plain = label->Widget()->grab().toImage();
    EXPECT_EQ(QColor(plain.pixel(0, 12)), QColor(0, 0, 128));
    EXPECT_EQ(QColor(plain.pixel(72, 24)), QColor(0, 0, 128));
}

} // namespace
} // namespace corvelane
