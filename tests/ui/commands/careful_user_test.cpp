// The window as a careful user meets it: right clicks inside the file
// dialogs, Escape in the frameless windows, moving the main window, the
// wheel on a slider, the information after a paste, a picture read only in
// part, no settings file left behind, and the keyboard shortcuts (each does
// what its button does and the help lists it; no key moves a slider).

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <functional>
#include <gtest/gtest.h>

#include "app/startup.h"
#include "toolkit/help/chm_archive.h"
#include "ui_test_support.h"

namespace corvelane {
namespace {

// Drives the main window with simulated mouse, wheel and key input and checks what a user would
// then see. The fixture creates the program's windows for each test, and its helpers activate the
// main window before they send input. A command that opens a modal window blocks until that window
// closes, so the tests queue the answer first, then trigger the command, then check that the
// queued answers were used. Values captured by those answers are local to the test and are read
// after the blocking call has returned.
const std::string kFixture = CORVELANE_TESTDATA_DIR "/jpeg/baseline.jpg";

// The form member is a plain copy of the global pointer, valid once SetUp has created the windows.
// A fresh application object per test keeps slider positions and pane contents from carrying over.
class CarefulUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPictureFormats();
        CreateProgramWindows(app);
        form = ProgramForm;
        form->Show();
        form->Widget()->activateWindow();
        test::Pump(30);
    }

    // Aims at the middle of the control, in its own coordinates. The window is activated first
    // because a modal window closed just before may have taken the activation with it.
    void Click(TControl* control, Qt::MouseButton button = Qt::LeftButton) {
        form->Widget()->activateWindow();
        test::Pump();
        QTest::mouseClick(control->Widget(), button, {}, QPoint(control->Width() / 2, control->Height() / 2));
    }

    // Goes through the real open button and file dialog. An ASSERT here leaves this helper alone,
    // not the calling test, which goes on with the failure recorded.
    void Open(const std::string& path) {
        test::AnswerFileDialog(path);
        Click(form->Image8);
        ASSERT_TRUE(test::AllModalsAnswered());
    }

    // The key as a user presses it: to the widget that has the focus.
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        form->Widget()->activateWindow();
        test::Pump();
        QWidget* focus = QApplication::focusWidget();
        // With no focus widget in the application the key goes to the main window itself, as QTest
        // needs a widget to send it to.
        QTest::keyClick(focus ? focus : form->Widget(), key, modifiers);
    }

    bool LeftPaneEmpty() const { return form->Image1->PictureAdjusted().Graphic() == nullptr; }
    QSize LeftPaneSize() const {
        const TPicture& p = form->Image1->PictureAdjusted();
        return QSize(p.Width(), p.Height());
    }

    TApplication app;
    TProgramForm* form = nullptr;
};

TEST_F(CarefulUserTest, ARightClickInsideAFileDialogAsksNothing) {
    // The watchdog fails the test if the quit question comes up.
    std::string modalAfterClick;
    test::AnswerFileDialog("", [&](QWidget* fd) {
        // The check is delayed so that it runs after the clicks below have been handled. Having
        // the dialog as its context cancels the timer if the dialog is destroyed first.
        QTimer::singleShot(100, fd, [&] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modalAfterClick = modal->metaObject()->className();
        });
        // Both a child of the dialog and the dialog itself are clicked, since a click that a child
        // ignores travels on to its parent.
        for (QWidget* w : {static_cast<QWidget*>(fd->findChild<QLabel*>("fileNameLabel")), fd})
            QTest::mouseClick(w, Qt::RightButton, {}, QPoint(3, 3));
        // Pumping for 200 ms outlasts the 100 ms timer, so the modal window is recorded before the
        // dialog is answered.
        test::Pump(200);
    });
    Click(form->Image8);
    ASSERT_TRUE(test::AllModalsAnswered());
    // Had another box opened on top of the dialog, its class name would stand here; had no modal
    // window been active, the string would be empty.
    EXPECT_EQ(modalAfterClick, "QFileDialog");
    EXPECT_FALSE(app.Terminated());
    // On the window itself the right click still asks.
    test::AnswerNextModal([](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        test::FindButton(box, "&Non")->click();
    });
    // The point is given in the client area's coordinates and lies on its bare background, so no
    // control receives the click.
    QTest::mouseClick(form->ClientWidget(), Qt::RightButton, {}, QPoint(380, 10));
    ASSERT_TRUE(test::AllModalsAnswered());
}

TEST_F(CarefulUserTest, EscapeClosesTheZoomInformationIconAndAboutWindows) {
    Open(kFixture);
    struct Case {
        TForm* window;
        TControl* button;
    };
    // The four windows are opened by their own buttons on the main window, so the Escape key is
    // tried in the modal state a user would be in.
    for (const Case& c : {Case{ViewForm, form->Image28}, Case{InformationForm, form->Image29},
                          Case{IconForm, form->Image11}, Case{ProposForm, form->Image30}}) {
        SCOPED_TRACE(c.window->Caption());
        bool closedByEscape = false;
        // The case is captured by value and the flag by reference. The flag belongs to this round
        // of the loop, so the round must not end before the last timer has written it.
        test::AnswerNextModal([&, c](QWidget* w) {
            EXPECT_EQ(w, c.window->Widget());
            QTimer::singleShot(100, w, [&, c, w] {
                // Escape goes to the widget that has the focus inside the window, or to the window
                // itself when none has, as a real key press would.
                QWidget* focus = w->focusWidget() ? w->focusWidget() : w;
                QTest::keyClick(focus, Qt::Key_Escape);
                // The window hides once its modal loop has ended.
                QTimer::singleShot(200, qApp, [&, c] {
                    closedByEscape = !c.window->Visible();
                    if (!closedByEscape) c.window->Close(); // so that the test goes on
                });
            });
        });
        Click(c.button);
        // The result is written 200 ms after the key press; pumping for 250 ms after the modal
        // loop has ended makes sure that it has arrived.
        test::Pump(250);
        ASSERT_TRUE(test::AllModalsAnswered());
        EXPECT_TRUE(closedByEscape);
    }
}

TEST_F(CarefulUserTest, DraggingTheBackgroundMovesTheMainWindow) {
    // A known starting place makes the expected end place a plain sum.
    form->SetBounds(100, 80, form->Width(), form->Height());
    test::Pump(20);
    QWidget* client = form->ClientWidget();
    // (380, 5) lies between the panes, above the middle column: no control.
    ASSERT_EQ(client->childAt(QPoint(380, 5)), nullptr);
    QTest::mousePress(client, Qt::LeftButton, {}, QPoint(380, 5));
    QTest::mouseMove(client, QPoint(430, 45));
    QTest::mouseRelease(client, Qt::LeftButton, {}, QPoint(430, 45));
    test::Pump(20);
    // The pointer went from (380, 5) to (430, 45), that is 50 right and 40 down, so the window
    // goes from (100, 80) to (150, 120). The next check asks Qt for the place too, so that the
    // toolkit's idea of it and the real one agree.
    EXPECT_EQ(QPoint(form->Left(), form->Top()), QPoint(150, 120));
    EXPECT_EQ(form->Widget()->pos(), QPoint(150, 120));
    // A drag that starts on a control, or with the right button, leaves the
    // window where it is (the right click then asks to quit: "&Non").
    QWidget* banner = form->Image3->Widget();
    QTest::mousePress(banner, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(banner, QPoint(60, 60));
    QTest::mouseRelease(banner, Qt::LeftButton, {}, QPoint(60, 60));
    // Queued before the press, because the question opens while the right click is being handled
    // and blocks there until answered.
    test::AnswerNextModal([](QWidget* w) { test::FindButton(w, "&Non")->click(); });
    QTest::mousePress(client, Qt::RightButton, {}, QPoint(380, 5));
    QTest::mouseMove(client, QPoint(430, 45));
    QTest::mouseRelease(client, Qt::RightButton, {}, QPoint(430, 45));
    ASSERT_TRUE(test::AllModalsAnswered());
    EXPECT_EQ(QPoint(form->Left(), form->Top()), QPoint(150, 120));
}

TEST_F(CarefulUserTest, TheWheelMovesASliderByItsLineStepAsADragWould) {
    Open(kFixture);
    TExTrackBar* bar = form->TrackBarLUMINOSITE;
    // Sends the wheel event straight to the slider's widget, at its middle. Qt counts wheel angles
    // in eighths of a degree, so 120 is the 15 degree notch of an ordinary wheel.
    const auto turn = [bar](int eighths) {
        const QPoint at(bar->Width() / 2, bar->Height() / 2);
        QWheelEvent wheel(at, bar->Widget()->mapToGlobal(at), QPoint(), QPoint(0, eighths), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(bar->Widget(), &wheel);
    };
    turn(120);
    EXPECT_EQ(bar->Position(), 10);
    EXPECT_EQ(form->LabelLUMINOSITE->Caption(), "10");
    EXPECT_EQ(form->Image1->PicBrightness(), 10);
    // Three notches back at 10 a notch: 10 - 30 = -20.
    turn(-360);
    EXPECT_EQ(bar->Position(), -20);
    EXPECT_EQ(form->Image1->PicBrightness(), -20);
    // A fine-grained wheel moves once its turns make a notch.
    turn(60);
    EXPECT_EQ(bar->Position(), -20);
    turn(60);
    EXPECT_EQ(bar->Position(), -10);
    EXPECT_EQ(form->LabelLUMINOSITE->Caption(), "-10");
    // Turning the wheel over a slider must not take the focus from the slider panel.
    EXPECT_EQ(form->Widget()->focusWidget(), form->Panel1->Widget());
}

TEST_F(CarefulUserTest, TheInformationAfterAPasteShowsThePastedSizeAndNoFile) {
    Open(kFixture);
    // A 5 x 4 picture, so that its size cannot be taken for that of the file opened before it.
    QImage red(5, 4, QImage::Format_RGB32);
    red.fill(QColor(250, 20, 10));
    QApplication::clipboard()->setImage(red);
    Click(form->Image5);
    std::string name, folder, format, date, size, width, height;
    // The labels are read while the window is up, and compared once it is closed. The Close at the
    // end is needed for the click on the button below to return.
    test::AnswerNextModal([&](QWidget*) {
        const TInformationForm& f = *InformationForm;
        name = f.LabelNOM->Caption();
        folder = f.LabelREPERTOIRE->Caption();
        format = f.LabelFORMAT->Caption();
        date = f.LabelDATE->Caption();
        size = f.LabelTAILLE->Caption();
        width = f.LabelLARGEUR->Caption();
        height = f.LabelHAUTEUR->Caption();
        InformationForm->Close();
    });
    Click(form->Image29);
    ASSERT_TRUE(test::AllModalsAnswered());
    EXPECT_EQ(width, "5 pixels");
    EXPECT_EQ(height, "4 pixels");
    EXPECT_EQ(name, "Image collée");
    // A file was opened before the paste, so a blank field here also shows that nothing of that
    // file's description was left behind.
    EXPECT_EQ(folder, "");
    EXPECT_EQ(format, "");
    EXPECT_EQ(date, "");
    EXPECT_EQ(size, "");
}

TEST_F(CarefulUserTest, APictureReadOnlyInPartIsShownGreyBelowWithANotice) {
    QTemporaryDir dir;
    // Noise, so that the cut falls well inside the picture's data.
    QImage photo(128, 128, QImage::Format_RGB32);
    std::uint32_t seed = 7;
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) {
            // Unsigned arithmetic wraps, and the fixed seed gives the same noise in each run. The
            // shifts bound the channels: red lies in 150 to 213, green in 0 to 31, blue in 0 to
            // 15, so the picture is red throughout.
            seed = seed * 1664525u + 1013904223u;
            photo.setPixel(x, y, qRgb(150 + int(seed >> 26), int(seed >> 27), int(seed >> 28)));
        }
    const QString whole = dir.filePath("entier.jpg");
    ASSERT_TRUE(photo.save(whole, "JPEG", 90));
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const QString cut = dir.filePath("vacances.jpg");
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Keeps the first two thirds of the bytes: the header and the upper rows survive, the end of
    // the picture data does not.
    out.write(bytes.left(bytes.size() * 2 / 3));
    // Closing writes out what QFile still buffers; otherwise the program could read a shorter file
    // than intended.
    out.close();

    QString title, text;
    // The answers are queued in the order in which the windows appear: first the file dialog, then
    // the notice that the load brings up.
    test::AnswerFileDialog(cut.toStdString());
    test::DismissNextMessageBox(&title, &text);
    Click(form->Image8);
    ASSERT_TRUE(test::AllModalsAnswered());
    EXPECT_EQ(text.toStdString(),
              "Le fichier « vacances.jpg » est incomplet : la partie manquante est affichée en gris.");
    // The part read is kept: red at the top, the library's grey at the bottom.
    const auto* shown = dynamic_cast<const TBitmap*>(form->Image1->PictureAdjusted().Graphic());
    ASSERT_NE(shown, nullptr);
    // The bitmap keeps the full height stated in the file's header, although the data for its
    // lower part is absent.
    ASSERT_EQ(shown->Height(), 128);
    const TColor top = shown->PixelColor(10, 2), bottom = shown->PixelColor(10, 126);
    EXPECT_GT(GetRValue(top), 150);
    // The green drawn was at most 31; the limit of 90 leaves room for what JPEG compression does
    // to noise.
    EXPECT_LT(GetGValue(top), 90);
    for (int channel : {GetRValue(bottom), GetGValue(bottom), GetBValue(bottom)})
        EXPECT_NEAR(channel, 128, 3);
    // An incomplete file still counts as the opened one, so its name is kept.
    EXPECT_EQ(form->LeftPaneFileName(), cut.toStdString());

    // A whole file opens without a word (the watchdog fails on any box).
    Open(whole.toStdString());
}

TEST_F(CarefulUserTest, TheFileDialogsLeaveNoSettingsFile) {
    // The test program's configuration folder is a fresh one of its own.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    ASSERT_FALSE(config.isEmpty());
    // Qt stores its file dialog settings in this file; one left from before would make the final
    // check fail for the wrong reason.
    QFile::remove(QDir(config).filePath("QtProject.conf"));
    test::AnswerFileDialog("");
    Click(form->Image8);
    ASSERT_TRUE(test::AllModalsAnswered());
    form->ImageEXPORT->Picture().SetGraphic(std::make_unique<TBitmap>());
    // The unique_ptr has been given away, so the bitmap is fetched back from the picture before it
    // is sized.
    auto* pane = dynamic_cast<TBitmap*>(form->ImageEXPORT->Picture().Graphic());
    pane->SetSize(4, 4);
    test::AnswerFileDialog("");
    Click(form->ImagePNG);
    ASSERT_TRUE(test::AllModalsAnswered());
    test::Pump(50);
    // The folder must hold nothing whatever, so a file or a subfolder under another name fails the
    // test as well.
    EXPECT_EQ(QDir(config).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
}

// The row of the help's keyboard page that names key, or empty.
std::string HelpRow(const std::string& key) {
    // The help file is looked for beside the test program. A missing archive, page or key gives an
    // empty string, in which the caller's search for the button name fails and so reports the
    // problem.
    auto archive =
        ChmArchive::Open((QCoreApplication::applicationDirPath() + "/Corvelane.chm").toStdString());
    if (!archive) return {};
    const auto page = archive->Read("/clavier.html");
    if (!page) return {};
    const std::string html(page->begin(), page->end());
    const std::size_t at = html.find("<b>" + key + "</b>");
    if (at == std::string::npos) return {};
    // If no closing tag follows, find gives npos and the count becomes huge; substr then simply
    // takes the rest of the page.
    return html.substr(at, html.find("</tr>", at) - at);
}

TEST_F(CarefulUserTest, EachKeyDoesWhatItsButtonDoesAndTheHelpListsIt) {
    QSize shown;
    QString question;
    // Reads shown when called, not when defined, so it compares with the size of the picture
    // opened in the current round. That size is checked to be non-empty, so a cleared clipboard
    // cannot match.
    const auto clipboardHoldsIt = [&] { return QApplication::clipboard()->image().size() == shown; };
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* helpKey;
        const char* button; // as the help names it
        std::function<void()> before;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {Qt::Key_O, Qt::ControlModifier, "Ctrl+O", "Ouvrir",
         [&] {
             // The loop has already opened this same file, so the pane is emptied first; otherwise
             // the check would hold even if the key did nothing.
             form->Image6Click(form);
             test::AnswerFileDialog(kFixture);
         },
         [&] { return form->LeftPaneFileName() == kFixture && !LeftPaneEmpty(); }},
        {Qt::Key_C, Qt::ControlModifier, "Ctrl+C", "Copier", [] { QApplication::clipboard()->clear(); },
         [&] { return clipboardHoldsIt() && !LeftPaneEmpty(); }},
        {Qt::Key_X, Qt::ControlModifier, "Ctrl+X", "Couper", [] { QApplication::clipboard()->clear(); },
         [&] { return clipboardHoldsIt() && LeftPaneEmpty(); }},
        {Qt::Key_V, Qt::ControlModifier, "Ctrl+V", "Coller",
         [] {
             QImage red(5, 4, QImage::Format_RGB32);
             red.fill(QColor(250, 20, 10));
             QApplication::clipboard()->setImage(red);
         },
         [&] { return LeftPaneSize() == QSize(5, 4); }},
        {Qt::Key_I, Qt::ControlModifier, "Ctrl+I", "Informer",
         [&] {
             // The window is hidden before the key press as well as after, so the test rests on
             // this queued answer, which checks that the right window came up and showed the right
             // file.
             test::AnswerNextModal([](QWidget* w) {
                 EXPECT_EQ(w, InformationForm->Widget());
                 EXPECT_EQ(InformationForm->LabelNOM->Caption(), "baseline.jpg");
                 InformationForm->Close();
             });
         },
         [] { return !InformationForm->Visible(); }},
        {Qt::Key_F11, Qt::NoModifier, "F11", "Agrandir",
         [&] {
             test::AnswerNextModal([](QWidget* w) {
                 EXPECT_EQ(w, ViewForm->Widget());
                 ViewForm->Close();
             });
         },
         [] { return !ViewForm->Visible(); }},
        {Qt::Key_Q, Qt::ControlModifier, "Ctrl+Q", "Quitter",
         [&] {
             // Cleared so that the text compared afterwards can only come from the question this
             // key press raises.
             question.clear();
             test::AnswerMessageBox("&Non", &question);
         },
         [&] { return question.toStdString() == kQuitConfirmation; }},
        {Qt::Key_Delete, Qt::NoModifier, "Suppr", "Effacer", [] {},
         [&] { return LeftPaneEmpty() && form->LeftPaneFileName().empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.helpKey);
        // Starting each round from a freshly opened file makes the cases independent of their
        // order, although some of them empty or replace the picture.
        form->OpenFile(kFixture);
        shown = LeftPaneSize();
        ASSERT_FALSE(shown.isEmpty());
        c.before();
        Press(c.key, c.modifiers);
        EXPECT_TRUE(test::PumpUntil(c.done));
        EXPECT_TRUE(test::AllModalsAnswered());
        EXPECT_FALSE(app.Terminated());
        const std::string row = HelpRow(c.helpKey);
        EXPECT_NE(row.find(c.button), std::string::npos) << "help row: " << row;
    }
}

TEST_F(CarefulUserTest, NoKeyMovesASlider) {
    form->OpenFile(kFixture);
    // Three different values, away from zero and from both ends, so that a step in either
    // direction or a jump to an end would show.
    form->TrackBarLUMINOSITE->SetPosition(40);
    form->TrackBarCONTRASTE->SetPosition(-30);
    form->TrackBarSATURATION->SetPosition(20);
    // A click on a slider gives the focus straight back to the slider panel.
    QTest::mouseClick(form->TrackBarCONTRASTE->Widget(), Qt::LeftButton, {},
                      QPoint(form->TrackBarCONTRASTE->Width() - 2, 2));
    // Read after the click, which may itself have moved the thumb; from here on the value has to
    // stay put.
    const int contrast = form->TrackBarCONTRASTE->Position();
    // Eleven keys with three modifier states make 33 presses. The positions are checked after each
    // one, so a move that a later key undoes is still caught.
    for (Qt::Key key :
         {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown,
          Qt::Key_Home, Qt::Key_End, Qt::Key_Plus, Qt::Key_Minus, Qt::Key_Tab})
        for (Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::ControlModifier, Qt::ShiftModifier}) {
            SCOPED_TRACE(static_cast<int>(key));
            Press(key, modifiers);
            EXPECT_EQ(form->TrackBarLUMINOSITE->Position(), 40);
            EXPECT_EQ(form->TrackBarCONTRASTE->Position(), contrast);
            EXPECT_EQ(form->TrackBarSATURATION->Position(), 20);
        }
    EXPECT_EQ(form->Widget()->focusWidget(), form->Panel1->Widget());
}

} // namespace
} // namespace corvelane
