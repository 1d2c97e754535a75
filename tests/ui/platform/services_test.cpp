// Fonts, clipboard, the link label.

#include <QDesktopServices>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include "toolkit/application.h"
#include "toolkit/clipboard.h"
#include "toolkit/environment.h"
#include "toolkit/forms.h"
#include "toolkit/url_label.h"
#include "ui_test_support.h"

namespace corvelane {
namespace {

// Checks what the interface borrows from the desktop: fonts, the clipboard, opening links, the
// choice of Qt platform and Qt's translated texts. The clipboard and the URL handler are state
// beyond the test itself, so the picture test finishes by assigning an empty picture and the link
// test removes its handler. UrlCatcher takes the place of the browser and keeps the links it is
// given.
TEST(Fonts, TheLayoutsFontsResolveToOurs) {
    for (const FontCheck& f : CheckInterfaceFonts())
        EXPECT_TRUE(f.ours) << "\"" << f.family << "\" resolves to \"" << f.resolvedTo
                            << "\": install the Debian package " << f.package;
}

TEST(Clipboard, APictureGoesOutAndComesBackAsABitmap) {
    TBitmap source;
    source.SetPixelFormat(TPixelFormat::pf24bit);
    source.SetSize(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            std::uint8_t* p = source.ScanLine(y) + 3 * x;
            // Every pixel differs from the others, so swapped rows or columns would show. Rows of
            // 9 bytes are no multiple of four, which brings row padding into play as well.
            p[0] = static_cast<std::uint8_t>(10 * x), p[1] = static_cast<std::uint8_t>(100 + y), p[2] = 200;
        }
    TPicture picture;
    picture.Assign(&source);
    Clipboard().Assign(&picture);
    ASSERT_TRUE(Clipboard().HasFormat(CF_BITMAP));
    TBitmap back;
    // The picture travels from bitmap to TPicture to clipboard and back through Assign alone, so
    // the comparison below covers both directions.
    back.Assign(&Clipboard());
    ASSERT_EQ(back.Width(), 3);
    ASSERT_EQ(back.Height(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(back.PixelColor(x, y), source.PixelColor(x, y)) << x << "," << y;

    TPicture empty;
    Clipboard().Assign(&empty);
    // Assigning an empty picture has to withdraw the earlier bitmap, not leave it on offer.
    EXPECT_FALSE(Clipboard().HasFormat(CF_BITMAP));
}

// The URL handler is called by slot name, which needs Q_OBJECT. As the class lives in a .cpp file,
// the generated moc code is included further down.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

TEST(AsUrlLabel, HoverShowsItsHoverLookAndAClickOpensTheTrimmedLink) {
    TApplication app;
    auto* form = MakeForm<TForm>(&app);
    form->SetClientWidth(300);
    auto* label = form->Make<TAsUrlLabel>();
    label->SetParent(form);
    label->SetAutoSize(false);
    label->SetBounds(10, 10, 200, 22);
    label->SetCaption("Écrire");
    label->HoverCaption = "Écrire !";
    label->Url = "  https://example.org/contact  ";
    form->Show();
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    int enters = 0, leaves = 0;
    label->OnMouseEnter = [&](TObject*) { ++enters; };
    label->OnMouseLeave = [&](TObject*) { ++leaves; };

    EXPECT_EQ(label->Widget()->cursor().shape(), Qt::PointingHandCursor);
    QEvent enter(QEvent::Enter);
    // Sending the event directly makes the hover independent of where the real pointer is, and it
    // has been handled when the call returns.
    QCoreApplication::sendEvent(label->Widget(), &enter);
    EXPECT_TRUE(label->Hovered());
    EXPECT_EQ(label->ShownCaption(), "Écrire !");
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(label->Widget(), &leave);
    EXPECT_EQ(label->ShownCaption(), "Écrire");
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(leaves, 1);

    QTest::mouseClick(label->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
    // The handler goes before the assertion below, which may leave the test early and destroy
    // catcher while Qt still refers to it.
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl("https://example.org/contact"));
}

} // namespace
} // namespace corvelane

#include "services_test.moc"

namespace corvelane {
namespace {

TEST(QtPlatform, WaylandSessionsAskForX11UnlessAPlatformWasChosen) {
    // An empty chosen platform counts as none. Wayland is recognised by the session type or by a
    // display name that is not empty: "" with "wayland-0" gives "xcb", while an explicit "wayland"
    // or "offscreen" is respected and gives the empty answer.
    struct Case {
        const char *chosen, *session, *display, *expected;
    } cases[] = {
        {nullptr, "wayland", nullptr, "xcb"}, {"", nullptr, "wayland-0", "xcb"},
        {"wayland", "wayland", "w-0", ""},    {nullptr, "x11", nullptr, ""},
        {"offscreen", "wayland", "w-0", ""},  {nullptr, nullptr, "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QtPlatformToAsk(c.chosen, c.session, c.display), c.expected)
            << (c.chosen ? c.chosen : "-") << " " << (c.session ? c.session : "-");
}

TEST(Translations, QtsOwnDialogTextsSpeakFrench) {
    // translate returns its source text when it finds nothing, so a missing translator fails here.
    // The test installs none itself; they have to be in place before it runs.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "&Open"), "&Ouvrir");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Annuler");
}

} // namespace
} // namespace corvelane
