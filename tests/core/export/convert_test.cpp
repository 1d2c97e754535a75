// corvelane-convert: its files are the export rows' for the same picture and
// values, and its command-line rules and errors.

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "adjust/image_colorizer_engine.h"
#include "app/convert/convert_command.h"
#include "app/export/export_picture.h"
#include "formats/registry/picture_formats.h"
#include "reference_decoders.h"
#include "tests/core/platform/affinity_mask.h"
#include "tests/core/platform/photo_fixtures.h"
#include "tests/required_in_ci.h"

namespace corvelane {
namespace {

namespace fs = std::filesystem;

// The tests decode it as 24 pixels wide and 17 high. It lies in the test data directory, so it
// serves here as an input and not as an output; a test that needs the photograph under another
// name or in another folder copies it first.
const std::string kPhoto = CORVELANE_TESTDATA_DIR "/jpeg/baseline.jpg";

// The converter runs inside the test process with string streams in place of standard output and
// standard error, so a test can compare its messages to the letter. Process-wide state such as
// registered graphic classes, the picture size limit or the current folder outlives a test, so a
// test that changes it must put it back itself.
class ConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests call RunConvert and the engine directly, without passing through a main
        // function, so the fixture does the registration before either of them loads a picture.
        RegisterPictureFormats();
        // The process id keeps two runs of the test program apart when they share the temporary
        // folder, and the test's name keeps the tests of one run apart.
        dir = fs::temp_directory_path() /
              ("corvelane-convert-" + std::to_string(::getpid()) + "-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was killed never reaches TearDown, and its process id can come round again.
        // Removing a folder that does not exist is no error, so this needs no check first.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // The name is taken relative to the test's folder and may hold a slash, as in "out/good.png".
    // An absolute name would replace the folder altogether, because that is how the path operator
    // joins.
    std::string File(const std::string& name) const { return (dir / name).string(); }

    // Both streams are emptied first, so after each call they hold that call's text alone and
    // exact comparisons work even when a test runs the converter several times. The progress flag
    // stands in for a terminal on standard error, which a string stream cannot be.
    int Run(const std::vector<std::string>& args, bool progress = false) {
        out.str("");
        err.str("");
        return RunConvert(args, out, err, progress);
    }
    // A default-constructed directory_iterator is the end iterator, so the two are equal exactly
    // when the folder has no entry.
    bool DirEmpty() const { return fs::directory_iterator(dir) == fs::directory_iterator(); }

    fs::path dir;
    std::ostringstream out, err;
};

// What the window writes: the photograph opened with the sliders at 0, the
// three sliders then moved (each move renders), convert, export.
std::vector<std::uint8_t> WindowExport(TExportFormat format, int brightness, int contrast, int saturation,
                                       const std::string& file) {
    // The expected bytes come from the engine and the export function without any command line in
    // between, so a mistake in how the converter parses or passes on its values shows up as a
    // difference.
    TImageColorizerEngine image1;
    image1.PictureOriginal().LoadFromFile(kPhoto);
    image1.SetPicBrightness(brightness);
    image1.SetPicContrast(contrast);
    image1.SetPicSaturation(saturation);
    TPicture exportPane;
    exportPane.Assign(&image1.PictureAdjusted());
    ExportPicture(format, exportPane, file);
    // The exported file stays on disk until TearDown, so a caller must pass a name other than the
    // converter's own output when it still needs that one.
    return exporttest::ReadBytes(file);
}

TEST_F(ConvertTest, WritesTheSameBytesAsTheExportRowsForTheSameValues) {
    // Going through the table of export rows means that a row added there is compared here too.
    // The extension holds its dot, so "converted" and ".png" give "converted.png", and the
    // converter chooses the format from that name alone.
    for (const TExportRow& row : AllExportRows()) {
        SCOPED_TRACE(row.extension);
        const std::string converted = File(std::string("converted") + row.extension);
        // The three options mix both spellings, the value as the next argument and the value after
        // an equals sign, and the negative contrast checks that a leading minus is read as part of
        // a number.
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

// --compression none is the uncompressed layout, byte for byte; LZW and
// deflate are named in the file and hold the same pixels, as libtiff decodes them.
TEST_F(ConvertTest, TheCompressionOptionChoosesHowTheTiffStoresItsStrips) {
    // Written without the option, this file is the reference twice over: its bytes for "none", its
    // decoded pixels for the two compressed layouts.
    ASSERT_EQ(Run({kPhoto, "-o", File("plain.tif")}), kConvertOk) << err.str();
    const exporttest::RGBImage plain = exporttest::DecodeTIFF(File("plain.tif"));
    for (const std::string compression : {"none", "lzw", "deflate"}) {
        SCOPED_TRACE(compression);
        const std::string file = File(compression + ".tif");
        ASSERT_EQ(Run({"--compression", compression, kPhoto, "-o", file}), kConvertOk) << err.str();
        EXPECT_EQ(err.str(), "");
        // Equal bytes already imply equal pixels and an equal compression tag, so the rest of the
        // loop is left to the schemes that change the file.
        if (compression == "none") {
            EXPECT_EQ(exporttest::ReadBytes(file), exporttest::ReadBytes(File("plain.tif")));
            continue;
        }
        TIFF* tif = TIFFOpen(file.c_str(), "r");
        // This has to be an ASSERT: the calls below use the handle, and a file that libtiff cannot
        // open gives a null one.
        ASSERT_NE(tif, nullptr);
        // Zero is neither of the two codes expected below, so a tag that could not be read fails
        // the comparison instead of passing by chance.
        std::uint16_t scheme = 0;
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &scheme);
        TIFFClose(tif);
        // TIFF has two codes for deflate, the Adobe one and an older one that libtiff calls
        // COMPRESSION_DEFLATE. The test pins the Adobe code, so switching to the other would fail
        // here even though the pixels would be the same.
        EXPECT_EQ(scheme, compression == "lzw" ? COMPRESSION_LZW : COMPRESSION_ADOBE_DEFLATE);
        const exporttest::RGBImage decoded = exporttest::DecodeTIFF(file);
        EXPECT_EQ(decoded.width, plain.width);
        EXPECT_EQ(decoded.height, plain.height);
        EXPECT_EQ(decoded.rgb, plain.rgb);
    }
}

TEST_F(ConvertTest, OutputDirGetsEachInputsNameWithTheFormatsExtension) {
    // One input sits in a subfolder and the other does not, yet both results are looked for
    // directly in "out": only the file's name is carried over, not the folder it came from.
    fs::create_directories(dir / "a");
    fs::copy_file(kPhoto, dir / "a" / "vacances.JPG");
    fs::copy_file(kPhoto, dir / "plage.jpeg");
    fs::create_directories(dir / "out");
    // The format is given as ".TIF", with a dot and in capitals, and the files expected end in
    // ".tif". The input's extension is replaced and not added to, so "vacances.JPG" becomes
    // "vacances.tif".
    ASSERT_EQ(Run({File("a/vacances.JPG"), File("plage.jpeg"), "--format", ".TIF", "--output-dir",
                   File("out"), "--brightness", "-255", "--saturation", "255"}),
              kConvertOk)
        << err.str();
    for (const char* name : {"vacances.tif", "plage.tif"}) {
        SCOPED_TRACE(name);
        // The black buffer compared below takes its length from the decoded picture itself, so it
        // would match a picture of any size; the width and height checks are what tie it to the
        // whole 24 by 17 photograph.
        const exporttest::RGBImage tiff = exporttest::DecodeTIFF(File(std::string("out/") + name));
        EXPECT_EQ(tiff.width, 24);
        EXPECT_EQ(tiff.height, 17);
        // Brightness -255 leaves every pixel black.
        EXPECT_EQ(tiff.rgb, std::vector<std::uint8_t>(tiff.rgb.size(), 0));
    }
}

TEST_F(ConvertTest, AFailingInputIsReportedWithItsOwnTextAndTheOthersAreConverted) {
    // The good picture stands third of four, with failures on both sides of it, so the test shows
    // that an earlier failure does not stop the batch and that a later one does not undo it. One
    // failed input is enough to change the status of the whole run.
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
    // The checks below index three entries, so a wrong count must end the test here. It also
    // proves that the good picture added no line of its own.
    ASSERT_EQ(errors.size(), 3u) << err.str();
    EXPECT_EQ(errors[0], File("notes.xyz") + ": Extension de fichier image inconnue (.xyz)");
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test: the line must begin with the input's path, a colon and a space.
    EXPECT_EQ(errors[1].rfind(File("broken.jpg") + ": ", 0), 0u);
    // The 2 counts the colon and the space after the path, so a longer line means that some text
    // follows them. The words are left open because they belong to the reader.
    EXPECT_GT(errors[1].size(), File("broken.jpg").size() + 2) << "the reader's own text follows";
    EXPECT_EQ(errors[2].rfind(File("missing.png") + ": ", 0), 0u);
    EXPECT_EQ(exporttest::DecodePNG(File("out/good.png")).width, 24);
    EXPECT_FALSE(fs::exists(File("out/notes.png")));
    EXPECT_FALSE(fs::exists(File("out/broken.png")));
}

// A metafile that crashes its player fails alone: the inputs after it are
// converted, whatever the number of jobs.
TEST_F(ConvertTest, AMetafileThatCrashesItsPlayerFailsAloneInABatch) {
    const std::string crashing = CORVELANE_SHARED_TESTDATA_DIR "/hard-inputs/crash_wmf_text_bbox.wmf";
    // The file comes from the shared test data directory and not from the tests' own, so its
    // presence is checked before anything relies on it.
    CORVELANE_REQUIRE_IN_CI(fs::exists(crashing), "no " << crashing);
    const std::string metafile = CORVELANE_TESTDATA_DIR "/metafile/rect.wmf";
    // With three inputs, one job takes them in turn, while three jobs allow the crash to happen
    // while the other two are being converted.
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        // This local name hides the fixture's output stream inside the loop; Run still writes to
        // the member. A folder for each number of jobs keeps the files of the first pass from
        // satisfying the checks of the second.
        const fs::path out = dir / (std::string("out") + jobs);
        fs::create_directories(out);
        err.str("");
        EXPECT_EQ(Run({"--jobs", jobs, kPhoto, crashing, metafile, "--format", "png", "--output-dir", out.string()}),
                  kConvertInputFailed);
        // The whole text is compared, so the crash must give exactly one line, under the crashing
        // file's name, with nothing about the inputs before and after it.
        EXPECT_EQ(err.str(), crashing + ": le métafichier est incorrect\n");
        EXPECT_EQ(exporttest::DecodePNG((out / "baseline.png").string()).width, 24);
        EXPECT_EQ(exporttest::DecodePNG((out / "rect.png").string()).width, 64);
        EXPECT_FALSE(fs::exists(out / "crash_wmf_text_bbox.png"));
    }
}

// The class's message alone does not say why a file could not be opened or
// created; the system's reason follows it. The JPEG library's common
// messages are said in French, as the window says them.
TEST_F(ConvertTest, AFailedOpenOrCreateSaysWhy) {
    // The first run fails on the content of a file that opens well, the second on a missing input,
    // the third on an output whose folder is missing. All three return the same status.
    std::ofstream(File("texte.jpg")) << "hello";
    EXPECT_EQ(Run({File("texte.jpg"), "-o", File("a.png")}), kConvertInputFailed);
    EXPECT_EQ(err.str(), File("texte.jpg") + ": ce n'est pas un fichier JPEG\n");
    EXPECT_EQ(Run({File("absent.jpg"), "-o", File("a.png")}), kConvertInputFailed);
    EXPECT_EQ(err.str(), File("absent.jpg") + ": Impossible d'ouvrir le fichier " + File("absent.jpg") +
                             " : le fichier ou son dossier n'existe pas\n");
    // Even when the output is at fault, the line starts with the input's path, and the message
    // then names the output. A missing folder under -o is met while converting, so it counts as a
    // failed input; a bad --output-dir is a usage error instead.
    EXPECT_EQ(Run({kPhoto, "-o", File("no-folder/a.png")}), kConvertInputFailed);
    EXPECT_EQ(err.str(), kPhoto + ": Impossible de créer le fichier " + File("no-folder/a.png") +
                             " : le fichier ou son dossier n'existe pas\n");
}

// A link loop or a name longer than the system takes, in any path the
// converter opens or creates, is said, not only that the file failed.
TEST_F(ConvertTest, ALinkLoopOrANameTooLongIsSaidForEveryPath) {
    // A relative link target is resolved from the folder that holds the link, so loop-a leads to
    // loop-b and back without end. The target need not exist when the link is made, which is what
    // lets the first of each pair be created.
    fs::create_symlink("loop-b.jpg", dir / "loop-a.jpg");
    fs::create_symlink("loop-a.jpg", dir / "loop-b.jpg");
    fs::create_symlink("loop-d.png", dir / "loop-c.png");
    fs::create_symlink("loop-c.png", dir / "loop-d.png");
    // This link points to itself, so it fails as a folder in the middle of a path, where the pairs
    // above fail as the last element.
    fs::create_symlink("cycle", dir / "cycle");
    // The usual Linux file systems take at most 255 bytes for one name, so 300 is refused whether
    // it stands for the file or for a folder above it.
    const std::string longName(300, 'n');
    struct Case {
        std::string input, output, reason;
    };
    const Case cases[] = {
        {File("loop-a.jpg"), File("a.png"), "trop de niveaux de liens symboliques"},
        {File("cycle/a.jpg"), File("a.png"), "trop de niveaux de liens symboliques"},
        {File(longName + ".jpg"), File("a.png"), "nom trop long"},
        {kPhoto, File("loop-c.png"), "trop de niveaux de liens symboliques"},
        {kPhoto, File("cycle/a.png"), "trop de niveaux de liens symboliques"},
        {kPhoto, File(longName + ".png"), "nom trop long"},
        {kPhoto, File(longName + "/a.png"), "nom trop long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + " -> " + c.output);
        EXPECT_EQ(Run({c.input, "-o", c.output}), kConvertInputFailed);
        // The input tells which side is at fault: a case with the shared photograph tests its
        // output, any other case its input. A new case must keep to this, or the expected verb and
        // path will be the wrong ones.
        const bool opening = c.input != kPhoto;
        EXPECT_EQ(err.str(), c.input + ": Impossible " + (opening ? "d'ouvrir" : "de créer") +
                                 " le fichier " + (opening ? c.input : c.output) + " : " + c.reason + "\n");
    }
}

// A name holding a newline cannot forge a line of its own, nor a terminal
// escape recolour or wipe the report: every line the converter prints
// shows the names' control characters as escapes.
TEST_F(ConvertTest, ControlCharactersInNamesAreEscapedSoOneFailureIsOneLine) {
    struct Case {
        std::string name, shown;
    };
    // Newline and tab become short escapes, the escape character becomes octal \033, and other
    // control bytes become hexadecimal. A backslash is doubled, so a name that really holds a
    // backslash and an "n" differs on screen from one that holds a newline. Accented letters pass
    // unchanged. The third literal is cut after \x07 because a hexadecimal escape would otherwise
    // swallow the "de" of "del".
    const Case cases[] = {
        {"a\nfaux.jpg: le fichier est incorrect.jpg", "a\\nfaux.jpg: le fichier est incorrect.jpg"},
        {"\x1b[2K\x1b[31mrouge.jpg", "\\033[2K\\033[31mrouge.jpg"},
        {"tab\tcr\rbell\x07"
         "del\x7f.jpg",
         "tab\\tcr\\x0dbell\\x07del\\x7f.jpg"},
        {"barre\\n.jpg", "barre\\\\n.jpg"},
        {"été.jpg", "été.jpg"},
    };
    std::vector<std::string> args;
    for (const Case& c : cases) {
        std::ofstream(File(c.name)) << "not a JPEG";
        args.push_back(File(c.name));
    }
    // The sixth input is a real picture with a control character in its name. It brings the total
    // to the 6 seen in the counts and lets the escaping be checked on a progress line that follows
    // a success.
    fs::copy_file(kPhoto, dir / "good\x01.jpg");
    args.push_back(File("good\x01.jpg"));
    fs::create_directories(dir / "out");
    args.insert(args.end(), {"--format", "png", "--output-dir", File("out")});
    // The second pass repeats the batch over the first one's result; no --overwrite is needed,
    // since that output is not one of the inputs.
    for (const bool progress : {false, true}) {
        SCOPED_TRACE(progress);
        EXPECT_EQ(Run(args, progress), kConvertInputFailed);
        std::string expected;
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            // With progress on, each failure first clears the line, then prints its message with a
            // newline, then draws a count that has none, so the next clear wipes that count. The
            // message carries the full path and the count only the file's name.
            if (progress) expected += "\r\x1b[K";
            expected += File(cases[i].shown) + ": ce n'est pas un fichier JPEG\n";
            if (progress) expected += "[" + std::to_string(i + 1) + "/6] " + cases[i].shown;
        }
        // The last count alone ends with a newline, which leaves it standing on the terminal when
        // the batch is over.
        if (progress) expected += "\r\x1b[K[6/6] good\\x01.jpg\n";
        EXPECT_EQ(err.str(), expected);
    }
    // Only what is printed is escaped: the file on disk keeps the raw byte in its name.
    EXPECT_TRUE(fs::exists(File("out/good\x01.png")));

    // The refusal of a command line too: one line, then the hint.
    EXPECT_EQ(Run({kPhoto, "--format", "png", "--output-dir", File("out/good\x01.png/no\nfolder")}),
              kConvertUsageError);
    // The path goes through good\x01.png, which is a regular file, hence the reason about an
    // element that is not a folder. Taking the text up to the first newline also checks the
    // escaping: a raw newline from the name would cut the line short and the comparison would
    // fail.
    EXPECT_EQ(err.str().substr(0, err.str().find('\n')),
              "corvelane-convert: --output-dir " + File("out/good\\x01.png/no\\nfolder") +
                  " n'est pas un dossier : un élément du chemin n'est pas un dossier");
}

TEST_F(ConvertTest, AFileThatEndsEarlyIsConvertedWithAWarning) {
    std::ifstream in(kPhoto, std::ios::binary);
    // The extra parentheses keep the line from being read as a function declaration, and
    // istreambuf_iterator takes every byte, including those that count as white space.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Three quarters leaves the headers whole and cuts into the picture data, so the file still
    // opens as a JPEG and only its end is missing.
    bytes.resize(bytes.size() * 3 / 4);
    // The temporary stream closes, and so flushes, at the end of the statement. The converter
    // therefore sees the complete shortened file.
    std::ofstream(File("coupe.jpg"), std::ios::binary) << bytes;
    EXPECT_EQ(Run({File("coupe.jpg"), "-o", File("coupe.png")}), kConvertOk);
    EXPECT_EQ(err.str(),
              File("coupe.jpg") +
                  ": avertissement : le fichier est incomplet : la partie manquante est remplie de gris\n");
    EXPECT_TRUE(fs::exists(File("coupe.png")));
    // A whole file converts in silence.
    EXPECT_EQ(Run({kPhoto, "-o", File("entier.png")}), kConvertOk);
    EXPECT_EQ(err.str(), "");

    // A GIF whose picture data is cut off: one line, however many frames.
    ASSERT_EQ(Run({kPhoto, "-o", File("entier.gif")}), kConvertOk);
    std::ifstream gif(File("entier.gif"), std::ios::binary);
    std::string gifBytes((std::istreambuf_iterator<char>(gif)), std::istreambuf_iterator<char>());
    // The GIF is cut at two thirds of a file the converter has just written. Its warning is
    // shorter than the JPEG one and says nothing of grey filling.
    gifBytes.resize(gifBytes.size() * 2 / 3);
    std::ofstream(File("coupe.gif"), std::ios::binary) << gifBytes;
    EXPECT_EQ(Run({File("coupe.gif"), "-o", File("coupe-gif.png")}), kConvertOk);
    EXPECT_EQ(err.str(), File("coupe.gif") + ": avertissement : le fichier est incomplet\n");
}

TEST_F(ConvertTest, APictureUnderAnotherFormatsExtensionIsConvertedWithAWarning) {
    // The PNG is made by the converter and then copied under a .jpg name, so both runs below read
    // the same bytes and differ only in the extension they are given.
    ASSERT_EQ(Run({kPhoto, "-o", File("vraie.png")}), kConvertOk);
    fs::copy_file(File("vraie.png"), File("telechargement.jpg"));
    EXPECT_EQ(Run({File("telechargement.jpg"), "-o", File("depuis-jpg.bmp")}), kConvertOk);
    EXPECT_EQ(err.str(), File("telechargement.jpg") + ": avertissement : ce fichier est en réalité une image PNG\n");
    EXPECT_EQ(Run({File("vraie.png"), "-o", File("depuis-png.bmp")}), kConvertOk);
    EXPECT_EQ(err.str(), "");
    std::ifstream a(File("depuis-jpg.bmp"), std::ios::binary), b(File("depuis-png.bmp"), std::ios::binary);
    const std::string fromJpg((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
    const std::string fromPng((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
    // Two files that could not be read would give two empty strings and compare equal, so one of
    // them is first shown to hold something.
    EXPECT_FALSE(fromJpg.empty());
    EXPECT_EQ(fromJpg, fromPng);
}

TEST_F(ConvertTest, RefusesBadCommandLinesBeforeConvertingAnything) {
    fs::copy_file(kPhoto, dir / "p.jpg");
    fs::create_directories(dir / "sub");
    fs::copy_file(kPhoto, dir / "sub" / "p.jpg");
    // A link to itself, for the case where the output folder cannot be resolved.
    fs::create_symlink("loop", dir / "loop");
    // The content is not a BMP at all, yet the refusal expected for it is a usage error about
    // replacing the input. The paths must therefore be compared before the picture is decoded.
    std::ofstream(File("pic.bmp")) << "an input that --format bmp would replace";
    const std::string p = File("p.jpg"), target = File("out.png");
    // The second member is only a fragment that the error text must contain, so a case can name
    // the part that matters to it and leave out the rest.
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // Each case should hold a single mistake, so that the fragment found is the one for that
    // mistake. Names can clash without being equal: p.jpg and sub/p.jpg both become sub/p.gif, and
    // pic.bmp with --format BMP into its own folder becomes pic.bmp again. Both are worked out
    // from the names before any file is written.
    const std::vector<Case> cases = {
        {{"--brightness", "256", p, "-o", target},
         "--brightness prend un nombre entier de -255 à 255, pas « 256 »"},
        {{"--contrast", "-256", p, "-o", target}, "--contrast prend un nombre entier de -255 à 255"},
        {{"--saturation=12x", p, "-o", target}, "--saturation prend un nombre entier"},
        {{"--saturation", "1.5", p, "-o", target}, "pas « 1.5 »"},
        {{"--brightness", "", p, "-o", target}, "--brightness prend"},
        {{p, "-o", target, "--brightness"}, "--brightness demande une valeur"},
        {{p, File("sub/p.jpg"), "-o", target}, "-o prend une seule entrée"},
        {{p, "-o", File("out.heic")},
         "aucun export n'écrit « .heic » (un de bmp, gif, pcx, png, tga, tif, ico, jpg, webp, avif, jxl)"},
        {{p, "-o", File("out")}, "aucun export n'écrit «  »"},
        {{p, "--format", "heif", "--output-dir", File("sub")}, "aucun export n'écrit « heif »"},
        {{p, File("sub/p.jpg"), "--format", "gif", "--output-dir", File("sub")},
         p + " et " + File("sub/p.jpg") + " seraient tous deux écrits dans " + File("sub/p.gif")},
        {{p, "--format", "gif"}, "donnez -o SORTIE, ou --format EXT et --output-dir DOSSIER"},
        {{p, "--output-dir", File("sub")}, "donnez -o SORTIE"},
        {{p, "--format", "gif", "--output-dir", File("p.jpg/nowhere")}, "n'est pas un dossier"},
        {{p, "-o", target, "--format", "gif", "--output-dir", File("sub")}, "-o ne se combine"},
        {{p, "-o", target, "-o", File("again.png")}, "-o est donnée deux fois"},
        {{p, "-o", target, "--output", File("again.png")}, "--output est donnée deux fois"},
        {{"--brightness", "1", "--brightness=2", p, "-o", target}, "--brightness est donnée deux fois"},
        {{"--jobs", "2", p, "--jobs", "2", "-o", target}, "--jobs est donnée deux fois"},
        {{"--keep-orientation", p, "--keep-orientation", "-o", target},
         "--keep-orientation est donnée deux fois"},
        {{"--overwrite", "--overwrite", p, "-o", target}, "--overwrite est donnée deux fois"},
        {{"--overwrite=yes", p, "-o", target}, "--overwrite ne prend pas de valeur"},
        {{"--max-megapixels", "0", p, "-o", target},
         "--max-megapixels prend un nombre entier de 1 à 1000000000, pas « 0 »"},
        {{"--max-megapixels=2.5", p, "-o", target}, "pas « 2.5 »"},
        {{File("pic.bmp"), "-o", File("pic.bmp")},
         File("pic.bmp") + " est l'entrée elle-même : la convertir la remplacerait ; donnez --overwrite"},
        {{File("pic.bmp"), "--format", "BMP", "--output-dir", dir.string()}, "est l'entrée elle-même"},
        {{"--size", "3", p, "-o", target}, "option inconnue --size"},
        {{p, "-o", File("out.heif")}, "aucun export n'écrit « .heif »"},
        {{"--jobs", "0", p, "-o", target}, "--jobs prend un nombre entier d'au moins 1, pas « 0 »"},
        {{"--jobs", "deux", p, "-o", target}, "--jobs prend"},
        {{"--jobs", "100000", p, "-o", target}, "--jobs prend un nombre entier de 1 à 4096, pas « 100000 »"},
        {{"--jobs=-2", p, "-o", target}, "--jobs prend un nombre entier d'au moins 1, pas « -2 »"},
        {{p, "--format", "gif", "--output-dir", File("loop")},
         "--output-dir " + File("loop") + " n'est pas un dossier : trop de niveaux de liens symboliques"},
        {{p, "--format", "gif", "--output-dir", File(std::string(300, 'd'))},
         "n'est pas un dossier : nom trop long"},
        {{"-o", target}, "aucune image d'entrée"},
        {{}, "aucune image d'entrée"},
        // After "--", "-o" is an input's name.
        {{"--", "-o", target}, "donnez -o SORTIE"},
        // The writers' options: values out of range, and options the
        // output's format has no use for.
        {{p, "--quality", "0", "-o", File("x.jpg")}, "--quality prend un nombre entier de 1 à 100, pas « 0 »"},
        {{p, "--quality=101", "-o", File("x.webp")}, "--quality prend un nombre entier de 1 à 100, pas « 101 »"},
        {{p, "--chroma", "422", "-o", File("x.jpg")}, "--chroma prend 420 ou 444, pas « 422 »"},
        {{p, "--png-level", "10", "-o", File("x.png")}, "--png-level prend un nombre entier de 0 à 9"},
        {{p, "--lossless", "-o", File("x.jpg")}, "--lossless ne s'applique pas au format JPEG"},
        {{p, "--quality", "80", "-o", File("x.png")}, "--quality ne s'applique pas au format PNG"},
        {{p, "--chroma", "444", "-o", File("x.webp")}, "--chroma ne s'applique pas au format WebP"},
        {{p, "--progressive", "-o", File("x.avif")}, "--progressive ne s'applique pas au format AVIF"},
        {{p, "--png-level", "9", "-o", File("x.tif")}, "--png-level ne s'applique pas au format TIFF"},
        {{p, "--compression", "zip", "-o", File("x.tif")}, "--compression prend none, lzw ou deflate, pas « zip »"},
        {{p, "--compression", "lzw", "-o", File("x.png")},
         "--compression ne s'applique pas au format PNG (seulement à TIFF)"},
        {{p, "--compression=none", "--format", "jpg", "--output-dir", File("")},
         "--compression ne s'applique pas au format JPEG"},
        {{p, "--quality", "80", "--lossless", "-o", File("x.jxl")}, "--quality et --lossless s'excluent"},
    };
    for (const Case& c : cases) {
        std::string line;
        // The arguments are joined only for the trace, so that a failure shows which command line
        // caused it.
        for (const std::string& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        EXPECT_EQ(Run(c.args), kConvertUsageError);
        // The message has three parts, each checked apart: the program's name at the very start,
        // the hint about --help, and the case's own words somewhere in the text. Nothing may go to
        // standard output.
        EXPECT_EQ(err.str().rfind("corvelane-convert: ", 0), 0u) << err.str();
        EXPECT_NE(err.str().find("Essayez « corvelane-convert --help »."), std::string::npos) << err.str();
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        EXPECT_EQ(out.str(), "");
        // These two are the files that many of the command lines would have written had they been
        // accepted, so finding neither shows that the refusal came before the work.
        EXPECT_FALSE(fs::exists(target));
        EXPECT_FALSE(fs::exists(File("sub/p.gif")));
    }
}

// x.bmp -o x.bmp (or through a link to it) would replace the original with
// its adjusted copy: only --overwrite lets it.
TEST_F(ConvertTest, AnOutputThatIsItsOwnInputNeedsOverwrite) {
    ASSERT_EQ(Run({kPhoto, "-o", File("x.bmp")}), kConvertOk) << err.str();
    // The link has another name but leads to the same file, so the next run is refused only if the
    // converter compares the files reached and not the spelling of the paths.
    fs::create_symlink(File("x.bmp"), dir / "link.bmp");
    // The bytes are kept before the refused run, to prove that it left the file alone, and serve
    // again after the accepted one, where brightness 90 must have changed them.
    const std::vector<std::uint8_t> original = exporttest::ReadBytes(File("x.bmp"));
    EXPECT_EQ(Run({File("x.bmp"), "--brightness", "90", "-o", File("link.bmp")}), kConvertUsageError);
    EXPECT_NE(err.str().find("--overwrite"), std::string::npos) << err.str();
    EXPECT_EQ(exporttest::ReadBytes(File("x.bmp")), original);
    // Here the clash comes from the other way of naming outputs: x.bmp with the bmp extension, in
    // the folder it already lies in, is x.bmp itself. With --overwrite the same clash is accepted.
    EXPECT_EQ(Run({File("x.bmp"), "--brightness", "90", "--overwrite", "--format", "bmp", "--output-dir",
                   dir.string()}),
              kConvertOk)
        << err.str();
    EXPECT_NE(exporttest::ReadBytes(File("x.bmp")), original);
    // The accepted run names x.bmp directly, and the link beside it must still be a link and not a
    // second file.
    EXPECT_TRUE(fs::is_symlink(dir / "link.bmp"));
}

// --overwrite accepts an output that is the input, never one the user may
// not write: such a file stays, and its line says why.
TEST_F(ConvertTest, AWriteProtectedOutputIsKeptEvenWithOverwrite) {
    std::ofstream(File("x.bmp")) << "old picture";
    // The mode is replaced, not added to, so nobody keeps the right to write. The right to rename
    // or delete a file belongs to its folder, which is why a writer that puts a new file in place
    // has to look at the old one's mode, and why TearDown can still remove this one.
    fs::permissions(File("x.bmp"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    for (const bool overwrite : {false, true}) {
        std::vector<std::string> args{kPhoto, "-o", File("x.bmp")};
        if (overwrite) args.push_back("--overwrite");
        // The status is a failed input even without --overwrite: the output is not the input here,
        // so the command line itself is acceptable and the refusal comes when the file is to be
        // written.
        EXPECT_EQ(Run(args), kConvertInputFailed);
        EXPECT_EQ(err.str(), kPhoto + ": Impossible de remplacer le fichier " + File("x.bmp") +
                                 " : le fichier est protégé en écriture\n");
        const std::vector<std::uint8_t> kept = exporttest::ReadBytes(File("x.bmp"));
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "old picture");
    }
}

// What the converter writes reads back within two pictures of memory: the
// PNG reader inflates its rows one at a time, and the engine takes the
// decoded bitmap instead of drawing the planes into a copy of a copy.
TEST_F(ConvertTest, APngItWroteReadsBackWithinTwoPictures) {
    TBitmap picture;
    picture.SetPixelFormat(TPixelFormat::pf24bit);
    picture.SetSize(700, 500);
    // The values run over a row's 3 * 700 = 2100 bytes and wrap at 256. They change with both
    // coordinates, so a row or column put in the wrong place shows in the final comparison.
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < 3 * picture.Width(); ++x)
            picture.ScanLine(y)[x] = std::uint8_t(x * 7 + y * 3 + (x * y) % 11);
    picture.SaveToFile(File("source.bmp"));
    // The PNG is written before the limit is set, so only reading it back is held to the limit.
    ASSERT_EQ(Run({File("source.bmp"), "-o", File("written.png")}), 0) << err.str();
    const std::size_t onePicture = picture.RowStride() * std::size_t(picture.Height());
    // The limit follows the bitmap's real stride. With rows of exactly 2100 bytes a picture is
    // 1,050,000 bytes, and two of them plus 256 KiB make 2,362,144, which leaves no room for a
    // third copy.
    SetPictureSizeLimitForTesting(2 * onePicture + (256 << 10));
    const int status = Run({File("written.png"), "-o", File("read-back.bmp")});
    // The limit is set back before the status is checked, because a failing ASSERT leaves the test
    // at once and would leave the limit in force for the tests that follow.
    SetPictureSizeLimitForTesting(0);
    ASSERT_EQ(status, 0) << err.str();
    // Neither BMP nor PNG loses anything at 24 bits, so the trip from one to the other and back
    // must give the same file byte for byte.
    EXPECT_TRUE(exporttest::ReadBytes(File("read-back.bmp")) == exporttest::ReadBytes(File("source.bmp")));
}

// Crafted files of a few bytes: a PNG header announcing 2000 x 1000 pixels
// (refused before anything is decoded when the limit is lower), GIFs of a
// 0 x 0 screen or of a screen without an image block (no pixel: no file),
// and a FIFO among the inputs (refused at once, the others still converted).
TEST_F(ConvertTest, TooManyPixelsNoPixelsAndNoRegularFileFailTheirInputOnly) {
    const std::string large = CORVELANE_TESTDATA_DIR "/png/header-2000x1000.png";
    const std::string empty = CORVELANE_TESTDATA_DIR "/gif/empty-screen.gif";
    // The output exists beforehand, so the test can also show that a conversion that fails leaves
    // the old file as it was.
    std::ofstream(File("old.bmp")) << "old picture";
    // 2000 x 1000 is 2,000,000 pixels, or two megapixels. A limit of 1 refuses the picture by its
    // size.
    EXPECT_EQ(Run({"--max-megapixels", "1", large, "-o", File("old.bmp")}), kConvertInputFailed);
    EXPECT_EQ(err.str(), large + ": Image trop grande : 2000 × 1000 pixels (au plus 1 mégapixels)\n");
    // A picture exactly at the limit is accepted, so the message about size must be gone. The run
    // still fails, since the file announces its pixels without holding them, but for a reason that
    // comes later.
    EXPECT_EQ(Run({"--max-megapixels=2", large, "-o", File("old.bmp")}), kConvertInputFailed);
    EXPECT_EQ(err.str().find("Image trop grande"), std::string::npos) << "2 MP pass: " << err.str();
    // A screen with no image block holds no pixel either, however large.
    for (const std::string& pixelless :
         {empty, std::string(CORVELANE_TESTDATA_DIR "/gif/screen-without-image.gif"),
          std::string(CORVELANE_TESTDATA_DIR "/gif/large-screen-without-image.gif")}) {
        EXPECT_EQ(Run({pixelless, "-o", File("old.bmp")}), kConvertInputFailed) << pixelless;
        EXPECT_EQ(err.str(), pixelless + ": Le fichier " + pixelless + " ne contient aucun pixel\n");
        const std::vector<std::uint8_t> old = exporttest::ReadBytes(File("old.bmp"));
        EXPECT_EQ(std::string(old.begin(), old.end()), "old picture") << pixelless;
    }

    // Opening a FIFO for reading normally waits until somebody opens it for writing, and nobody
    // does here. The converter must look at the kind of file before it waits, or the batch would
    // never reach good.jpg.
    ASSERT_EQ(::mkfifo(File("pipe.jpg").c_str(), 0600), 0);
    fs::copy_file(kPhoto, dir / "good.jpg");
    fs::create_directories(dir / "out");
    EXPECT_EQ(Run({File("pipe.jpg"), File("good.jpg"), "--format", "png", "--output-dir", File("out")}),
              kConvertInputFailed);
    EXPECT_EQ(err.str(), File("pipe.jpg") + ": Impossible d'ouvrir le fichier " + File("pipe.jpg") +
                             " : ce n'est pas un fichier ordinaire\n");
    EXPECT_EQ(exporttest::DecodePNG(File("out/good.png")).width, 24);
    EXPECT_FALSE(fs::exists(File("out/pipe.png")));
}

// A reader that runs out of memory the way the standard library says it.
class TOutOfMemoryGraphic : public TBitmap {
public:
    // The stream is never read, so the one byte in the test's file is enough: its extension leads
    // to this class and the failure comes from here.
    void LoadFromStream(TStream&) override { throw std::bad_alloc(); }
    // Without this override the inherited method would decide the type of a new instance, which
    // might then be a plain TBitmap that does not throw.
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TOutOfMemoryGraphic>(); }
};

TEST_F(ConvertTest, RunningOutOfMemorySaysSoInFrench) {
    // The registration holds for the whole process, not for this test, so the class is taken out
    // again right after the run. Only EXPECT checks stand in between, which do not leave the test,
    // so that step is reached even when one fails.
    TPicture::RegisterFileFormat("nomem", "Test", {"TOutOfMemoryGraphic", [] {
                                                       return std::unique_ptr<TGraphic>(
                                                           std::make_unique<TOutOfMemoryGraphic>());
                                                   }});
    std::ofstream(File("big.nomem")) << "x";
    fs::copy_file(kPhoto, dir / "good.jpg");
    fs::create_directories(dir / "out");
    EXPECT_EQ(Run({File("big.nomem"), File("good.jpg"), "--format", "bmp", "--output-dir", File("out")}),
              kConvertInputFailed);
    TPicture::UnregisterGraphicClass("TOutOfMemoryGraphic");
    EXPECT_EQ(err.str(), File("big.nomem") + ": Mémoire insuffisante\n");
    EXPECT_TRUE(fs::exists(File("out/good.bmp")));
}

TEST_F(ConvertTest, HelpDocumentsTheOptionsAndConvertsNothing) {
    // The rest of the line is a complete, valid conversion, so what is tested is that --help wins
    // over it. The text goes to standard output and the run counts as a success.
    EXPECT_EQ(Run({"--help", kPhoto, "-o", File("x.png")}), kConvertOk);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(out.str(), ConvertUsage());
    // The text is compared in full with ConvertUsage above; these fragments then check that the
    // usage itself still mentions each option and each group of formats.
    for (const char* part :
         {"Usage : corvelane-convert", "--brightness N", "--contrast N", "--saturation N", "-o SORTIE",
          "--format EXT", "--output-dir DOSSIER", "bmp, gif, pcx, png, tga, tif, ico", "--keep-orientation",
          "--jobs N", "luminosité", "Code de retour", "jpg, webp, avif, jxl", "--quality N", "--lossless",
          "--chroma 420|444", "--progressive", "--png-level N", "--compression none|lzw|deflate"})
        EXPECT_NE(out.str().find(part), std::string::npos) << part;
    // SetUp made the folder empty and this test puts nothing in it, so any entry would be a file
    // written despite --help.
    EXPECT_TRUE(DirEmpty());
}

// A batch of good and failing inputs, with the failures between the good ones.
std::vector<std::string> MixedBatch(const fs::path& dir) {
    // The order is photo0, photo1, missing, photo2, photo3, photo4, broken, photo5, photo6: nine
    // inputs, seven of them good. The callers rely on photo0 being first, photo6 last and
    // missing.jpg coming before broken.jpg.
    std::vector<std::string> inputs;
    for (int i = 0; i < 7; ++i) {
        const fs::path good = dir / ("photo" + std::to_string(i) + ".jpg");
        fs::copy_file(kPhoto, good);
        inputs.push_back(good.string());
        // This file is never created, so it fails when opened, while broken.jpg opens and then
        // fails when read.
        if (i == 1) inputs.push_back((dir / "missing.jpg").string());
        if (i == 4) {
            std::ofstream(dir / "broken.jpg") << "not a JPEG";
            inputs.push_back((dir / "broken.jpg").string());
        }
    }
    return inputs;
}

TEST_F(ConvertTest, SeveralJobsWriteTheSameFilesAndReportLikeOne) {
    const std::vector<std::string> inputs = MixedBatch(dir);
    std::vector<std::string> said;
    std::vector<std::map<std::string, std::vector<std::uint8_t>>> written;
    for (const char* jobs : {"1", "4"}) {
        const fs::path outDir = dir / (std::string("out") + jobs);
        fs::create_directories(outDir);
        std::vector<std::string> args = inputs;
        args.insert(args.end(),
                    {"--jobs", jobs, "--contrast", "30", "--format", "gif", "--output-dir", outDir.string()});
        EXPECT_EQ(Run(args), kConvertInputFailed) << jobs;
        said.push_back(err.str());
        written.emplace_back();
        // The folder is listed in no particular order; a map keyed by file name makes the two runs
        // comparable whatever order each listing gives.
        for (const auto& e : fs::directory_iterator(outDir))
            written.back()[e.path().filename().string()] = exporttest::ReadBytes(e.path().string());
    }
    // The two runs write to different folders, but both failures concern the inputs, so no line
    // names an output and the texts can be compared as they are.
    EXPECT_EQ(said[1], said[0]);
    // The errors come in input order.
    EXPECT_EQ(said[0].find(File("missing.jpg") + ": "), 0u) << said[0];
    EXPECT_NE(said[0].find("\n" + File("broken.jpg") + ": "), std::string::npos) << said[0];
    EXPECT_EQ(written[0].size(), 7u);
    EXPECT_EQ(written[1], written[0]);
}

TEST_F(ConvertTest, OnATerminalABatchCountsTheInputsDone) {
    const std::vector<std::string> inputs = MixedBatch(dir);
    fs::create_directories(dir / "out");
    std::vector<std::string> args = inputs;
    args.insert(args.end(), {"--jobs", "3", "--format", "png", "--output-dir", File("out")});
    ASSERT_EQ(Run(args, true), kConvertInputFailed);
    const std::string shown = err.str();
    // Each count is drawn over the last one; errors clear it first and stand on lines of their own.
    EXPECT_NE(shown.find("[1/9] photo0.jpg"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\r\x1b[K" + File("missing.jpg") + ": "), std::string::npos) << shown;
    EXPECT_NE(shown.find("[9/9] photo6.jpg\n"), std::string::npos) << shown;
    // The lines a terminal keeps: each "\r\x1b[K" wipes the line being written.
    std::vector<std::string> kept;
    std::string current;
    // Each turn takes the text up to the next clear sequence, or up to the end if there is none.
    // Lines closed by a newline are kept, and what is left unfinished is dropped, as a terminal
    // would wipe it: a bare "[1/9] photo0.jpg" disappears, an error line stays.
    for (std::size_t at = 0; at <= shown.size();) {
        const std::size_t clear = std::min(shown.find("\r\x1b[K", at), shown.size());
        for (char ch : shown.substr(at, clear - at)) {
            if (ch != '\n') {
                current += ch;
                continue;
            }
            kept.push_back(current);
            current.clear();
        }
        current.clear();
        // The sequence is four characters long: carriage return, escape, bracket and K. After the
        // last piece this steps past the end of the text, which ends the loop.
        at = clear + 4;
    }
    // What is left besides the last count is the plain report.
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), "[9/9] photo6.jpg");
    // The final count ends with a newline and so survives in the list. It is removed to leave only
    // the errors for the comparison with a run without progress.
    kept.pop_back();
    std::string errorsOnly;
    for (const std::string& line : kept)
        errorsOnly += line + "\n";
    ASSERT_EQ(Run(args), kConvertInputFailed);
    // The error lines print full paths, so this check needs a temporary folder whose own path
    // holds no opening bracket.
    EXPECT_EQ(err.str().find('['), std::string::npos) << "no counts off a terminal";
    EXPECT_EQ(errorsOnly, err.str());
}

TEST_F(ConvertTest, PhotographsAreTurnedUnlessTheStoredOrderIsKept) {
    photofixtures::Options options;
    // In Exif, orientation 6 means that the stored picture must be turned a quarter clockwise to
    // be upright.
    options.exif = photofixtures::ExifBlock(6);
    // The colour changes with column, row and channel, so a turn the wrong way would not go
    // unseen. The sums can pass 255, up to 230 + 45 + 140 = 415, and the cast keeps the low byte.
    const auto jpeg = photofixtures::Encode(24, 16, options, [](int x, int y, int c) {
        return static_cast<std::uint8_t>(x * 10 + y * 3 + c * 70);
    });
    const std::string photo = File("camera.jpg");
    std::ofstream(photo, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    ASSERT_EQ(Run({photo, "-o", File("turned.png")}), kConvertOk) << err.str();
    ASSERT_EQ(Run({"--keep-orientation", photo, "-o", File("stored.png")}), kConvertOk) << err.str();
    // The decoded pixels lie row after row, three bytes each. The stored picture's bottom-left
    // pixel is column 0 of row 15 and so begins at byte 15 * 24 * 3 = 1080; in the turned picture
    // the same pixel begins at byte 0.
    const exporttest::RGBImage turned = exporttest::DecodePNG(File("turned.png"));
    const exporttest::RGBImage stored = exporttest::DecodePNG(File("stored.png"));
    EXPECT_EQ(turned.width, 16);
    EXPECT_EQ(turned.height, 24);
    EXPECT_EQ(stored.width, 24);
    EXPECT_EQ(stored.height, 16);
    // A quarter clockwise: the stored bottom-left pixel is shown top left.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(turned.rgb[std::size_t(c)], stored.rgb[std::size_t(15 * 24 * 3 + c)]);
    // The switch lasts for that run only.
    ASSERT_EQ(Run({photo, "-o", File("again.png")}), kConvertOk);
    // A width of 16 again shows that --keep-orientation in the run before left nothing behind in
    // the process.
    EXPECT_EQ(exporttest::DecodePNG(File("again.png")).width, 16);
}

TEST_F(ConvertTest, DoubleDashEndsTheOptionsAndLongExtensionsAreAccepted) {
    fs::copy_file(kPhoto, dir / "-photo.jpg");
    fs::create_directories(dir / "out");
    const fs::path keep = fs::current_path();
    // The input's name must itself begin with a dash, which a full path would hide, so the test
    // moves into the folder and uses relative names. The current folder belongs to the whole
    // process and is restored before the first ASSERT can leave the test.
    fs::current_path(dir);
    const int status = Run({"-o", "photo.tiff", "--", "-photo.jpg"});
    const int batch = Run({"--format", "TIFF", "--output-dir", "out", "--", "-photo.jpg"});
    fs::current_path(keep);
    ASSERT_EQ(status, kConvertOk) << err.str();
    ASSERT_EQ(batch, kConvertOk) << err.str();
    EXPECT_EQ(exporttest::DecodeTIFF(File("photo.tiff")).width, 24);
    // The extension asked for is kept in its long form and only put in lower case: TIFF gives
    // "-photo.tiff", not "-photo.tif". Both ways of naming the output must write the same bytes.
    EXPECT_EQ(exporttest::ReadBytes(File("out/-photo.tiff")), exporttest::ReadBytes(File("photo.tiff")));
}

TEST_F(ConvertTest, TheProgramReadsWhatTheWindowReadsAndReportsThroughItsExitStatus) {
    fs::copy_file(kPhoto, dir / "photo.jpg");
    std::ofstream(File("notes.xyz")) << "x";
    const std::string program = CORVELANE_CONVERT_PROGRAM;
    // This starts the built program through the shell, which splits the arguments at spaces, so
    // the paths must hold none. Standard error goes to a file that each call replaces, and the
    // result is -1 when the program did not exit by itself.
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
    // The environment sets the pixel limit; the option wins over it.
    const std::string large = CORVELANE_TESTDATA_DIR "/png/header-2000x1000.png";
    // The assignment in front of the program's name sets the variable for that one command, so
    // neither the test process nor later runs see it. The status and the message come back as a
    // pair and can be compared in one step.
    const auto limited = [&](const std::string& megapixels, const std::string& args) {
        const int status = std::system(("CORVELANE_MAX_MEGAPIXELS=" + megapixels + " " + program + " " +
                                        args + " 2>" + File("stderr.txt"))
                                           .c_str());
        const std::vector<std::uint8_t> text = exporttest::ReadBytes(File("stderr.txt"));
        return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                              std::string(text.begin(), text.end()));
    };
    EXPECT_EQ(limited("1", large + " -o " + File("large.bmp")),
              std::make_pair(int(kConvertInputFailed),
                             large + ": Image trop grande : 2000 × 1000 pixels (au plus 1 mégapixels)\n"));
    EXPECT_EQ(
        limited("1", "--max-megapixels 3 " + large + " -o " + File("large.bmp")).second.find("trop grande"),
        std::string::npos);
    // A batch whose standard error is a file prints its messages only.
    fs::create_directories(dir / "out");
    // Here the program itself must notice that standard error is not a terminal; in the tests
    // above the fixture decides that through its flag.
    EXPECT_EQ(run(File("photo.jpg") + " " + File("notes.xyz") + " --format png --output-dir " + File("out")),
              kConvertInputFailed);
    const std::vector<std::uint8_t> batch = exporttest::ReadBytes(File("stderr.txt"));
    EXPECT_EQ(std::string(batch.begin(), batch.end()),
              File("notes.xyz") + ": Extension de fichier image inconnue (.xyz)\n");
}

// Without --jobs the converter follows the processors it may use: under a
// two-processor affinity mask it converts two inputs at once, each on one
// thread. The program is stopped in the middle of a batch and its threads
// counted: the main thread, at most two conversions and at most two row
// threads for each.
TEST_F(ConvertTest, TheDefaultJobsFollowTheAffinityMask) {
    const std::optional<cpu_set_t> two = testing_masks::FirstProcessors(2, 2);
    if (!two) GTEST_SKIP() << "two processors or fewer: a mask of two limits nothing";
    // Half a megapixel each, enough for a row loop to split were it allowed to.
    TBitmap picture;
    // 800 x 640 makes 512,000 pixels. The format is set to three bytes a pixel because the loop
    // below fills 3 * 800 bytes of each row.
    picture.SetPixelFormat(TPixelFormat::pf24bit);
    picture.SetSize(800, 640);
    for (int y = 0; y < picture.Height(); ++y)
        std::fill_n(picture.ScanLine(y), 3 * 800, static_cast<std::uint8_t>(y));
    picture.SaveToFile(File("picture.bmp"));
    constexpr int kInputs = 100;
    std::vector<std::string> args = {
        CORVELANE_CONVERT_PROGRAM, "--contrast", "40", "--format", "png", "--output-dir", File("out")};
    for (int i = 0; i < kInputs; ++i) {
        // Hard links give a hundred names to one stored picture, so the inputs cost almost no disk
        // space while each has a name of its own and therefore an output of its own, from p0.png
        // to p99.png.
        fs::create_hard_link(dir / "picture.bmp", dir / ("p" + std::to_string(i) + ".bmp"));
        args.push_back(File("p" + std::to_string(i) + ".bmp"));
    }
    fs::create_directories(dir / "out");
    // The pointers are taken only once the argument list is complete: adding another string could
    // move the earlier ones and leave their pointers dangling. The list must live until execv,
    // which also needs the closing null pointer.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The affinity mask survives execv, so the program is already limited when it first looks
        // at its processors. The child leaves through _exit, without running the test program's
        // own clean-up, and 100 or 101 tells which of the two calls failed.
        if (::sched_setaffinity(0, sizeof *two, &*two) != 0) ::_exit(100);
        ::execv(argv[0], argv.data());
        ::_exit(101);
    }
    // The first entry in the output folder shows that the program has started up and is at work on
    // the batch, which is the moment to count its threads.
    while (fs::directory_iterator(dir / "out") == fs::directory_iterator())
        std::this_thread::yield();
    ASSERT_EQ(::kill(child, SIGSTOP), 0);
    int status = 0;
    // WUNTRACED makes waitpid return when the child stops and not only when it ends. Waiting for
    // it means that the threads and files counted next no longer change. Had the batch already
    // finished, the child would be reported as exited and the next check would say so.
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    const fs::path tasks = "/proc/" + std::to_string(child) + "/task";
    // On Linux this folder holds one entry for each thread of the process, so counting the entries
    // counts the threads.
    const auto threads = std::distance(fs::directory_iterator(tasks), fs::directory_iterator());
    const auto written = std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator());
    ::kill(child, SIGCONT);
    // The child is let go on and waited for a second time, now until it ends, which also collects
    // its exit status so that no dead process is left behind.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), kConvertOk);
    // Fewer than 50 of the 100 files may exist at the stop. Otherwise the thread count might come
    // from the end of the batch, when workers have already finished, and would prove little.
    EXPECT_LT(written, kInputs / 2) << "stopped too late to see the batch at work";
    EXPECT_GE(threads, 1);
    // One main thread, and two conversions with two row threads between them at most for each as
    // the count allows: 1 + 2 * 2 = 5.
    EXPECT_LE(threads, 1 + 2 * 2);
    // The pause must not have cost an output: each of the hundred inputs has its file at the end,
    // and nothing else is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), kInputs);
}

} // namespace
} // namespace corvelane
