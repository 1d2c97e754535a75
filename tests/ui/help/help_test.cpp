// The help system: the compiled help file we ship, the viewer reading it,
// the help calls, and the help component's F1 handling.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <set>

#include "platform/exceptions.h"
#include "toolkit/application.h"
#include "toolkit/forms.h"
#include "toolkit/help/chm_archive.h"
#include "toolkit/help/help_viewer.h"
#include "toolkit/help/hh_comp.h"
#include "toolkit/help/html_help.h"
#include "toolkit/std_controls.h"
#include "ui_test_support.h"

namespace corvelane {
namespace {

// Checks the help system from its data layer up to its F1 key, using the real help file that lies
// beside the test program. The archive reader and the index parser are tried directly, then the
// viewer is opened through HtmlHelpA and its pages are compared with what a separately opened
// archive holds. File lookup and the form component follow, the component ending in the same help
// windows. Open windows and the current folder are shared by the whole process, so tests that open
// windows close them in TearDown and tests that change folder restore it.
std::string ShippedHelp() {
    return (QCoreApplication::applicationDirPath() + "/Corvelane.chm").toStdString();
}

// Restores the current folder a test changed.
struct CurrentFolder {
    // Read when the object is built, so it must be declared before the test calls setCurrent.
    QString saved = QDir::currentPath();
    ~CurrentFolder() { QDir::setCurrent(saved); }
};

// The window count is shared between tests: a window left open would spoil the next test's
// expectation of exactly one or zero.
struct CloseHelpAfterTest : ::testing::Test {
    void TearDown() override {
        HtmlHelpA(nullptr, "", HH_CLOSE_ALL, 0);
        test::Pump();
    }
};

TEST(ChmArchive, TheShippedFileNamesItsDefaultTopicIndexAndTitle) {
    auto archive = ChmArchive::Open(ShippedHelp());
    ASSERT_TRUE(archive) << ShippedHelp();
    EXPECT_EQ(archive->DefaultTopic(), "accueil.html");
    EXPECT_EQ(archive->IndexFile(), "index.hhk");
    EXPECT_EQ(archive->Title(), "Aide de CORVELANE 1.2");
    EXPECT_TRUE(archive->Exists("/accueil.html"));
    // Entry names are accepted with or without the leading slash; DefaultTopic gives them without
    // it.
    EXPECT_TRUE(archive->Exists("style.css"));
    EXPECT_FALSE(archive->Exists("/absent.html"));
    // A missing entry and a missing archive both come back as an empty result that tests false,
    // not as an exception.
    EXPECT_FALSE(archive->Read("/absent.html"));
    EXPECT_FALSE(ChmArchive::Open("/nonexistent/Corvelane.chm"));
}

TEST(ChmArchive, SitemapEntriesKeepTheirOrderNamesAndPages) {
    // The sample varies what the parser must tolerate: upper and lower case tags and attributes,
    // single and double quotes, and a Local that comes before its Name.
    const std::string hhk = R"(<UL><LI> <OBJECT type="text/sitemap">
        <param name="Name" value="Ouvrir une image"><PARAM NAME="Local" VALUE='ouvrir.html'>
        </OBJECT><LI><object type="text/sitemap"><param name="Name" value="Sans page"></object>
        <LI><OBJECT type="text/sitemap"><param name="Local" value="gif.html"><param name="Name" value="GIF"></OBJECT></UL>)";
    const auto entries = ParseSitemap(hhk);
    ASSERT_EQ(entries.size(), 2u); // an entry without a page is no entry
    EXPECT_EQ(entries[0].name, "Ouvrir une image");
    EXPECT_EQ(entries[0].local, "ouvrir.html");
    EXPECT_EQ(entries[1].name, "GIF");
    EXPECT_EQ(entries[1].local, "gif.html");
}

using HelpViewerTest = CloseHelpAfterTest;

TEST_F(HelpViewerTest, EveryIndexEntryOpensAPageWhoseResourcesResolve) {
    QWidget* window = HtmlHelpA(nullptr, ShippedHelp(), HH_DISPLAY_INDEX, 0);
    // The cast also yields null when no window was opened, so the one assertion below covers both
    // failures.
    auto* viewer = dynamic_cast<HelpViewer*>(window);
    ASSERT_NE(viewer, nullptr);
    // The viewer gives only rendered text, in which a broken reference leaves no trace. The raw
    // pages are therefore read from a second archive object.
    auto archive = ChmArchive::Open(ShippedHelp());
    ASSERT_TRUE(archive);

    // The manual covers each of the program's topics, each reachable from the index.
    std::set<std::string> pages;
    // A set, since several index entries may lead to the same page.
    for (const SitemapEntry& entry : viewer->Index())
        pages.insert(entry.local);
    for (const char* topic : {"ouvrir.html", "curseurs.html", "convertir.html", "exporter.html", "bmp.html",
                              "gif.html", "pcx.html", "png.html", "tga.html", "tiff.html", "icones.html",
                              "imprimer.html", "zoom.html", "informations.html", "presse-papiers.html"})
        EXPECT_TRUE(pages.count(topic)) << topic << " is in no index entry";

    // Matches relative references only: the value must run to its closing quote without a # or a
    // colon, so "gif.html" is captured while "#top", "gif.html#top" and anything with a scheme are
    // passed over. The re delimiter is needed because the pattern itself contains a parenthesis
    // followed by a quote, which would end a plain raw string.
    const QRegularExpression reference(R"re((?:src|href)="([^"#:]+)")re");
    for (const SitemapEntry& entry : viewer->Index()) {
        viewer->ShowTopic(entry.local);
        const QString text = viewer->Browser()->toPlainText();
        EXPECT_FALSE(text.trimmed().isEmpty()) << entry.name << " -> " << entry.local;
        const auto page = archive->Read("/" + entry.local);
        ASSERT_TRUE(page) << entry.local;
        // The page is a block of bytes with its own size, so the length is passed instead of
        // relying on a terminating zero.
        const QString html = QString::fromUtf8(reinterpret_cast<const char*>(page->data()),
                                               static_cast<qsizetype>(page->size()));
        for (auto it = reference.globalMatch(html); it.hasNext();) {
            const std::string target = it.next().captured(1).toStdString();
            EXPECT_TRUE(archive->Exists("/" + target)) << entry.local << " refers to missing " << target;
        }
    }
    // Links between pages go through the archive too.
    viewer->ShowTopic("exporter.html");
    // A relative address set on the browser itself, as a clicked link would do, bypasses ShowTopic
    // and so tests the browser's own loading.
    viewer->Browser()->setSource(QUrl("gif.html"));
    EXPECT_TRUE(viewer->Browser()->toPlainText().contains("Exporter en GIF"));
    test::SaveScreenshot(viewer, "help-index");
}

TEST_F(HelpViewerTest, IndexCommandShowsTheDefaultTopicAndCloseAllClosesEveryWindow) {
    QWidget* first = HtmlHelpA(nullptr, ShippedHelp(), HH_DISPLAY_INDEX, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    auto* viewer = dynamic_cast<HelpViewer*>(first);
    EXPECT_TRUE(viewer->Browser()->toPlainText().contains("Aide de CORVELANE 1.2"));
    // At least one entry for each of the fifteen topics the index must reach; more are allowed.
    EXPECT_GE(viewer->IndexList()->count(), 15);

    // A context opens the default topic in the window already showing that file.
    EXPECT_EQ(HtmlHelpA(nullptr, ShippedHelp(), HH_HELP_CONTEXT, 0), first);
    EXPECT_EQ(OpenHelpWindowCount(), 1);

    // Closing takes effect for the count once events have been pumped, so the order here is close,
    // pump, count.
    HtmlHelpA(nullptr, "", HH_CLOSE_ALL, 0);
    test::Pump();
    EXPECT_EQ(OpenHelpWindowCount(), 0);
}

// Escape must work whichever child has the focus, so each round opens a fresh window and sends the
// key either to the search field or to the page. The second round relies on the first having
// closed its window.
TEST_F(HelpViewerTest, EscapeClosesTheHelpWindowFromTheIndexOrThePage) {
    for (const char* where : {"search", "page"}) {
        SCOPED_TRACE(where);
        auto* viewer = dynamic_cast<HelpViewer*>(HtmlHelpA(nullptr, ShippedHelp(), HH_DISPLAY_INDEX, 0));
        ASSERT_NE(viewer, nullptr);
        viewer->activateWindow();
        // The cast gives both branches of the conditional one pointer type.
        QWidget* focus = std::string(where) == "page" ? static_cast<QWidget*>(viewer->Browser())
                                                      : viewer->findChild<QLineEdit*>();
        ASSERT_NE(focus, nullptr);
        focus->setFocus();
        // Activation and focus arrive through the event loop, so the key is held back until the
        // child really has the focus.
        ASSERT_TRUE(test::PumpUntil([&] { return focus->hasFocus(); }));
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_TRUE(test::PumpUntil([] { return OpenHelpWindowCount() == 0; }));
    }
}

TEST_F(HelpViewerTest, AMissingFileIsReportedInFrench) {
    QString shown;
    // Must be registered before the help call, which does not return until the message box is
    // answered. The text is copied out because the box is gone by the time it is compared.
    test::AnswerNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        shown = box->text();
        box->accept();
    });
    EXPECT_EQ(HtmlHelpA(nullptr, "/nonexistent/Absent.chm", HH_DISPLAY_INDEX, 0), nullptr);
    EXPECT_TRUE(test::AllModalsAnswered());
    EXPECT_EQ(shown, QString::fromUtf8("Le fichier d'aide « /nonexistent/Absent.chm » est introuvable."));
    EXPECT_EQ(OpenHelpWindowCount(), 0);
}

// The two lookups differ only by the copy made between them: the first finds nothing in the
// temporary folder and falls back to the program's, the second stops at the current folder.
TEST(HelpLookup, ABareNameIsFoundInTheCurrentFolderThenInTheProgramFolder) {
    CurrentFolder restore;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    QDir::setCurrent(elsewhere.path());
    // Started from another folder: the program's own copy is found.
    EXPECT_EQ(ResolveHelpFile("Corvelane.chm"), ShippedHelp());
    // A copy in the current folder comes first.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(ShippedHelp()), elsewhere.filePath("Corvelane.chm")));
    EXPECT_EQ(ResolveHelpFile("Corvelane.chm"), elsewhere.filePath("Corvelane.chm").toStdString());
    // A name with a folder is taken as it is.
    EXPECT_EQ(ResolveHelpFile("/some/where/Corvelane.chm"), "/some/where/Corvelane.chm");
}

TEST(HelpLookup, AnInstalledHelpFileIsFoundInTheDataFolderBesideTheProgramsFolder) {
    CurrentFolder restore;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    QDir::setCurrent(elsewhere.path());
    // Installed, the program lies in bin/ and its help in share/corvelane/.
    const QString data = QString::fromStdString(InstalledDataFolder());
    EXPECT_TRUE(data.endsWith("/share/corvelane")) << data.toStdString();
    EXPECT_EQ(QDir(QCoreApplication::applicationDirPath() + "/../share/corvelane"), QDir(data));
    const bool made = !QDir(data).exists();
    ASSERT_TRUE(QDir().mkpath(data));
    // A name that the program's folder does not hold. With Corvelane.chm the copy beside the
    // program would be found first and the data folder would not be reached.
    const QString installed = data + "/Installee.chm";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(ShippedHelp()), installed));
    // The expected path is cleaned of any ".." steps, because the lookup returns its result in
    // that form.
    EXPECT_EQ(ResolveHelpFile("Installee.chm"), QDir::cleanPath(installed).toStdString());
    // The F1 key names the program's folder: missing there, the data folder's copy serves.
    const std::string besideProgram =
        (QCoreApplication::applicationDirPath() + "/Installee.chm").toStdString();
    EXPECT_EQ(ResolveHelpFile(besideProgram), QDir::cleanPath(installed).toStdString());
    // Another folder is not the program's: its name stands.
    EXPECT_EQ(ResolveHelpFile("/some/where/Installee.chm"), "/some/where/Installee.chm");
    // QFile::copy refuses to overwrite, so a copy left behind would make the next run fail at its
    // assertion.
    QFile::remove(installed);
    if (made) QDir(data + "/..").removeRecursively();
}

// A form built in code with the help component on it and a key handler of its own, so that a test
// can see what the component passes on to a handler that was there first.
class HelpForm : public TForm {
public:
    using TForm::TForm;
    THHComp* HHComp1 = nullptr;
    TPanel* Panel1 = nullptr;
    // Holds the key as the handler received it, after the component had its turn: a swallowed F1
    // is recorded as 0.
    std::vector<std::pair<std::uint16_t, TShiftState>> seen;
    bool withPreviousHandler = true;

protected:
    void ReadLayout() override {
        SetClientWidth(200);
        SetClientHeight(100);
        if (withPreviousHandler) {
            // Set while the layout is read, so the handler is already in place when the component
            // takes over the form's keys at the end of loading.
            OnKeyDown = [this](TObject*, std::uint16_t& key, TShiftState shift) {
                seen.emplace_back(key, shift);
            };
        }
        Panel1 = Make<TPanel>();
        Panel1->SetParent(this);
        Panel1->SetBounds(0, 0, 100, 50);
        // Made by the form, which thereby becomes its owner; the component refuses an owner that
        // is not a form.
        HHComp1 = Make<THHComp>();
        HHComp1->HelpFile = "Corvelane.chm";
    }
};

using HHCompTest = CloseHelpAfterTest;

TEST_F(HHCompTest, LoadingTakesOverTheFormsKeysAndComputesThePath) {
    TApplication app;
    auto* form = MakeForm<HelpForm>(&app);
    EXPECT_TRUE(form->KeyPreview);
    EXPECT_EQ(form->HHComp1->HelpPath(),
              QCoreApplication::applicationDirPath().toStdString() + "/Corvelane.chm");

    struct Row {
        std::uint16_t key;
        TShiftState shift;
        bool opensHelp;
        std::uint16_t keyPassedOn;
    };
    const Row rows[] = {
        {VK_F1, 0, true, 0},            // F1 alone opens the help and is swallowed
        {VK_F1, ssShift, false, VK_F1}, // modifiers pass the key through untouched
        {VK_F1, ssCtrl, false, VK_F1},
        {VK_F1, ssAlt, false, VK_F1},
        {VK_F1, ssLeft, false, VK_F1},    // so does a held mouse button
        {VK_RETURN, 0, false, VK_RETURN}, // other keys are not the help's
    };
    // Each row starts with no help window and an empty record, so the count of 0 or 1 and the
    // single recorded call belong to that row alone.
    for (const Row& row : rows) {
        HtmlHelpA(nullptr, "", HH_CLOSE_ALL, 0);
        test::Pump();
        form->seen.clear();
        // A copy, because PreviewKeyDown takes the key by reference and sets it to 0 when the help
        // swallows it.
        std::uint16_t key = row.key;
        form->PreviewKeyDown(key, row.shift);
        EXPECT_EQ(OpenHelpWindowCount(), row.opensHelp ? 1 : 0) << row.key << "/" << row.shift;
        EXPECT_EQ(key, row.keyPassedOn);
        ASSERT_EQ(form->seen.size(), 1u) << "the previous handler runs in every case";
        // Shows the order of the two handlers. For plain F1 the component acts first and clears
        // the key, so the form's handler gets 0; for Shift+F1 it gets VK_F1 unchanged.
        EXPECT_EQ(form->seen[0].first, row.keyPassedOn);
        EXPECT_EQ(form->seen[0].second, row.shift);
    }
}

TEST_F(HHCompTest, ShowHelpOpensTheIndexAndDestructionClosesTheWindows) {
    CurrentFolder restore;
    QTemporaryDir elsewhere;
    QDir::setCurrent(elsewhere.path()); // started from another folder
    {
        // The inner block exists for its closing brace: destroying the application destroys the
        // form and its component, and that must close the window.
        TApplication app;
        auto* form = MakeForm<HelpForm>(&app);
        form->HHComp1->ShowHelp();
        EXPECT_EQ(OpenHelpWindowCount(), 1);
        std::uint16_t key = VK_F1;
        form->PreviewKeyDown(key, 0); // the same file: the same window
        EXPECT_EQ(OpenHelpWindowCount(), 1);
    }
    test::Pump();
    EXPECT_EQ(OpenHelpWindowCount(), 0);
}

TEST(HHComp, ItsOwnerMustBeAForm) {
    TApplication app;
    // Here the application itself would be the owner, which is not a form.
    EXPECT_THROW(app.Make<THHComp>(), EInvalidOperation);
}

} // namespace
} // namespace corvelane
