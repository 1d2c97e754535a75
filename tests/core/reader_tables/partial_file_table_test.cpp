// A valid small file of every reader, cut inside its pixel data: the
// converter keeps what it read, exits 0 and says so in exactly one
// "INPUT: avertissement : …" line; the same bytes under a name without
// extension behave the same where the format has a signature. TPicture's
// load raises its warning too.

#include <functional>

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

INSTANTIATE_TEST_SUITE_P(
    Readers, PartialFileTable,
    testing::Values(Case{"JPEG", ".jpg", fixtures::JPEG, true}, Case{"PNG", ".png", fixtures::PNG, true},
                    Case{"GIF", ".gif", Plain<fixtures::GIF>, true}, Case{"TIFF", ".tif", TiffFile, true},
                    Case{"PCX", ".pcx", Plain<fixtures::PCX>, true}, Case{"TGA", ".tga", Plain<fixtures::TGA>, false},
                    Case{"BMP", ".bmp", Plain<fixtures::BMP>, true}, Case{"PSD", ".psd", PsdFile, true},
                    Case{"SGI", ".sgi", Plain<fixtures::SGI>, true}, Case{"PPM", ".ppm", Ppm, true},
                    Case{"PAM", ".pam", Plain<fixtures::PAM>, true},
                    Case{"AutodeskPIC", ".pic", Plain<fixtures::AutodeskPIC>, true},
                    Case{"WebP", ".webp", fixtures::WebP, true}, Case{"HEIF", ".heic", HeicFile, true},
                    Case{"AVIF", ".avif", AvifFile, true}, Case{"JPEGXL", ".jxl", JxlFile, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvelane::tables
