// TOleGraphic: files without extension open through the class their first
// bytes name; anything else fails with the OLE graphic's message.

#include <gtest/gtest.h>

#include "formats/gif/gif_image.h"
#include "formats/metafile/metafile.h"
#include "formats/png/png_object.h"
#include "formats/registry/ole_graphic.h"
#include "formats/registry/picture_formats.h"
#include "formats/tiff/tiff_graphic.h"
#include "platform/exceptions.h"
#include "platform/icon.h"
#include "platform/jpeg.h"
#include "raster_test_support.h"

namespace corvelane::test {
namespace {

namespace fs = std::filesystem;

// Saves one small picture in several formats, writes the bytes under names without an extension
// and loads them through TPicture, which must then hold a TOleGraphic wrapping a graphic of the
// expected class. The fixture fills the format registry first, because the load relies on its
// entry for the empty extension. The first test follows a good file through loading, drawing,
// saving and copying. The second feeds in content that cannot be read, and checks which error
// comes out and, for the table's cases, that the picture stays empty.
class OleGraphic : public ::testing::Test {
protected:
    void SetUp() override { RegisterPictureFormats(); }
};

// FillRect leaves out the right and bottom edges, so blue covers x 10 to 19 and y 7 to 13, and red
// keeps the rest. The sides differ, so a reader that swapped them would fail the size checks.
TBitmap Source() {
    TBitmap b = MakeBitmap(TPixelFormat::pf24bit, 20, 14);
    b.Canvas().Brush.Color = clRed;
    b.Canvas().FillRect(Rect(0, 0, 20, 14));
    b.Canvas().Brush.Color = clBlue;
    b.Canvas().FillRect(Rect(10, 7, 20, 14));
    return b;
}

TEST_F(OleGraphic, ContentWithoutExtensionOpensThroughTheClassItsBytesName) {
    ScratchDir dir;
    const TBitmap b = Source();
    TJPEGImage jpeg;
    jpeg.Assign(&b);
    TGIFImage gif;
    gif.Assign(&b);
    TPNGObject png;
    png.Assign(&b);
    TTIFFGraphic tiff;
    tiff.Assign(&b);
    TBitmap mask = MakeBitmap(TPixelFormat::pf1bit, 20, 14);
    TIcon icon;
    icon.SetBitmaps(b, mask);
    const fs::path fixtures = fs::path(CORVELANE_TESTDATA_DIR) / "metafile";
    const struct {
        const char* kind;
        std::vector<std::uint8_t> bytes;
        const char* className;
        int width, height;
        bool exact; // the file keeps the pixels as they were
    } cases[] = {
        {"bmp", SaveToBytes(b), "TBitmap", 20, 14, true},
        {"jpeg", SaveToBytes(jpeg), "TJPEGImage", 20, 14, false},
        {"gif", SaveToBytes(gif), "TGIFImage", 20, 14, true},
        {"png", SaveToBytes(png), "TPNGObject", 20, 14, true},
        {"tiff", SaveToBytes(tiff), "TTIFFGraphic", 20, 14, true},
        {"ico", SaveToBytes(icon), "TIcon", 20, 14, true},
        {"wmf", ReadFileBytes(fixtures / "rect.wmf"), "TMetafile", 64, 48, false},
        {"emf", ReadFileBytes(fixtures / "rect.emf"), "TMetafile", 64, 48, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // The kind follows a hyphen, not a dot: "sans-extension-png" has no extension, so the
        // class must come from the bytes.
        const std::string name = dir.File(std::string("sans-extension-") + c.kind);
        WriteFileBytes(name, c.bytes);
        TPicture picture;
        picture.LoadFromFile(name);
        auto* ole = dynamic_cast<const TOleGraphic*>(picture.Graphic());
        ASSERT_NE(ole, nullptr);
        ASSERT_NE(ole->Graphic(), nullptr);
        EXPECT_EQ(ole->Graphic()->ClassName(), c.className);
        EXPECT_EQ(picture.Width(), c.width);
        EXPECT_EQ(picture.Height(), c.height);
        TBitmap drawn;
        drawn.Assign(picture.Graphic());
        ASSERT_EQ(drawn.Width(), c.width);
        // Pixel (3, 3) lies in the red part and (15, 10) in the blue quarter. JPEG is lossy and
        // the metafiles are fixtures not drawn by Source(), so their colours are not compared.
        if (c.exact) {
            EXPECT_EQ(drawn.PixelColor(3, 3), clRed);
            EXPECT_EQ(drawn.PixelColor(15, 10), clBlue);
        }
        EXPECT_EQ(SaveToBytes(*picture.Graphic()).empty(), false);
        // A copy keeps the class that read it.
        TPicture copy;
        copy.Assign(&picture);
        auto* copied = dynamic_cast<const TOleGraphic*>(copy.Graphic());
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(copied->Graphic()->ClassName(), c.className);
    }
}

TEST_F(OleGraphic, UnknownContentFailsWithAClearMessageAndAKnownOneWithItsClasssMessage) {
    ScratchDir dir;
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"empty", {}, ole_msg::Unrecognised},
        {"text", {'b', 'o', 'n', 'j', 'o', 'u', 'r'}, ole_msg::Unrecognised},
        {"icon without entries", {0, 0, 1, 0, 0, 0}, ole_msg::Unrecognised},
        // A Windows metafile header whose records never end.
        {"broken metafile", {1, 0, 9, 0, 0, 3, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200, 0, 0, 0, 1, 1},
         metafile_msg::Invalid},
    };
    // The icon case has a proper ICO signature but an entry count of 0, which must not be enough
    // to pick TIcon. The metafile's one record claims 200 words, or 400 bytes, in a file of 24
    // bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = dir.File("sans-extension");
        WriteFileBytes(name, c.bytes);
        TPicture picture;
        EXPECT_RAISES(picture.LoadFromFile(name), EInvalidGraphic, c.message);
        // A failed load must not leave a half-read graphic behind.
        EXPECT_EQ(picture.Graphic(), nullptr);
    }
    // A cut GIF names the GIF class, whose own error reaches the user.
    std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1};
    // The six signature bytes and one byte of the screen descriptor are enough to choose the GIF
    // class, but not to decode a picture.
    const std::string name = dir.File("cut");
    WriteFileBytes(name, gif);
    TPicture picture;
    try {
        picture.LoadFromFile(name);
        ADD_FAILURE() << "a cut GIF loaded";
    } catch (const Exception& e) {
        EXPECT_STRNE(e.what(), ole_msg::Unrecognised);
    }
}

} // namespace
} // namespace corvelane::test
