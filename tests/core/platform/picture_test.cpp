/*
 * Checks the picture container and its registry of file formats. The registry maps an extension to
 * a factory for a graphic class; a picture looks the extension up when it loads, holds the
 * resulting graphic and passes its changes on to the OnChange listener. The tests also fix what a
 * failed load leaves behind, which is the previous graphic.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/exceptions.h"
#include "platform/graphics.h"
#include "platform/icon.h"
#include "platform/jpeg.h"

namespace corvelane {
namespace {

namespace fs = std::filesystem;

// Repeated calls in one process return the same folder, and create_directories accepts one that
// already exists.
fs::path TempDir() {
    const fs::path dir = fs::temp_directory_path() / ("corvelane-picture-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

TEST(Registry, StartsWithThePlatformEntries) {
    const auto& formats = TPicture::FileFormats();
    ASSERT_GE(formats.size(), 2u);
    EXPECT_EQ(formats[0].extension, "ico");
    EXPECT_EQ(formats[0].description, "Icônes");
    EXPECT_EQ(formats[0].graphicClass.name, "TIcon");
    EXPECT_EQ(formats[1].extension, "bmp");
    EXPECT_EQ(formats[1].description, "Bitmaps");
    EXPECT_EQ(TPicture::FindFileFormat("wmf"), nullptr);
}

TEST(Registry, LatestRegistrationWinsAndLookupIgnoresCase) {
    const auto make = [](const char* name) {
        // Both registrations build a TBitmap; the class name alone tells them apart.
        return TGraphicClass{name, [] { return std::unique_ptr<TGraphic>(std::make_unique<TBitmap>()); }};
    };
    TPicture::RegisterFileFormat("ZZA", "first", make("TFirstTest"));
    TPicture::RegisterFileFormat("zza", "second", make("TSecondTest"));
    const auto* f = TPicture::FindFileFormat("zZa");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->graphicClass.name, "TSecondTest");
    TPicture::UnregisterGraphicClass("TSecondTest");
    // Looked up again because the entry f pointed to has been removed; the older registration now
    // shows through.
    EXPECT_EQ(TPicture::FindFileFormat("zza")->graphicClass.name, "TFirstTest");
    TPicture::UnregisterGraphicClass("TFirstTest");
    EXPECT_EQ(TPicture::FindFileFormat("zza"), nullptr);
}

TEST(TPicture, UnknownExtensionFailsAndKeepsThePicture) {
    TPicture picture;
    picture.Bitmap().SetSize(4, 3);
    int changes = 0;
    picture.OnChange = [&](TObject*) { ++changes; };
    const TGraphic* before = picture.Graphic();
    // None of these files is created here: the extension alone decides the error. In the last name
    // the dot belongs to the folder, so the extension is empty and the message ends in "(.)".
    for (const auto& [name, ext] : {std::pair<std::string, std::string>{"/tmp/photo.xyz", "xyz"},
                                    {"/tmp/photo.wmf", "wmf"},
                                    {"/tmp/dir.d/noext", ""}}) {
        try {
            picture.LoadFromFile(name);
            FAIL() << name;
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), "Extension de fichier image inconnue (." + ext + ")");
        }
    }
    EXPECT_EQ(picture.Graphic(), before);
    EXPECT_EQ(picture.Width(), 4);
    EXPECT_EQ(changes, 0);
}

TEST(TPicture, LoadsThroughTheRegistryAndSignalsOnce) {
    // The upper-case extension makes this load depend on a lookup that ignores case.
    const fs::path file = TempDir() / "Loaded.BMP";
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(6, 2);
    b.Canvas().SetPixels(5, 1, clAqua);
    b.SaveToFile(file);

    TPicture picture;
    int changes = 0;
    picture.OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, &picture);
        ++changes;
    };
    picture.LoadFromFile(file);
    EXPECT_EQ(changes, 1);
    ASSERT_NE(dynamic_cast<TBitmap*>(picture.Graphic()), nullptr);
    EXPECT_EQ(picture.Width(), 6);
    EXPECT_EQ(picture.Bitmap().PixelColor(5, 1), clAqua);
    // A change of the graphic reaches the picture's listener.
    picture.Bitmap().Canvas().SetPixels(0, 0, clRed);
    EXPECT_EQ(changes, 2);

    // A failed load of a registered extension keeps the previous graphic too.
    const fs::path broken = TempDir() / "broken.bmp";
    // The signature is right and the rest is not, so the error comes from the bitmap reader and
    // not from the registry. The temporary stream closes at the end of the statement, before the
    // load.
    std::ofstream(broken, std::ios::binary) << "BMnot really a bitmap at all";
    EXPECT_THROW(picture.LoadFromFile(broken), EInvalidGraphic);
    EXPECT_EQ(picture.Bitmap().PixelColor(5, 1), clAqua);
    fs::remove_all(TempDir());
}

TEST(TPicture, AssignCopiesAndBitmapReplacesOtherKinds) {
    TPicture a, b;
    a.Bitmap().SetSize(2, 2);
    b.Assign(&a);
    ASSERT_NE(b.Graphic(), nullptr);
    EXPECT_NE(b.Graphic(), a.Graphic());
    EXPECT_EQ(b.Width(), 2);
    b.Assign(nullptr);
    EXPECT_EQ(b.Graphic(), nullptr);
    EXPECT_EQ(b.Width(), 0);

    TIcon icon;
    b.SetGraphic(&icon);
    ASSERT_NE(dynamic_cast<TIcon*>(b.Graphic()), nullptr);
    // Asking for a bitmap while the picture holds an icon drops the icon and puts an empty bitmap
    // in its place; the reference is to the picture's own graphic.
    TBitmap& replaced = b.Bitmap();
    EXPECT_TRUE(replaced.Empty());
    EXPECT_EQ(b.Graphic(), &replaced);

    TBitmap target;
    target.Assign(&a); // a picture assigns its graphic
    EXPECT_EQ(target.Width(), 2);
    TPicture empty;
    EXPECT_THROW(target.Assign(&empty), EConvertError);
}

} // namespace
} // namespace corvelane
