// What a user is told when a file cannot be opened: the code table has
// French words for every code; a broken file of each reader gives a French
// reason that names the file, with the reader's fixed English text after it;
// and the converter's standard error holds only "INPUT: reason" lines, the
// libraries' own prints kept off it.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/user_messages.h"
#include "formats/autodesk/autodesk_graphic.h"
#include "formats/cut/cut_graphic.h"
#include "formats/pcx/pcx_graphic.h"
#include "formats/pcx/pcx_image.h"
#include "formats/png/png_object.h"
#include "formats/ppm/ppm_graphic.h"
#include "formats/psd/psd_graphic.h"
#include "formats/registry/picture_formats.h"
#include "formats/rla/rla_graphic.h"
#include "formats/sgi/sgi_graphic.h"
#include "formats/tga/targa.h"
#include "formats/tiff/tiff_graphic.h"
#include "platform/graphics.h"
#include "platform/messages.h"
#include "platform/sanitizers.h"

namespace corvelane {
namespace {

namespace fs = std::filesystem;

// Count is the end of the range and not a message: the loop runs over the values before it, so a
// code added without French words fails here, and Count itself must give an empty text.
TEST(MessageCodes, EveryCodeHasFrenchWords) {
    for (int i = 0; i < int(TMessageCode::Count); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(FrenchWords(TMessageCode(i)).empty());
    }
    EXPECT_TRUE(FrenchWords(TMessageCode::Count).empty());
}

TEST(MessageCodes, WordsArgumentsAndDetailMakeOneLine) {
    // The French words come from the code, and the detail follows in brackets. Without arguments
    // the PSD case shows the fixed English text.
    EXPECT_EQ(FrenchReason(TMessageCode::PsdInvalid, psd_msg::Invalid, {}),
              "le fichier PSD est incorrect (Not a valid psd file.)");
    // A library's text on several lines, or none at all.
    EXPECT_EQ(FrenchReason(TMessageCode::HeifInvalid, "HEIF : image incorrecte", {"No 'meta' box\n"}),
              "le fichier HEIF est incorrect (No 'meta' box)");
    // With no library text the brackets disappear altogether, and the French text passed in is not
    // repeated as a detail. OwnText has no words of its own and returns the passed text as it is.
    EXPECT_EQ(FrenchReason(TMessageCode::HeifInvalid, "HEIF : image incorrecte", {}),
              "le fichier HEIF est incorrect");
    EXPECT_EQ(FrenchReason(TMessageCode::OwnText, "Image trop grande", {}), "Image trop grande");
}

// Registers the picture formats and gives each test an empty directory for its broken files. SetUp
// runs before every test, so the registration is repeated when several tests share a process.
class FailureReasonsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPictureFormats();
        dir = fs::temp_directory_path() /
              ("corvelane-reasons-" + std::to_string(::getpid()) + "-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Takes a std::string so that contents with zero bytes arrive whole, and writes in binary mode
    // so that line ends are kept. The stream is closed by the time the path is returned, ready for
    // a reader to open.
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    fs::path dir;
};

// Cuts a good sample short to make a broken file. A sample shorter than count is returned whole,
// and one that cannot be opened gives an empty string, not an error.
std::string Head(const std::string& file, std::size_t count) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.substr(0, count);
}

// The window's sentence for a failed open, as its box shows it.
std::string OpenFailure(const std::string& file) {
    try {
        ExplainFailures([&] { TPicture::LoadGraphicFromFile(file); }, OpenFailureText, file);
    } catch (const Exception& e) {
        return e.Message();
    }
    // Returned when the load succeeds. It matches none of the expected sentences, so a reader that
    // accepts a broken file shows up plainly in the failure message.
    return "(opened)";
}

TEST_F(FailureReasonsTest, ABrokenFileOfEachReaderIsNamedAndExplainedInFrench) {
    const std::string pack = CORVELANE_TESTDATA_DIR "/pack/";
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
        const char* english;
    };
    // Lengths are given wherever the bytes contain zeros, which would otherwise end the literal.
    // The PNG stops two bytes into its width: 8 of signature, 4 of length, 4 of type and 2 more
    // make 18. The TIFF is complete but its directory, at offset 8, has no entries. The PCX files
    // are a full 128-byte header with a wrong first byte.
    const Case cases[] = {
        {"coupe.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0", 18), "le fichier PNG est incomplet",
         pngmsg::UnexpectedEnd},
        {"faux.tif", std::string("II*\0\x08\0\0\0\0\0", 10), "le fichier TIFF est incorrect",
         tiff_msg::Invalid},
        {"coupe.psd", Head(pack + "rgb.psd", 30), "le fichier PSD est incorrect", psd_msg::Invalid},
        // .pcx is the program's own class, .pcc the reader pack's.
        {"faux.pcx", std::string(128, '\x05'), "le fichier PCX est incorrect",
         pcx_msg::IllegalIdentification},
        {"faux.pcc", std::string(128, '\x05'), "le fichier PCX est incorrect", pcx_graphic_msg::NotPcx},
        {"coupe.tga", std::string("\0\0\x02\0\0", 5), "le fichier TGA est incorrect", tga_msg::InvalidImage},
        {"coupe.sgi", Head(pack + "rgb.sgi", 40), "le fichier SGI est incorrect", sgi_msg::Invalid},
        {"coupe.rla", Head(pack + "rgba.rla", 100), "le fichier RLA est incorrect", rla_msg::Invalid},
        {"coupe.cut", Head(pack + "small.cut", 4), "le fichier CUT est incorrect", cut_msg::Invalid},
        {"faux.pic", std::string(64, '\x01'), "seules les anciennes images Autodesk sont prises en charge",
         autodesk_msg::Unsupported},
        {"faux.pam", "P7\nWIDTH 2\nHEIGHT x\nENDHDR\n", "le fichier Netpbm est incorrect", ppm_msg::Invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole sentence is compared, so it also fixes that the file is named without its
        // folder and that the English text stands last, in brackets.
        EXPECT_EQ(OpenFailure(Write(c.name, c.bytes)), std::string("Impossible d'ouvrir « ") + c.name +
                                                           " » : " + c.reason + " (" + c.english + ")");
    }
}

TEST_F(FailureReasonsTest, TheLibrariesTextsAreSaidInFrench) {
    // libjpeg's message for a file without a frame, its text kept after the words.
    const std::string noFrame = Write("sans-image.jpg", std::string("\xff\xd8\xff\xda\0\x02", 6));
    const std::string said = OpenFailure(noFrame);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    // The text in the brackets belongs to the library and is left open.
    EXPECT_EQ(said.rfind("Impossible d'ouvrir « sans-image.jpg » : le fichier JPEG est incorrect (", 0), 0u)
        << said;
    // The literal is split because the f of "ftyp" is a hex digit and would be read as part of
    // \x10. The 16 bytes are one complete box of size, type, brand and version, with nothing after
    // it.
    const std::string notHeif = Write("faux.heic", std::string("\0\0\0\x10"
                                                               "ftypheic\0\0\0\0",
                                                               16));
    EXPECT_EQ(
        OpenFailure(notHeif).rfind("Impossible d'ouvrir « faux.heic » : le fichier HEIF est incorrect", 0),
        0u)
        << OpenFailure(notHeif);
}

// Every line of the converter's standard error starts with one of its
// inputs, then ": ", over broken and cut JPEG XL files (whose library prints
// its own diagnostics) and broken files of other readers, four at a time.
TEST_F(FailureReasonsTest, TheConvertersStandardErrorHoldsOnlyInputReasonLines) {
    if (kBuiltWithSanitizer)
        GTEST_SKIP() << "a sanitizer build's converter leaves descriptor 2 to the libraries, for the "
                        "sanitizers' reports";
    std::vector<std::string> inputs;
    // Kept beside the list so that the start of each line can be looked up as a whole path.
    std::set<std::string> known;
    const fs::path fuzz = fs::path(CORVELANE_TESTDATA_DIR) / ".." / "fuzz";
    for (const auto& [folder, extension] : std::vector<std::pair<std::string, std::string>>{
             {"jxl", ".jxl"}, {"heif", ".heic"}, {"webp", ".webp"}, {"tiff", ".tif"}, {"psd", ".psd"}}) {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(fuzz / folder / "corpus")) {
            // The JPEG XL corpus is used in full, the others up to 20 files each. The directory's
            // order is not fixed, so which 20 are taken may differ between machines.
            if (folder != "jxl" && ++n > 20) break;
            // The link gives the corpus file an extension of its format, and the folder's name in
            // front keeps equal file names from different corpora apart.
            const fs::path link = dir / (folder + "-" + entry.path().filename().string() + extension);
            // The target is made absolute because a relative one would be resolved from the link's
            // own directory.
            fs::create_symlink(fs::absolute(entry.path()), link);
            inputs.push_back(link.string());
            known.insert(link.string());
        }
    }
    // Without this, missing or nearly empty corpora would let the test run over too few files to
    // mean anything.
    ASSERT_GT(inputs.size(), 50u);
    fs::create_directories(dir / "out");
    // The command goes through the shell with its paths unquoted, so the directories and corpus
    // file names have to be free of spaces and shell characters.
    std::string command = std::string(CORVELANE_CONVERT_PROGRAM) + " --jobs 4 --format png --output-dir " +
                          (dir / "out").string();
    for (const std::string& input : inputs)
        command += " " + input;
    const std::string errors = (dir / "stderr.txt").string();
    const int status = std::system((command + " 2>" + errors + " >/dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    // Broken inputs must end in the converter's ordinary failure status. A crash would show as
    // another status or as no normal exit at all.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream in(errors);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        // The line is split at its first ": ", and what stands before it must be exactly one of
        // the inputs. A blank line or a library's own print therefore fails.
        const std::size_t colon = line.find(": ");
        EXPECT_TRUE(colon != std::string::npos && known.count(line.substr(0, colon)) == 1) << line;
        // Something must follow the colon and the space, so a path with an empty reason does not
        // pass.
        EXPECT_GT(line.size(), colon + 2) << line;
    }
    // A converter that printed nothing would satisfy the loop, so a minimum number of lines is
    // asked for as well.
    EXPECT_GT(lines, 20);
}

} // namespace
} // namespace corvelane
