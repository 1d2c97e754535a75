// The content before the name: a file under another format's extension
// opens with the reader its first bytes name, with a warning saying what it
// really is; and every registered format with a signature opens without
// extension.

#include <functional>

#include "reader_table_support.h"

namespace corvelane::tables {
namespace {

constexpr int kBlock = kGridBlock;

Picture Source() {
    return Grid();
}

// ---------------------------------------------------------------------------
// A wrong extension

struct Misnamed {
    const char* name;
    std::function<Bytes(const Picture&, const Tags&)> make;
    const char* extension; // another registered format's, whose reader refuses these bytes
    const char* really;    // the format's short name in the warning
    int lossyTolerance;    // at block centres; 0: lossless, every pixel
};

void PrintTo(const Misnamed& c, std::ostream* os) {
    PrintRowName(c, os);
}

class WrongExtensionTable : public testing::TestWithParam<Misnamed> {};

TEST_P(WrongExtensionTable, OpensByContentAndSaysWhatTheFileIs) {
    const Misnamed& c = GetParam();
    const Scratch dir;
    const std::string input = dir.Write(std::string("picture") + c.extension, c.make(Source(), {}));
    const RunResult run = Convert({input, "-o", dir.File("out.png")});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, input + ": avertissement : ce fichier est en réalité une image " + c.really + "\n");
    ASSERT_TRUE(std::filesystem::exists(dir.File("out.png")));
    EXPECT_LE(LargestDifference(Source(), DecodedPNG(dir.File("out.png")), c.lossyTolerance ? kBlock : 1),
              c.lossyTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, WrongExtensionTable,
    testing::Values(Misnamed{"PNG_as_jpg", fixtures::PNG, ".jpg", "PNG", 0},
                    Misnamed{"JPEG_as_png", fixtures::JPEG, ".png", "JPEG", 6},
                    Misnamed{"GIF_as_tif", Plain<fixtures::GIF>, ".tif", "GIF", 0},
                    Misnamed{"TIFF_as_gif", TiffFile, ".gif", "TIFF", 0},
                    Misnamed{"BMP_as_pcx", Plain<fixtures::BMP>, ".pcx", "BMP", 0},
                    Misnamed{"WebP_as_jpg", fixtures::WebP, ".jpg", "WebP", 0},
                    Misnamed{"PSD_as_png", PsdFile, ".png", "PSD", 0},
                    Misnamed{"JPEGXL_as_webp", JxlFile, ".webp", "JPEG XL", 0},
                    Misnamed{"HEIF_as_jpg", HeicFile, ".jpg", "HEIF", 6},
                    Misnamed{"AVIF_as_png", AvifFile, ".png", "AVIF", 6},
                    Misnamed{"SGI_as_bmp", Plain<fixtures::SGI>, ".bmp", "SGI", 0},
                    Misnamed{"PNG_as_psd", fixtures::PNG, ".psd", "PNG", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// No extension

struct Unnamed {
    const char* name;
    std::function<Bytes()> make;
    const char* extension; // the format's own
    // What the output shows: the source picture made over as the format
    // holds it, within a tolerance at block centres (0: every pixel exact);
    // null where the file is not made from it.
    std::function<Picture()> expected;
    int lossyTolerance;
};

void PrintTo(const Unnamed& c, std::ostream* os) {
    PrintRowName(c, os);
}

class SignatureTable : public testing::TestWithParam<Unnamed> {};

// Without extension the file converts as under its own, to the same bytes.
TEST_P(SignatureTable, OpensWithoutExtension) {
    const Unnamed& c = GetParam();
    const Scratch dir;
    const Bytes bytes = c.make();
    const std::string named = dir.Write(std::string("picture") + c.extension, bytes);
    const RunResult reference = Convert({named, "-o", dir.File("named.png")});
    EXPECT_EQ(reference.status, 0) << reference.errors;
    if (c.expected && reference.status == 0) {
        EXPECT_LE(LargestDifference(c.expected(), DecodedPNG(dir.File("named.png")), c.lossyTolerance ? kBlock : 1),
                  c.lossyTolerance)
            << "under its extension";
    }
    const std::string input = dir.Write("picture", bytes);
    const RunResult run = Convert({input, "-o", dir.File("out.png")});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    if (c.expected) {
        EXPECT_LE(LargestDifference(c.expected(), DecodedPNG(dir.File("out.png")), c.lossyTolerance ? kBlock : 1),
                  c.lossyTolerance);
    }
    if (reference.status == 0) {
        EXPECT_EQ(fixtures::ReadFile(dir.File("out.png")), fixtures::ReadFile(dir.File("named.png")));
    }
}

template <class Make> std::function<Bytes()> Of(Make make) {
    return [make] { return make(Source(), Tags{}); };
}
std::function<Bytes()> Netpbm(int kind) {
    return [kind] { return fixtures::Netpbm(Source(), kind); };
}
std::function<Bytes()> TestData(const char* file) {
    return [file] { return fixtures::ReadFile(std::string(CORVELANE_TESTDATA_DIR "/") + file); };
}
// A bitmap's black below red 128, a grey map's red as its grey.
Picture Bits() {
    Picture p = Source();
    for (Rgba& c : p.pixels)
        c = c.r < 128 ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
    return p;
}
Picture Greys() {
    Picture p = Source();
    for (Rgba& c : p.pixels)
        c = {c.r, c.r, c.r, 255};
    return p;
}
// A Photo CD pack of one flat grey base picture: the signature lies at 800h.
Bytes PhotoCD() {
    constexpr std::size_t kBase = 0x30000;
    Bytes d(kBase + 768 * 512 * 3 / 2, 0xFF);
    std::copy_n("PCD_IPI", 7, d.begin() + 0x800);
    d[0xE02] = 0;
    for (std::size_t i = kBase; i < d.size(); i += 768 * 3) {
        std::fill_n(d.begin() + std::ptrdiff_t(i), 768 * 2, std::uint8_t(100));
        std::fill_n(d.begin() + std::ptrdiff_t(i + 768 * 2), 768, std::uint8_t(156));
    }
    return d;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SignatureTable,
    testing::Values(
        Unnamed{"BMP", Of(Plain<fixtures::BMP>), ".bmp", Source, 0},
        Unnamed{"JPEG", Of(fixtures::JPEG), ".jpg", Source, 6},
        Unnamed{"GIF", Of(Plain<fixtures::GIF>), ".gif", Source, 0},
        Unnamed{"PNG", Of(fixtures::PNG), ".png", Source, 0},
        Unnamed{"TIFF_LittleEndian", Of(TiffFile), ".tif", Source, 0},
        Unnamed{"TIFF_BigEndian", Of(BigEndianTiffFile), ".tif", Source, 0},
        Unnamed{"ICO", [] { return fixtures::ICO(Source()); }, ".ico", Source, 0},
        Unnamed{"CUR", [] { return fixtures::ICO(Source(), true); }, ".cur", Source, 0},
        Unnamed{"WMF", TestData("metafile/rect.wmf"), ".wmf", nullptr, 0},
        Unnamed{"EMF", TestData("metafile/rect.emf"), ".emf", nullptr, 0},
        Unnamed{"WebP", Of(fixtures::WebP), ".webp", Source, 0},
        Unnamed{"HEIF", Of(HeicFile), ".heic", Source, 6},
        Unnamed{"AVIF", Of(AvifFile), ".avif", Source, 6},
        Unnamed{"JPEGXL_Codestream", Of(JxlFile), ".jxl", Source, 0},
        Unnamed{"JPEGXL_Container", [] { return fixtures::JXL(Source(), {}, true); }, ".jxl", Source, 0},
        Unnamed{"PSD", Of(PsdFile), ".psd", Source, 0},
        Unnamed{"PSB", [] { return fixtures::PSD(Source(), {}, true); }, ".psb", Source, 0},
        Unnamed{"SGI", Of(Plain<fixtures::SGI>), ".sgi", Source, 0},
        Unnamed{"PCX", Of(Plain<fixtures::PCX>), ".pcx", Source, 0},
        Unnamed{"P1", Netpbm(1), ".pbm", Bits, 0}, Unnamed{"P2", Netpbm(2), ".pgm", Greys, 0},
        Unnamed{"P3", Netpbm(3), ".ppm", Source, 0}, Unnamed{"P4", Netpbm(4), ".pbm", Bits, 0},
        Unnamed{"P5", Netpbm(5), ".pgm", Greys, 0}, Unnamed{"P6", Netpbm(6), ".ppm", Source, 0},
        Unnamed{"P7", Of(Plain<fixtures::PAM>), ".pam", Source, 0},
        Unnamed{"AutodeskPIC", Of(Plain<fixtures::AutodeskPIC>), ".pic", nullptr, 0},
        Unnamed{"PhotoCD", PhotoCD, ".pcd", nullptr, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvelane::tables
