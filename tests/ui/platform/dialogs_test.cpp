// File dialogs and message dialogs.

#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "toolkit/application.h"
#include "toolkit/dialogs.h"
#include "ui_test_support.h"

namespace corvelane {
namespace {

// Covers the path from stored dialog settings to what the user sees and back to a result. The
// first tests check pure conversions of filters and folders; the others open real modal dialogs.
// Since ShowModal and Execute block, each test first registers a callback that inspects the
// window, stores what it saw in local variables and closes it, and the expectations follow once
// the call returns. Where the position matters, a short timer inside the callback lets the placing
// finish before it is measured.
TEST(FileDialogFilter, BecomesQtNameFilters) {
    // A filter alternates descriptions and patterns, separated by '|'. A description that already
    // shows its pattern only loses its leading space, while "Tous" with "*.a;*.b" becomes "Tous
    // (*.a *.b)", since Qt separates patterns by spaces. An empty filter gives an empty list.
    struct Case {
        const char* filter;
        QStringList expected;
    } cases[] = {
        {" Images File Interchange Format (*.JPG)|*.jpg", {"Images File Interchange Format (*.JPG)"}},
        {" Images Bitmaps (*.BMP)|*.bmp", {"Images Bitmaps (*.BMP)"}},
        {"Texte|*.txt|Tous|*.a;*.b", {"Texte (*.txt)", "Tous (*.a *.b)"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TOpenDialog::NameFilters(c.filter), c.expected) << c.filter;
}

TEST(FileDialogFolder, StoredWindowsFoldersMapToThisSystem) {
    // Qt may report no pictures folder, in which case the home folder is expected instead.
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    EXPECT_EQ(MapStoredFolder("C:\\Corvelane"),
              (pictures.isEmpty() ? QDir::homePath() : pictures).toStdString());
    EXPECT_EQ(MapStoredFolder("C:\\"), "/");
    EXPECT_EQ(MapStoredFolder("c:"), "/");
    // The drive letter goes, backslashes become slashes and the trailing one is dropped, while the
    // bare drives above keep a single slash as the root.
    EXPECT_EQ(MapStoredFolder("D:\\Photos\\Été\\"), "/Photos/Été");
    EXPECT_EQ(MapStoredFolder("/home/someone"), "/home/someone");
}

TEST(MessageDialog, ConfirmationSpeaksFrenchAndOnlyOuiIsYes) {
    TApplication app;
    struct Case {
        const char* press; // button text, or null for the Escape key
        TModalResult result;
    } cases[] = {{"&Oui", mrYes}, {"&Non", mrNo}, {nullptr, mrNo}};
    for (const Case& c : cases) {
        auto dialog = CreateMessageDialog("Voulez-vous vraiment quitter le programme ?           ",
                                          TMsgDlgType::mtConfirmation, mbYesNo);
        dialog->Position = TPosition::poOwnerFormCenter;
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;
        test::AnswerNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            icon = box->icon();
            // The captions have to be collected before the click or key press below, which ends
            // the dialog.
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            // The null row leaves the box by Escape, which has to count as a refusal, so that
            // dismissing the question never confirms it.
            if (c.press)
                test::FindButton(box, c.press)->click();
            else
                QTest::keyClick(box, Qt::Key_Escape);
        });
        EXPECT_EQ(dialog->ShowModal(), c.result) << (c.press ? c.press : "Escape");
        EXPECT_EQ(title, "Confirmation");
        EXPECT_EQ(icon, QMessageBox::Question);
        // Sorting makes the comparison independent of the order in which the box lists its
        // buttons.
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"&Non", "&Oui"}));
    }
}

TEST(MessageDialog, OwnerFormCentreIsTheMainWindowsCentre) {
    TApplication app;
    TForm* main = nullptr;
    // The first form created this way becomes the main form, which the dialog is centred on.
    app.CreateForm(main);
    main->SetBounds(40, 30, 500, 400);
    main->Show();
    auto dialog = CreateMessageDialog("Voulez-vous vraiment imprimer cette image ?            ",
                                      TMsgDlgType::mtConfirmation, mbYesNo);
    dialog->Position = TPosition::poOwnerFormCenter;
    QPoint centre;
    test::AnswerNextModal([&](QWidget* w) {
        // The delay lets the box be placed before it is measured. With w as context object, the
        // timer is dropped if the box goes away first.
        QTimer::singleShot(100, w, [w, &centre] {
            centre = w->frameGeometry().center();
            test::FindButton(w, "&Non")->click();
        });
    });
    EXPECT_EQ(dialog->ShowModal(), mrNo);
    // The form's centre is 40 + 500/2 = 290 across and 30 + 400/2 = 230 down. One pixel of slack
    // covers the rounding of a centre between two pixels.
    EXPECT_LE(std::abs(centre.x() - (40 + 250)), 1);
    EXPECT_LE(std::abs(centre.y() - (30 + 200)), 1);
}

// The application has to exist before a dialog is made and also owns it, so each test gets a fresh
// one and its dialogs are destroyed with it.
class PlacedDialogTest : public ::testing::Test {
protected:
    TApplication app;
};

TEST_F(PlacedDialogTest, OnShowPlacesTheDialogAndAbortKeepsItThere) {
    auto* dialog = app.Make<TOpenPictureDialog>();
    dialog->Filter = " Images File Interchange Format (*.JPG)|*.jpg";
    dialog->OnShow = [&](TObject*) {
        // The dialog's own handle is not the window to move; its parent is the one that carries
        // the position.
        HWND window = GetParent(dialog->Handle());
        ASSERT_NE(window, nullptr);
        TRect r;
        ASSERT_TRUE(GetWindowRect(window, r));
        MoveWindow(window, 100 + 51, 80 + 40, r.Width(), r.Height(), true);
        // Abort leaves the handler by an exception, and that is what skips the centring that would
        // otherwise follow OnShow. The next test moves the window without it and loses the
        // position.
        Abort();
    };
    QPoint seen;
    test::AnswerNextModal([&](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(fd, nullptr);
        QTimer::singleShot(200, fd, [fd, &seen] {
            seen = fd->frameGeometry().topLeft();
            fd->reject();
        });
    });
    EXPECT_FALSE(dialog->Execute());
    // These are the sums given to MoveWindow, 100 + 51 and 80 + 40.
    EXPECT_EQ(seen, QPoint(151, 120));
}

TEST_F(PlacedDialogTest, WithoutAbortTheDialogIsCentredOnTheScreen) {
    auto* dialog = app.Make<TSavePictureDialog>();
    dialog->Filter = " Images Bitmaps (*.BMP)|*.bmp";
    dialog->OnShow = [&](TObject*) { MoveWindow(GetParent(dialog->Handle()), 3, 4, 500, 400, true); };
    QRect seen;
    test::AnswerNextModal([&](QWidget* w) {
        QTimer::singleShot(200, w, [w, &seen] {
            seen = w->frameGeometry();
            static_cast<QDialog*>(w)->reject();
        });
    });
    EXPECT_FALSE(dialog->Execute());
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Halving both sides forgives a one-pixel rounding difference such as 960 against 961.
    EXPECT_EQ(seen.center().x() / 2, screen.center().x() / 2);
    EXPECT_NE(seen.topLeft(), QPoint(3, 4));
}

TEST_F(PlacedDialogTest, ConfirmingGivesTheFileNameAndSavingAddsTheExtension) {
    // Qt replaces the XXXXXX with unique characters and removes the folder with its files when dir
    // goes out of scope.
    QTemporaryDir dir(QDir::tempPath() + "/corvelane-dialog-XXXXXX");
    std::ofstream(dir.filePath("photo.jpg").toStdString()) << "x";
    auto* open = app.Make<TOpenPictureDialog>();
    open->Filter = " Images File Interchange Format (*.JPG)|*.jpg";
    open->InitialDir = dir.path().toStdString();
    test::AnswerNextModal([&](QWidget* w) {
        auto* fd = static_cast<QFileDialog*>(w);
        // Canonical paths are compared because the temporary folder may be reached through a
        // symbolic link.
        EXPECT_EQ(QDir(fd->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
        // Typed as a user would.
        fd->findChild<QLineEdit*>("fileNameEdit")->setText("photo.jpg");
        // accept is a protected slot of QFileDialog, so it is called by name through the
        // meta-object.
        QMetaObject::invokeMethod(fd, "accept");
    });
    ASSERT_TRUE(open->Execute());
    EXPECT_EQ(QFileInfo(QString::fromStdString(open->FileName)).fileName(), "photo.jpg");

    // With the default extension, "photo" finds photo.jpg, while a file
    // that has no extension opens by its own name.
    std::ofstream(dir.filePath("scan").toStdString()) << "x";
    open->DefaultExt = ".jpg";
    for (const char* typed : {"photo", "scan"}) {
        // No proposed name: its selection, made once the folder is read,
        // would replace the typed one.
        open->FileName.clear();
        test::AnswerNextModal([&](QWidget* w) {
            auto* fd = static_cast<QFileDialog*>(w);
            fd->findChild<QLineEdit*>("fileNameEdit")->setText(typed);
            QMetaObject::invokeMethod(fd, "accept");
        });
        ASSERT_TRUE(open->Execute()) << typed;
        EXPECT_EQ(QFileInfo(QString::fromStdString(open->FileName)).fileName(),
                  std::string(typed) == "photo" ? "photo.jpg" : "scan");
    }

    auto* save = app.Make<TSavePictureDialog>();
    save->Filter = " Images Bitmaps (*.BMP)|*.bmp";
    // The extension is given here as a pattern, above as ".jpg". Both forms have to reduce to the
    // bare extension, so "vacances" becomes "vacances.bmp".
    save->DefaultExt = "*.bmp";
    save->InitialDir = dir.path().toStdString();
    save->FileName = "vacances";
    // The proposed name is accepted as it stands. No such file exists in the folder, so no
    // question about overwriting comes up.
    test::AnswerNextModal([&](QWidget* w) { QMetaObject::invokeMethod(w, "accept"); });
    ASSERT_TRUE(save->Execute());
    EXPECT_EQ(QFileInfo(QString::fromStdString(save->FileName)).fileName(), "vacances.bmp");
}

} // namespace
} // namespace corvelane
