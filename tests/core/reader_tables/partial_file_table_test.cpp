// A valid small file of every reader, cut inside its pixel data: the
// converter keeps what it read, exits 0 and says so in exactly one
// "INPUT: avertissement : …" line; the same bytes under a name without
// extension behave the same where the format has a signature. TPicture's
// load raises its warning too. Readers that refuse a file cut short (their
// own tests pin it, or their library decodes no part of a cut stream) are
// held to a clean refusal instead: their French reason, nothing written,
// exit 1.

#include <functional>

#include "platform/exceptions.h"
#include "platform/graphics.h"
#include "reader_table_support.h"

namespace corvelane::tables {
namespace {

constexpr int kW = 64, kH = 48;

struct Case {
    const char* name;
    const char* extension;
    std::function<Bytes(const Picture&, const Tags&)> make;
    bool signature; // whether the first bytes say the format
    // Null: the reader keeps what it read and warns. Else it refuses the cut
    // file, and this starts the reason the converter gives.
    const char* refusal = nullptr;
};

void PrintTo(const Case& c, std::ostream* os) {
    PrintRowName(c, os);
}

class PartialFileTable : public testing::TestWithParam<Case> {};

TEST_P(PartialFileTable, ConvertsWhatItReadsWithOneWarning) {
    const Case& c = GetParam();
    const Scratch dir;
    // 64 colours, so that the palette formats hold them.
    Bytes bytes = c.make(fixtures::Noise(kW, kH, 7, 4), {});
    // Three fifths of the file: well past every header here, well before the last row.
    bytes.resize(bytes.size() * 3 / 5);
    std::vector<std::string> names = {std::string("cut") + c.extension};
    if (c.signature) names.push_back("cut-without-extension");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string input = dir.Write(name, bytes);
        const std::string output = dir.File(name + "-out.png");
        const RunResult run = Convert({input, "-o", output});
        if (c.refusal != nullptr) {
            EXPECT_EQ(run.status, 1) << run.errors;
            ASSERT_EQ(run.errorLines.size(), 1u) << run.errors;
            EXPECT_EQ(run.errorLines[0].rfind(input + ": " + c.refusal, 0), 0u) << run.errors;
            EXPECT_FALSE(std::filesystem::exists(output));
            RegisterPictureFormats();
            EXPECT_THROW(TPicture::LoadGraphicFromFile(input), EInvalidGraphic);
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.errors;
        ASSERT_EQ(run.errorLines.size(), 1u) << run.errors;
        EXPECT_EQ(run.errorLines[0].rfind(input + ": avertissement : ", 0), 0u) << run.errors;
        ASSERT_TRUE(std::filesystem::exists(output));
        const Picture written = DecodedPNG(output);
        EXPECT_EQ(written.width, kW);
        EXPECT_EQ(written.height, kH);

        RegisterPictureFormats();
        int warnings = 0;
        try {
            const auto graphic =
                TPicture::LoadGraphicFromFile(input, {}, [&](TObject*, const std::string&) { ++warnings; });
            EXPECT_EQ(graphic->Width(), kW);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "TPicture refused it: " << e.what();
        }
        EXPECT_GE(warnings, 1) << "TPicture's load warns";
    }
}

Bytes Ppm(const Picture& p, const Tags&) {
    return fixtures::Netpbm(p, 6);
}

// Where a lossless reader keeps what it read, each pixel written is the
// stored one or black: nothing is made up, some is kept, the rest is black.
TEST(PartialFileTable, KeepsTheStoredPixelsAndLeavesTheRestBlack) {
    const Scratch dir;
    const Picture source = fixtures::Noise(kW, kH, 7, 4);
    for (const auto& [extension, make] :
         {std::pair<std::string, Bytes (*)(const Picture&, const Tags&)>{".tif", TiffFile}, {".bmp", Plain<fixtures::BMP>}}) {
        SCOPED_TRACE(extension);
        Bytes bytes = make(source, {});
        bytes.resize(bytes.size() * 3 / 5);
        const std::string output = dir.File("out" + extension + ".png");
        const RunResult run = Convert({dir.Write("cut" + extension, bytes), "-o", output});
        ASSERT_EQ(run.status, 0) << run.errors;
        const Picture written = DecodedPNG(output);
        ASSERT_EQ(written.pixels.size(), source.pixels.size());
        int kept = 0, black = 0;
        for (std::size_t i = 0; i < source.pixels.size(); ++i) {
            const Rgba &got = written.pixels[i], &stored = source.pixels[i];
            const bool isStored = Show(got) == Show(stored), isBlack = Show(got) == Show(Rgba{});
            ASSERT_TRUE(isStored || isBlack) << "pixel " << i << ": " << Show(got) << " for " << Show(stored);
            kept += isStored && !isBlack;
            black += isBlack && !isStored;
        }
        EXPECT_GT(kept, kW * kH / 4);
        EXPECT_GT(black, kW * kH / 4);
    }
}

// A TIFF header whose strips are mostly missing is no picture cut short: a
// few bytes must not make the reader decode a whole picture of zeros. It
// stays refused and nothing is written.
TEST(PartialFileTable, ATiffHoldingLessThanHalfItsStripsStaysRefused) {
    const Scratch dir;
    const Bytes whole = TiffFile(fixtures::Noise(kW, kH, 7, 4), {});
    // The strip comes last: 8-bit RGB rows of kW pixels. Half a row, then
    // a third of the rows.
    const std::size_t strip = std::size_t(kW) * kH * 3;
    for (const std::size_t kept : {std::size_t(kW) * 3 / 2, strip / 3}) {
        SCOPED_TRACE(kept);
        Bytes bytes = whole;
        bytes.resize(whole.size() - strip + kept);
        const std::string output = dir.File("out.png");
        const RunResult run = Convert({dir.Write("entete.tif", bytes), "-o", output});
        EXPECT_EQ(run.status, 1) << run.errors;
        EXPECT_NE(run.errors.find("le fichier TIFF est incorrect"), std::string::npos) << run.errors;
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

// Each refusal names the test of the reader's own that holds it.
INSTANTIATE_TEST_SUITE_P(
    Readers, PartialFileTable,
    testing::Values(Case{"JPEG", ".jpg", fixtures::JPEG, true},
                    // PngReader.TruncatedAndDamagedFilesFailCleanly: every cut of a PNG fails.
                    Case{"PNG", ".png", fixtures::PNG, true,
                         "le fichier PNG est incomplet (This \"Portable Network Graphics\" image ends unexpectedly.)"},
                    Case{"GIF", ".gif", Plain<fixtures::GIF>, true}, Case{"TIFF", ".tif", TiffFile, true},
                    Case{"PCX", ".pcx", Plain<fixtures::PCX>, true},
                    // TgaReader.BrokenFilesFailCleanly: "truncated pixels".
                    Case{"TGA", ".tga", Plain<fixtures::TGA>, false, "le fichier TGA est incorrect (Targa: invalid image)"},
                    Case{"BMP", ".bmp", Plain<fixtures::BMP>, true},
                    // The PSD reader's broken files: "raw planes cut short".
                    Case{"PSD", ".psd", PsdFile, true, "le fichier PSD est incorrect (Not a valid psd file.)"},
                    // The SGI reader's broken files: "verbatim planes cut short".
                    Case{"SGI", ".sgi", Plain<fixtures::SGI>, true,
                         "le fichier SGI est incorrect (Not a valid sgi, bw or rgb(a) image.)"},
                    // The Netpbm reader's broken headers: "binary data short", "P7 data short".
                    Case{"PPM", ".ppm", Ppm, true, "le fichier Netpbm est incomplet (PPM: Stream read error.)"},
                    Case{"PAM", ".pam", Plain<fixtures::PAM>, true,
                         "le fichier Netpbm est incomplet (PPM: Stream read error.)"},
                    // The Autodesk reader's broken files: "pixels cut short".
                    Case{"AutodeskPIC", ".pic", Plain<fixtures::AutodeskPIC>, true,
                         "seules les anciennes images Autodesk sont prises en charge"},
                    Case{"WebP", ".webp", fixtures::WebP, true},
                    // libheif and libjxl decode no part of a cut stream, as the modern
                    // readers' tests of a file cut in half hold.
                    Case{"HEIF", ".heic", HeicFile, true, "le fichier HEIF est incorrect"},
                    Case{"AVIF", ".avif", AvifFile, true, "le fichier HEIF est incorrect"},
                    Case{"JPEGXL", ".jxl", JxlFile, true, "le fichier JPEG XL est incorrect"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvelane::tables
