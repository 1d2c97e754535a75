#include "formats/tga/targa.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <utility>
#include <vector>

#include "formats/raster_io/raster_io.h"
#include "platform/exceptions.h"
#include "platform/picture_format.h"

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
constexpr int kMaxPacket = 128;
constexpr int kWrittenColorMapEntries = 256;

// A pixel of up to four bytes as one number, so that pixels compare whole.
template <int Bpp> std::uint32_t PixelValue(const std::uint8_t* p) {
    std::uint32_t v = p[0];
    if constexpr (Bpp > 1) v |= std::uint32_t(p[1]) << 8;
    if constexpr (Bpp > 2) v |= std::uint32_t(p[2]) << 16;
    if constexpr (Bpp > 3) v |= std::uint32_t(p[3]) << 24;
    return v;
}

// A short copy (a raw packet holds at most 512 bytes) in fixed-size moves,
// the last one overlapping the one before, so that no byte loop and no
// general copy's start-up cost is paid per packet. Reads stay inside [in, in + n).
inline std::uint8_t* CopyBytes(std::uint8_t* out, const std::uint8_t* in, std::size_t n) {
    if (n >= 16) {
        for (std::size_t k = 0; k + 16 < n; k += 16)
            std::memcpy(out + k, in + k, 16);
        std::memcpy(out + n - 16, in + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(out, in, 8);
        std::memcpy(out + n - 8, in + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(out, in, 4);
        std::memcpy(out + n - 4, in + n - 4, 4);
    } else {
        out[0] = in[0];
        out[n / 2] = in[n / 2];
        out[n - 1] = in[n - 1];
    }
    return out + n;
}

// Gathers bits 0, Bpp, 2 Bpp, ... of a 16-bit mask into bits 0, 1, 2, ...
template <int Bpp> std::uint64_t PixelStartBits(unsigned m) {
    if constexpr (Bpp == 1) {
        return m;
    } else if constexpr (Bpp == 2) {
        m &= 0x5555;
        m = (m | (m >> 1)) & 0x3333;
        m = (m | (m >> 2)) & 0x0F0F;
        return (m | (m >> 4)) & 0x00FF;
    } else if constexpr (Bpp == 3) {
        return (m & 1) | ((m >> 2) & 2) | ((m >> 4) & 4) | ((m >> 6) & 8) | ((m >> 8) & 16);
    } else {
        return (m & 1) | ((m >> 3) & 2) | ((m >> 6) & 4) | ((m >> 9) & 8);
    }
}

// Bit i of the row's mask says that pixel i equals pixel i + 1. Bit count - 1
// is set as a sentinel: a raw packet stops there, which leaves the row's
// last pixel for a packet of its own when no two neighbours are equal.
class NeighbourMask {
public:
    template <int Bpp> void Build(const std::uint8_t* row, int count, int bpp) {
        words_.assign(std::size_t(count) / 64 + 2, 0);
        const std::size_t n = Bpp != 0 ? std::size_t(Bpp) : std::size_t(bpp);
        int i = 0;
#if defined(__SSE2__)
        // 16 bytes at a time: each byte against the byte one pixel on; a
        // pixel equals its neighbour when all its bytes do.
        if constexpr (Bpp != 0) {
            constexpr int kPerBlock = 16 / Bpp;
            for (; i + kPerBlock < count && std::size_t(i + 1) * Bpp + 16 <= std::size_t(count) * Bpp;
                 i += kPerBlock) {
                const std::uint8_t* p = row + std::size_t(i) * Bpp;
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + Bpp));
                const unsigned bytes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
                unsigned whole = bytes;
                for (int k = 1; k < Bpp; ++k)
                    whole &= bytes >> k;
                Put(i, PixelStartBits<Bpp>(whole)); // bit j: pixel i + j equals pixel i + j + 1
            }
        }
#endif
        for (; i + 1 < count; ++i) {
            const std::uint8_t* p = row + std::size_t(i) * n;
            bool same;
            if constexpr (Bpp != 0)
                same = PixelValue<Bpp>(p) == PixelValue<Bpp>(p + n);
            else
                same = std::memcmp(p, p + n, n) == 0;
            words_[std::size_t(i) >> 6] |= std::uint64_t(same) << (i & 63);
        }
        words_[std::size_t(count - 1) >> 6] |= std::uint64_t(1) << ((count - 1) & 63);
    }
    // ORs bits into the mask from bit i on (at most 16 bits).
    void Put(int i, std::uint64_t bits) {
        const int shift = i & 63;
        words_[std::size_t(i) >> 6] |= bits << shift;
        if (shift > 48) words_[(std::size_t(i) >> 6) + 1] |= bits >> (64 - shift);
    }
    // The 64 bits from bit i on.
    std::uint64_t Window(int i) const {
        const std::size_t k = std::size_t(i) >> 6;
        const int shift = i & 63;
        return shift == 0 ? words_[k] : (words_[k] >> shift) | (words_[k + 1] << (64 - shift));
    }
    // Bits from i on that equal `bit`, counted up to `limit`.
    int RunOf(bool bit, int i, int limit) const {
        int run = 0;
        while (run < limit) {
            const int at = i + run;
            std::uint64_t w = words_[std::size_t(at) >> 6];
            if (bit) w = ~w;
            w >>= at & 63; // now a set bit marks the first one that differs
            if (w != 0) return std::min(limit, run + __builtin_ctzll(w));
            run += 64 - (at & 63);
        }
        return limit;
    }

private:
    std::vector<std::uint64_t> words_;
};

// A packet of equal pixels is worth it from two pixels on. The raw packet
// takes the pixels before the first one that equals its right neighbour; the
// run packet the pixels equal to the first one. Each pass writes one packet.
template <int Bpp> std::size_t EncodeRow(const std::uint8_t* source, std::uint8_t* out, int count, int bpp) {
    const std::size_t n = Bpp != 0 ? std::size_t(Bpp) : std::size_t(bpp);
    NeighbourMask mask;
    mask.Build<Bpp>(source, count, bpp);
    std::uint8_t* o = out;
    int i = 0;
    while (i < count) {
        const int left = count - i;
        const std::uint8_t* p = source + std::size_t(i) * n;
        // Most packets are short: the 64 bits from i on usually settle them.
        const std::uint64_t window = mask.Window(i);
        int distinct = 1;
        if (left > 1) {
            if (window & 1)
                distinct = 0;
            else
                distinct =
                    window != 0 ? __builtin_ctzll(window) : 64 + mask.RunOf(false, i + 64, kMaxPacket - 64);
        }
        if (distinct > 0) {
            *o++ = static_cast<std::uint8_t>(distinct - 1);
            o = CopyBytes(o, p, std::size_t(distinct) * n);
            i += distinct;
            continue;
        }
        const int ones =
            ~window != 0 ? __builtin_ctzll(~window) : 64 + mask.RunOf(true, i + 64, kMaxPacket - 64);
        const int equal = std::min(1 + ones, std::min(left, kMaxPacket));
        *o++ = static_cast<std::uint8_t>(0x80 + (equal - 1));
        std::memcpy(o, p, n);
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

std::string TargaSaveQuestion(const TBitmap& picture) {
    const bool lowDepth =
        picture.PixelFormat() == TPixelFormat::pf1bit || picture.PixelFormat() == TPixelFormat::pf4bit;
    return lowDepth ? tga_msg::ConvertQuestion : "";
}

std::size_t EncodeTargaRow(const std::uint8_t* source, std::uint8_t* out, int pixelCount, int bytesPerPixel) {
    if (pixelCount <= 0) return 0;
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
        if (!SaveOptions.ConvertLowDepth) Abort();
        converted.Assign(this);
        converted.SetPixelFormat(TPixelFormat::pf8bit);
        picture = &converted;
    }
    const int bpp = TargaBytesPerPixel(picture->PixelFormat());
    if (picture->Empty()) return;
    const int width = picture->Width();
    const int height = picture->Height();
    if (width > 0xFFFF || height > 0xFFFF) throw Exception(TMessageCode::TgaWriteFailed, tga_msg::TooLarge);

    CheckedWriter out(stream, tga_msg::WriteFailed, TMessageCode::TgaWriteFailed);
    const std::size_t idLength = std::min<std::size_t>(imageID_.size(), 255);
    std::uint8_t header[HeaderSize] = {};
    header[IdLength] = static_cast<std::uint8_t>(idLength);
    header[ColorMapType] = bpp == 1 ? 1 : 0;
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
        std::uint8_t map[kWrittenColorMapEntries * 3] = {};
        const std::vector<TRGBQuad>& table = picture->ColorTable();
        for (std::size_t i = 0; i < table.size() && i < kWrittenColorMapEntries; ++i) {
            map[i * 3] = table[i].rgbBlue;
            map[i * 3 + 1] = table[i].rgbGreen;
            map[i * 3 + 2] = table[i].rgbRed;
        }
        out.Write(map, sizeof map);
    }

    const std::size_t rowBytes = std::size_t(width) * bpp;
    if (!compressed) {
        for (int y = 0; y < height; ++y)
            out.Write(picture->ScanLine(y), rowBytes);
    } else {
        WriteEncodedRows(out, height, 2 * rowBytes, [&](int y, std::uint8_t* packed) {
            return EncodeTargaRow(picture->ScanLine(y), packed, width, bpp);
        });
    }
    out.Flush();
}

// ---------------------------------------------------------------------------
// Reading

namespace {

[[noreturn]] void Invalid() {
    throw EInvalidGraphic(TMessageCode::TgaInvalid, tga_msg::InvalidImage);
}

// Five bits to eight, to the nearest of c x 255 / 31.
TRGBQuad Expand555(std::uint16_t v) {
    auto five = [](unsigned c) { return static_cast<std::uint8_t>((c * 255 + 15) / 31); };
    return TRGBQuad{five(v & 31), five((v >> 5) & 31), five((v >> 10) & 31), 0};
}

TRGBQuad MapEntry(const std::uint8_t* p, int depth) {
    switch (depth) {
    case 15:
    case 16:
        return Expand555(GetLE16(p));
    default: // 24 and 32: blue, green, red (, alpha)
        return TRGBQuad{p[0], p[1], p[2], 0};
    }
}

} // namespace

void TTargaGraphic::LoadFromStream(TStream& stream) {
    ClearFacts();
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

    if (mapType > 1 || kind < 1 || kind > 3 || (type & ~(kRunLength | 3)) != 0 || width == 0 || height == 0)
        Invalid();
    if (kind == 1 && (mapType != 1 || depth != 8)) Invalid();
    if (kind == 2 && depth != 15 && depth != 16 && depth != 24 && depth != 32) Invalid();
    if (kind == 3 && depth != 8 && depth != 16) Invalid(); // 16: grey, then alpha

    std::size_t pos = HeaderSize + h[IdLength];
    if (pos > size) Invalid();
    std::string id(reinterpret_cast<const char*>(h + HeaderSize), h[IdLength]);
    id.resize(std::strlen(id.c_str()));

    std::vector<TRGBQuad> table;
    if (mapType == 1) {
        if (mapLength > 0 && mapDepth != 15 && mapDepth != 16 && mapDepth != 24 && mapDepth != 32) Invalid();
        const std::size_t entryBytes = std::size_t(mapDepth + 7) / 8;
        const std::size_t mapBytes = entryBytes * mapLength;
        if (mapBytes > size - pos) Invalid();
        if (kind == 1) {
            table.resize(256);
            for (int i = 0; i < mapLength && mapFirst + i < 256; ++i)
                table[mapFirst + i] = MapEntry(data.data() + pos + std::size_t(i) * entryBytes, mapDepth);
        }
        pos += mapBytes;
    }
    const bool greyAlpha = kind == 3 && depth == 16;
    if (kind == 3 && !greyAlpha) table = GreyColorTable();

    const int pixelBytes = (depth + 7) / 8;
    TPixelFormat format = TPixelFormat::pf8bit;
    if (kind == 2) format = depth == 32 ? TPixelFormat::pf32bit : TPixelFormat::pf24bit;
    if (greyAlpha) format = TPixelFormat::pf32bit;
    const int outBytes = format == TPixelFormat::pf8bit ? 1 : format == TPixelFormat::pf24bit ? 3 : 4;
    // Before allocating: the data must be able to hold the pixels, raw or in
    // packets of at most 128 pixels.
    const std::int64_t pixels = std::int64_t(width) * height;
    const std::int64_t leastData = rle ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
    if (leastData > std::int64_t(size - pos)) Invalid();
    CheckPictureSize(width, height, outBytes * 8);

    TBitmap picture;
    picture.SetPixelFormat(format);
    picture.SetSize(width, height);
    if (!table.empty()) picture.SetColorTable(table);

    const bool topDown = (descriptor & kTopToBottom) != 0;
    const bool rightToLeft = (descriptor & kRightToLeft) != 0;
    const std::int64_t total = pixels;
    std::int64_t done = 0;
    int x = 0;
    int fileRow = 0;
    std::uint8_t* row = picture.ScanLine(topDown ? 0 : height - 1);
    // Places the next pixel of the file's order, converted to the bitmap's format.
    auto put = [&](const std::uint8_t* p) {
        std::uint8_t* dst = row + std::size_t(rightToLeft ? width - 1 - x : x) * outBytes;
        if (greyAlpha) {
            dst[0] = dst[1] = dst[2] = p[0];
            dst[3] = p[1];
        } else if (pixelBytes == 2) {
            const TRGBQuad c = Expand555(GetLE16(p));
            dst[0] = c.rgbBlue;
            dst[1] = c.rgbGreen;
            dst[2] = c.rgbRed;
        } else {
            std::memcpy(dst, p, std::size_t(outBytes));
        }
        ++done;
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
        std::int64_t count = total - done;
        bool run = false;
        if (rle) {
            if (p == end) Invalid();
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
            if (std::size_t(end - p) / pb < std::size_t(count)) Invalid();
            for (std::int64_t i = 0; i < count; ++i, p += pb)
                put(p);
        }
    }

    // The descriptor's attribute bits count the alpha bits of each pixel.
    const bool alphaBits = greyAlpha || (format == TPixelFormat::pf32bit && (descriptor & 0x0F) != 0);
    Assign(&picture);
    imageID_ = std::move(id);
    Facts().Alpha = alphaBits ? DeclaredAlpha(*this) : TAlphaKind::akNone;
}

const TPictureFormat& TGAPictureFormat() {
    using namespace registry_place;
    static const TPictureFormat format{
        "TGA",
        {{"win", "Truevision images", kReaderPack + 0, "image/x-tga"},
         {"vst", "Truevision images", kReaderPack + 1, "image/x-tga"},
         {"vda", "Truevision images", kReaderPack + 2, "image/x-tga"},
         {"tga", "Truevision images", kReaderPack + 5, "image/x-tga", "Truevision Targa"},
         {"icb", "Truevision images", kReaderPack + 22, "image/x-tga"}},
        ClassOf<TTargaGraphic>("TTargaGraphic"),
        ClassOf<TTargaGraphic>("TTargaGraphic"),
        nullptr,
        fcAlpha,
    };
    return format;
}

} // namespace corvelane
