// The default error handling and the dispatcher.

#include <QMessageBox>
#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "toolkit/application.h"
#include "ui_test_support.h"

namespace corvelane {
namespace {

// Checks how an error becomes a message and how Dispatch contains it. The text rule is tested
// alone on a table of strings, while the Dispatch tests throw from a handler and watch a modal
// box, silence after Abort, or the OnException hook. Each Dispatch test makes its own TApplication
// first. An answer for a box has to be arranged before the Dispatch call, because the box blocks
// until something closes it.
TEST(ExceptionDisplayText, AddsAPeriodWhenTheLastCharacterSortsAboveIt) {
    struct Case {
        const char* message;
        const char* shown;
    } cases[] = {
        {"Indice ligne hors limites", "Indice ligne hors limites."},
        {"Déjà fini.", "Déjà fini."},
        {"Fichier (.xyz)", "Fichier (.xyz)"}, // ')' sorts below '.'
        {"Attention !", "Attention !"},       // '!' too
        {"Erreur 42", "Erreur 42."},          // digits sort above
        {"Trop lourd : é", "Trop lourd : é."},
        {"", ""},
        {"/", "/."},
    };
    // The 'é' row ends in the UTF-8 byte 0xA9, which sorts above '.' (0x2E) only when bytes
    // compare as unsigned. '/' is 0x2F, the first value above the period.
    for (const Case& c : cases)
        EXPECT_EQ(ExceptionDisplayText(c.message), c.shown) << c.message;
}

TEST(Dispatch, ShowsAnErrorInABoxCaptionedWithTheTitleAndGoesOn) {
    TApplication app;
    app.SetTitle("CORVELANE 1.2");
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    test::AnswerNextModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->accept();
    });
    // False reports that the handler threw. The message ends in ')', so it reaches the box without
    // an added period.
    bool ran = Dispatch([] { throw EInvalidGraphic("Extension de fichier image inconnue (.xyz)"); });
    EXPECT_FALSE(ran);
    EXPECT_EQ(title, "CORVELANE 1.2");
    EXPECT_EQ(text, "Extension de fichier image inconnue (.xyz)");
    EXPECT_EQ(icon, QMessageBox::Critical);

    test::AnswerNextModal([&](QWidget* w) {
        text = static_cast<QMessageBox*>(w)->text();
        static_cast<QMessageBox*>(w)->accept();
    });
    Dispatch([] { throw std::runtime_error("plain library error"); });
    EXPECT_EQ(text, "plain library error.");
    // The program goes on: a later handler runs normally.
    EXPECT_TRUE(Dispatch([] {}));
}

TEST(Dispatch, AbortIsSilent) {
    TApplication app;
    bool after = false;
    // The watchdog fails this test if any box appears.
    EXPECT_FALSE(Dispatch([&] {
        Abort();
        after = true;
    }));
    // Running the event loop for a while gives a box that was merely queued the chance to appear.
    test::Pump(400);
    EXPECT_FALSE(after);
}

TEST(Dispatch, OnExceptionReplacesTheBox) {
    TApplication app;
    std::string seen;
    app.OnException = [&](TObject*, const std::string& message) { seen = message; };
    Dispatch([] { throw EOutOfMemory("Image trop grande"); });
    EXPECT_EQ(seen, "Image trop grande.");
    // The library's own out-of-memory error speaks French too.
    Dispatch([] { throw std::bad_alloc(); });
    // The text of std::bad_alloc varies between standard libraries, so a fixed message has to
    // replace it.
    EXPECT_EQ(seen, "Mémoire insuffisante.");
}

} // namespace
} // namespace corvelane
