/*
 * Writes bitmaps as TGA, plain or run-length packed, and reads colour-mapped, true-colour and grey
 * TGA data back. Saving first turns 1- and 4-bit pictures into an 8-bit copy, then sends header,
 * identification, colour map and rows through one CheckedWriter that is flushed at the end.
 * Loading takes the rest of the stream into memory, checks the header fields before relying on
 * them, and decodes into a local bitmap. The object takes over that bitmap and the identification
 * only after the last pixel has been decoded, so data rejected on the way leaves it as it was.
 */
#include "writers/tga/targa.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/exceptions.h"
#include "writers/raster_io/raster_io.h"

namespace corvelane {

namespace {

// TGA header, 18 bytes, 16-bit values little-endian.
enum TargaHeader : std::size_t {
    IdLength = 0,       // 00h  length of the image identification that follows the header
    ColorMapType = 1,   // 01h  0: none, 1: a colour map follows the identification
    ImageType = 2,      // 02h  1 colour-mapped, 2 true colour, 3 grey; +8 run-length
    ColorMapFirst = 3,  // 03h  index of the first colour map entry
    ColorMapLength = 5, // 05h  number of colour map entries
    ColorMapDepth = 7,  // 07h  bits per colour map entry: 15, 16, 24 or 32
    XOrigin = 8,        // 08h
    YOrigin = 10,       // 0Ah
    WidthField = 12,    // 0Ch
    HeightField = 14,   // 0Eh
    PixelDepth = 16,    // 10h  bits per pixel
    Descriptor = 17,    // 11h  bits 0-3 attribute bits, bit 4 right-to-left, bit 5 top-to-bottom
    HeaderSize = 18
};

constexpr std::uint8_t kTopToBottom = 0x20;
constexpr std::uint8_t kRightToLeft = 0x10;
constexpr std::uint8_t kRunLength = 8;
// A packet header keeps the count less one in seven bits, so 128 pixels is the most it can
// describe.
constexpr int kMaxPacket = 128;
constexpr int kWrittenColorMapEntries = 256;

// One handler serves every save. It starts out empty, and SaveTargaToStream then converts without
// asking.
TTargaQuestion& QuestionHandler() {
    static TTargaQuestion handler;
    return handler;
}

// A packet of equal pixels is worth it from two pixels on. The raw packet
// takes the pixels before the first one that equals its right neighbour; a
// row without such a pair leaves its last pixel for a packet of its own.
template <int Bpp> std::size_t EncodeRow(const std::uint8_t* source, std::uint8_t* out, int count, int bpp) {
    // Bpp 0 means the pixel size is known only at run time; other values fix it at compile time,
    // so the compares work on a constant length.
    const int n = Bpp != 0 ? Bpp : bpp;
    auto same = [n](const std::uint8_t* a, const std::uint8_t* b) {
        return std::memcmp(a, b, Bpp != 0 ? Bpp : n) == 0;
    };
    std::uint8_t* o = out;
    int i = 0;
    // With one-byte pixels, A B B B C becomes 00 A, 82 B, 00 C: a raw packet of one, a run of
    // three, and the last pixel by itself.
    while (i < count) {
        const int left = count - i;
        const std::uint8_t* p = source + std::size_t(i) * n;
        int distinct = 1;
        if (left > 1) {
            // Each step compares a pixel with its right neighbour, so the scan stops at left - 1
            // to stay inside the row.
            const int scan = std::min(left - 1, kMaxPacket);
            distinct = 0;
            while (distinct < scan && !same(p + std::size_t(distinct) * n, p + std::size_t(distinct + 1) * n))
                ++distinct;
        }
        if (distinct > 0) {
            *o++ = static_cast<std::uint8_t>(distinct - 1);
            std::memcpy(o, p, std::size_t(distinct) * n);
            o += std::size_t(distinct) * n;
            i += distinct;
            continue;
        }
        // distinct is 0 here, which means the first two pixels are equal, so the run is at least
        // two long.
        const int scan = std::min(left, kMaxPacket);
        int equal = 1;
        while (equal < scan && same(p, p + std::size_t(equal) * n))
            ++equal;
        *o++ = static_cast<std::uint8_t>(0x80 + (equal - 1));
        std::memcpy(o, p + std::size_t(equal - 1) * n, n);
        o += n;
        i += equal;
    }
    return std::size_t(o - out);
}

int TargaBytesPerPixel(TPixelFormat pf) {
    switch (pf) {
    case TPixelFormat::pf8bit:
        return 1;
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit:
        return 2;
    case TPixelFormat::pf24bit:
        return 3;
    default: // 32 bits, and the device format, which is 32-bit true colour here
        return 4;
    }
}

} // namespace

void SetTargaQuestionHandler(TTargaQuestion handler) {
    QuestionHandler() = std::move(handler);
}

// out needs room for pixelCount * (bytesPerPixel + 1) bytes, the size reached when each packet
// holds a single pixel.
std::size_t EncodeTargaRow(const std::uint8_t* source, std::uint8_t* out, int pixelCount, int bytesPerPixel) {
    switch (bytesPerPixel) {
    case 1:
        return EncodeRow<1>(source, out, pixelCount, 1);
    case 2:
        return EncodeRow<2>(source, out, pixelCount, 2);
    case 3:
        return EncodeRow<3>(source, out, pixelCount, 3);
    case 4:
        return EncodeRow<4>(source, out, pixelCount, 4);
    default:
        return EncodeRow<0>(source, out, pixelCount, bytesPerPixel);
    }
}

void TTargaGraphic::SaveToStream(TStream& stream) const {
    SaveTargaToStream(stream, true);
}

void TTargaGraphic::SaveTargaToStream(TStream& stream, bool compressed) const {
    const TBitmap* picture = this;
    TBitmap converted;
    if (PixelFormat() == TPixelFormat::pf1bit || PixelFormat() == TPixelFormat::pf4bit) {
        const TTargaQuestion& ask = QuestionHandler();
        if (ask && !ask(tga_msg::ConvertQuestion)) Abort();
        // The conversion is done on a local bitmap, because the picture being saved must keep its
        // own format.
        converted.Assign(this);
        converted.SetPixelFormat(TPixelFormat::pf8bit);
        picture = &converted;
    }
    const int bpp = TargaBytesPerPixel(picture->PixelFormat());
    if (picture->Empty()) return;
    const int width = picture->Width();
    const int height = picture->Height();
    // Width and height have 16-bit fields in the header, so 65535 is the largest value that can be
    // stored.
    if (width > 0xFFFF || height > 0xFFFF) throw Exception(tga_msg::TooLarge);

    CheckedWriter out(stream, tga_msg::WriteFailed);
    // The length field is one byte, so a longer identification is cut to its first 255 bytes.
    const std::size_t idLength = std::min<std::size_t>(imageID_.size(), 255);
    std::uint8_t header[HeaderSize] = {};
    header[IdLength] = static_cast<std::uint8_t>(idLength);
    header[ColorMapType] = bpp == 1 ? 1 : 0;
    // An 8-bit picture gets type 1, or 9 when packed; the deeper ones get 2, or 10 when packed.
    header[ImageType] = static_cast<std::uint8_t>((bpp == 1 ? 1 : 2) + (compressed ? kRunLength : 0));
    PutLE16(header + ColorMapLength, kWrittenColorMapEntries);
    header[ColorMapDepth] = 24;
    PutLE16(header + WidthField, static_cast<std::uint16_t>(width));
    PutLE16(header + HeightField, static_cast<std::uint16_t>(height));
    header[PixelDepth] = static_cast<std::uint8_t>(bpp * 8);
    // Our bitmaps always keep their rows bottom-up in memory, and ScanLine(0),
    // the first row written, is the top row: the file's origin is top left.
    header[Descriptor] = kTopToBottom;
    out.Write(header, HeaderSize);
    out.Write(imageID_.data(), idLength);

    if (bpp == 1) {
        // The header promises 256 entries whatever the size of the table, so a shorter table is
        // filled up with black.
        std::uint8_t map[kWrittenColorMapEntries * 3] = {};
        const std::vector<TRGBQuad>& table = picture->ColorTable();
        for (std::size_t i = 0; i < table.size() && i < kWrittenColorMapEntries; ++i) {
            map[i * 3] = table[i].rgbBlue;
            map[i * 3 + 1] = table[i].rgbGreen;
            map[i * 3 + 2] = table[i].rgbRed;
        }
        out.Write(map, sizeof map);
    }

    // Only the pixels are counted; any padding at the end of a scan line stays out of the file.
    const std::size_t rowBytes = std::size_t(width) * bpp;
    if (!compressed) {
        for (int y = 0; y < height; ++y)
            out.Write(picture->ScanLine(y), rowBytes);
    } else {
        // A packet is one header byte and at least one pixel of one byte or more, so a packed row
        // cannot exceed twice its plain size. Each row is encoded separately, so no packet crosses
        // a row end.
        std::vector<std::uint8_t> packed(2 * rowBytes);
        for (int y = 0; y < height; ++y)
            out.Write(packed.data(), EncodeTargaRow(picture->ScanLine(y), packed.data(), width, bpp));
    }
    // The tail of the picture may still be in the buffer, so a write failure can surface as late
    // as this call.
    out.Flush();
}

// ---------------------------------------------------------------------------
// Reading

namespace {

[[noreturn]] void Invalid() {
    throw EInvalidGraphic(tga_msg::InvalidImage);
}

// Five bits to eight, to the nearest of c x 255 / 31.
TRGBQuad Expand555(std::uint16_t v) {
    // Adding 15 before the division rounds to the nearest value: 16 gives 4095 / 31 = 132, and 31
    // gives 255. Blue is in the low five bits, red in bits 10 to 14, and the top bit is ignored.
    auto five = [](unsigned c) { return static_cast<std::uint8_t>((c * 255 + 15) / 31); };
    return TRGBQuad{five(v & 31), five((v >> 5) & 31), five((v >> 10) & 31), 0};
}

TRGBQuad MapEntry(const std::uint8_t* p, int depth) {
    switch (depth) {
    case 15:
    case 16:
        return Expand555(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
    default: // 24 and 32: blue, green, red (, alpha)
        return TRGBQuad{p[0], p[1], p[2], 0};
    }
}

} // namespace

void TTargaGraphic::LoadFromStream(TStream& stream) {
    const std::vector<std::uint8_t> data = ReadToEnd(stream);
    const std::size_t size = data.size();
    if (size < HeaderSize) Invalid();
    const std::uint8_t* h = data.data();
    const int type = h[ImageType];
    const int kind = type & ~kRunLength;
    const bool rle = (type & kRunLength) != 0;
    const int mapType = h[ColorMapType];
    const int mapFirst = GetLE16(h + ColorMapFirst);
    const int mapLength = GetLE16(h + ColorMapLength);
    const int mapDepth = h[ColorMapDepth];
    const int width = GetLE16(h + WidthField);
    const int height = GetLE16(h + HeightField);
    const int depth = h[PixelDepth];
    const std::uint8_t descriptor = h[Descriptor];

    // Types 1, 2, 3 and their run-length forms 9, 10 and 11 pass.
    if (mapType > 1 || kind < 1 || kind > 3 || (type & ~(kRunLength | 3)) != 0 || width == 0 || height == 0)
        Invalid();
    if (kind == 1 && (mapType != 1 || depth != 8)) Invalid();
    if (kind == 2 && depth != 15 && depth != 16 && depth != 24 && depth != 32) Invalid();
    if (kind == 3 && depth != 8) Invalid();

    std::size_t pos = HeaderSize + h[IdLength];
    // This check also keeps size - pos below from wrapping round.
    if (pos > size) Invalid();
    std::string id(reinterpret_cast<const char*>(h + HeaderSize), h[IdLength]);
    // The identification ends at its first zero byte, if it has one.
    id.resize(std::strlen(id.c_str()));

    std::vector<TRGBQuad> table;
    if (mapType == 1) {
        if (mapLength > 0 && mapDepth != 15 && mapDepth != 16 && mapDepth != 24 && mapDepth != 32) Invalid();
        // Rounds up to whole bytes, so 15-bit entries take two.
        const std::size_t entryBytes = std::size_t(mapDepth + 7) / 8;
        const std::size_t mapBytes = entryBytes * mapLength;
        if (mapBytes > size - pos) Invalid();
        if (kind == 1) {
            // All 256 entries exist, so any 8-bit pixel has one. A map with first index 16 and
            // length 240 fills entries 16 to 255; entries that would land beyond 255 are dropped.
            table.resize(256);
            for (int i = 0; i < mapLength && mapFirst + i < 256; ++i)
                table[mapFirst + i] = MapEntry(data.data() + pos + std::size_t(i) * entryBytes, mapDepth);
        }
        // A map that accompanies true-colour or grey pixels is not used, but must still be stepped
        // over to reach them.
        pos += mapBytes;
    }
    if (kind == 3) table = GreyColorTable();

    const int pixelBytes = (depth + 7) / 8;
    TPixelFormat format = TPixelFormat::pf8bit;
    // 15- and 16-bit pixels are widened to 24 bits; 32-bit pixels keep their fourth byte.
    if (kind == 2) format = depth == 32 ? TPixelFormat::pf32bit : TPixelFormat::pf24bit;
    const int outBytes = format == TPixelFormat::pf8bit ? 1 : format == TPixelFormat::pf24bit ? 3 : 4;
    // Width and height come straight from the file, so they are checked before the bitmap is
    // sized.
    CheckPictureSize(width, height, outBytes * 8);

    TBitmap picture;
    picture.SetPixelFormat(format);
    picture.SetSize(width, height);
    if (!table.empty()) picture.SetColorTable(table);

    const bool topDown = (descriptor & kTopToBottom) != 0;
    const bool rightToLeft = (descriptor & kRightToLeft) != 0;
    const std::int64_t total = std::int64_t(width) * height;
    std::int64_t done = 0;
    int x = 0;
    int fileRow = 0;
    std::uint8_t* row = picture.ScanLine(topDown ? 0 : height - 1);
    // Places the next pixel of the file's order, converted to the bitmap's format.
    auto put = [&](const std::uint8_t* p) {
        std::uint8_t* dst = row + std::size_t(rightToLeft ? width - 1 - x : x) * outBytes;
        if (pixelBytes == 2) {
            const TRGBQuad c = Expand555(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
            dst[0] = c.rgbBlue;
            dst[1] = c.rgbGreen;
            dst[2] = c.rgbRed;
        } else {
            // Apart from the two-byte case above, file and bitmap pixels have the same size, so a
            // plain copy is enough.
            std::memcpy(dst, p, std::size_t(outBytes));
        }
        ++done;
        // The done test keeps ScanLine from being asked for a row beyond the last. Since put moves
        // to the next row by itself, packets may run across row ends.
        if (++x == width && done < total) {
            x = 0;
            ++fileRow;
            row = picture.ScanLine(topDown ? fileRow : height - 1 - fileRow);
        }
    };

    const std::uint8_t* p = data.data() + pos;
    const std::uint8_t* end = data.data() + size;
    const auto pb = std::size_t(pixelBytes);
    while (done < total) {
        // Without run-length packing, the whole picture is handled as a single raw packet.
        std::int64_t count = total - done;
        bool run = false;
        if (rle) {
            if (p == end) Invalid();
            // The high bit marks a run and the low seven bits hold the count less one: 82h is one
            // pixel repeated three times, 02h is three separate pixels.
            run = (*p & 0x80) != 0;
            count = (*p & 0x7F) + 1;
            ++p;
        }
        // A packet that runs past the picture's end is cut there.
        count = std::min(count, total - done);
        if (run) {
            if (std::size_t(end - p) < pb) Invalid();
            for (std::int64_t i = 0; i < count; ++i)
                put(p);
            p += pb;
        } else {
            // Checked for the whole packet after the cut, so put never reads past the end of the
            // data.
            if (std::size_t(end - p) / pb < std::size_t(count)) Invalid();
            for (std::int64_t i = 0; i < count; ++i, p += pb)
                put(p);
        }
    }

    Assign(&picture);
    imageID_ = std::move(id);
}

} // namespace corvelane
