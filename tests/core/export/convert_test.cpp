// corvelane-convert: its files are the export rows' for the same picture and
// values, and its command-line rules and errors.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "adjust/image_colorizer_engine.h"
#include "app/convert/convert_command.h"
#include "app/export/export_picture.h"
#include "formats/registry/picture_formats.h"
#include "reference_decoders.h"

namespace corvelane {
namespace {

namespace fs = std::filesystem;

const std::string kPhoto = CORVELANE_TESTDATA_DIR "/jpeg/baseline.jpg";

class ConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPictureFormats();
        dir = fs::temp_directory_path() /
              ("corvelane-convert-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string File(const std::string& name) const { return (dir / name).string(); }

    int Run(const std::vector<std::string>& args) {
        out.str("");
        err.str("");
        return RunConvert(args, out, err);
    }
    bool DirEmpty() const { return fs::directory_iterator(dir) == fs::directory_iterator(); }

    fs::path dir;
    std::ostringstream out, err;
};

// What the window writes: the photograph opened with the sliders at 0, the
// three sliders then moved (each move renders), convert, export.
std::vector<std::uint8_t> WindowExport(TExportFormat format, int brightness, int contrast, int saturation,
                                       const std::string& file) {
    TImageColorizerEngine image1;
    image1.PictureOriginal().LoadFromFile(kPhoto);
    image1.SetPicBrightness(brightness);
    image1.SetPicContrast(contrast);
    image1.SetPicSaturation(saturation);
    TPicture exportPane;
    exportPane.Assign(&image1.PictureAdjusted());
    ExportPicture(format, exportPane, file);
    return exporttest::ReadBytes(file);
}

TEST_F(ConvertTest, WritesTheSameBytesAsTheExportRowsForTheSameValues) {
    for (const TExportRow& row : AllExportRows()) {
        SCOPED_TRACE(row.extension);
        const std::string converted = File(std::string("converted") + row.extension);
        ASSERT_EQ(
            Run({"--brightness", "40", "--contrast=-70", "--saturation", "120", kPhoto, "-o", converted}),
            kConvertOk)
            << err.str();
        EXPECT_EQ(err.str(), "");
        EXPECT_EQ(exporttest::ReadBytes(converted),
                  WindowExport(row.format, 40, -70, 120, File(std::string("window") + row.extension)));
    }
    // The values were applied: the unadjusted picture gives another file.
    EXPECT_NE(exporttest::ReadBytes(File("converted.png")),
              WindowExport(TExportFormat::efPNG, 0, 0, 0, File("plain.png")));
}

TEST_F(ConvertTest, OutputDirGetsEachInputsNameWithTheFormatsExtension) {
    fs::create_directories(dir / "a");
    fs::copy_file(kPhoto, dir / "a" / "vacances.JPG");
    fs::copy_file(kPhoto, dir / "plage.jpeg");
    fs::create_directories(dir / "out");
    ASSERT_EQ(Run({File("a/vacances.JPG"), File("plage.jpeg"), "--format", ".TIF", "--output-dir",
                   File("out"), "--brightness", "-255", "--saturation", "255"}),
              kConvertOk)
        << err.str();
    for (const char* name : {"vacances.tif", "plage.tif"}) {
        SCOPED_TRACE(name);
        const exporttest::RGBImage tiff = exporttest::DecodeTIFF(File(std::string("out/") + name));
        EXPECT_EQ(tiff.width, 24);
        EXPECT_EQ(tiff.height, 17);
        // Brightness -255 leaves every pixel black.
        EXPECT_EQ(tiff.rgb, std::vector<std::uint8_t>(tiff.rgb.size(), 0));
    }
}

TEST_F(ConvertTest, AFailingInputIsReportedWithItsOwnTextAndTheOthersAreConverted) {
    std::ofstream(File("notes.xyz")) << "not a picture";
    std::ofstream(File("broken.jpg")) << "not a JPEG either";
    fs::copy_file(kPhoto, dir / "good.jpg");
    fs::create_directories(dir / "out");
    EXPECT_EQ(Run({File("notes.xyz"), File("broken.jpg"), File("good.jpg"), File("missing.png"), "--format",
                   "png", "--output-dir", File("out")}),
              kConvertInputFailed);
    std::istringstream lines(err.str());
    std::vector<std::string> errors;
    for (std::string line; std::getline(lines, line);)
        errors.push_back(line);
    ASSERT_EQ(errors.size(), 3u) << err.str();
    EXPECT_EQ(errors[0], File("notes.xyz") + ": Extension de fichier image inconnue (.xyz)");
    EXPECT_EQ(errors[1].rfind(File("broken.jpg") + ": ", 0), 0u);
    EXPECT_GT(errors[1].size(), File("broken.jpg").size() + 2) << "the reader's own text follows";
    EXPECT_EQ(errors[2].rfind(File("missing.png") + ": ", 0), 0u);
    EXPECT_EQ(exporttest::DecodePNG(File("out/good.png")).width, 24);
    EXPECT_FALSE(fs::exists(File("out/notes.png")));
    EXPECT_FALSE(fs::exists(File("out/broken.png")));
}

TEST_F(ConvertTest, RefusesBadCommandLinesBeforeConvertingAnything) {
    fs::copy_file(kPhoto, dir / "p.jpg");
    fs::create_directories(dir / "sub");
    fs::copy_file(kPhoto, dir / "sub" / "p.jpg");
    const std::string p = File("p.jpg"), target = File("out.png");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"--brightness", "256", p, "-o", target},
         "--brightness takes a whole number from -255 to 255, not \"256\""},
        {{"--contrast", "-256", p, "-o", target}, "--contrast takes a whole number from -255 to 255"},
        {{"--saturation=12x", p, "-o", target}, "--saturation takes a whole number"},
        {{"--saturation", "1.5", p, "-o", target}, "not \"1.5\""},
        {{"--brightness", "", p, "-o", target}, "--brightness takes"},
        {{p, "-o", target, "--brightness"}, "--brightness needs a value"},
        {{p, File("sub/p.jpg"), "-o", target}, "-o takes one input"},
        {{p, "-o", File("out.jpg")}, "no export writes \".jpg\" (one of bmp, gif, pcx, png, tga, tif, ico)"},
        {{p, "-o", File("out")}, "no export writes \"\""},
        {{p, "--format", "jpeg", "--output-dir", File("sub")}, "no export writes \"jpeg\""},
        {{p, File("sub/p.jpg"), "--format", "gif", "--output-dir", File("sub")},
         p + " and " + File("sub/p.jpg") + " would both be written to " + File("sub/p.gif")},
        {{p, "--format", "gif"}, "give -o OUTPUT, or --format EXT and --output-dir DIR"},
        {{p, "--output-dir", File("sub")}, "give -o OUTPUT"},
        {{p, "--format", "gif", "--output-dir", File("nowhere")}, "is not a folder"},
        {{p, "-o", target, "--format", "gif", "--output-dir", File("sub")}, "-o cannot be combined"},
        {{p, "-o", target, "-o", File("again.png")}, "-o is given twice"},
        {{"--size", "3", p, "-o", target}, "unknown option --size"},
        {{"-o", target}, "no input picture given"},
        {{}, "no input picture given"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        EXPECT_EQ(Run(c.args), kConvertUsageError);
        EXPECT_EQ(err.str().rfind("corvelane-convert: ", 0), 0u) << err.str();
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        EXPECT_EQ(out.str(), "");
        EXPECT_FALSE(fs::exists(target));
        EXPECT_FALSE(fs::exists(File("sub/p.gif")));
    }
}

TEST_F(ConvertTest, HelpDocumentsTheOptionsAndConvertsNothing) {
    EXPECT_EQ(Run({"--help", kPhoto, "-o", File("x.png")}), kConvertOk);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(out.str(), ConvertUsage());
    for (const char* part :
         {"Usage: corvelane-convert", "--brightness N", "--contrast N", "--saturation N", "-o OUTPUT",
          "--format EXT", "--output-dir DIR", "bmp, gif, pcx, png, tga, tif, ico"})
        EXPECT_NE(out.str().find(part), std::string::npos) << part;
    EXPECT_TRUE(DirEmpty());
}

TEST_F(ConvertTest, TheProgramReadsWhatTheWindowReadsAndReportsThroughItsExitStatus) {
    fs::copy_file(kPhoto, dir / "photo.jpg");
    std::ofstream(File("notes.xyz")) << "x";
    const std::string program = CORVELANE_CONVERT_PROGRAM;
    const auto run = [&](const std::string& args) {
        const int status = std::system((program + " " + args + " 2>" + File("stderr.txt")).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run("--saturation -30 " + File("photo.jpg") + " -o " + File("photo.gif")), kConvertOk);
    EXPECT_EQ(exporttest::DecodeGIF(File("photo.gif")).width, 24);
    EXPECT_EQ(run(File("notes.xyz") + " -o " + File("notes.png")), kConvertInputFailed);
    const std::vector<std::uint8_t> said = exporttest::ReadBytes(File("stderr.txt"));
    EXPECT_EQ(std::string(said.begin(), said.end()),
              File("notes.xyz") + ": Extension de fichier image inconnue (.xyz)\n");
    EXPECT_EQ(run("--contrast 999 " + File("photo.jpg") + " -o " + File("x.png")), kConvertUsageError);
}

} // namespace
} // namespace corvelane
