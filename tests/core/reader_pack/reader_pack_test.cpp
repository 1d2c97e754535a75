// The reader pack's registry entries and the PPM reader.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "formats/pcx/pcx_image.h"
#include "formats/ppm/ppm_graphic.h"
#include "formats/registry/picture_formats.h"
#include "formats/registry/reader_pack.h"
#include "formats/tga/targa.h"
#include "formats/tiff/tiff_graphic.h"
#include "platform/exceptions.h"
#include "raster_test_support.h"

namespace corvelane::test {
namespace {

// Runs the reader pack's entries through TPicture's shared format list, and the PPM reader on its
// own. The fixture registers the pack before a test and takes it out afterwards, because the list
// outlives each test. Its tests compare the added entries, then write pictures under various
// extensions and check which class TPicture picks to load them. The PpmReader tests need no
// registration: they hand bytes held in memory straight to a TPPMGraphic and check pixels, or the
// exception for a broken file.
class ReaderPack : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be read before the pack registers, as it marks the index where the pack's entries
        // begin.
        before_ = TPicture::FileFormats().size();
        RegisterReaderPackFormats();
    }
    void TearDown() override {
        UnregisterReaderPackFormats();
        // Undoes the PCX class that PicturesOpenThroughTheirClasses registers itself; it runs
        // after the other fixture tests too, where that class was not added by the test.
        TPicture::UnregisterGraphicClass("TPCXImage");
    }
    std::size_t before_ = 0;
};

TEST_F(ReaderPack, EntriesInThePacksOrder) {
    const auto& formats = TPicture::FileFormats();
    std::vector<std::string> added;
    // Starts behind the entries that were there before SetUp, so formats registered elsewhere
    // don't disturb the comparison. It relies on new entries being appended at the end of the
    // list.
    for (std::size_t i = before_; i < formats.size(); ++i)
        added.push_back(formats[i].extension + " " + formats[i].graphicClass.name);
    // Compares the whole vector, so a missing, extra or swapped entry fails, not just a wrong
    // class.
    EXPECT_EQ(added,
              (std::vector<std::string>{
                  "win TTargaGraphic", "vst TTargaGraphic",    "vda TTargaGraphic", "tiff TTIFFGraphic",
                  "tif TTIFFGraphic",  "tga TTargaGraphic",    "sgi TSGIGraphic",   "scr TPCXGraphic",
                  "rpf TRLAGraphic",   "rle TBitmap",          "rla TRLAGraphic",   "rgba TSGIGraphic",
                  "rgb TSGIGraphic",   "psd TPSDGraphic",      "ppm TPPMGraphic",   "pgm TPPMGraphic",
                  "pbm TPPMGraphic",   "pic TAutodeskGraphic", "pcx TPCXGraphic",   "pdd TPSDGraphic",
                  "pcd TPCDGraphic",   "pcc TPCXGraphic",      "icb TTargaGraphic", "dib TBitmap",
                  "cut TCUTGraphic",   "cel TAutodeskGraphic", "bw TSGIGraphic"}));
    const struct {
        const char* extension;
        const char* description;
    } descriptions[] = {
        {"sgi", "SGI true color images"}, {"bw", "SGI black/white images"}, {"rla", "SGI Wavefront images"},
        {"rpf", "SGI Wavefront images"},  {"psd", "Photoshop images"},      {"pdd", "Photoshop images"},
        {"pic", "Autodesk images"},       {"cel", "Autodesk images"},       {"pcd", "Kodak Photo-CD images"},
        {"cut", "Dr. Halo images"},
    };
    for (const auto& d : descriptions)
        EXPECT_EQ(TPicture::FindFileFormat(d.extension)->description, d.description) << d.extension;
    EXPECT_EQ(TPicture::FindFileFormat("tga")->description, "Truevision images");
    EXPECT_EQ(TPicture::FindFileFormat("pbm")->description, "Portable b&w images");
}

TEST_F(ReaderPack, PicturesOpenThroughTheirClasses) {
    TPicture::RegisterFormat(PCXPictureFormat()); // the program's own PCX class comes later and wins for pcx
    // The pack's own list has neither extension, so a.pnm and a.pam below depend on this call.
    RegisterPictureFormats(registry_place::kLater, registry_place::kLater + 2); // pnm, pam
    ScratchDir dir;
    TBitmap b = MakeBitmap(TPixelFormat::pf24bit, 3, 2);
    FillRandom(b, 4);
    TTargaGraphic tga;
    tga.Assign(&b);
    TPCXImage pcx;
    pcx.Assign(&b);
    TTIFFGraphic tiff;
    tiff.Assign(&b);
    TPPMGraphic ppm;
    ppm.Assign(&b);
    // The rows hold references to the graphics above, which must therefore outlive the table. One
    // PCX writer serves three names: .pcx must open as the later TPCXImage, while .pcc and .scr
    // stay with the pack's TPCXGraphic.
    const struct {
        const char* file;
        const TGraphic& writer;
        const char* className;
    } cases[] = {
        {"a.TGA", tga, "TTargaGraphic"}, {"a.icb", tga, "TTargaGraphic"}, {"a.pcx", pcx, "TPCXImage"},
        {"a.pcc", pcx, "TPCXGraphic"},   {"a.scr", pcx, "TPCXGraphic"},   {"a.dib", b, "TBitmap"},
        {"a.tif", tiff, "TTIFFGraphic"}, {"a.ppm", ppm, "TPPMGraphic"},   {"a.pnm", ppm, "TPPMGraphic"},
        {"a.pam", ppm, "TPPMGraphic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string name = dir.File(c.file);
        c.writer.SaveToFile(name);
        TPicture picture;
        picture.LoadFromFile(name);
        // An assertion rather than an expectation, since the lines below dereference the graphic.
        ASSERT_NE(picture.Graphic(), nullptr);
        EXPECT_EQ(picture.Graphic()->ClassName(), c.className);
        TBitmap loaded;
        loaded.Assign(picture.Graphic());
        // The last column of the last row: with random pixels, a flipped row order or a wrong row
        // stride would most likely bring another colour here.
        EXPECT_EQ(loaded.PixelColor(2, 1), b.PixelColor(2, 1));
    }
}

TEST_F(ReaderPack, PackPicturesOpenThroughTheirClasses) {
    ScratchDir dir;
    const std::filesystem::path data = std::filesystem::path(CORVELANE_TESTDATA_DIR) / "pack";
    // A Photo CD pack is three quarters of a megabyte, mostly the base
    // image: made here rather than kept.
    std::vector<std::uint8_t> pcd(0x30000 + 768 * 512 * 3 / 2, 128);
    // The buffer is 196608 + 589824 = 786432 bytes, all 128 so far. Seven characters are copied,
    // leaving out the literal's terminating zero.
    std::memcpy(pcd.data() + 0x800, "PCD_IPI", 7);
    // Set explicitly because the fill left 128 here.
    pcd[0xE02] = 0;
    WriteFileBytes(dir.File("photo.source"), pcd);
    // Several rows share a source, for instance rgb.sgi under four extensions, to show that each
    // registered name leads to the same class.
    const struct {
        std::filesystem::path source;
        const char* name;
        const char* className;
        int width, height;
    } cases[] = {
        {data / "rgb.psd", "a.PSD", "TPSDGraphic", 9, 4},
        {data / "rgb.psd", "a.pdd", "TPSDGraphic", 9, 4},
        {data / "rgb.sgi", "a.sgi", "TSGIGraphic", 5, 3},
        {data / "rgb.sgi", "a.rgb", "TSGIGraphic", 5, 3},
        {data / "rgb.sgi", "a.rgba", "TSGIGraphic", 5, 3},
        {data / "rgb.sgi", "a.bw", "TSGIGraphic", 5, 3},
        {data / "rgba.rla", "a.rla", "TRLAGraphic", 4, 2},
        {data / "rgba.rla", "a.rpf", "TRLAGraphic", 4, 2},
        {data / "small.pic", "a.pic", "TAutodeskGraphic", 6, 4},
        {data / "small.pic", "a.cel", "TAutodeskGraphic", 6, 4},
        {data / "small.cut", "a.cut", "TCUTGraphic", 8, 3},
        {dir.File("photo.source"), "a.pcd", "TPCDGraphic", 768, 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = dir.File(c.name);
        // Copies the source under the row's name, so that the load sees the extension being
        // tested.
        WriteFileBytes(name, ReadFileBytes(c.source));
        TPicture picture;
        picture.LoadFromFile(name);
        ASSERT_NE(picture.Graphic(), nullptr);
        EXPECT_EQ(picture.Graphic()->ClassName(), c.className);
        EXPECT_EQ(picture.Width(), c.width);
        EXPECT_EQ(picture.Height(), c.height);
    }
}

// One picture file held in memory and what it must decode to; pixels needs exactly width x height
// entries.
struct PpmCase {
    const char* name;
    std::string file;
    TPixelFormat format;
    std::vector<TColor> pixels; // row by row
};

TEST(PpmReader, ReadsEveryKind) {
    // The length 6 is needed because the pixel bytes contain zeros: without it the string would
    // stop after the first FF.
    const std::string p6 =
        std::string("P6\n# comment\n2 1 255\n") + std::string("\xFF\x00\x00\x00\x80\xFF", 6);
    // Two-byte samples, high byte first: 80 00 is 32768, and 32768 x 255 / 65535 = 127.5, expected
    // as 128.
    const std::string p5wide = std::string("P5 2 1 65535\n") + std::string("\xFF\xFF\x80\x00", 4);
    // A 1 bit is black in P1 and P4: A0 is 1010 0000, whose top three bits give black, white,
    // black and whose rest is padding. P1 digits may stand without spaces, as in 011. Samples
    // scale by maxval, so 1 of 3 gives 85. The expected colours carry no alpha; files with alpha
    // are told apart by pf32bit.
    const std::vector<PpmCase> cases = {
        {"P1",
         "P1\n3 2\n1 0 1\n011",
         TPixelFormat::pf1bit,
         {clBlack, clWhite, clBlack, clWhite, clBlack, clBlack}},
        {"P2", "P2 2 1 15 15 0", TPixelFormat::pf8bit, {clWhite, clBlack}},
        {"P3", "P3 1 2 255 1 2 3 4 5 6", TPixelFormat::pf24bit, {RGB(1, 2, 3), RGB(4, 5, 6)}},
        {"P4", std::string("P4 3 1\n") + "\xA0", TPixelFormat::pf1bit, {clBlack, clWhite, clBlack}},
        {"P5 16-bit", p5wide, TPixelFormat::pf8bit, {clWhite, RGB(128, 128, 128)}},
        {"P6", p6, TPixelFormat::pf24bit, {clRed, RGB(0, 128, 255)}},
        {"P7 grey",
         "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 3\nTUPLTYPE GRAYSCALE\nENDHDR\n\x03\x01",
         TPixelFormat::pf8bit,
         {clWhite, RGB(85, 85, 85)}},
        {"P7 grey and alpha",
         std::string("P7\n# a comment\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nENDHDR\n") +
             std::string("\xFF\x80\x00\xFF", 4),
         TPixelFormat::pf32bit,
         {clWhite, clBlack}},
        {"P7 RGB",
         std::string("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n") + "\x01\x02\x03",
         TPixelFormat::pf24bit,
         {RGB(1, 2, 3)}},
        {"P7 RGB and alpha, 16 bits",
         std::string("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n") +
             std::string("\xFF\xFF\x00\x00\x80\x00\xFF\xFF", 8),
         TPixelFormat::pf32bit,
         {RGB(255, 0, 128)}},
    };
    for (const PpmCase& c : cases) {
        SCOPED_TRACE(c.name);
        TPPMGraphic g;
        // Built from the string's iterators, so zero bytes inside the file are kept.
        LoadBytes(g, std::vector<std::uint8_t>(c.file.begin(), c.file.end()));
        EXPECT_EQ(g.PixelFormat(), c.format);
        // Guards the loops below, which turn an index into a position: in the 1 x 2 P3 picture,
        // index 1 is x 0, y 1.
        ASSERT_EQ(std::size_t(g.Width() * g.Height()), c.pixels.size());
        for (int i = 0; i < int(c.pixels.size()); ++i)
            EXPECT_EQ(g.PixelColor(i % g.Width(), i / g.Width()), c.pixels[i]) << i;
        // Saved and read again, the colours stay.
        TPPMGraphic back;
        // Compares colours but not the pixel format of the reloaded picture.
        LoadBytes(back, SaveToBytes(g));
        for (int i = 0; i < int(c.pixels.size()); ++i)
            EXPECT_EQ(back.PixelColor(i % g.Width(), i / g.Width()), c.pixels[i]) << i;
    }
}

TEST(PpmReader, BrokenFilesFail) {
    // A bad header or a sample above maxval expects Invalid; pixel data that ends early expects
    // ReadError. The short P6 has 3 of its 6 bytes, the short P7 5 of 6. The P7 of depth 5 does
    // have its five bytes, so the depth alone is at fault, and 65536 is one above the largest
    // maxval.
    const struct {
        const char* name;
        std::string file;
        const char* message;
    } cases[] = {
        {"empty", "", ppm_msg::Invalid},
        {"other magic", "P7 1 1 255\n", ppm_msg::Invalid},
        {"letters for a size", "P6 a 1 255\n", ppm_msg::Invalid},
        {"zero width", "P6 0 1 255\n", ppm_msg::Invalid},
        {"maxval 0", "P5 1 1 0\n", ppm_msg::Invalid},
        {"maxval too big", "P5 1 1 65536\n", ppm_msg::Invalid},
        {"header ends early", "P6 1 1", ppm_msg::Invalid},
        {"binary data short", "P6 2 1 255\nabc", ppm_msg::ReadError},
        {"plain data short", "P3 1 1 255 1 2", ppm_msg::ReadError},
        {"plain sample above maxval", "P2 1 1 7 8", ppm_msg::Invalid},
        {"P7 without ENDHDR", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n", ppm_msg::Invalid},
        {"P7 of depth 5", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n12345", ppm_msg::Invalid},
        {"P7 without its height", "P7\nWIDTH 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n1", ppm_msg::Invalid},
        {"P7 unknown keyword", "P7\nWIDTH 1\nHEIGHT 1\nCOLOUR 1\nENDHDR\n1", ppm_msg::Invalid},
        {"P7 data short", "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n12345", ppm_msg::ReadError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPPMGraphic g;
        // Compares the full message text. An exception of a type not derived from EInvalidGraphic
        // is not caught by the macro and fails the test.
        EXPECT_RAISES(LoadBytes(g, std::vector<std::uint8_t>(c.file.begin(), c.file.end())), EInvalidGraphic,
                      c.message);
    }
    TPPMGraphic g;
    // A well-formed header asking for 100000 x 100000 x 3 = 30,000,000,000 bytes, with no pixel
    // data behind it. The size has to be refused as EOutOfMemory, before the missing data is
    // reported as a read error.
    const std::string huge = "P6 100000 100000 255\n";
    EXPECT_THROW(LoadBytes(g, std::vector<std::uint8_t>(huge.begin(), huge.end())), EOutOfMemory);
}

} // namespace
} // namespace corvelane::test
