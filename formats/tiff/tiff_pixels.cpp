#include "formats/tiff/tiff_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "formats/tiff/tiff_graphic.h"
#include "platform/exceptions.h"
#include "platform/types.h"

namespace corvelane::tiff_detail {

namespace {

[[noreturn]] void Invalid() {
    throw EInvalidGraphic(TMessageCode::TiffInvalid, tiff_msg::Invalid);
}
[[noreturn]] void Unsupported(const char* pattern, std::initializer_list<std::string> args) {
    throw EInvalidGraphic(Format(pattern, args));
}

std::string PhotometricName(std::uint16_t photometric) {
    switch (photometric) {
    case PHOTOMETRIC_MASK:
        return "masque";
    case PHOTOMETRIC_YCBCR:
        return "YCbCr";
    case PHOTOMETRIC_CIELAB:
        return "CIE L*a*b*";
    case PHOTOMETRIC_ICCLAB:
        return "ICC L*a*b*";
    case PHOTOMETRIC_ITULAB:
        return "ITU L*a*b*";
    case PHOTOMETRIC_LOGL:
        return "LogL";
    case PHOTOMETRIC_LOGLUV:
        return "LogLuv";
    case PHOTOMETRIC_CFA:
        return "CFA";
    default:
        return std::to_string(photometric);
    }
}

// Within the sample path every sample is widened to 16 bits (palette indices
// stay indices) before the colour model is applied: one shape of row loop
// for every depth and sample format.
struct SampleCodec {
    SampleKind kind;
    int bits;
    bool index; // palette indices are not scaled
    double low; // floating point: [low, low + 1/scale] onto 0..65535
    double scale;
};

inline std::uint16_t FloatTo16(double v, const SampleCodec& c) {
    const double t = (v - c.low) * c.scale;
    if (!(t > 0.0)) return 0; // NaN too
    if (t >= 1.0) return 65535;
    return static_cast<std::uint16_t>(t * 65535.0 + 0.5);
}

// Unpacks `count` samples from src (native byte order: libtiff swaps them
// while decoding) into dst, `stride` apart.
void UnpackSamples(const std::uint8_t* src, std::size_t count, const SampleCodec& c, std::uint16_t* dst,
                   std::size_t stride) {
    switch (c.bits) {
    case 1:
    case 2:
    case 4: {
        const unsigned mask = (1u << c.bits) - 1;
        const unsigned widen = c.index ? 1 : 65535 / mask;
        for (std::size_t i = 0, bit = 0; i < count; ++i, bit += c.bits, dst += stride) {
            const unsigned v = (src[bit >> 3] >> (8 - c.bits - (bit & 7))) & mask;
            *dst = static_cast<std::uint16_t>(v * widen);
        }
        return;
    }
    case 8: {
        // Signed samples: flipping the sign bit maps -128..127 onto 0..255 in order.
        const unsigned flip = c.kind == SampleKind::Signed ? 0x80 : 0;
        const unsigned widen = c.index ? 1 : 257;
        if (stride == 1) { // the same loop, vectorised
            for (std::size_t i = 0; i < count; ++i)
                dst[i] = static_cast<std::uint16_t>((src[i] ^ flip) * widen);
            return;
        }
        for (std::size_t i = 0; i < count; ++i, dst += stride)
            *dst = static_cast<std::uint16_t>((src[i] ^ flip) * widen);
        return;
    }
    case 16: {
        const unsigned flip = c.kind == SampleKind::Signed ? 0x8000 : 0;
        for (std::size_t i = 0; i < count; ++i, dst += stride) {
            std::uint16_t v;
            std::memcpy(&v, src + 2 * i, 2);
            *dst = static_cast<std::uint16_t>(v ^ flip);
        }
        return;
    }
    case 32:
        for (std::size_t i = 0; i < count; ++i, dst += stride) {
            if (c.kind == SampleKind::Float) {
                float v;
                std::memcpy(&v, src + 4 * i, 4);
                *dst = FloatTo16(v, c);
            } else {
                std::uint32_t v;
                std::memcpy(&v, src + 4 * i, 4);
                if (c.kind == SampleKind::Signed) v ^= 0x80000000u;
                *dst = static_cast<std::uint16_t>(v >> 16);
            }
        }
        return;
    case 64:
        for (std::size_t i = 0; i < count; ++i, dst += stride) {
            double v;
            std::memcpy(&v, src + 8 * i, 8);
            *dst = FloatTo16(v, c);
        }
        return;
    default:
        Invalid(); // DescribeLayout lets no other depth through
    }
}

struct Rgb16 {
    std::uint32_t r, g, b;
};

inline std::uint8_t To8(std::uint32_t v) {
    // v / 257 rounded (0..65535 onto 0..255), exactly, in a form the row loops vectorise.
    return static_cast<std::uint8_t>((v * 255 + 32895) >> 16);
}

// Associated alpha means the colours were multiplied by it; the bitmap
// holds straight alpha.
inline Rgb16 Unpremultiply(Rgb16 c, std::uint32_t alpha) {
    if (alpha == 0) return {0, 0, 0};
    const auto one = [alpha](std::uint32_t v) {
        return std::min<std::uint32_t>(65535, (v * 65535 + alpha / 2) / alpha);
    };
    return {one(c.r), one(c.g), one(c.b)};
}

// Spp, when not 0, is the number of samples a pixel known at compile time:
// the common 1, 3 and 4 let the compiler vectorise the loop.
template <std::size_t Spp, class Colour>
void StoreRowOf(const std::uint16_t* s, const TiffLayout& l, Colour colour, std::uint8_t* out) {
    const std::size_t spp = Spp != 0 ? Spp : l.samplesPerPixel;
    if (l.alpha == AlphaKind::None) {
        for (std::uint32_t x = 0; x < l.width; ++x, s += spp, out += 3) {
            const Rgb16 c = colour(s);
            out[0] = To8(c.b), out[1] = To8(c.g), out[2] = To8(c.r);
        }
        return;
    }
    const bool premultiplied = l.alpha == AlphaKind::Premultiplied;
    for (std::uint32_t x = 0; x < l.width; ++x, s += spp, out += 4) {
        const std::uint32_t a = s[l.alphaSample];
        Rgb16 c = colour(s);
        if (premultiplied) c = Unpremultiply(c, a);
        out[0] = To8(c.b), out[1] = To8(c.g), out[2] = To8(c.r), out[3] = To8(a);
    }
}

template <class Colour>
void StoreRow(const std::uint16_t* s, const TiffLayout& l, Colour colour, std::uint8_t* out) {
    switch (l.samplesPerPixel) {
    case 1:
        return StoreRowOf<1>(s, l, colour, out);
    case 3:
        return StoreRowOf<3>(s, l, colour, out);
    case 4:
        return StoreRowOf<4>(s, l, colour, out);
    default:
        return StoreRowOf<0>(s, l, colour, out);
    }
}

// The palette as 16-bit colours. Many writers store 8-bit values in the
// 16-bit colour map; a map with no value above 255 is taken as such. Others
// store c * 256 where c * 257 is meant: the high byte is right for both.
std::vector<Rgb16> ColourMap(TIFF* tif, const TiffLayout& l) {
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) Invalid();
    const std::size_t n = std::size_t(1) << l.bitsPerSample;
    bool eightBit = true;
    for (std::size_t i = 0; i < n && eightBit; ++i)
        eightBit = red[i] < 256 && green[i] < 256 && blue[i] < 256;
    const auto widen = [eightBit](std::uint32_t v) { return (eightBit ? v : v >> 8) * 257; };
    std::vector<Rgb16> map(n);
    for (std::size_t i = 0; i < n; ++i)
        map[i] = {widen(red[i]), widen(green[i]), widen(blue[i])};
    return map;
}

void StoreRow(const std::uint16_t* s, const TiffLayout& l, const std::vector<Rgb16>& map, std::uint8_t* out) {
    switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK:
        StoreRow(
            s, l,
            [](const std::uint16_t* p) {
                return Rgb16{p[0], p[0], p[0]};
            },
            out);
        return;
    case PHOTOMETRIC_MINISWHITE:
        StoreRow(
            s, l,
            [](const std::uint16_t* p) {
                const std::uint32_t v = 65535u - p[0];
                return Rgb16{v, v, v};
            },
            out);
        return;
    case PHOTOMETRIC_RGB:
        StoreRow(
            s, l,
            [](const std::uint16_t* p) {
                return Rgb16{p[0], p[1], p[2]};
            },
            out);
        return;
    case PHOTOMETRIC_PALETTE:
        // Indices below 2^bits: the map has 2^bits entries.
        StoreRow(
            s, l, [&map](const std::uint16_t* p) { return map[p[0]]; }, out);
        return;
    case PHOTOMETRIC_SEPARATED:
        // Inks without a profile: each of cyan, magenta and yellow takes its
        // complement away, black takes from all three.
        StoreRow(
            s, l,
            [](const std::uint16_t* p) {
                const std::uint32_t white = 65535u - p[3];
                const auto one = [white](std::uint32_t ink) {
                    return ((65535u - ink) * white + 32767) / 65535;
                };
                return Rgb16{one(p[0]), one(p[1]), one(p[2])};
            },
            out);
        return;
    default:
        Invalid();
    }
}

} // namespace

Path DescribeLayout(TIFF* tif, TiffLayout& l) {
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height))
        Invalid();
    if (l.width == 0 || l.height == 0 || l.width > 0x7FFFFFFF || l.height > 0x7FFFFFFF) Invalid();
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
    if (!TIFFIsCODECConfigured(l.compression))
        throw EInvalidGraphic(TMessageCode::TiffUnknownCompression, tiff_msg::UnknownCompression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    if (l.bitsPerSample == 0 || l.samplesPerPixel == 0) Invalid();

    std::uint16_t extraCount = 0;
    std::uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    if (extraCount > l.samplesPerPixel || (extraCount > 0 && !extraTypes)) Invalid();
    const int colourSamples = l.samplesPerPixel - extraCount;

    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric)) {
        if (colourSamples == 1)
            l.photometric = PHOTOMETRIC_MINISBLACK;
        else if (colourSamples == 3)
            l.photometric = PHOTOMETRIC_RGB;
        else
            Invalid();
    }

    // Colour models that only libtiff's RGBA interface converts, and the old
    // JPEG scheme, whose codec only that interface drives reliably.
    const bool rgbaModel = l.photometric == PHOTOMETRIC_YCBCR || l.photometric == PHOTOMETRIC_CIELAB ||
                           l.photometric == PHOTOMETRIC_ICCLAB || l.photometric == PHOTOMETRIC_ITULAB ||
                           l.photometric == PHOTOMETRIC_LOGL || l.photometric == PHOTOMETRIC_LOGLUV;
    if (rgbaModel || l.compression == COMPRESSION_OJPEG) {
        // TIFFRGBAImageOK passes layouts (16-bit YCbCr) that the interface
        // then has no routine for; starting it tells.
        char reason[1024] = {};
        TIFFRGBAImage probe{};
        const bool readable = TIFFRGBAImageOK(tif, reason) && TIFFRGBAImageBegin(&probe, tif, 1, reason);
        if (readable) TIFFRGBAImageEnd(&probe); // a failed start has ended itself
        if (!readable)
            Unsupported(tiff_msg::UnsupportedModel,
                        {PhotometricName(l.photometric), std::to_string(l.bitsPerSample)});
        // That interface looks at the first extra sample alone.
        if (extraCount > 0 &&
            (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA)) {
            l.alpha =
                extraTypes[0] == EXTRASAMPLE_ASSOCALPHA ? AlphaKind::Premultiplied : AlphaKind::Straight;
            l.alphaSample = static_cast<std::uint16_t>(colourSamples);
        }
        return Path::Rgba;
    }

    int needed = 1;
    switch (l.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_PALETTE:
        break;
    case PHOTOMETRIC_RGB:
        needed = 3;
        break;
    case PHOTOMETRIC_SEPARATED: {
        std::uint16_t inkSet = INKSET_CMYK;
        TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
        // libtiff counts the channels beyond four as extra samples.
        if (inkSet != INKSET_CMYK) Unsupported(tiff_msg::UnsupportedInks, {});
        needed = 4;
        break;
    }
    default:
        Unsupported(tiff_msg::UnsupportedPhotometric, {PhotometricName(l.photometric)});
    }
    if (colourSamples < needed) Invalid();

    std::uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    const std::string bits = std::to_string(l.bitsPerSample);
    switch (format) {
    case SAMPLEFORMAT_UINT:
    case SAMPLEFORMAT_VOID:
        l.kind = SampleKind::Unsigned;
        break;
    case SAMPLEFORMAT_INT:
        l.kind = SampleKind::Signed;
        break;
    case SAMPLEFORMAT_IEEEFP:
        l.kind = SampleKind::Float;
        break;
    case SAMPLEFORMAT_COMPLEXINT:
    case SAMPLEFORMAT_COMPLEXIEEEFP:
        Unsupported(tiff_msg::UnsupportedComplex, {});
    default:
        Unsupported(tiff_msg::UnsupportedSampleFormat, {std::to_string(format)});
    }
    if (l.photometric == PHOTOMETRIC_PALETTE) {
        // An index is an index, whatever sign the file gives it.
        if (l.kind == SampleKind::Float) Unsupported(tiff_msg::UnsupportedFloatPalette, {});
        l.kind = SampleKind::Unsigned;
        if (l.bitsPerSample > 16) Unsupported(tiff_msg::UnsupportedBits, {bits});
    }
    const int b = l.bitsPerSample;
    switch (l.kind) {
    case SampleKind::Unsigned:
        if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16 && b != 32)
            Unsupported(tiff_msg::UnsupportedBits, {bits});
        break;
    case SampleKind::Signed:
        if (b != 8 && b != 16 && b != 32) {
            if (b == 1 || b == 2 || b == 4) Unsupported(tiff_msg::UnsupportedSigned, {bits});
            Unsupported(tiff_msg::UnsupportedBits, {bits});
        }
        break;
    case SampleKind::Float:
        if (b != 32 && b != 64) Unsupported(tiff_msg::UnsupportedFloat, {bits});
        // Floating-point pictures hold 0 to 1 unless the file states the
        // range its samples take.
        double low = 0, high = 0;
        if (TIFFGetField(tif, TIFFTAG_SMINSAMPLEVALUE, &low) &&
            TIFFGetField(tif, TIFFTAG_SMAXSAMPLEVALUE, &high) && std::isfinite(low) && std::isfinite(high) &&
            high > low && std::isfinite(high - low)) {
            l.floatLow = low;
            l.floatHigh = high;
        }
        break;
    }

    for (int i = 0; i < extraCount; ++i) {
        if (extraTypes[i] == EXTRASAMPLE_ASSOCALPHA || extraTypes[i] == EXTRASAMPLE_UNASSALPHA) {
            l.alpha =
                extraTypes[i] == EXTRASAMPLE_ASSOCALPHA ? AlphaKind::Premultiplied : AlphaKind::Straight;
            l.alphaSample = static_cast<std::uint16_t>(colourSamples + i);
            break;
        }
    }
    return Path::Samples;
}

[[noreturn]] void DecodeFailed(const TiffLayout& l, const std::string& why) {
    if (l.compression == COMPRESSION_LZW &&
        (why.find("LZW") != std::string::npos || why.find("code") != std::string::npos))
        throw EInvalidGraphic(TMessageCode::TiffLzwData, tiff_msg::LzwOpcode);
    Invalid();
}

void ReadSamples(TIFF* tif, const TiffLayout& l, TBitmap& picture, const std::string& firstError) {
    const bool hasAlpha = l.alpha != AlphaKind::None;
    CheckPictureSize(l.width, l.height, hasAlpha ? 32 : 24);

    // A piece is one strip or one tile of one plane; a band is the pieces
    // that hold the same rows, decoded together so that every row can be
    // gathered from them.
    const bool tiled = TIFFIsTiled(tif) != 0;
    const std::uint32_t spp = l.samplesPerPixel;
    const bool separate = l.planar == PLANARCONFIG_SEPARATE && spp > 1;
    const std::uint32_t planes = separate ? spp : 1;
    const std::uint32_t samplesInPiece = separate ? 1 : spp;
    std::uint32_t pieceWidth = l.width;
    std::uint32_t pieceHeight = 0;
    if (tiled) {
        if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &pieceWidth) ||
            !TIFFGetField(tif, TIFFTAG_TILELENGTH, &pieceHeight))
            Invalid();
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &pieceHeight);
        pieceHeight = std::min(pieceHeight, l.height);
    }
    if (pieceWidth == 0 || pieceHeight == 0) Invalid();
    const std::uint64_t rowBytes = (std::uint64_t(pieceWidth) * samplesInPiece * l.bitsPerSample + 7) / 8;
    // libtiff's codecs produce rows of its own size: a disagreement means fields this path does not know.
    if (rowBytes != std::uint64_t(tiled ? TIFFTileRowSize64(tif) : TIFFScanlineSize64(tif))) Invalid();
    const std::uint32_t piecesAcross = tiled ? (l.width - 1) / pieceWidth + 1 : 1;
    const std::uint32_t piecesDown = (l.height - 1) / pieceHeight + 1;

    // The band as a picture of its pixels bounds it within a few bytes a
    // piece (each piece's rows end on a byte); then its exact size is reserved.
    CheckPictureSize(std::int64_t(piecesAcross) * pieceWidth, pieceHeight, int(spp * l.bitsPerSample));
    const std::size_t pieceBytes = static_cast<std::size_t>(rowBytes * pieceHeight);
    const TPictureMemory bandMemory(pieceBytes * piecesAcross * planes);
    std::vector<std::uint8_t> band(bandMemory.Bytes());
    const TPictureMemory rowMemory(l.width, 1, int(spp * 16));
    std::vector<std::uint16_t> samples(std::size_t(l.width) * spp);

    const SampleCodec codec{l.kind, l.bitsPerSample, l.photometric == PHOTOMETRIC_PALETTE, l.floatLow,
                            1.0 / (l.floatHigh - l.floatLow)};
    const std::vector<Rgb16> map =
        l.photometric == PHOTOMETRIC_PALETTE ? ColourMap(tif, l) : std::vector<Rgb16>{};

    picture.SetPixelFormat(hasAlpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
    picture.SetSize(static_cast<int>(l.width), static_cast<int>(l.height));

    for (std::uint32_t down = 0; down < piecesDown; ++down) {
        const std::uint32_t top = down * pieceHeight;
        const std::uint32_t rows = std::min(pieceHeight, l.height - top);
        for (std::uint32_t plane = 0; plane < planes; ++plane) {
            for (std::uint32_t across = 0; across < piecesAcross; ++across) {
                std::uint8_t* at = band.data() + (std::size_t(plane) * piecesAcross + across) * pieceBytes;
                // A strip ends with the picture; a tile is whole even at the edges.
                const auto want = static_cast<tmsize_t>(tiled ? pieceBytes : rowBytes * rows);
                const tmsize_t got =
                    tiled ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, across * pieceWidth, top, 0, plane),
                                                at, want)
                          : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, top, plane), at, want);
                if (got != want) DecodeFailed(l, firstError);
            }
        }
        for (std::uint32_t r = 0; r < rows; ++r) {
            for (std::uint32_t plane = 0; plane < planes; ++plane) {
                for (std::uint32_t across = 0; across < piecesAcross; ++across) {
                    const std::uint8_t* src = band.data() +
                                              (std::size_t(plane) * piecesAcross + across) * pieceBytes +
                                              r * rowBytes;
                    const std::uint32_t left = across * pieceWidth;
                    const std::uint32_t columns = std::min(pieceWidth, l.width - left);
                    std::uint16_t* dst = samples.data() + std::size_t(left) * spp + plane;
                    if (separate)
                        UnpackSamples(src, columns, codec, dst, spp);
                    else
                        UnpackSamples(src, std::size_t(columns) * spp, codec, dst, 1);
                }
            }
            StoreRow(samples.data(), l, map, picture.ScanLine(static_cast<int>(top + r)));
        }
    }
}

void ReadRgba(TIFF* tif, const TiffLayout& l, TBitmap& picture, const std::string& firstError) {
    const bool hasAlpha = l.alpha != AlphaKind::None;
    CheckPictureSize(l.width, l.height, hasAlpha ? 32 : 24);
    if (l.alpha == AlphaKind::Straight) {
        // The interface would premultiply unassociated alpha; declared
        // associated, the samples pass through as stored.
        std::uint16_t count = 0;
        std::uint16_t* types = nullptr;
        TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &types);
        std::vector<std::uint16_t> declared(types, types + count);
        declared[0] = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, count, declared.data());
    }
    const TPictureMemory rasterMemory(l.width, l.height, 32);
    std::vector<std::uint32_t> raster(std::size_t(l.width) * l.height);
    // Asked for the file's own orientation the interface turns nothing: the
    // rows come in stored order, as from the sample path.
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    if (!TIFFReadRGBAImageOriented(tif, l.width, l.height, raster.data(), orientation, 1))
        DecodeFailed(l, firstError);

    picture.SetPixelFormat(hasAlpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
    picture.SetSize(static_cast<int>(l.width), static_cast<int>(l.height));
    const std::size_t step = hasAlpha ? 4 : 3;
    for (std::uint32_t y = 0; y < l.height; ++y) {
        std::uint8_t* row = picture.ScanLine(static_cast<int>(y));
        const std::uint32_t* src = raster.data() + std::size_t(y) * l.width;
        for (std::uint32_t x = 0; x < l.width; ++x, row += step) {
            const std::uint32_t p = src[x];
            Rgb16 c{TIFFGetR(p) * 257u, TIFFGetG(p) * 257u, TIFFGetB(p) * 257u};
            if (l.alpha == AlphaKind::Premultiplied) c = Unpremultiply(c, TIFFGetA(p) * 257u);
            row[0] = To8(c.b), row[1] = To8(c.g), row[2] = To8(c.r);
            if (hasAlpha) row[3] = static_cast<std::uint8_t>(TIFFGetA(p));
        }
    }
}

} // namespace corvelane::tiff_detail
