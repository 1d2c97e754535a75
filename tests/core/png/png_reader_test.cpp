// The PNG reader: every good file of the PNG conformance suite decodes to the
// pixels libpng gives, and writes back to a file libpng decodes to the same
// samples at full depth; every corrupt file fails with a clear error.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <png.h>

#include "formats/png/png_object.h"
#include "platform/picture_format.h"
#include "platform/icon.h"
#include "png_test_support.h"
#include "tests/core/platform/icon_fixtures.h"
#include "tests/required_in_ci.h"

using namespace corvelane;
using namespace pngtest;
namespace fs = std::filesystem;

namespace {

// The directory may be absent on a machine. SuiteFiles then gives an empty list, and the suite
// tests hand that case to CORVELANE_REQUIRE_IN_CI instead of looping over nothing.
fs::path SuiteDir() {
    return fs::path(CORVELANE_SHARED_TESTDATA_DIR) / "pngsuite";
}

// The suite's files whose names start with prefixOrNot ('x': the corrupt ones).
std::vector<fs::path> SuiteFiles(bool corrupt) {
    std::vector<fs::path> files;
    // directory_iterator throws on a missing directory, so that case leaves here with no files.
    if (!fs::is_directory(SuiteDir())) return files;
    for (const auto& e : fs::directory_iterator(SuiteDir())) {
        const std::string name = e.path().filename().string();
        // The two values of corrupt split the .png files between them: basn2c08.png comes with
        // false, xs1n0g01.png with true. Files with another extension come with neither.
        if (e.path().extension() == ".png" && (name[0] == 'x') == corrupt) files.push_back(e.path());
    }
    // Directory order is unspecified; sorting makes the files run in the same order each time.
    std::sort(files.begin(), files.end());
    return files;
}

// Exceptions of the reader pass through, so tests of bad files put the call inside a try block or
// EXPECT_THROW.
std::unique_ptr<TPNGObject> Load(const std::vector<std::uint8_t>& bytes) {
    auto png = std::make_unique<TPNGObject>();
    TMemoryStream stream(bytes);
    png->LoadFromStream(stream);
    return png;
}

// The differences between a 32-bit bitmap with alpha and libpng's RGBA.
int CountDifferences(const TBitmap& b, const Decoded& d) {
    // A different size returns -1, which no caller mistakes for 0 differences, and keeps the loops
    // from reading past the smaller picture.
    if (b.Width() != d.width || b.Height() != d.height) return -1;
    int diffs = 0;
    for (int y = 0; y < d.height; ++y) {
        const std::uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < d.width; ++x) {
            // Four samples per pixel, rows without padding: in a picture 32 wide, pixel (2, 1)
            // starts at 4 * (1 * 32 + 2) = 136.
            const std::uint16_t* p = &d.rgba[4 * (std::size_t(y) * std::size_t(d.width) + std::size_t(x))];
            const std::uint8_t* q = row + 4 * x;
            // The bitmap stores blue, green, red, alpha and the reference red, green, blue, alpha,
            // hence the crossed indices 2 and 0. The reference has to be decoded with sixteenBits
            // false, or its samples would run to 65535 and not fit a byte.
            if (q[2] != p[0] || q[1] != p[1] || q[0] != p[2] || q[3] != p[3]) ++diffs;
        }
    }
    return diffs;
}

} // namespace

TEST(PngReader, SuiteDecodesLikeLibpng) {
    const auto files = SuiteFiles(false);
    CORVELANE_REQUIRE_IN_CI(!files.empty(), "no PNG suite in " << SuiteDir());
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const auto bytes = ReadFile(path.string());
        // With false, libpng cuts 16-bit samples to 8 bits, the depth of the bitmaps compared
        // below.
        const auto reference = LibpngDecode(bytes, false);
        ASSERT_TRUE(reference) << "libpng rejects it";

        TBitmap rgba;
        ASSERT_NO_THROW(DecodePngToBitmap32(bytes.data(), bytes.size(), rgba));
        EXPECT_EQ(rgba.PixelFormat(), TPixelFormat::pf32bit);
        EXPECT_EQ(CountDifferences(rgba, *reference), 0);

        // Assigned to a bitmap: the indexed or 24-bit form unless the picture
        // has transparency, the same colours either way.
        const auto png = Load(bytes);
        EXPECT_EQ(png->Width(), reference->width);
        TBitmap plain;
        plain.Assign(png.get());
        ASSERT_EQ(plain.Width(), reference->width);
        ASSERT_EQ(plain.Height(), reference->height);
        // The check works both ways: a transparent picture must become 32-bit, and an opaque one
        // must not.
        EXPECT_EQ(plain.PixelFormat() == TPixelFormat::pf32bit, png->Transparent());
        int colourDiffs = 0;
        for (int y = 0; y < plain.Height(); ++y)
            for (int x = 0; x < plain.Width(); ++x) {
                const TColor c = plain.PixelColor(x, y);
                const std::uint16_t* p = &reference->rgba[4 * std::size_t(y * reference->width + x)];
                // Alpha is left out here, but the colour beneath a transparent pixel still has to
                // match.
                if (GetRValue(c) != p[0] || GetGValue(c) != p[1] || GetBValue(c) != p[2]) ++colourDiffs;
            }
        EXPECT_EQ(colourDiffs, 0);
    }
}

TEST(PngReader, SuiteWritesBackAtFullDepth) {
    const auto files = SuiteFiles(false);
    CORVELANE_REQUIRE_IN_CI(!files.empty(), "no PNG suite in " << SuiteDir());
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const auto bytes = ReadFile(path.string());
        // Sixteen bits per sample keep the low bytes of deep files in the comparison. An 8-bit
        // sample is widened by repeating its byte, 0xAB to 0xABAB, so shallower files compare
        // exactly too.
        const auto reference = LibpngDecode(bytes, true);
        ASSERT_TRUE(reference);
        for (int interlace : {0, 1}) {
            SCOPED_TRACE(interlace);
            // A fresh load for each interlace value, so that the first save and its settings
            // cannot influence the second.
            const auto png = Load(bytes);
            png->InterlaceMode = std::uint8_t(interlace);
            png->RowFilters = 0x1F;
            const auto written = Save(*png);
            const auto again = LibpngDecode(written, true);
            ASSERT_TRUE(again) << "libpng rejects our file";
            EXPECT_EQ(again->interlace, interlace);
            // A file of depth 2 comes back with depth 4, yet its samples must still match below. A
            // grey level therefore has to be rescaled: 2 of 3 at depth 2 and 10 of 15 at depth 4
            // both widen to 43690. A palette index keeps its value instead.
            EXPECT_EQ(again->bitDepth, reference->bitDepth == 2 ? 4 : reference->bitDepth);
            EXPECT_EQ(again->colorType, reference->colorType);
            EXPECT_TRUE(again->rgba == reference->rgba) << "samples differ";
            if (reference->bitDepth == 2) {
                EXPECT_EQ(png->Header().BitDepth, 4) << "depth 2 is stored as 4";
            }
        }
    }
}

TEST(PngReader, CorruptSuiteFilesFailCleanly) {
    const auto files = SuiteFiles(true);
    CORVELANE_REQUIRE_IN_CI(!files.empty(), "no PNG suite in " << SuiteDir());
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const auto bytes = ReadFile(path.string());
        // Declared outside the try block so that its state can be looked at after the failed load.
        TPNGObject png;
        TMemoryStream stream(bytes);
        try {
            png.LoadFromStream(stream);
            // The try block stands in for EXPECT_THROW because the message is examined as well. An
            // exception of an unrelated type is not caught here and fails the test.
            ADD_FAILURE() << "accepted";
        } catch (const EPngError& e) {
            EXPECT_NE(std::string(e.what()).find("\"Portable Network Graphics\""), std::string::npos)
                << e.what();
        }
        // A failed load must not leave a half-read picture behind.
        EXPECT_TRUE(png.Empty());
    }
}

TEST(PngReader, MessagesNameTheFault) {
    const auto suite = SuiteDir();
    CORVELANE_REQUIRE_IN_CI(fs::is_directory(suite), "no PNG suite in " << suite);
    // Each file goes with a part of the message that only fits its own fault, so a reader that
    // rejects the file for another reason fails here. The last two share a text because both
    // faults lie in the fields of the header.
    const std::pair<const char*, const char*> cases[] = {
        {"xs1n0g01.png", "signature is wrong"},
        {"xcsn0g01.png", "checksum of its IDAT chunk"},
        {"xhdn0g08.png", "checksum of its IHDR chunk"},
        {"xdtn0g01.png", "contains no data"},
        {"xd3n2c08.png", "invalid header"},
        {"xc9n2c08.png", "invalid header"},
    };
    for (const auto& [file, text] : cases) {
        SCOPED_TRACE(file);
        try {
            Load(ReadFile((suite / file).string()));
            ADD_FAILURE() << "accepted";
        } catch (const EPngError& e) {
            EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
        }
    }
}

TEST(PngReader, TruncatedAndDamagedFilesFailCleanly) {
    const auto suite = SuiteDir();
    CORVELANE_REQUIRE_IN_CI(fs::is_directory(suite), "no PNG suite in " << suite);
    for (const char* name : {"basn2c08.png", "basi3p02.png", "basn6a16.png"}) {
        SCOPED_TRACE(name);
        const auto bytes = ReadFile((suite / name).string());
        // The cuts run from the empty file to one byte short of the whole. Even a file that has
        // all its image data and lacks just the last byte of the IEND checksum must be refused.
        for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
            std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
            EXPECT_THROW(Load(part), EPngError) << "cut at " << cut;
        }
        // A flipped bit inside a chunk is caught by its checksum, or dropped
        // with the ancillary chunk it damaged; never a crash.
        for (std::size_t at = 8; at < bytes.size(); ++at) {
            auto damaged = bytes;
            damaged[at] ^= 0x10;
            // Both outcomes pass: a picture with a width, or an exception caught as Exception.
            // Anything else that is thrown still fails the test.
            try {
                EXPECT_GT(Load(damaged)->Width(), 0);
            } catch (const Exception&) {
            }
        }
    }
}

TEST(PngReader, RefusesTooLargePicturesBeforeAllocating) {
    // A valid header claiming 2^31-1 x 2^31-1 pixels, then a tiny image stream.
    TMemoryStream file;
    // The count of 8 leaves out the terminating zero of the literal.
    file.WriteBuffer("\x89PNG\r\n\x1a\n", 8);
    // Width and height are four bytes each, high byte first, followed by 8 bits per sample and
    // colour type 2, RGB. One row alone would take 3 * 2147483647 = 6442450941 bytes, more than a
    // 32-bit size can hold.
    const std::uint8_t ihdr[13] = {0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 8, 2, 0, 0, 0};
    WritePngChunk(file, {'I', 'H', 'D', 'R'}, ihdr, sizeof ihdr);
    const std::uint8_t idat[] = {0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01};
    WritePngChunk(file, {'I', 'D', 'A', 'T'}, idat, sizeof idat);
    WritePngChunk(file, {'I', 'E', 'N', 'D'}, nullptr, 0);
    // The header is valid, so the refusal has to be about memory, not about the format.
    EXPECT_THROW(Load(file.Bytes()), EOutOfMemory);
}

TEST(PngReader, KeepsUnknownAncillaryChunksAndRejectsUnknownCriticalOnes) {
    const TBitmap b = [] {
        TBitmap t;
        t.SetPixelFormat(TPixelFormat::pf24bit);
        t.SetSize(3, 3);
        return t;
    }();
    // The codes differ only in case. A small first letter marks a chunk as ancillary, which a
    // reader may pass over; a capital marks it as critical, and a picture with an unknown one
    // cannot be decoded reliably.
    for (const char* code : {"prVt", "PRVT"}) {
        SCOPED_TRACE(code);
        TPNGObject png;
        png.Assign(&b);
        auto chunk = std::make_unique<TChunk>(&png);
        chunk->SetName({code[0], code[1], code[2], code[3]});
        chunk->Data() = {1, 2, 3};
        // The list takes over the chunk. Position 1 is directly behind IHDR, and the file keeps
        // the order of the list, so the loaded chunk is looked for at the same index.
        png.ChunkList().Insert(1, std::move(chunk));
        const auto file = Save(png);
        if (code[0] == 'p') {
            const auto back = Load(file);
            ASSERT_EQ(back->ChunkList().Item(1)->NameString(), "prVt");
            EXPECT_EQ(back->ChunkList().Item(1)->Data(), (std::vector<std::uint8_t>{1, 2, 3}));
            // The whole file is compared, so loading and saving again must leave the other chunks
            // unchanged as well.
            EXPECT_EQ(Save(*back), file);
        } else {
            EXPECT_THROW(Load(file), EPNGUnknownCriticalChunk);
        }
    }
}

TEST(PngReader, Registration) {
    // The test registers the format itself, so it does not rely on another test having done so.
    TPicture::RegisterFormat(PNGPictureFormat());
    const auto* format = TPicture::FindFileFormat("png");
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->description, "Portable Network Graphics");
    EXPECT_EQ(format->graphicClass.name, "TPNGObject");
    // The object the factory makes must report the same name as the class record that holds the
    // factory.
    EXPECT_EQ(format->graphicClass.create()->ClassName(), "TPNGObject");
}

TEST(PngReader, FuzzerFindingsFailCleanly) {
    // Inputs that once broke the reader; each must load or raise a picture-model error.
    const fs::path dir = fs::path(CORVELANE_TESTDATA_DIR) / "png" / "crashers";
    // These inputs lie in the directory CORVELANE_TESTDATA_DIR, not the shared one, and their
    // absence is a plain failure wherever the test runs.
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    int count = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        SCOPED_TRACE(e.path().filename().string());
        ++count;
        const auto bytes = ReadFile(e.path().string());
        try {
            TBitmap bitmap;
            DecodePngToBitmap32(bytes.data(), bytes.size(), bitmap);
            EXPECT_GT(bitmap.Width(), 0);
        } catch (const Exception& ex) {
            // An exception without a message would tell a user nothing, so the text must not be
            // empty.
            EXPECT_NE(std::string(ex.what()), "");
        }
    }
    // With an empty directory the loop would pass without having tested anything.
    EXPECT_GT(count, 0);
}

TEST(PngPicture, DrawLeavesTransparentPixelsAlone) {
    // An 8-bit picture whose palette entry 5 is transparent, indices (x + 3y) mod 8.
    TBitmap source;
    source.SetPixelFormat(TPixelFormat::pf8bit);
    source.SetSize(7, 4);
    std::vector<TRGBQuad> table(256);
    // TRGBQuad starts with blue, then green, then red. Entry 5 is therefore blue 5, green 10, red
    // 200, and since blue equals the index no two entries share a colour.
    for (int i = 0; i < 256; ++i)
        table[std::size_t(i)] = TRGBQuad{std::uint8_t(i), std::uint8_t(2 * i), 200, 0};
    source.SetColorTable(table);
    // The shift of 3 per row spreads index 5 about: column 5 in row 0, column 2 in row 1, none in
    // row 2 and column 4 in row 3.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x)
            source.ScanLine(y)[x] = std::uint8_t((x + 3 * y) % 8);
    TPNGObject png;
    // Transparency is given as a colour, so this must be exactly the colour of entry 5.
    png.AssignBitmapHandle(source, true, RGB(200, 10, 5));
    ASSERT_TRUE(png.Transparent());

    for (bool viaFile : {false, true}) {
        SCOPED_TRACE(viaFile ? "read back from its file" : "assigned");
        const auto loaded = Load(Save(png));
        // The reference may point into loaded, which therefore has to live until the end of the
        // pass.
        const TPNGObject& picture = viaFile ? *loaded : png;
        TBitmap target;
        target.SetPixelFormat(TPixelFormat::pf24bit);
        // The target is one pixel larger than the 7 x 4 picture on every side, so drawing beyond
        // its edges shows in the border. Lime has red 0 and cannot be confused with a palette
        // colour, whose red is 200.
        target.SetSize(9, 6);
        target.Canvas().Brush.Color = clLime;
        target.Canvas().FillRect(Rect(0, 0, 9, 6));
        target.Canvas().Draw(1, 1, picture);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 9; ++x) {
                const bool inside = x >= 1 && x < 8 && y >= 1 && y < 5;
                // The target position less the offset (1, 1) gives the source pixel. Target (6, 1)
                // is source (5, 0), index 5, and must stay lime.
                const int index = inside ? ((x - 1) + 3 * (y - 1)) % 8 : -1;
                const TColor expected =
                    (!inside || index == 5) ? clLime : RGB(200, std::uint8_t(2 * index), std::uint8_t(index));
                EXPECT_EQ(target.PixelColor(x, y), expected) << x << ", " << y;
            }
    }
}

TEST(PngPicture, AlphaBelowHalfIsTransparentWhenDrawn) {
    const auto path = SuiteDir() / "basn6a08.png";
    CORVELANE_REQUIRE_IN_CI(fs::exists(path), "no PNG suite in " << SuiteDir());
    const auto bytes = ReadFile(path.string());
    const auto png = Load(bytes);
    const auto reference = LibpngDecode(bytes, false);
    ASSERT_TRUE(reference);
    TBitmap target;
    target.SetPixelFormat(TPixelFormat::pf24bit);
    target.SetSize(png->Width(), png->Height());
    target.Canvas().Brush.Color = clBlack;
    target.Canvas().FillRect(Rect(0, 0, png->Width(), png->Height()));
    target.Canvas().Draw(0, 0, *png);
    int diffs = 0;
    for (int y = 0; y < png->Height(); ++y)
        for (int x = 0; x < png->Width(); ++x) {
            const std::uint16_t* p = &reference->rgba[4 * std::size_t(y * reference->width + x)];
            // There is no blending: alpha 127 leaves the black ground as it was, and alpha 128
            // gives the full colour.
            const TColor expected =
                p[3] < 128 ? clBlack : RGB(std::uint8_t(p[0]), std::uint8_t(p[1]), std::uint8_t(p[2]));
            if (target.PixelColor(x, y) != expected) ++diffs;
        }
    EXPECT_EQ(diffs, 0);
}

TEST(PngReader, DropsRepeatedAndMisplacedAncillaryChunks) {
    TBitmap source;
    source.SetPixelFormat(TPixelFormat::pf8bit);
    source.SetSize(3, 2);
    TPNGObject png;
    // The colour of entry 0 is taken from the table itself, so that it surely matches an entry and
    // the picture gets a tRNS chunk.
    png.AssignBitmapHandle(
        source, true,
        RGB(source.ColorTable()[0].rgbRed, source.ColorTable()[0].rgbGreen, source.ColorTable()[0].rgbBlue));
    auto& list = png.ChunkList();
    // The list is now IHDR, PLTE, tRNS, IDAT, IEND, and the positions below count on it. Each
    // insertion moves the chunks behind it: gAMA at 2 pushes tRNS to 3, its copy at 4 pushes IDAT
    // to 5, and 6 is then behind the image data.
    ASSERT_EQ(list.Item(2)->NameString(), "tRNS");
    list.Insert(2, std::make_unique<TChunkgAMA>(&png)); // after the palette
    auto second = std::make_unique<TChunktRNS>(&png);
    second->Assign(*list.Item(3));
    list.Insert(4, std::move(second));                  // repeated
    list.Insert(6, std::make_unique<TChunkpHYs>(&png)); // after the image data
    list.Insert(7, std::make_unique<TChunktIME>(&png));
    list.Insert(8, std::make_unique<TChunktIME>(&png)); // repeated
    const auto file = Save(png);
    // Saving writes the list as it stands. This makes sure the misplaced chunks really are in the
    // file before the reader is judged by it.
    ASSERT_EQ(ChunkTypes(SplitChunks(file)),
              (std::vector<std::string>{"IHDR", "PLTE", "gAMA", "tRNS", "tRNS", "IDAT", "pHYs", "tIME",
                                        "tIME", "IEND"}));
    const auto back = Load(file);
    std::vector<std::string> names;
    for (int i = 0; i < back->ChunkList().Count(); ++i)
        names.push_back(back->ChunkList().Item(i)->NameString());
    // gAMA has to come before the palette and pHYs before the image data, so both go. tIME may
    // stand behind IDAT, so its first copy stays and just the repeat is dropped.
    EXPECT_EQ(names, (std::vector<std::string>{"IHDR", "PLTE", "tRNS", "IDAT", "tIME", "IEND"}));
    // The cleaned list must save to a file libpng accepts; rgba[3] is the alpha of the first
    // pixel.
    const auto again = LibpngDecode(Save(*back), false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->rgba[3], 0) << "palette entry 0 stays transparent";
}

namespace {

// Low byte first, as icon files store numbers: 22 in four bytes is 22, 0, 0, 0. At most four
// bytes, since a shift by 32 is undefined.
void PutLE(std::vector<std::uint8_t>& v, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        v.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace

// Icons may store an entry as a whole PNG file; once the PNG format is
// registered such an entry opens, its alpha giving the mask. The PNG itself
// is written by libpng, with alpha.
TEST(PngIcon, AnEntryStoredAsPngOpensWithItsAlphaAsTheMask) {
    // The alphas 127 and 128 lie on either side of the mask's limit, 0 and 255 at the ends of the
    // range.
    const std::uint8_t rgba[3 * 2 * 4] = {
        255, 0,  0,  255, /**/ 0,  255, 0,  0,   /**/ 0, 0, 255, 127,  // top row
        10,  20, 30, 128, /**/ 40, 50,  60, 255, /**/ 1, 2, 3,   255}; // bottom row
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 3;
    image.height = 2;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only works out the size. The second call writes the file and sets
    // size to the bytes used, to which the vector is then cut.
    ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba, 0, nullptr));
    std::vector<std::uint8_t> png(size);
    ASSERT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, rgba, 0, nullptr));
    png.resize(size);

    std::vector<std::uint8_t> ico;
    PutLE(ico, 0, 2);
    PutLE(ico, 1, 2); // an icon
    PutLE(ico, 1, 2); // one entry
    // Width, height, colour count and a reserved byte.
    ico.insert(ico.end(), {3, 2, 0, 0});
    PutLE(ico, 1, 2);  // planes
    PutLE(ico, 32, 2); // bit count
    PutLE(ico, static_cast<std::uint32_t>(png.size()), 4);
    // The offset of the image: a 6-byte header and one 16-byte entry come before it.
    PutLE(ico, 6 + 16, 4);
    ico.insert(ico.end(), png.begin(), png.end());

    // The icon reader reaches the PNG decoder through this function pointer, so it has to be set
    // before loading.
    SetIconPngDecoder(&DecodePngToBitmap32);
    TIcon icon;
    TMemoryStream stream(ico);
    icon.LoadFromStream(stream);
    ASSERT_EQ(icon.Width(), 3);
    ASSERT_EQ(icon.Height(), 2);
    for (int y = 0; y < 2; ++y) {
        const std::uint8_t* row = icon.ColorBitmap().ScanLine(y);
        const std::uint8_t* mask = icon.MaskBitmap().ScanLine(y);
        for (int x = 0; x < 3; ++x) {
            const std::uint8_t* px = rgba + 4 * (3 * y + x);
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            EXPECT_EQ(row[4 * x + 0], px[2]); // blue, green, red, alpha
            EXPECT_EQ(row[4 * x + 1], px[1]);
            EXPECT_EQ(row[4 * x + 2], px[0]);
            EXPECT_EQ(row[4 * x + 3], px[3]);
            // One bit per pixel, the leftmost in the highest bit, and a set bit means transparent.
            // The top row with alphas 255, 0, 127 gives the bits 0, 1, 1.
            const bool transparent = (mask[0] & (0x80 >> x)) != 0;
            EXPECT_EQ(transparent, px[3] < 128);
        }
    }
}

namespace {

// A libpng-written 256 x 256 PNG of one colour, with alpha or without.
std::vector<std::uint8_t> SolidPng(bool alpha, TColor colour) {
    // The directory of an icon has one byte for each side and writes 256 as 0, which is why
    // entries with this picture can carry 0, 0.
    constexpr int kSize = 256;
    const int channels = alpha ? 4 : 3;
    // Filled with 255 because the loop sets three channels only; the alpha bytes stay opaque.
    std::vector<std::uint8_t> pixels(std::size_t(kSize) * kSize * std::size_t(channels), 255);
    for (std::size_t i = 0; i < pixels.size(); i += std::size_t(channels)) {
        pixels[i] = GetRValue(colour);
        pixels[i + 1] = GetGValue(colour);
        pixels[i + 2] = GetBValue(colour);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kSize;
    image.height = kSize;
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // EXPECT_TRUE, since the ASSERT macros need a function that returns void.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
    std::vector<std::uint8_t> png(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr));
    png.resize(size);
    return png;
}

} // namespace

// A PNG-stored entry competes with the DIB entries by the size and depth of
// its own IHDR: the largest opens, the deepest of that size.
TEST(PngIcon, TheLargestEntryOpensWhetherPngOrDib) {
    using namespace iconfixtures;
    SetIconPngDecoder(&DecodePngToBitmap32);
    const TColor green = RGB(10, 200, 30);
    const auto rgba = SolidPng(true, green);
    const auto rgb = SolidPng(false, green);
    // Size alone cannot tell apart two entries of 256, so pixel10 shows which one opened. The RGB
    // PNG counts as 24 bits although its directory says 32, and loses to the 32-bit DIB; the RGBA
    // PNG counts as 32 although its directory says 0, and beats the 8-bit DIB.
    const struct {
        const char* what;
        std::vector<Entry> entries;
        int size;
        TColor pixel10; // pixel (1, 0) of the entry that opens
    } cases[] = {
        {"a PNG 256 among smaller DIBs",
         {{Image(16, 8, 1), 16, 16, 1, 8}, {rgba, 0, 0, 1, 32}, {Image(48, 32, 3), 48, 48, 1, 32}}, 256, green},
        {"a PNG 256 whose directory says 32 x 32",
         {{Image(48, 32, 1), 48, 48, 1, 32}, {rgba, 32, 32, 1, 32}}, 256, green},
        {"a 32-bit DIB deeper than an RGB PNG of its size",
         {{rgb, 0, 0, 1, 32}, {Image(256, 32, 2), 0, 0, 1, 32}}, 256, ExpectedColour(32, 1, 0, 2)},
        {"an RGBA PNG deeper than an 8-bit DIB of its size",
         {{Image(256, 8, 1), 0, 0, 1, 8}, {rgba, 0, 0, 1, 0}}, 256, green},
        // Signature then zeros: no IHDR, so the directory's 48 x 48 ranks it.
        {"a broken PNG 48 gives way to a DIB 32",
         {{Image(32, 8, 1), 32, 32, 1, 8}, {Image(48, 0), 48, 48, 1, 32}}, 32, ExpectedColour(8, 1, 0, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TIcon icon;
        TMemoryStream stream(Directory(kIcon, c.entries));
        icon.LoadFromStream(stream);
        ASSERT_EQ(icon.Width(), c.size);
        ASSERT_EQ(icon.Height(), c.size);
        EXPECT_EQ(icon.ColorBitmap().PixelColor(1, 0), c.pixel10);
        // Black in the mask means the pixel is drawn.
        EXPECT_EQ(icon.MaskBitmap().PixelColor(1, 0), clBlack);
    }
}

TEST(PngIcon, AnIconOfOneBrokenPngEntryFailsWithThePngError) {
    SetIconPngDecoder(&DecodePngToBitmap32);
    TIcon icon;
    // With no second entry to fall back on, the decoder's error has to reach the caller.
    TMemoryStream stream(iconfixtures::IconFile({{48, 0}}));
    EXPECT_THROW(icon.LoadFromStream(stream), EPngError);
    EXPECT_TRUE(icon.Empty());
}
