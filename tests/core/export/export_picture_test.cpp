// The export rows: each file decoded by a decoder of its own, the pane left
// alone, failures leaving the target as it was, the dialog's proposals.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "app/export/export_picture.h"
#include "formats/pcx/pcx_image.h"
#include "formats/tga/targa.h"
#include "formats/tiff/tiff_writer.h"
#include "platform/exceptions.h"
#include "platform/file_names.h"
#include "reference_decoders.h"

namespace corvelane {
namespace {

namespace fs = std::filesystem;

// 13 x 7 pixels of 14 colours: runs along the rows (for the run-length
// writers), bytes of C0h and above (escaped by PCX), an odd width (padded
// BMP rows).
std::unique_ptr<TBitmap> Fixture() {
    // Entries are red, green, blue, while the bitmap's rows are written blue first, which is why
    // the loop below takes c[2] before c[0].
    static const std::uint8_t colours[14][3] = {
        {0, 0, 0},       {255, 255, 255}, {200, 10, 30},   {12, 250, 196}, {193, 192, 191},
        {40, 80, 160},   {255, 0, 0},     {0, 255, 0},     {0, 0, 255},    {128, 128, 128},
        {222, 173, 190}, {17, 34, 51},    {250, 200, 100}, {60, 30, 90},
    };
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(TPixelFormat::pf24bit);
    b->SetSize(13, 7);
    for (int y = 0; y < 7; ++y) {
        std::uint8_t* row = b->ScanLine(y);
        for (int x = 0; x < 13; ++x) {
            // Dividing x by 3 gives runs of three equal pixels, with a single one left at x = 12,
            // and 2 * y moves the pattern on by two colours a row. At (12, 6) the index is (4 +
            // 12) % 14 = 2, the red {200, 10, 30}. Over the seven rows the index takes all 14
            // values, so no colour of the table goes unused.
            const std::uint8_t* c = colours[(x / 3 + 2 * y) % 14];
            row[3 * x] = c[2]; // blue, green, red
            row[3 * x + 1] = c[1];
            row[3 * x + 2] = c[0];
        }
    }
    return b;
}

// Reads through PixelColor rather than the raw rows, so the result does not depend on the bitmap's
// pixel format or on row padding. The tests use it to build the expected side of their
// comparisons.
exporttest::RGBImage AsRGB(const TBitmap& b) {
    exporttest::RGBImage out;
    out.width = b.Width();
    out.height = b.Height();
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const TColor c = b.PixelColor(x, y);
            // A TColor holds red in its lowest byte, then green, then blue: 0xFF0000 is pure blue
            // and is appended as 0, 0, 255. The narrowing casts drop whatever lies above the byte
            // wanted.
            out.rgb.insert(out.rgb.end(), {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16)});
        }
    return out;
}

// Gives each test an empty directory and a pane that already holds the fixture picture. Tests that
// need another picture replace the pane's graphic or build a TPicture of their own.
class ExportPictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number and the test's name together keep tests that run at the same time in
        // separate processes out of each other's directory.
        dir = fs::temp_directory_path() /
              ("corvelane-export-" + std::to_string(::getpid()) + "-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A directory left by an earlier run would upset the tests that count its entries or
        // expect a file to be absent, so it is cleared before it is made again.
        fs::remove_all(dir);
        fs::create_directories(dir);
        pane.SetGraphic(Fixture());
    }
    void TearDown() override {
        // The hooks outlive a single test. Resetting them here as well means that a test which
        // ends early cannot pass its write limit on to the next one.
        SetAtomicSaveHooksForTesting({});
        fs::remove_all(dir);
    }
    std::string File(const std::string& name) const { return (dir / name).string(); }

    fs::path dir;
    TPicture pane;
};

// The size checks are fatal and come first, since rgb is a flat list that says nothing about its
// width. A fatal failure returns from this helper only; the calling test carries on. The colours
// are compared without any tolerance.
void ExpectSamePixels(const exporttest::RGBImage& got, const exporttest::RGBImage& want) {
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    EXPECT_EQ(got.rgb, want.rgb);
}

// The layout each row chooses for a 24-bit pane, read from the file's header.
void ExpectRowLayout(TExportFormat format, const std::vector<std::uint8_t>& d) {
    // The cases below index the bytes at fixed offsets without bounds checks, so a file of 30
    // bytes or fewer ends the helper here.
    ASSERT_GT(d.size(), 30u);
    switch (format) {
    case TExportFormat::efBMP:
        // The 14-byte file header is followed by the info header, whose bit count lies 14 bytes
        // in: 14 + 14 = 28. Only the low byte of that field is read.
        EXPECT_EQ(d[28], 24) << "the bitmap's own 24 bits";
        break;
    case TExportFormat::efGIF:
        EXPECT_EQ(std::string(d.begin(), d.begin() + 3), "GIF");
        break;
    case TExportFormat::efPCX:
        EXPECT_EQ(d[65], 3) << "three colour planes";
        break;
    case TExportFormat::efPNG:
        // The signature takes 8 bytes, the first chunk's length and type 8, width and height 4
        // each, so the bit depth stands at 24 and the colour type right after it.
        EXPECT_EQ(d[24], 8) << "8-bit samples";
        EXPECT_EQ(d[25], 2) << "colour type RGB";
        break;
    case TExportFormat::efTGA:
        EXPECT_EQ(d[2], 10) << "run-length true colour";
        EXPECT_EQ(d[17], 0x20) << "rows from the top";
        break;
    case TExportFormat::efTIF:
        // The length is passed because the fourth byte is zero: built from the bare literal, the
        // string would stop after "II*".
        EXPECT_EQ(std::string(d.begin(), d.begin() + 4), std::string("II*\0", 4));
        break;
    case TExportFormat::efICO:
        EXPECT_EQ(d[2], 1) << "an icon";
        break;
    case TExportFormat::efJPG:
        EXPECT_EQ(std::string(d.begin(), d.begin() + 4), "\xFF\xD8\xFF\xE0") << "a JFIF header first";
        // Offset 6 skips the start marker, the APP0 marker and the segment length, two bytes each.
        // The identifier's closing zero belongs to the comparison, hence the explicit 5.
        EXPECT_EQ(std::string(d.begin() + 6, d.begin() + 11), std::string("JFIF\0", 5));
        break;
    case TExportFormat::efWEBP:
        EXPECT_EQ(std::string(d.begin() + 8, d.begin() + 12), "WEBP");
        break;
    case TExportFormat::efAVIF:
        // The first four bytes are the size of the box, which may vary, so the comparison starts
        // at its type and runs on into the major brand.
        EXPECT_EQ(std::string(d.begin() + 4, d.begin() + 12), "ftypavif");
        break;
    case TExportFormat::efJXL:
        EXPECT_EQ(std::string(d.begin(), d.begin() + 2), "\xFF\x0A") << "a bare code stream";
        break;
    }
}

TEST_F(ExportPictureTest, EachRowWritesThePaneAsAnIndependentDecoderReadsIt) {
    // The expected pixels come from a fresh fixture and not from the pane, so an export that
    // altered the pane could not alter the expectation with it.
    const exporttest::RGBImage want = AsRGB(*Fixture());
    for (const TExportRow& row : ExportRows()) {
        SCOPED_TRACE(row.extension);
        const std::string file = File(std::string("picture") + row.extension);
        ExportPicture(row.format, pane, file);
        // The header is checked apart from the pixels: a decoder would accept another valid
        // layout, such as a TGA without run lengths, and give the same colours. The pixel
        // comparison then demands the full 13 x 7 picture back, so a row returned by ExportRows()
        // has to keep the size and the colours of this picture.
        ExpectRowLayout(row.format, exporttest::ReadBytes(file));
        // 14 colours go through the GIF's colour reduction and dithering unchanged.
        ExpectSamePixels(exporttest::DecodeByExtension(file, row.extension), want);
    }
}

// A 24-bit pane of width x height pixels whose pixel (x, y) is colour(x, y) as red, green, blue.
void SetPane(TPicture& pane, int width, int height,
             const std::function<std::array<int, 3>(int, int)>& colour) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(TPixelFormat::pf24bit);
    b->SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::array<int, 3> c = colour(x, y);
            // Three bytes a pixel, matching the pf24bit format set above; the offset would be
            // wrong for another format. The values are cut to a byte, so colour() has to stay
            // within 0 to 255.
            std::uint8_t* p = b->ScanLine(y) + 3 * x;
            p[0] = std::uint8_t(c[2]), p[1] = std::uint8_t(c[1]), p[2] = std::uint8_t(c[0]);
        }
    // The pane takes over the bitmap and drops the graphic it held before, so b must not be used
    // after this line.
    pane.SetGraphic(std::move(b));
}

TEST_F(ExportPictureTest, GifKeepsColoursItsPaletteHoldsExactly) {
    // Dark strokes on white with near-white edges that share white's top
    // five bits of every channel: 29 colours, each one an entry of the
    // palette, so every pixel must come back exactly.
    static constexpr std::array<std::array<int, 3>, 8> nearWhite{{{248, 249, 251},
                                                                  {251, 251, 251},
                                                                  {252, 250, 249},
                                                                  {254, 254, 254},
                                                                  {249, 252, 255},
                                                                  {250, 250, 250},
                                                                  {253, 255, 248},
                                                                  {255, 254, 252}}};
    // The picture is cut into cells 6 pixels wide and 10 high, and the cells whose column and row
    // numbers add up to a multiple of three become strokes. The others are white, with a
    // near-white left edge.
    SetPane(pane, 96, 40, [](int x, int y) -> std::array<int, 3> {
        if ((x / 6 + y / 10) % 3 == 0) {
            // v runs from 0 to 114 in steps of 6, giving 20 dark colours; with the 8 near-whites
            // and white that makes the 29. At (19, 0) the cell is 19 / 6 = 3, a stroke, and v = 6
            // * 19 = 114, so the pixel is (114, 114, 154).
            const int v = 6 * ((x + 3 * y) % 20);
            return {v, v, 40 + v};
        }
        // Only the first column of a light cell gets a near-white, and it changes from row to row:
        // (6, 0) takes entry 1, (6, 1) entry 2. A reduction that grouped colours by their top five
        // bits would merge these with the white beside them, and the exact comparison would show
        // it.
        if (x % 6 == 0) return nearWhite[std::size_t(x / 6 + y) % nearWhite.size()];
        return {255, 255, 255};
    });
    const std::string file = File("exact.gif");
    ExportPicture(TExportFormat::efGIF, pane, file);
    // The cast to a reference throws std::bad_cast if the pane no longer holds a bitmap, so it
    // also checks the kind of graphic left after the export.
    ExpectSamePixels(exporttest::DecodeGIF(file), AsRGB(dynamic_cast<const TBitmap&>(*pane.Graphic())));
}

TEST_F(ExportPictureTest, GifErrorOfAGradientStaysSmallDownToTheLastRow) {
    // Red to blue: 256 colours in a row, more than the palette holds, so the
    // dithering mixes its neighbours; the error a pixel hands on must not
    // pile up from row to row.
    constexpr int width = 512, height = 240;
    SetPane(pane, width, height, [](int x, int) -> std::array<int, 3> {
        // Integer division maps column 0 to blue 0 and column 511 to 255. Column 256 gives 65280 /
        // 511 = 127, so its pixel is (128, 0, 127). Red and blue always add up to 255 and green
        // stays 0.
        const int blue = x * 255 / (width - 1);
        return {255 - blue, 0, blue};
    });
    const std::string file = File("gradient.gif");
    ExportPicture(TExportFormat::efGIF, pane, file);
    const exporttest::RGBImage got = exporttest::DecodeGIF(file);
    const exporttest::RGBImage want = AsRGB(dynamic_cast<const TBitmap&>(*pane.Graphic()));
    // Fatal, because the loop below indexes both lists with the same i.
    ASSERT_EQ(got.rgb.size(), want.rgb.size());
    double sum = 0;
    int worst = 0;
    for (std::size_t i = 0; i < got.rgb.size(); ++i) {
        const int d = std::abs(int(got.rgb[i]) - int(want.rgb[i]));
        sum += d;
        worst = std::max(worst, d);
    }
    // The two limits catch different faults: the mean shows a drift spread over many rows, the
    // worst value a few pixels that are far off while the mean stays low. The mean is taken over
    // all channels, including the green that is 0 throughout the source.
    EXPECT_LE(sum / double(got.rgb.size()), 2.5) << "mean error in levels";
    EXPECT_LE(worst, 40) << "worst channel of any pixel";
}

TEST_F(ExportPictureTest, ThePaneIsLeftAsItWasWhateverGraphicItHolds) {
    // A pane holding another kind of graphic than a bitmap keeps it: the
    // rows that need a bitmap make their own.
    TPicture pcxPane;
    auto pcx = std::make_unique<TPCXImage>();
    // The temporary bitmap lives only until the end of this statement, so the PCX image cannot
    // lean on it afterwards.
    pcx->Assign(Fixture().get());
    pcxPane.SetGraphic(std::move(pcx));
    const exporttest::RGBImage want = AsRGB(*Fixture());
    for (TPicture* source : {&pane, &pcxPane}) {
        // The address is kept to be compared after each export: a graphic that was converted and
        // put back as a new object would show here even if its pixels were the same.
        const TGraphic* graphic = source->Graphic();
        const std::string kind = graphic->ClassName();
        for (const TExportRow& row : ExportRows()) {
            SCOPED_TRACE(kind + " " + row.extension);
            const std::string file = File(std::string("p") + row.extension);
            ExportPicture(row.format, *source, file);
            EXPECT_EQ(source->Graphic(), graphic);
            EXPECT_EQ(source->Graphic()->ClassName(), kind);
            ExpectSamePixels(exporttest::DecodeByExtension(file, row.extension), want);
        }
    }
    // The address and class checks in the loop would miss a bitmap changed in place, so its pixels
    // are compared once more after all the rows have run over it.
    ExpectSamePixels(AsRGB(dynamic_cast<const TBitmap&>(*pane.Graphic())), want);
}

// The PCX row draws the pane's picture onto a bitmap of the display's
// format and writes that: a true-colour bitmap's own rows, written without
// the drawing, must give the same bytes, and every other pane (indexed,
// 16-bit, transparent, straight alpha) still goes through the drawing.
TEST_F(ExportPictureTest, PcxWritesWhatTheDrawnPictureHolds) {
    struct Case {
        TPixelFormat format;
        bool transparent;
        TAlphaKind alpha;
    };
    const TAlphaKind none = TAlphaKind::akNone;
    // The first three cases are plain true-colour bitmaps; the other four are transparent, with
    // straight alpha, 16-bit and indexed. Both groups are held to the same reference, so a wrong
    // choice between copying rows and drawing shows as different bytes.
    for (const Case c : {Case{TPixelFormat::pf24bit, false, none}, Case{TPixelFormat::pf32bit, false, none},
                         Case{TPixelFormat::pfDevice, false, none}, Case{TPixelFormat::pf24bit, true, none},
                         Case{TPixelFormat::pf32bit, false, TAlphaKind::akStraight},
                         Case{TPixelFormat::pf16bit, false, none}, Case{TPixelFormat::pf8bit, false, none}}) {
        SCOPED_TRACE(std::to_string(BitsPerPixel(c.format)) + (c.transparent ? " transparent" : "") +
                     (c.alpha != none ? " alpha" : ""));
        auto b = Fixture();
        b->SetPixelFormat(c.format);
        // Only this format gets its fourth byte filled. x * 19 + y reaches at most 12 * 19 + 6 =
        // 234 and so never wraps: columns 0 to 6 stay at 120 or less, below half, and columns 7 to
        // 12 start at 133.
        if (c.format == TPixelFormat::pf32bit) {
            // Without straight alpha the fourth byte means nothing; with it,
            // pixels below half leave the black of the drawn bitmap.
            for (int y = 0; y < b->Height(); ++y)
                for (int x = 0; x < b->Width(); ++x)
                    b->ScanLine(y)[4 * x + 3] = std::uint8_t(x * 19 + y);
            b->SetAlphaKind(c.alpha);
        }
        if (c.transparent) {
            b->SetTransparentColor(b->PixelColor(3, 0)); // white: drawn, it stays black
            b->SetTransparent(true);
        }
        TPicture source;
        source.SetGraphic(std::move(b));
        TPCXImage drawn;
        // The reference is made from the TPicture and not from its bitmap, which is the way
        // through the drawing. The format check that follows confirms that the result is a bitmap
        // of the display's format before its bytes are trusted as the expectation.
        drawn.Assign(&source);
        ASSERT_EQ(drawn.Bitmap().PixelFormat(), TPixelFormat::pfDevice);
        TMemoryStream want;
        drawn.SaveToStream(want);

        const std::string file = File("drawn.pcx");
        ExportPicture(TExportFormat::efPCX, source, file);
        // Whole files are compared, header included, so no decoder can hide a difference in layout
        // or run lengths.
        EXPECT_EQ(exporttest::ReadBytes(file), want.Bytes());
    }
}

TEST_F(ExportPictureTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    const std::string old = "the user's old file";
    for (const TExportRow& row : ExportRows()) {
        SCOPED_TRACE(row.extension);
        const std::string file = File(std::string("old") + row.extension);
        // The temporary stream closes at the end of the statement, so the old text is fully on
        // disk before the export starts.
        std::ofstream(file, std::ios::binary) << old;
        // As a full disk would: every write after the first 40 bytes is short.
        SetAtomicSaveHooksForTesting({40});
        EXPECT_THROW(ExportPicture(row.format, pane, file), Exception);
        SetAtomicSaveHooksForTesting({});
        const std::vector<std::uint8_t> kept = exporttest::ReadBytes(file);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), old);
        // The directory must hold the old file alone; a second entry would be a temporary file
        // left behind by the failed save.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
        // Removed so that the count starts from an empty directory for the next row.
        fs::remove(file);
    }
}

TEST_F(ExportPictureTest, AnExistingFileIsReplacedAndTheTiffRowLeavesATiffAlone) {
    for (const TExportRow& row : ExportRows()) {
        SCOPED_TRACE(row.extension);
        const std::string file = File(std::string("again") + row.extension);
        // The old file is far longer than the 273 bytes of the picture's raw pixels, so writing
        // over it without cutting it would leave a tail of x's behind the new data.
        std::ofstream(file, std::ios::binary) << std::string(100000, 'x');
        ExportPicture(row.format, pane, file);
        ExpectRowLayout(row.format, exporttest::ReadBytes(file));
        ExpectSamePixels(exporttest::DecodeByExtension(file, row.extension), AsRGB(*Fixture()));
    }
    // The TIFF file holds the TIFF and nothing else: its directory ends it.
    const std::vector<std::uint8_t> tiff = exporttest::ReadBytes(File("again.tif"));
    // The file starts with "II", so the directory's offset is stored low byte first: 1E 01 00 00
    // gives 286. The top byte is widened before its shift, which would otherwise run into the sign
    // bit of an int for values from 80h.
    const std::size_t directory = tiff[4] | (tiff[5] << 8) | (tiff[6] << 16) | (std::size_t(tiff[7]) << 24);
    const std::size_t entries = tiff.at(directory) | (tiff.at(directory + 1) << 8);
    // A directory is a 2-byte count, 12 bytes an entry and a 4-byte link to the next one. With 12
    // entries at offset 286 the file would have to end at 286 + 2 + 144 + 4 = 436.
    EXPECT_EQ(tiff.size(), directory + 2 + 12 * entries + 4);
}

TEST_F(ExportPictureTest, AnEmptyPaneWritesNothing) {
    TPicture empty;
    for (const TExportRow& row : ExportRows()) {
        SCOPED_TRACE(row.extension);
        const std::string file = File(std::string("none") + row.extension);
        // A try block instead of EXPECT_THROW, because the message is checked too. An exception of
        // another type is not caught here and fails the test.
        try {
            ExportPicture(row.format, empty, file);
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), kExportPaneEmpty);
        }
        EXPECT_FALSE(fs::exists(file));
    }
}

// A picture without pixels never becomes an empty file in place of an old one.
TEST_F(ExportPictureTest, APictureWithoutPixelsIsRefusedAndTheOldFileKept) {
    // Both sides zero, then each side alone, so a check of only the width or only the height would
    // not pass.
    for (const auto& [width, height] : {std::pair<int, int>{0, 0}, {5, 0}, {0, 3}}) {
        TBitmap bitmap;
        bitmap.SetPixelFormat(TPixelFormat::pf24bit);
        bitmap.SetSize(width, height);
        // This local pane hides the fixture's member of the same name, whose 13 x 7 picture would
        // be exported without complaint. It does hold a graphic, so it is the size that has to be
        // refused, not an absent picture.
        TPicture pane;
        pane.Assign(&bitmap);
        for (const TExportRow& row : AllExportRows()) {
            SCOPED_TRACE(std::string(row.extension) + " " + std::to_string(width) + "x" + std::to_string(height));
            const std::string file = File(std::string("old") + row.extension);
            std::ofstream(file) << "old file";
            try {
                ExportPicture(row.format, pane, file);
                ADD_FAILURE() << "no exception";
            } catch (const EInvalidGraphic& e) {
                EXPECT_STREQ(e.what(), "L'image à enregistrer n'a aucun pixel");
            }
            EXPECT_EQ(exporttest::ReadBytes(file), (std::vector<std::uint8_t>{'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'}));
        }
        // The writers refuse it too when called directly.
        EXPECT_THROW(bitmap.SaveToFile(File("direct.bmp")), EInvalidGraphic);
        EXPECT_THROW(StoreTiffFile(File("direct.tif"), bitmap), EInvalidGraphic);
        TTargaGraphic targa;
        targa.Assign(&bitmap);
        EXPECT_THROW(targa.SaveToFile(File("direct.tga")), EInvalidGraphic);
        // A refusal must come before the target is created; an empty file under one of these names
        // would mean that the writer opened it first.
        EXPECT_FALSE(fs::exists(File("direct.bmp")) || fs::exists(File("direct.tif")) ||
                     fs::exists(File("direct.tga")));
    }
}

TEST_F(ExportPictureTest, TheIconRowSqueezesThePictureIntoTheIconSizeWithItsBottomLeftColourTransparent) {
    // 64 x 32: white on the left (the bottom-left pixel's colour), blue on the right.
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(TPixelFormat::pf24bit);
    b->SetSize(64, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            b->Canvas().SetPixel(x, y, x < 32 ? clWhite : TColor(0xFF0000));
    TPicture wide;
    wide.SetGraphic(std::move(b));
    const std::string file = File("icone.ico");
    ExportPicture(TExportFormat::efICO, wide, file);
    // The exact size pins the icon's layout: another colour depth or a second image in the file
    // would change it.
    EXPECT_EQ(fs::file_size(file), 2238u);
    const exporttest::RGBImage icon = exporttest::DecodeICO(file);
    // The size is settled before the loops, which index the pixels with a fixed width of 32.
    ASSERT_EQ(icon.width, kExportIconWidth);
    ASSERT_EQ(icon.height, kExportIconHeight);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            const std::size_t i = std::size_t(y) * 32 + x;
            // Squeezed, not cropped: the blue half fills the right half.
            ASSERT_EQ(icon.transparent[i], x < 16 ? 1 : 0);
            const std::vector<std::uint8_t> rgb(icon.rgb.begin() + 3 * i, icon.rgb.begin() + 3 * i + 3);
            // A transparent pixel has to carry black as its colour as well as its mask bit, not
            // the white of the source.
            ASSERT_EQ(rgb,
                      x < 16 ? (std::vector<std::uint8_t>{0, 0, 0}) : (std::vector<std::uint8_t>{0, 0, 255}));
        }
}

TEST(ExportRowsTest, ExtensionsAreFoundWithOrWithoutTheDotInAnyCase) {
    struct Case {
        const char* text;
        const char* found; // null: no row
    };
    // "tiff" finds nothing because the lookup knows only the extension of the row itself, ".tif".
    // "pn" and "pngx" rule out matching by prefix in either direction, and "" and "." leave no
    // letters to look for.
    for (const Case& c : {Case{"png", ".png"}, Case{".PNG", ".png"}, Case{"Tif", ".tif"},
                          Case{".bmp", ".bmp"}, Case{"gif", ".gif"}, Case{"PCX", ".pcx"}, Case{"tga", ".tga"},
                          Case{"tiff", nullptr}, Case{"jpg", ".jpg"}, Case{"WEBP", ".webp"},
                          Case{"heic", nullptr}, Case{"", nullptr}, Case{".", nullptr},
                          Case{"pn", nullptr}, Case{"pngx", nullptr}}) {
        SCOPED_TRACE(c.text);
        const TExportRow* row = FindExportRow(c.text);
        if (c.found == nullptr) {
            EXPECT_EQ(row, nullptr);
        } else {
            ASSERT_NE(row, nullptr);
            EXPECT_STREQ(row->extension, c.found);
            // Addresses are compared, so the lookup by text and the lookup by format must lead to
            // the same row object and not to equal copies.
            EXPECT_EQ(&ExportRow(row->format), row);
        }
    }
}

// Each row writes a format the table says is written, under one of that
// format's own extensions.
TEST(ExportRowsTest, EachRowWritesItsFormatEntryUnderOneOfItsExtensions) {
    const struct {
        TExportFormat format;
        const char* name;
        const char* writer;
    } cases[] = {
        {TExportFormat::efBMP, "BMP", "TBitmap"},       {TExportFormat::efGIF, "GIF", "TGIFImage"},
        {TExportFormat::efPCX, "PCX", "TPCXImage"},     {TExportFormat::efPNG, "PNG", "TPNGObject"},
        {TExportFormat::efTGA, "TGA", "TTargaGraphic"}, {TExportFormat::efTIF, "TIFF", "TTIFFGraphic"},
        {TExportFormat::efICO, "ICO", "TIcon"},         {TExportFormat::efJPG, "JPEG", "TJPEGImage"},
        {TExportFormat::efWEBP, "WebP", "TWebPGraphic"}, {TExportFormat::efAVIF, "AVIF", "TAVIFGraphic"},
        {TExportFormat::efJXL, "JPEG XL", "TJXLGraphic"},
    };
    // A row added to the export table without a case here fails at once instead of going
    // unchecked.
    ASSERT_EQ(std::size(cases), AllExportRows().size());
    for (const auto& c : cases) {
        const TExportRow& row = ExportRow(c.format);
        SCOPED_TRACE(row.extension);
        const TPictureFormat& entry = row.entry();
        EXPECT_STREQ(entry.name, c.name);
        // Fatal, since create is called two lines below and must not be empty then. The class name
        // is checked on a created object too, because the name in the table could be right while
        // the function beside it makes another class.
        ASSERT_TRUE(entry.writer.create);
        EXPECT_EQ(entry.writer.name, c.writer);
        EXPECT_EQ(entry.writer.create()->ClassName(), c.writer);
        bool own = false;
        for (const TFormatExtension& e : entry.extensions)
            own = own || std::string(".") + e.extension == row.extension;
        EXPECT_TRUE(own);
    }
}

TEST(ExportDialogTest, ProposesTheOpenedFilesFolderAndNameWithTheRowsExtension) {
    struct Case {
        const char* opened;
        const char* folder;
        const char* name; // for ".gif"
    };
    // Only the last extension goes, so "vacances.2019.JPG" keeps its year, and a dot in a folder's
    // name is not taken for one. A file directly under the root keeps "/" as its folder. In
    // ".cache" nothing stands before the dot, so the name falls back to the one used when no file
    // is open.
    for (const Case& c : {
             Case{"/home/anne/Photos/vacances.jpg", "/home/anne/Photos", "vacances.gif"},
             Case{"/home/anne/Photos/vacances.2019.JPG", "/home/anne/Photos", "vacances.2019.gif"},
             Case{"/home/anne/Photos/sans", "/home/anne/Photos", "sans.gif"},
             Case{"/home/an.ne/sans", "/home/an.ne", "sans.gif"},
             Case{"/photo.jpg", "/", "photo.gif"},
             Case{"photo.jpg", "", "photo.gif"},
             Case{"", "", "Sans titre.gif"}, // no file: a visible name
             Case{"/home/anne/.cache", "/home/anne", "Sans titre.gif"},
         }) {
        SCOPED_TRACE(c.opened);
        EXPECT_EQ(ExportDialogFolder(c.opened), c.folder);
        EXPECT_EQ(ExportDialogFileName(c.opened, ".gif"), c.name);
    }
}

} // namespace
} // namespace corvelane
