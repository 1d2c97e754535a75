#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>

#include "platform/exceptions.h"
#include "platform/jpeg.h"

namespace corvelane {
namespace {

// Fixtures are made here with libjpeg itself, and our decoder is compared
// with libjpeg's own plain decode of the same bytes.

struct Options {
    int components = 3;
    J_COLOR_SPACE inSpace = JCS_RGB;
    J_COLOR_SPACE fileSpace = JCS_UNKNOWN; // the library's default for inSpace
    bool progressive = false;
    int restartRows = 0;
};

std::vector<std::uint8_t> Encode(int w, int h, const Options& o,
                                 std::uint8_t (*sample)(int x, int y, int c)) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = o.components;
    cinfo.in_color_space = o.inSpace;
    jpeg_set_defaults(&cinfo);
    if (o.fileSpace != JCS_UNKNOWN) jpeg_set_colorspace(&cinfo, o.fileSpace);
    jpeg_set_quality(&cinfo, 85, TRUE);
    if (o.progressive) jpeg_simple_progression(&cinfo);
    cinfo.restart_in_rows = o.restartRows;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w * o.components));
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < o.components; ++c)
                row[static_cast<std::size_t>(x * o.components + c)] =
                    sample(x, static_cast<int>(cinfo.next_scanline), c);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// libjpeg's plain decode to BGR, the way the benchmark's reference does it.
std::vector<std::uint8_t> ReferenceDecode(const std::vector<std::uint8_t>& data, int& w, int& h) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    w = static_cast<int>(cinfo.output_width);
    h = static_cast<int>(cinfo.output_height);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW r = &out[static_cast<std::size_t>(cinfo.output_scanline) * w * 3];
        jpeg_read_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

std::uint8_t Gradient(int x, int y, int c) {
    return static_cast<std::uint8_t>((x * 7 + y * 3 + c * 85) & 0xFF);
}

std::unique_ptr<TJPEGImage> Load(const std::vector<std::uint8_t>& data) {
    TMemoryStream s(data);
    auto jpeg = std::make_unique<TJPEGImage>();
    jpeg->LoadFromStream(s);
    return jpeg;
}

TEST(TJPEGImage, DecodesLikeLibjpegInto24BitRows) {
    const struct {
        const char* name;
        Options options;
    } cases[] = {{"baseline", {}},
                 {"greyscale", {1, JCS_GRAYSCALE}},
                 {"progressive", {3, JCS_RGB, JCS_UNKNOWN, true}},
                 {"restart markers", {3, JCS_RGB, JCS_UNKNOWN, false, 1}}};
    for (const auto& c : cases) {
        const auto data = Encode(37, 21, c.options, Gradient);
        int w, h;
        const auto expected = ReferenceDecode(data, w, h);
        std::unique_ptr<TJPEGImage> jpeg;
        ASSERT_NO_THROW(jpeg = Load(data)) << c.name;
        const TBitmap& b = jpeg->Bitmap();
        ASSERT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
        ASSERT_EQ(jpeg->Width(), w);
        ASSERT_EQ(jpeg->Height(), h);
        for (int y = 0; y < h; ++y)
            ASSERT_EQ(0, std::memcmp(b.ScanLine(y), &expected[static_cast<std::size_t>(y) * w * 3], w * 3u))
                << c.name << " row " << y;
    }
}

TEST(TJPEGImage, CmykAndYcckFilesComeOutAsRgb) {
    // Stored as Adobe writes it, inverted: 255 is no ink. Full magenta and
    // yellow without cyan or black is red.
    const auto red = [](int, int, int c) -> std::uint8_t { return c == 0 || c == 3 ? 255 : 0; };
    for (const J_COLOR_SPACE space : {JCS_CMYK, JCS_YCCK}) {
        const auto data = Encode(16, 16, {4, JCS_CMYK, space}, red);
        const TColor c = Load(data)->Bitmap().PixelColor(8, 8);
        EXPECT_GE(GetRValue(c), 245) << space;
        EXPECT_LE(GetGValue(c), 10) << space;
        EXPECT_LE(GetBValue(c), 10) << space;
    }
}

TEST(TJPEGImage, CorruptFilesRaiseTheLibraryMessage) {
    auto data = Encode(16, 16, {}, Gradient);
    const std::vector<std::vector<std::uint8_t>> broken = {
        {},
        {0xFF, 0xD8, 0xFF},
        std::vector<std::uint8_t>(data.begin(), data.begin() + 20),
        {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'},
    };
    for (const auto& bytes : broken) {
        TJPEGImage jpeg;
        TMemoryStream s(bytes);
        try {
            jpeg.LoadFromStream(s);
            FAIL() << bytes.size();
        } catch (const EInvalidGraphic& e) {
            EXPECT_GT(std::string(e.what()).size(), 5u);
        }
        EXPECT_TRUE(jpeg.Empty());
    }
}

TEST(TJPEGImage, AHugeHeaderFailsAtOnceWithTheSizeError) {
    auto data = Encode(16, 16, {}, Gradient);
    // Patch the frame header (SOF0: FF C0, length, precision, height, width) to 65500 x 65500.
    for (std::size_t i = 0; i + 8 < data.size(); ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xC0) {
            data[i + 5] = data[i + 7] = 0xFF;
            data[i + 6] = data[i + 8] = 0xDC;
            break;
        }
    try {
        Load(data);
        FAIL();
    } catch (const EOutOfMemory& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Image trop grande : 65500 × 65500 pixels (au plus 256 mégapixels)");
    }
}

TEST(TJPEGImage, SavesWhatItDecodedAndAssignsBitmaps) {
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(24, 16);
    b.Canvas().Brush.Color = RGB(200, 40, 90);
    b.Canvas().FillRect(Rect(0, 0, 24, 16));
    TJPEGImage jpeg;
    jpeg.Assign(&b);
    TMemoryStream s;
    jpeg.SaveToStream(s);
    const auto again = Load(s.Bytes());
    EXPECT_EQ(again->Width(), 24);
    const TColor c = again->Bitmap().PixelColor(5, 5);
    EXPECT_NEAR(GetRValue(c), 200, 3);
    EXPECT_NEAR(GetGValue(c), 40, 3);
    EXPECT_NEAR(GetBValue(c), 90, 3);
    TBitmap out;
    out.Assign(again.get());
    EXPECT_EQ(out.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(out.PixelColor(5, 5), c);
}

TEST(TJPEGImage, RegistersBothExtensions) {
    RegisterJPEGFormat();
    for (const char* ext : {"jpg", "JPEG"}) {
        const auto* f = TPicture::FindFileFormat(ext);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->description, "Fichier image JPEG");
        EXPECT_EQ(f->graphicClass.create()->ClassName(), "TJPEGImage");
    }
    TPicture::UnregisterGraphicClass("TJPEGImage");
}

} // namespace
} // namespace corvelane
