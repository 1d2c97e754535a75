// Reading and writing BMP files for TBitmap.
//
// File layout (little-endian):
//   BITMAPFILEHEADER, 14 bytes
//     0  'B' 'M'
//     2  bfSize      file size
//     6  reserved (2 x 16 bits)
//     10 bfOffBits   offset of the pixel rows from the file's start
//   info header, 14 + 0:
//     12 bytes BITMAPCOREHEADER (OS/2 1.x): size, width16, height16, planes16, bitcount16;
//        colour table of 3-byte entries (blue, green, red)
//     40 bytes BITMAPINFOHEADER: size, width, height (< 0: top-down), planes16,
//        bitcount16, compression, size image, x/y pixels per metre, colours used,
//        colours important; 52/56 add the red/green/blue(/alpha) masks, 108 and 124
//        (V4, V5) add colour space fields; 16..64 bytes: the OS/2 2.x header,
//        laid out like BITMAPINFOHEADER for the fields read here
//   bit-field masks (3 or 4 x 32 bits) after a 40-byte header with BI_BITFIELDS
//   colour table, 4-byte entries (blue, green, red, 0)
//   pixel rows, bottom-up unless the height is negative, each padded to 4 bytes;
//   or an RLE8/RLE4 stream of (count, value) pairs and escapes 0,0 end of line,
//   0,1 end of bitmap, 0,2,dx,dy delta, 0,n literal run padded to 16 bits.

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/graphics.h"
#include "platform/picture_format.h"
#include "platform/pixel_rows.h"
#include "platform/stream_bytes.h"

namespace corvelane {

namespace {

enum BmpCompression : std::uint32_t {
    BI_RGB = 0,
    BI_RLE8 = 1,
    BI_RLE4 = 2,
    BI_BITFIELDS = 3,
    BI_JPEG = 4,
    BI_PNG = 5,
    BI_ALPHABITFIELDS = 6,
};

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;

[[noreturn]] void Invalid() {
    throw EInvalidGraphic(TMessageCode::BmpInvalid, msg::InvalidBitmap);
}

// One channel described by a bit mask, scaled to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;
    explicit Channel(std::uint32_t m) : mask(m) {
        if (m == 0) return;
        shift = std::countr_zero(m);
        max = m >> shift;
    }
    std::uint32_t Get(std::uint32_t v) const {
        if (max == 0) return 0;
        const std::uint64_t c = (v & mask) >> shift;
        return static_cast<std::uint32_t>((c * 255 + max / 2) / max) & 0xFF;
    }
};

struct Header {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = BI_RGB;
    std::uint32_t masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha
    std::vector<TRGBQuad> table;
    std::size_t bitsOffset = 0;
};

Header ParseHeader(const std::uint8_t* data, std::size_t size) {
    if (size < kFileHeaderSize + 12 || data[0] != 'B' || data[1] != 'M') Invalid();
    Header h;
    const std::uint32_t offBits = GetLE32(data + 10);
    const std::uint8_t* info = data + kFileHeaderSize;
    const std::uint32_t infoSize = GetLE32(info);
    if (infoSize < 12 || infoSize > size - kFileHeaderSize) Invalid();
    const bool core = infoSize == 12;
    const bool os2v2 = infoSize > 12 && infoSize < kInfoHeaderSize;
    if (os2v2 && infoSize < 16) Invalid();
    int planes;
    std::uint32_t colorsUsed = 0;
    if (core) {
        h.width = GetLE16(info + 4);
        h.height = GetLE16(info + 6);
        planes = GetLE16(info + 8);
        h.bitCount = GetLE16(info + 10);
    } else {
        h.width = static_cast<std::int32_t>(GetLE32(info + 4));
        h.height = static_cast<std::int32_t>(GetLE32(info + 8));
        planes = GetLE16(info + 12);
        h.bitCount = GetLE16(info + 14);
        if (infoSize >= 20) h.compression = GetLE32(info + 16);
        if (infoSize >= 36) colorsUsed = GetLE32(info + 32);
    }
    if (h.height < 0) {
        h.topDown = true;
        h.height = -h.height;
    }
    if (h.width <= 0 || h.height <= 0 || planes != 1) Invalid();
    switch (h.bitCount) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        Invalid();
    }
    // The OS/2 2.x header numbers its compressions differently (3 is Huffman,
    // 4 is RLE24); neither is read here, and the common ones agree.
    if (os2v2 && h.compression > BI_RLE4) Invalid();
    switch (h.compression) {
    case BI_RGB:
        break;
    case BI_RLE8:
        if (h.bitCount != 8 || h.topDown) Invalid();
        break;
    case BI_RLE4:
        if (h.bitCount != 4 || h.topDown) Invalid();
        break;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS:
        if (h.bitCount != 16 && h.bitCount != 32) Invalid();
        break;
    default:
        Invalid(); // embedded JPEG or PNG, or unknown
    }

    std::size_t pos = kFileHeaderSize + infoSize;
    if (h.compression == BI_BITFIELDS || h.compression == BI_ALPHABITFIELDS) {
        const int count = h.compression == BI_ALPHABITFIELDS ? 4 : 3;
        if (infoSize >= 52) {
            for (int i = 0; i < 3; ++i)
                h.masks[i] = GetLE32(info + 40 + 4 * i);
            if (infoSize >= 56) h.masks[3] = GetLE32(info + 52);
        } else {
            if (size < pos + 4 * static_cast<std::size_t>(count)) Invalid();
            for (int i = 0; i < count; ++i)
                h.masks[i] = GetLE32(data + pos + 4 * static_cast<std::size_t>(i));
            pos += 4 * static_cast<std::size_t>(count);
        }
    } else if (h.bitCount == 16) {
        h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F;
    } else if (h.bitCount == 32) {
        h.masks[0] = 0xFF0000, h.masks[1] = 0xFF00, h.masks[2] = 0xFF;
    }

    if (h.bitCount <= 8) {
        const std::size_t full = std::size_t(1) << h.bitCount;
        std::size_t count = colorsUsed == 0 || colorsUsed > full ? full : colorsUsed;
        const std::size_t entrySize = core ? 3 : 4;
        // The table ends where the pixels begin when the offset says so.
        const std::size_t end = offBits > pos && offBits <= size ? offBits : size;
        count = std::min(count, (end - pos) / entrySize);
        if (count == 0) Invalid();
        h.table.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* e = data + pos + i * entrySize;
            h.table[i] = TRGBQuad{e[0], e[1], e[2], 0};
        }
        pos += count * entrySize;
    }
    h.bitsOffset = offBits >= pos && offBits < size ? offBits : pos;
    if (h.bitsOffset >= size) Invalid();
    return h;
}

// RLE8 and RLE4 into an indexed bitmap; pixels the stream skips stay index
// 0. False when the stream ends, without its end-of-bitmap escape, before
// the last row.
bool DecodeRle(const std::uint8_t* p, const std::uint8_t* end, TBitmap& bitmap, bool four) {
    const int w = bitmap.Width(), h = bitmap.Height();
    int x = 0, y = 0; // y counts from the bottom row
    std::uint8_t* row = nullptr;
    int rowY = -1;
    // Writes count pixels from x (all inside the row), index(i) giving each.
    const auto fill = [&](int count, auto index) {
        if (rowY != y) {
            row = bitmap.ScanLine(h - 1 - y);
            rowY = y;
        }
        for (int i = 0; i < count; ++i, ++x) {
            const int v = index(i);
            if (four) {
                std::uint8_t& b = row[x >> 1];
                b = (x & 1) ? static_cast<std::uint8_t>((b & 0xF0) | (v & 0x0F))
                            : static_cast<std::uint8_t>((b & 0x0F) | (v << 4));
            } else {
                row[x] = static_cast<std::uint8_t>(v);
            }
        }
    };
    bool ended = false; // by the end-of-bitmap escape
    while (end - p >= 2 && y < h) {
        const int n = p[0], c = p[1];
        p += 2;
        if (n > 0) {
            const int inside = std::clamp(w - x, 0, n);
            fill(inside, [&](int i) { return four ? ((i & 1) ? (c & 0x0F) : (c >> 4)) : c; });
            x += n - inside;
        } else if (c == 0) {
            x = 0;
            ++y;
        } else if (c == 1) {
            ended = true;
            break;
        } else if (c == 2) {
            if (end - p < 2) break;
            x += p[0];
            y += p[1];
            p += 2;
        } else {
            const std::ptrdiff_t bytes = four ? (c + 1) / 2 : c;
            const std::ptrdiff_t padded = (bytes + 1) & ~std::ptrdiff_t(1);
            if (end - p < bytes) break;
            const int inside = std::clamp(w - x, 0, c);
            fill(inside,
                 [&](int i) { return four ? ((i & 1) ? (p[i / 2] & 0x0F) : (p[i / 2] >> 4)) : p[i]; });
            x += c - inside;
            p += std::min(padded, end - p);
        }
        if (x > w) x = w; // past the edge nothing more is drawn on this row
    }
    // Many writers leave out the final escape once the last row is drawn.
    return ended || y >= h || (y == h - 1 && x >= w);
}

} // namespace

void TBitmap::LoadFromStream(TStream& stream) {
    const std::int64_t start = stream.Position();
    const detail::StreamBytes file(stream);
    const std::uint8_t* data = file.data();
    const std::size_t size = file.size();
    const Header h = ParseHeader(data, size);
    Progress(TProgressStage::psStarting, 0, false, TRect{}, "");

    TPixelFormat pf;
    bool convertMasks = false;
    switch (h.bitCount) {
    case 1:
        pf = TPixelFormat::pf1bit;
        break;
    case 2:
    case 4:
        pf = TPixelFormat::pf4bit;
        break;
    case 8:
        pf = TPixelFormat::pf8bit;
        break;
    case 16:
        if (h.masks[0] == 0x7C00 && h.masks[1] == 0x03E0 && h.masks[2] == 0x001F && h.masks[3] == 0)
            pf = TPixelFormat::pf15bit;
        else if (h.masks[0] == 0xF800 && h.masks[1] == 0x07E0 && h.masks[2] == 0x001F && h.masks[3] == 0)
            pf = TPixelFormat::pf16bit;
        else
            pf = TPixelFormat::pf32bit, convertMasks = true;
        break;
    case 24:
        pf = TPixelFormat::pf24bit;
        break;
    default:
        pf = TPixelFormat::pf32bit;
        convertMasks = !(h.masks[0] == 0xFF0000 && h.masks[1] == 0xFF00 && h.masks[2] == 0xFF &&
                         (h.masks[3] == 0 || h.masks[3] == 0xFF000000u));
        break;
    }

    const bool rle = h.compression == BI_RLE8 || h.compression == BI_RLE4;
    const std::int64_t fileStride = BytesPerScanline(h.width, h.bitCount);
    // The whole rows the file holds (the last one's padding may be missing);
    // a file cut inside its rows keeps them, the rows it lacks left black.
    std::int64_t rowsHeld = h.height;
    if (!rle) {
        const std::int64_t lastRow = (h.width * h.bitCount + 7) / 8;
        const auto have = static_cast<std::int64_t>(size - h.bitsOffset);
        if (fileStride <= 0 || have < lastRow) Invalid();
        rowsHeld = std::min<std::int64_t>(h.height, (have - lastRow) / fileStride + 1);
    }
    CheckPictureSize(h.width, h.height, BitsPerPixel(pf)); // before the casts to int below

    TBitmap result;
    result.Reallocate(static_cast<int>(h.width), static_cast<int>(h.height), pf, false);
    if (pf == TPixelFormat::pf1bit || pf == TPixelFormat::pf4bit || pf == TPixelFormat::pf8bit) {
        std::vector<TRGBQuad> table = h.table;
        table.resize(std::size_t(1) << BitsPerPixel(pf));
        result.colorTable_ = std::move(table);
    }

    const std::uint8_t* bits = data + h.bitsOffset;
    const int w = result.width_;
    bool incomplete = false;
    if (rle) {
        incomplete = !DecodeRle(bits, data + size, result, h.compression == BI_RLE4);
    } else {
        const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);
        const std::size_t copyBytes = static_cast<std::size_t>((h.width * h.bitCount + 7) / 8);
        incomplete = rowsHeld < h.height;
        for (int fileRow = 0; fileRow < static_cast<int>(rowsHeld); ++fileRow) {
            const std::uint8_t* in =
                bits + static_cast<std::size_t>(fileRow) * static_cast<std::size_t>(fileStride);
            const int y = h.topDown ? fileRow : result.height_ - 1 - fileRow;
            std::uint8_t* out = result.ScanLine(y);
            if (h.bitCount == 2) {
                for (int x = 0; x < w; ++x) {
                    const int v = (in[x >> 2] >> (6 - 2 * (x & 3))) & 3;
                    out[x >> 1] |= static_cast<std::uint8_t>((x & 1) ? v : v << 4);
                }
            } else if (convertMasks) {
                auto* px = reinterpret_cast<std::uint32_t*>(out);
                for (int x = 0; x < w; ++x) {
                    const std::uint32_t v = h.bitCount == 16 ? GetLE16(in + 2 * x) : GetLE32(in + 4 * x);
                    px[x] = (alpha.Get(v) << 24) | (red.Get(v) << 16) | (green.Get(v) << 8) | blue.Get(v);
                }
            } else {
                std::memcpy(out, in, copyBytes);
            }
        }
    }
    const std::uint32_t fileSize = GetLE32(data + 2);
    stream.SetPosition(start + (fileSize >= kFileHeaderSize && fileSize <= size
                                    ? fileSize
                                    : static_cast<std::int64_t>(size)));

    // A declared alpha mask makes the fourth byte alpha.
    const TAlphaKind alpha = h.masks[3] != 0 ? DeclaredAlpha(result) : TAlphaKind::akNone;

    // Install only what was read; a failure above leaves this bitmap as it was.
    const bool transparent = Transparent();
    *this = result;
    if (transparent) TGraphic::SetTransparent(true);
    ClearFacts();
    Facts().Alpha = alpha;
    Progress(TProgressStage::psEnding, 100, false, TRect{}, "");
    Changed();
    if (incomplete) LoadWarning(msg::PictureEndsEarly);
}

void TBitmap::SaveToStream(TStream& stream) const {
    std::vector<std::uint8_t> info;
    if (!detail::GetDIBHeader(*this, HPALETTE(), info)) {
        // An empty bitmap writes nothing, as the old platform did.
        return;
    }
    std::size_t infoSize, imageSize;
    GetDIBSizes(*this, infoSize, imageSize);
    const auto total = static_cast<std::uint32_t>(kFileHeaderSize + info.size() + imageSize);
    std::uint8_t fileHeader[kFileHeaderSize] = {'B', 'M'};
    const auto offBits = static_cast<std::uint32_t>(kFileHeaderSize + info.size());
    for (int i = 0; i < 4; ++i) {
        fileHeader[2 + i] = static_cast<std::uint8_t>(total >> (8 * i));
        fileHeader[10 + i] = static_cast<std::uint8_t>(offBits >> (8 * i));
    }
    stream.WriteBuffer(fileHeader, sizeof fileHeader);
    stream.WriteBuffer(info.data(), info.size());
    stream.WriteBuffer(detail::DIBBits(*this), imageSize);
}

// ---------------------------------------------------------------------------
// Device-independent bitmap export

using detail::IsIndexed;

namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;

} // namespace

void GetDIBSizes(const TBitmap& bitmap, std::size_t& infoHeaderSize, std::size_t& imageSize) {
    const TPixelFormat pf = bitmap.PixelFormat();
    infoHeaderSize = 40;
    if (IsIndexed(pf)) infoHeaderSize += 4 * (std::size_t(1) << BitsPerPixel(pf));
    if (pf == TPixelFormat::pf16bit) infoHeaderSize += 12; // the three bit-field masks
    imageSize = static_cast<std::size_t>(BytesPerScanline(bitmap.Width(), BitsPerPixel(pf))) *
                static_cast<std::size_t>(bitmap.Height());
}

bool detail::GetDIBHeader(const TBitmap& bitmap, const HPALETTE& palette, std::vector<std::uint8_t>& info) {
    if (bitmap.Empty()) return false;
    std::size_t infoSize, imageSize;
    GetDIBSizes(bitmap, infoSize, imageSize);
    const TPixelFormat pf = bitmap.PixelFormat();
    info.assign(infoSize, 0);
    // BITMAPINFOHEADER: size, width, height (positive: bottom-up), planes,
    // bit count, compression, image size, resolution x/y, colours used, important.
    PutLE32(info.data() + 0, 40);
    PutLE32(info.data() + 4, static_cast<std::uint32_t>(bitmap.Width()));
    PutLE32(info.data() + 8, static_cast<std::uint32_t>(bitmap.Height()));
    PutLE16(info.data() + 12, 1);
    PutLE16(info.data() + 14, static_cast<std::uint16_t>(BitsPerPixel(pf)));
    PutLE32(info.data() + 16, pf == TPixelFormat::pf16bit ? kBiBitfields : kBiRgb);
    PutLE32(info.data() + 20, static_cast<std::uint32_t>(imageSize));
    if (IsIndexed(pf)) {
        const std::size_t n = std::size_t(1) << BitsPerPixel(pf);
        PutLE32(info.data() + 32, static_cast<std::uint32_t>(n));
        std::vector<TRGBQuad> table = palette ? ToColorTable(palette.Entries()) : bitmap.ColorTable();
        table.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            info[40 + 4 * i] = table[i].rgbBlue;
            info[40 + 4 * i + 1] = table[i].rgbGreen;
            info[40 + 4 * i + 2] = table[i].rgbRed;
        }
    } else if (pf == TPixelFormat::pf16bit) {
        PutLE32(info.data() + 40, 0xF800);
        PutLE32(info.data() + 44, 0x07E0);
        PutLE32(info.data() + 48, 0x001F);
    }
    return true;
}

const std::uint8_t* detail::DIBBits(const TBitmap& bitmap) {
    // The rows already lie bottom-up, 4-byte aligned, one after the other:
    // the bottom row starts the block.
    return bitmap.ScanLine(bitmap.Height() - 1);
}

bool GetDIB(const TBitmap& bitmap, const HPALETTE& palette, std::vector<std::uint8_t>& info,
            std::vector<std::uint8_t>& bits) {
    if (!detail::GetDIBHeader(bitmap, palette, info)) return false;
    std::size_t infoSize, imageSize;
    GetDIBSizes(bitmap, infoSize, imageSize);
    bits.assign(detail::DIBBits(bitmap), detail::DIBBits(bitmap) + imageSize);
    return true;
}

namespace {
bool IsBitmapFile(const std::uint8_t* data, std::size_t size) {
    return StartsWith(data, size, "BM", 2);
}
} // namespace

// "rle" and "dib" are the reader pack's entries for TBitmap, with its
// description.
const TPictureFormat& BitmapPictureFormat() {
    using namespace registry_place;
    static const TPictureFormat format{
        "BMP",
        {{"bmp", "Bitmaps", kPlatform + 3, "image/bmp", "Bitmaps"},
         {"rle", "Windows bitmap", kReaderPack + 9},
         {"dib", "Windows bitmap", kReaderPack + 23, "image/bmp"}},
        ClassOf<TBitmap>("TBitmap"),
        ClassOf<TBitmap>("TBitmap"),
        IsBitmapFile,
        fcAlpha,
    };
    return format;
}

} // namespace corvelane
