// The format entries: which format the first bytes of a file show, and the
// load that opens a file by its content when its extension's class refuses
// it, saying what the file really is.

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

#include "formats/gif/gif_image.h"
#include "formats/png/png_object.h"
#include "formats/registry/ole_graphic.h"
#include "formats/registry/picture_formats.h"
#include "platform/exceptions.h"
#include "platform/jpeg.h"
#include "raster_test_support.h"

namespace corvelane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Tests the picture format registry from three sides: the ordered list of extensions, the test
// that names a format from leading bytes, and the load that turns from a file's extension to its
// content. The fixture registers the formats before a test body runs, and the tests share the
// static registry behind TPicture. Load tests build or read file bytes, write them under a chosen
// name in a ScratchDir, then load them through TPicture and compare the class, pixels, warnings or
// error that come back. Helpers at the top make the byte strings and the sample bitmap, and a
// later one rewrites a Photoshop document into its large variant.
class FormatTable : public ::testing::Test {
protected:
    // When several tests run in one process this enters the list again on a filled registry, so
    // the tests depend on repeated registration adding nothing.
    void SetUp() override { RegisterPictureFormats(); }
};

// Takes int so that numbers and character literals mix in one list. The cast keeps the low eight
// bits, so 0x1FF would become 0xFF.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// Copies the whole string, embedded nulls included, but a plain literal ends at its first null.
// Callers with nulls inside need the s suffix: "BM6\0\0\0"s gives six bytes, without the suffix
// only three.
std::vector<std::uint8_t> Text(const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

// The first argument is taken by value, so the append works on a copy and the caller's vector
// stays as it was.
std::vector<std::uint8_t> Cat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Red, with the lower right quarter blue (x 6 to 11, y 4 to 7). The two colours are placed
// unevenly so that a flipped or mirrored result no longer has blue at (10, 6), one of the points
// the load test samples.
TBitmap Source() {
    TBitmap b = MakeBitmap(TPixelFormat::pf24bit, 12, 8);
    b.Canvas().Brush.Color = clRed;
    b.Canvas().FillRect(Rect(0, 0, 12, 8));
    b.Canvas().Brush.Color = clBlue;
    b.Canvas().FillRect(Rect(6, 4, 12, 8));
    return b;
}

// The whole registry after start-up: the old registry's entries in their
// order, then the extensions it never knew.
TEST_F(FormatTable, EveryEntryTakesItsPlace) {
    // The three columns are joined by spaces, so the entry with neither extension nor description
    // reads as " TOleGraphic ".
    std::vector<std::string> entries;
    for (const TPicture::FileFormat& f : TPicture::FileFormats())
        entries.push_back(f.extension + " " + f.graphicClass.name + " " + f.description);
    // The vectors are compared element by element, so order and repeats count: pcx stands twice,
    // once for TPCXGraphic and once, later, for TPCXImage.
    const std::vector<std::string> expected = {
        "wmf TMetafile Métafichiers",
        "emf TMetafile Métafichiers évolués",
        "ico TIcon Icônes",
        "bmp TBitmap Bitmaps",
        "jpeg TJPEGImage Fichier image JPEG",
        "jpg TJPEGImage Fichier image JPEG",
        "win TTargaGraphic Truevision images",
        "vst TTargaGraphic Truevision images",
        "vda TTargaGraphic Truevision images",
        "tiff TTIFFGraphic TIFF images",
        "tif TTIFFGraphic TIFF images",
        "tga TTargaGraphic Truevision images",
        "sgi TSGIGraphic SGI true color images",
        "scr TPCXGraphic Word 5.x screen capture images",
        "rpf TRLAGraphic SGI Wavefront images",
        "rle TBitmap Windows bitmap",
        "rla TRLAGraphic SGI Wavefront images",
        "rgba TSGIGraphic SGI true color images",
        "rgb TSGIGraphic SGI true color images",
        "psd TPSDGraphic Photoshop images",
        "ppm TPPMGraphic Portable pixel map images",
        "pgm TPPMGraphic Portable grayscale images",
        "pbm TPPMGraphic Portable b&w images",
        "pic TAutodeskGraphic Autodesk images",
        "pcx TPCXGraphic ZSoft PCX images",
        "pdd TPSDGraphic Photoshop images",
        "pcd TPCDGraphic Kodak Photo-CD images",
        "pcc TPCXGraphic ZSoft PCC images",
        "icb TTargaGraphic Truevision images",
        "dib TBitmap Windows bitmap",
        "cut TCUTGraphic Dr. Halo images",
        "cel TAutodeskGraphic Autodesk images",
        "bw TSGIGraphic SGI black/white images",
        "gif TGIFImage GIF Image",
        "png TPNGObject Portable Network Graphics",
        "pcx TPCXImage PCX V3.0+ image",
        " TOleGraphic ",
        "pnm TPPMGraphic Portable any map images",
        "pam TPPMGraphic Portable arbitrary map images",
        "psb TPSDGraphic Photoshop images",
        "cur TIcon Curseurs",
        "jpe TJPEGImage Fichier image JPEG",
        "jfif TJPEGImage Fichier image JPEG",
        "webp TWebPGraphic Images WebP",
        "heic THEIFGraphic Images HEIF",
        "heif THEIFGraphic Images HEIF",
        "avif THEIFGraphic Images AVIF",
        "jxl TJXLGraphic Images JPEG XL",
    };
    EXPECT_EQ(entries, expected);
    // Entering the list again adds nothing.
    RegisterPictureFormats(INT_MIN, INT_MAX);
    EXPECT_EQ(TPicture::FileFormats().size(), expected.size());
}

TEST_F(FormatTable, TheFirstBytesNameOneFormatOrNone) {
    // The Photo CD mark sits at offset 2048, so this head must be longer than the others. The 0xFF
    // filler matches neither the JPEG start (FF D8) nor the bare JPEG XL one (FF 0A).
    std::vector<std::uint8_t> pcd(0x800, 0xFF);
    pcd = Cat(pcd, Text("PCD_IPI"));
    // Several signatures are paired with a near miss that differs in one field, such as a version
    // or an entry count. For the ftyp boxes a major brand of mif1 decides nothing by itself: the
    // compatible brand after it, heic or avif, makes the answer HEIF or AVIF.
    const struct {
        const char* what;
        std::vector<std::uint8_t> head;
        const char* format; // null: none
    } cases[] = {
        {"bmp", Text("BM6\0\0\0"s), "BMP"},
        {"jpeg", Bytes({0xFF, 0xD8, 0xFF, 0xE0}), "JPEG"},
        {"gif87a", Text("GIF87a"), "GIF"},
        {"gif89a", Text("GIF89a"), "GIF"},
        {"gif of another version", Text("GIF90a"), nullptr},
        {"png", Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), "PNG"},
        {"png with its line ends turned", Bytes({0x89, 'P', 'N', 'G', 0x0A, 0x1A, 0x0A}), nullptr},
        {"tiff little-endian", Bytes({'I', 'I', 42, 0}), "TIFF"},
        {"tiff big-endian", Bytes({'M', 'M', 0, 42}), "TIFF"},
        {"bigtiff", Bytes({'I', 'I', 43, 0}), "TIFF"},
        {"icon", Bytes({0, 0, 1, 0, 1, 0}), "ICO"},
        {"icon without entries", Bytes({0, 0, 1, 0, 0, 0}), nullptr},
        {"cursor", Bytes({0, 0, 2, 0, 1, 0}), "CUR"},
        {"directory of type 3", Bytes({0, 0, 3, 0, 1, 0}), nullptr},
        {"webp", Cat(Text("RIFF"), Cat(Bytes({8, 0, 0, 0}), Text("WEBPVP8L"))), "WebP"},
        {"riff of sound", Cat(Text("RIFF"), Cat(Bytes({8, 0, 0, 0}), Text("WAVEfmt "))), nullptr},
        {"heic", Cat(Bytes({0, 0, 0, 24}), Text("ftypheic\0\0\0\0mif1heic"s)), "HEIF"},
        {"mif1 of hevc", Cat(Bytes({0, 0, 0, 24}), Text("ftypmif1\0\0\0\0mif1heic"s)), "HEIF"},
        {"avif", Cat(Bytes({0, 0, 0, 24}), Text("ftypavif\0\0\0\0mif1avif"s)), "AVIF"},
        {"mif1 of av1", Cat(Bytes({0, 0, 0, 24}), Text("ftypmif1\0\0\0\0mif1avif"s)), "AVIF"},
        {"mp4 video", Cat(Bytes({0, 0, 0, 24}), Text("ftypisom\0\0\0\0isomavc1"s)), nullptr},
        {"jpeg xl code stream", Bytes({0xFF, 0x0A, 0xFA}), "JPEG XL"},
        {"jpeg xl container", Cat(Bytes({0, 0, 0, 12}), Cat(Text("JXL "), Bytes({0x0D, 0x0A, 0x87, 0x0A}))),
         "JPEG XL"},
        {"photoshop", Cat(Text("8BPS"), Bytes({0, 1})), "PSD"},
        {"large photoshop document", Cat(Text("8BPS"), Bytes({0, 2})), "PSB"},
        {"photoshop of version 3", Cat(Text("8BPS"), Bytes({0, 3})), nullptr},
        {"sgi", Bytes({0x01, 0xDA, 1, 1, 0, 3}), "SGI"},
        {"sgi of 3 bytes a sample", Bytes({0x01, 0xDA, 0, 3}), nullptr},
        {"pixmap", Text("P6\n3 2\n255\n"), "Netpbm"},
        {"bitmap", Text("P1 3 2"), "Netpbm"},
        {"arbitrary map", Text("P7\nWIDTH 3\n"), "Netpbm"},
        {"no netpbm", Text("P8\n"), nullptr},
        {"pcx", Bytes({0x0A, 5, 1, 8}), "PCX"},
        {"pcx of version 1", Bytes({0x0A, 1, 1, 8}), nullptr},
        {"photo cd", pcd, "Photo CD"},
        {"autodesk", Bytes({0x19, 0x91, 0x40, 0x01}), "Autodesk"},
        {"text", Text("bonjour"), nullptr},
        {"nothing", {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The size passed is the head's real length, so four bytes must be enough for TIFF, and
        // the empty head must give null without a byte being read.
        const TPictureFormat* format = TPicture::FormatOfContent(c.head.data(), c.head.size());
        if (c.format == nullptr) {
            // The streamed name is evaluated only when the check fails, which is when format is
            // not null.
            EXPECT_EQ(format, nullptr) << format->name;
        } else {
            // Leaves the test on null, since the next line dereferences the pointer.
            ASSERT_NE(format, nullptr);
            EXPECT_STREQ(format->name, c.format);
        }
    }
    // The metafiles' own headers, as the metafile reader knows them.
    const fs::path metafiles = fs::path(CORVELANE_TESTDATA_DIR) / "metafile";
    for (const auto& [file, name] : {std::pair{"rect.wmf", "WMF"}, std::pair{"rect.emf", "EMF"}}) {
        const std::vector<std::uint8_t> bytes = ReadFileBytes(metafiles / file);
        const TPictureFormat* format = TPicture::FormatOfContent(bytes.data(), bytes.size());
        ASSERT_NE(format, nullptr) << file;
        EXPECT_STREQ(format->name, name);
    }
}

TEST_F(FormatTable, ARefusedFileOpensByItsContentAndSaysWhatItIs) {
    ScratchDir dir;
    const TBitmap b = Source();
    TPNGObject png;
    png.Assign(&b);
    TJPEGImage jpeg;
    jpeg.Assign(&b);
    TGIFImage gif;
    gif.Assign(&b);
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* className;
        const char* warning;
        // False for JPEG, whose compression is lossy: there only the size is compared. PNG, BMP
        // and a two-colour GIF give the colours back unchanged.
        bool exact;
    } cases[] = {
        {"telechargement.jpg", SaveToBytes(png), "TPNGObject", "ce fichier est en réalité une image PNG", true},
        {"photo.PNG", SaveToBytes(jpeg), "TJPEGImage", "ce fichier est en réalité une image JPEG", false},
        {"anime.tif", SaveToBytes(gif), "TGIFImage", "ce fichier est en réalité une image GIF", true},
        {"dessin.pcx", SaveToBytes(b), "TBitmap", "ce fichier est en réalité une image BMP", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(dir.File(c.name), c.bytes);
        std::vector<std::string> warnings;
        // The extension's class refuses the bytes first, then the content picks the reader. The
        // capitals in photo.PNG also need the lookup to ignore case, because the registry holds
        // "png".
        const auto graphic = TPicture::LoadGraphicFromFile(
            dir.File(c.name), {}, [&](TObject*, const std::string& message) { warnings.push_back(message); });
        ASSERT_NE(graphic, nullptr);
        EXPECT_EQ(graphic->ClassName(), c.className);
        // Comparing the whole vector demands exactly one warning, so both silence and a repeated
        // message fail.
        EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
        // Assigning to a bitmap gives the same pixel access whatever class was loaded.
        TBitmap drawn;
        drawn.Assign(graphic.get());
        ASSERT_EQ(drawn.Width(), 12);
        ASSERT_EQ(drawn.Height(), 8);
        if (c.exact) {
            EXPECT_EQ(drawn.PixelColor(1, 1), clRed);
            EXPECT_EQ(drawn.PixelColor(10, 6), clBlue);
        }
    }
}

TEST_F(FormatTable, WithoutAnotherFormatsContentTheExtensionsErrorStands) {
    ScratchDir dir;
    const TBitmap b = Source();
    TPNGObject png;
    png.Assign(&b);
    std::vector<std::uint8_t> brokenPng = SaveToBytes(png);
    // Twenty bytes are the 8 of the signature, 4 of chunk length, 4 of chunk type and 4 of width.
    // The content is still recognisable as PNG, but the height is gone and the reader must fail.
    brokenPng.resize(20); // the signature, then a header cut short
    std::vector<std::uint8_t> notJpeg = Text("bonjour, ce n'est pas une image");
    // The image.xyz case holds a sound PNG and still fails: an extension nobody registered is an
    // error by itself, and the content is not used to rescue it.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message; // its start
    } cases[] = {
        // The content's reader fails too: the extension's own error.
        {"casse.jpg", brokenPng, "Not a JPEG file"},
        {"texte.jpg", notJpeg, "Not a JPEG file"},
        // The extension's own format, damaged: its own error, nothing else tried.
        {"casse.png", brokenPng, ""},
        {"image.xyz", SaveToBytes(png), "Extension de fichier image inconnue (.xyz)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(dir.File(c.name), c.bytes);
        std::vector<std::string> warnings;
        TPicture picture;
        picture.OnLoadWarning = [&](TObject*, const std::string& message) { warnings.push_back(message); };
        std::string what;
        try {
            picture.LoadFromFile(dir.File(c.name));
            // Reached only if the load succeeds, which is a failure in these cases.
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            what = e.what();
        }
        // Compares only the start, so a reader may add detail after it. The empty message of
        // casse.png matches any text here; its error is checked after the loop.
        EXPECT_EQ(what.substr(0, c.message.size()), c.message);
        EXPECT_EQ(picture.Graphic(), nullptr);
        // Other warnings may come, but none may announce another real format, since no other
        // reader managed to open the file.
        for (const std::string& warning : warnings)
            EXPECT_EQ(warning.find("en réalité"), std::string::npos) << warning;
    }
    // The damaged PNG fails with the PNG reader's error, the same as it
    // gives from memory.
    TPNGObject direct;
    std::string direct_error, loaded_error;
    try {
        LoadBytes(direct, brokenPng);
    } catch (const Exception& e) {
        direct_error = e.what();
    }
    try {
        TPicture().LoadFromFile(dir.File("casse.png"));
    } catch (const Exception& e) {
        loaded_error = e.what();
    }
    // Both strings start empty, so without this check two loads that wrongly succeeded would
    // compare as equal.
    EXPECT_FALSE(direct_error.empty());
    EXPECT_EQ(loaded_error, direct_error);
}

TEST_F(FormatTable, ThePictureTooLargeUnderAWrongExtensionIsRefusedForItsSize) {
    // A PNG header announcing 30000 x 30000 pixels, named .jpg: the JPEG
    // reader refuses it, the PNG reader refuses its size; the size is the
    // answer, not the extension's "not a JPEG".
    std::vector<std::uint8_t> png = Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13});
    // 0x7530 is 30000, for width and height alike, followed by 8 bits a sample and colour type 2
    // (RGB). The chunk type is kept with its 13 data bytes, apart from the length, because the PNG
    // checksum covers the type and data only.
    const std::vector<std::uint8_t> ihdr =
        Bytes({'I', 'H', 'D', 'R', 0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30, 8, 2, 0, 0, 0});
    png.insert(png.end(), ihdr.begin(), ihdr.end());
    const uLong crc = crc32(0, ihdr.data(), static_cast<uInt>(ihdr.size()));
    // PNG stores the checksum high byte first, hence shifts of 24, 16, 8 and 0. It has to be
    // right, or the header could be refused for its checksum before its size is considered.
    for (int shift = 24; shift >= 0; shift -= 8)
        png.push_back(static_cast<std::uint8_t>(crc >> shift));
    ScratchDir dir;
    WriteFileBytes(dir.File("immense.jpg"), png);
    // No pixel data follows the header, so the refusal must come from the announced size. The
    // exception type tells it apart from the JPEG reader's error.
    EXPECT_THROW(TPicture().LoadFromFile(dir.File("immense.jpg")), EOutOfMemory);
}

TEST_F(FormatTable, ANameWithoutExtensionWarnsAndOpensEveryFormatWithASignature) {
    ScratchDir dir;
    // Half a JPEG: its reader's warning reaches the picture through the
    // entry of names without extension.
    std::vector<std::uint8_t> half = ReadFileBytes(fs::path(CORVELANE_TESTDATA_DIR) / "jpeg" / "baseline.jpg");
    // Keeps the first three quarters. Multiplying before dividing matters in integer arithmetic:
    // 1000 bytes give 750, while 3 / 4 taken first would give 0.
    half.resize(half.size() * 3 / 4);
    WriteFileBytes(dir.File("moitie"), half);
    std::vector<std::string> warnings;
    TPicture picture;
    // The handler holds a reference to warnings, which is declared before the picture and so
    // outlives it.
    picture.OnLoadWarning = [&](TObject*, const std::string& message) { warnings.push_back(message); };
    picture.LoadFromFile(dir.File("moitie"));
    // The cast gives null both for an empty picture and for another class, so one check covers
    // both.
    ASSERT_NE(dynamic_cast<const TOleGraphic*>(picture.Graphic()), nullptr);
    EXPECT_EQ(warnings, std::vector<std::string>{kJPEGIncomplete});

    // A format the old content test did not know, without its extension.
    const fs::path pack = fs::path(CORVELANE_TESTDATA_DIR) / "pack";
    WriteFileBytes(dir.File("photoshop"), ReadFileBytes(pack / "rgb.psd"));
    picture.LoadFromFile(dir.File("photoshop"));
    const auto* ole = dynamic_cast<const TOleGraphic*>(picture.Graphic());
    ASSERT_NE(ole, nullptr);
    // The wrapper holds the graphic that really read the file; that inner one shows which format
    // was recognised.
    ASSERT_NE(ole->Graphic(), nullptr);
    EXPECT_EQ(ole->Graphic()->ClassName(), "TPSDGraphic");
    EXPECT_EQ(picture.Width(), 9);
    EXPECT_EQ(picture.Height(), 4);
}

// A large document as Photoshop stores it: version 2, an 8-byte length of
// the layers, 4-byte lengths of the compressed rows.
std::vector<std::uint8_t> LargeDocumentOf(const std::vector<std::uint8_t>& psd) {
    // These offsets hold only when the colour mode data and the image resources are empty: 26
    // bytes of header and two 4-byte zero lengths end at 34, which is 0x22.
    constexpr std::size_t kLayers = 0x22, kCompression = 0x26, kRows = 0x28;
    // EXPECT is used because the ASSERT macros cannot return from a function with a result; a
    // failed precondition is recorded and the conversion goes on.
    EXPECT_EQ(psd[4] * 256 + psd[5], 1);
    // With no layer data, widening the length is just a matter of writing more zeros, and nothing
    // after it has to be parsed.
    EXPECT_EQ(psd[kLayers] | psd[kLayers + 1] | psd[kLayers + 2] | psd[kLayers + 3], 0) << "layers to move";
    // Only run-length data has the table of row lengths that the loop below widens.
    EXPECT_EQ(psd[kCompression + 1], 1) << "run-length rows";
    // Reads the low bytes of two big-endian fields, so the source must have fewer than 256
    // channels and rows.
    const std::size_t channels = psd[0x0D], height = psd[0x11];
    std::vector<std::uint8_t> psb(psd.begin(), psd.begin() + kLayers);
    psb[5] = 2;
    psb.insert(psb.end(), 8, 0);
    psb.insert(psb.end(), psd.begin() + kCompression, psd.begin() + kRows);
    // The table has one entry for each row of each channel. With 3 channels and 4 rows that is 12
    // entries, growing from 24 bytes to 48.
    for (std::size_t row = 0; row < channels * height; ++row) {
        // The two zero bytes go in front because the numbers are big-endian: 00 12 becomes 00 00
        // 00 12.
        psb.insert(psb.end(), 2, 0);
        psb.insert(psb.end(), psd.begin() + kRows + 2 * row, psd.begin() + kRows + 2 * row + 2);
    }
    // The compressed rows are the same in both variants and are copied as they stand. With 3
    // channels and 4 rows they start at 0x28 + 24 = 0x40.
    psb.insert(psb.end(), psd.begin() + kRows + 2 * channels * height, psd.end());
    return psb;
}

TEST_F(FormatTable, TheNewExtensionsOpenThroughTheirFormatsReaders) {
    ScratchDir dir;
    const std::vector<std::uint8_t> psd = ReadFileBytes(fs::path(CORVELANE_TESTDATA_DIR) / "pack" / "rgb.psd");
    WriteFileBytes(dir.File("rgb.psd"), psd);
    WriteFileBytes(dir.File("grand.PSB"), LargeDocumentOf(psd));
    TPicture ordinary, large;
    ordinary.LoadFromFile(dir.File("rgb.psd"));
    large.LoadFromFile(dir.File("grand.PSB"));
    ASSERT_NE(large.Graphic(), nullptr);
    EXPECT_EQ(large.Graphic()->ClassName(), "TPSDGraphic");
    // The ordinary document, read by the same class, is the reference. A row length misread in the
    // large variant would show as differing pixels.
    TBitmap a, b;
    a.Assign(ordinary.Graphic());
    b.Assign(large.Graphic());
    ASSERT_EQ(b.Width(), 9);
    ASSERT_EQ(b.Height(), 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(b.PixelColor(x, y), a.PixelColor(x, y)) << x << "," << y;

    const std::vector<std::uint8_t> jpeg = ReadFileBytes(fs::path(CORVELANE_TESTDATA_DIR) / "jpeg" / "baseline.jpg");
    for (const char* name : {"photo.jpe", "photo.JFIF"}) {
        SCOPED_TRACE(name);
        WriteFileBytes(dir.File(name), jpeg);
        TPicture picture;
        picture.LoadFromFile(dir.File(name));
        ASSERT_NE(picture.Graphic(), nullptr);
        EXPECT_EQ(picture.Graphic()->ClassName(), "TJPEGImage");
        EXPECT_GT(picture.Width(), 0);
    }
    // Cursors are read by the icon class.
    const TPicture::FileFormat* cursor = TPicture::FindFileFormat("CUR");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->graphicClass.name, "TIcon");
    EXPECT_EQ(cursor->mimeType, "image/x-win-bitmap");
}

} // namespace
} // namespace corvelane::test
