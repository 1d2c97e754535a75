/*
 * Writes a bitmap as an uncompressed little-endian TIFF in one forward pass. The store functions
 * work out each offset from fixed block sizes and the picture's dimensions before the first byte
 * goes out, so the header can name a directory that is written last. Pixel format picks the
 * layout: true-colour pixels become RGB triples, while 4-bit and 8-bit pictures keep their indices
 * and gain a colour map. The offsets and the sequence of writes are kept separately, so a block
 * added, moved or resized in one must change in the other. File saves wrap the stream version in
 * AtomicSave.
 */
#include "formats/tiff/tiff_writer.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "formats/raster_io/raster_io.h"
#include "platform/exceptions.h"

namespace corvelane {

namespace {

// Field types of directory entries.
enum FieldType : std::uint16_t { kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };

// Tags written, in the ascending order a directory needs.
enum Tag : std::uint16_t {
    NewSubfileType = 254,
    ImageWidth = 256,
    ImageLength = 257,
    BitsPerSample = 258,
    Compression = 259,
    PhotometricInterpretation = 262,
    StripOffsets = 273,
    SamplesPerPixel = 277,
    RowsPerStrip = 278,
    StripByteCounts = 279,
    XResolution = 282,
    YResolution = 283,
    PlanarConfiguration = 284,
    ResolutionUnit = 296,
    Software = 305,
    ColorMap = 320
};

constexpr std::uint32_t kHeaderSize = 8;
constexpr std::uint32_t kResolutionSize = 8;
constexpr std::uint32_t kBitsPerSampleSize = 6;
constexpr char kSoftwareLabel[] = "Pelam soft";
// An ASCII field ends with its terminating zero, and its count includes it:
// readers warn about a label without one.
constexpr std::uint32_t kSoftwareSize = sizeof kSoftwareLabel;
// Both layouts have 15 entries: RGB has PlanarConfiguration and no ColorMap, the palette layout
// the reverse. An initializer with fewer entries would still compile and leave zeroed entries at
// the end, so change this count together with both lists.
constexpr int kEntries = 15;
// A two-byte entry count, 12 bytes for each entry and the four-byte offset of the next directory:
// 2 + 180 + 4 = 186.
constexpr std::size_t kDirectorySize = 2 + kEntries * 12 + 4;

struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    // Holds the data itself when it fits in four bytes, otherwise the offset where the data lies.
    std::uint32_t value; // a SHORT sits in the first two bytes
};

// SHORT fields hold at most 65535; wider pictures get LONG fields, which TIFF allows for both.
Entry Dimension(Tag tag, std::uint32_t v) {
    return Entry{tag, v > 0xFFFF ? kLong : kShort, 1, v};
}

// Emits the blocks in the order of the calls and never seeks back. Directory flushes the writer,
// so it has to be the last call.
class TiffOut {
public:
    explicit TiffOut(TStream& stream) : out_(stream) {}

    void Header(std::uint32_t directoryOffset) {
        std::uint8_t header[kHeaderSize] = {0x49, 0x49, 42, 0};
        PutLE32(header + 4, directoryOffset);
        out_.Write(header, sizeof header);
    }
    // A rational is two LONGs, numerator then denominator: 877 / 10 gives 87.7 pixels per inch.
    void Resolution() {
        std::uint8_t r[kResolutionSize];
        PutLE32(r, 877);
        PutLE32(r + 4, 10);
        out_.Write(r, sizeof r);
    }
    void Software() { out_.Write(kSoftwareLabel, kSoftwareSize); }
    void Bytes(const void* p, std::size_t n) { out_.Write(p, n); }
    void Rows(int rows, std::size_t rowBytes, const std::function<std::size_t(int, std::uint8_t*)>& encode) {
        WriteEncodedRows(out_, rows, rowBytes, encode);
    }
    void Directory(const std::array<Entry, kEntries>& entries) {
        std::uint8_t d[kDirectorySize] = {};
        PutLE16(d, kEntries);
        for (int i = 0; i < kEntries; ++i) {
            std::uint8_t* e = d + 2 + i * 12;
            PutLE16(e, entries[i].tag);
            PutLE16(e + 2, entries[i].type);
            // The count is in values, not bytes: three SHORTs count as 3 although they take six
            // bytes.
            PutLE32(e + 4, entries[i].count);
            // Little-endian order puts the low half first, so a SHORT stored through this 32-bit
            // write lands in the first two bytes as required.
            PutLE32(e + 8, entries[i].value);
        }
        out_.Write(d, sizeof d); // the next-directory offset stays 0
        out_.Flush();
    }

private:
    CheckedWriter out_;
};

// TIFF offsets and sizes are 32 bits wide. Callers multiply in 64 bits and check here before
// writing: 40000 x 40000 RGB pixels need 4,800,000,000 bytes and are refused, where 32-bit
// arithmetic would wrap to 505,032,704.
std::uint32_t Checked32(std::uint64_t v) {
    if (v > 0xFFFFFFFFu)
        throw EInvalidGraphicOperation(TMessageCode::TiffWriteFailed,
                                       "The picture is too large for a TIFF file");
    return static_cast<std::uint32_t>(v);
}

// Rows are read from the bitmap itself, top row first: the same bytes as
// its bottom-up DIB taken from the last row, without a copy of the picture.
void StoreRgb(TStream& stream, const TBitmap& bitmap, std::uint32_t w, std::uint32_t h, std::size_t step) {
    const std::uint32_t dataOffset = kHeaderSize + 2 * kResolutionSize + kBitsPerSampleSize + kSoftwareSize;
    const std::uint32_t dataSize = Checked32(std::uint64_t(3) * w * h);
    const std::uint32_t directoryOffset = Checked32(std::uint64_t(dataOffset) + dataSize);
    TiffOut out(stream);
    out.Header(directoryOffset);
    out.Resolution();
    out.Resolution();
    const std::uint8_t bitsPerSample[kBitsPerSampleSize] = {8, 0, 8, 0, 8, 0};
    out.Bytes(bitsPerSample, sizeof bitsPerSample);
    out.Software();
    // Blue, green, red (, unused) becomes red, green, blue, unpadded.
    out.Rows(int(h), std::size_t(w) * 3, [&](int y, std::uint8_t* rgb) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        for (std::size_t x = 0; x < w; ++x, row += step, rgb += 3) {
            rgb[0] = row[2];
            rgb[1] = row[1];
            rgb[2] = row[0];
        }
        return std::size_t(w) * 3;
    });

    const std::uint32_t resolution1 = kHeaderSize, resolution2 = resolution1 + kResolutionSize;
    const std::uint32_t bitsOffset = resolution2 + kResolutionSize,
                        softwareOffset = bitsOffset + kBitsPerSampleSize;
    // Three bits-per-sample values take six bytes, too many for the value field, so that entry
    // holds an offset. Compression 1 is none, photometric 2 is RGB and resolution unit 2 is the
    // inch.
    out.Directory({{{NewSubfileType, kLong, 1, 0},
                    Dimension(ImageWidth, w),
                    Dimension(ImageLength, h),
                    {BitsPerSample, kShort, 3, bitsOffset},
                    {Compression, kShort, 1, 1},
                    {PhotometricInterpretation, kShort, 1, 2},
                    {StripOffsets, kLong, 1, dataOffset},
                    {SamplesPerPixel, kShort, 1, 3},
                    {RowsPerStrip, kLong, 1, h},
                    {StripByteCounts, kLong, 1, dataSize},
                    {XResolution, kRational, 1, resolution1},
                    {YResolution, kRational, 1, resolution2},
                    {PlanarConfiguration, kShort, 1, 1},
                    {ResolutionUnit, kShort, 1, 2},
                    {Software, kAscii, kSoftwareSize, softwareOffset}}});
}

void StorePalette(TStream& stream, const TBitmap& bitmap, std::uint32_t w, std::uint32_t h, int bitCount) {
    const std::uint32_t colours = 1u << bitCount;
    // Every column: a 4-bit row ends on a whole byte.
    const std::uint32_t rowBytes = bitCount == 8 ? w : (w + 1) / 2;

    // With 16 colours the map takes 96 bytes, so the resolutions lie at 104 and 112, the label at
    // 120 and the pixels at 131.
    const std::uint32_t mapOffset = kHeaderSize;
    const std::uint32_t resolution1 = mapOffset + 6 * colours, resolution2 = resolution1 + kResolutionSize;
    const std::uint32_t softwareOffset = resolution2 + kResolutionSize;
    const std::uint32_t dataOffset = softwareOffset + kSoftwareSize;
    const std::uint32_t dataSize = Checked32(std::uint64_t(rowBytes) * h);
    const std::uint32_t directoryOffset = Checked32(std::uint64_t(dataOffset) + dataSize);

    // Reds, then greens, then blues, each 8-bit component times 256.
    const std::vector<TRGBQuad>& table = bitmap.ColorTable();
    // Starts zeroed, so indices beyond a short colour table read as black.
    std::vector<std::uint8_t> map(6 * colours);
    for (std::uint32_t i = 0; i < colours && i < table.size(); ++i) {
        PutLE16(map.data() + 2 * i, std::uint16_t(table[i].rgbRed << 8));
        // With 16 colours, the green of index 1 goes to byte 2 * (16 + 1) = 34 and its blue to
        // byte 66.
        PutLE16(map.data() + 2 * (colours + i), std::uint16_t(table[i].rgbGreen << 8));
        PutLE16(map.data() + 2 * (2 * colours + i), std::uint16_t(table[i].rgbBlue << 8));
    }

    TiffOut out(stream);
    out.Header(directoryOffset);
    out.Bytes(map.data(), map.size());
    out.Resolution();
    out.Resolution();
    out.Software();
    out.Rows(int(h), rowBytes, [&](int y, std::uint8_t* row) {
        // The bitmap's indices are already packed as TIFF wants them; copying only rowBytes leaves
        // off the scan line's alignment padding. A 4-bit row 5 pixels wide copies 3 bytes.
        std::memcpy(row, bitmap.ScanLine(y), rowBytes);
        // The unused low nibble of an odd 4-bit row is the bitmap's padding.
        if (bitCount == 4 && w % 2 != 0) row[rowBytes - 1] &= 0xF0;
        return std::size_t(rowBytes);
    });

    // PlanarConfiguration is left out, since its default, contiguous, is what a single sample per
    // pixel needs. The one bits-per-sample value fits in its entry.
    out.Directory({{{NewSubfileType, kLong, 1, 0},
                    Dimension(ImageWidth, w),
                    Dimension(ImageLength, h),
                    {BitsPerSample, kShort, 1, std::uint32_t(bitCount)},
                    {Compression, kShort, 1, 1},
                    {PhotometricInterpretation, kShort, 1, 3},
                    {StripOffsets, kLong, 1, dataOffset},
                    {SamplesPerPixel, kShort, 1, 1},
                    {RowsPerStrip, kLong, 1, h},
                    {StripByteCounts, kLong, 1, dataSize},
                    {XResolution, kRational, 1, resolution1},
                    {YResolution, kRational, 1, resolution2},
                    {ResolutionUnit, kShort, 1, 2},
                    {Software, kAscii, kSoftwareSize, softwareOffset},
                    {ColorMap, kShort, 3 * colours, mapOffset}}});
}

} // namespace

void StoreTiffStream(TStream& stream, const TBitmap& bitmap) {
    // Raised before anything is written, so that the atomic save keeps an
    // existing file rather than replace it with an empty one.
    if (bitmap.Handle() == 0 || bitmap.Empty())
        throw EInvalidGraphic(TMessageCode::TiffWriteFailed, kTiffNoPicture);
    if (bitmap.PixelFormat() == TPixelFormat::pf1bit)
        throw EInvalidGraphic(TMessageCode::TiffWriteFailed, kTiffOneBit);
    const auto w = std::uint32_t(bitmap.Width()), h = std::uint32_t(bitmap.Height());
    switch (bitmap.PixelFormat()) {
    case TPixelFormat::pf24bit:
        StoreRgb(stream, bitmap, w, h, 3);
        return;
    case TPixelFormat::pf32bit:
    case TPixelFormat::pfDevice:
        StoreRgb(stream, bitmap, w, h, 4);
        return;
    case TPixelFormat::pf4bit:
        StorePalette(stream, bitmap, w, h, 4);
        return;
    case TPixelFormat::pf8bit:
        StorePalette(stream, bitmap, w, h, 8);
        return;
    default: { // 15-bit, 16-bit and custom pictures: the same colours at 24 bits
        TBitmap rgb;
        // The conversion works on a copy because the caller's bitmap is const and must keep its
        // format.
        rgb.Assign(&bitmap);
        rgb.SetPixelFormat(TPixelFormat::pf24bit);
        StoreRgb(stream, rgb, w, h, 3);
        return;
    }
    }
}

void StoreTiffFile(const std::string& fileName, const TBitmap& bitmap) {
    // Checked before AtomicSave starts, so a picture without pixels never reaches the saving step.
    RequirePixels(bitmap);
    AtomicSave(fileName, [&bitmap](TStream& stream) { StoreTiffStream(stream, bitmap); });
}

void StoreTiffStream(TStream& stream, const TGraphic& graphic) {
    // A graphic that is already a bitmap keeps its pixel format, so a palette stays a palette and
    // a 1-bit picture is still refused. The dereferenced pointer selects the TBitmap overload;
    // passing `graphic` again would recurse without end.
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(&graphic)) {
        StoreTiffStream(stream, *bitmap);
        return;
    }
    TBitmap drawn;
    drawn.Assign(&graphic);
    StoreTiffStream(stream, drawn);
}

void StoreTiffFile(const std::string& fileName, const TGraphic& graphic) {
    RequirePixels(graphic);
    AtomicSave(fileName, [&graphic](TStream& stream) { StoreTiffStream(stream, graphic); });
}

} // namespace corvelane
