#include "formats/tiff/tiff_pixels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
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
//
// Integers of d bits: up to 16 bits v becomes round(v * 65535 / (2^d - 1)),
// exact at 1, 2, 4 and 8 bits (v times 65535, 21845, 4369, 257); above 16
// bits the high 16 bits are kept. Signed integers are first moved to
// unsigned in order by flipping their sign bit. Floating-point samples, and
// the grey of a GreyRange picture, map a range of values onto 0..65535.
struct SampleMap {
    bool ranged = false; // by value from [low, low + 1/scale], not by depth
    double low = 0.0;
    double scale = 1.0;
};

struct SampleCodec {
    SampleKind kind;
    int bits;
    bool index;                  // palette indices are not scaled
    std::vector<SampleMap> maps; // one for each sample of a pixel
    bool anyRanged;
    std::vector<std::uint16_t> widen; // every value of a depth below 16 but 8 as 16 bits
};

SampleCodec MakeCodec(const TiffLayout& l, SampleMap grey) {
    SampleCodec c{l.kind, l.bitsPerSample, l.photometric == PHOTOMETRIC_PALETTE, {}, false, {}};
    SampleMap each;
    if (l.kind == SampleKind::Float) each = {true, l.floatLow, 1.0 / (l.floatHigh - l.floatLow)};
    c.maps.assign(l.samplesPerPixel, each);
    if (l.greyRange != GreyRange::Depth) c.maps[0] = grey;
    c.anyRanged = std::any_of(c.maps.begin(), c.maps.end(), [](const SampleMap& m) { return m.ranged; });
    if (c.bits < 16 && c.bits != 8) {
        const std::uint32_t top = (1u << c.bits) - 1;
        c.widen.resize(std::size_t(top) + 1);
        for (std::uint32_t v = 0; v <= top; ++v)
            c.widen[v] = static_cast<std::uint16_t>(c.index ? v : (v * 65535u + top / 2) / top);
    }
    return c;
}

inline std::uint16_t FloatTo16(double v, const SampleMap& m) {
    const double t = (v - m.low) * m.scale;
    if (!(t > 0.0)) return 0; // NaN too
    if (t >= 1.0) return 65535;
    return static_cast<std::uint16_t>(t * 65535.0 + 0.5);
}

// Sample i of a row. Whole-byte depths come in native byte order (libtiff
// swaps 16-, 24-, 32- and 64-bit samples as it decodes); the others are
// packed from the high bit of each byte, a sample across bytes high part first.
inline std::uint64_t RawSample(const std::uint8_t* src, std::size_t i, int bits) {
    switch (bits) {
    case 8:
        return src[i];
    case 16: {
        std::uint16_t v;
        std::memcpy(&v, src + 2 * i, 2);
        return v;
    }
    case 24: {
        const std::uint8_t* p = src + 3 * i;
        if constexpr (std::endian::native == std::endian::little)
            return p[0] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
        else
            return p[2] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[0]) << 16;
    }
    case 32: {
        std::uint32_t v;
        std::memcpy(&v, src + 4 * i, 4);
        return v;
    }
    case 64: {
        std::uint64_t v;
        std::memcpy(&v, src + 8 * i, 8);
        return v;
    }
    default: { // up to 32 bits: at most five bytes
        const std::size_t bit = i * std::size_t(bits);
        const std::size_t first = bit >> 3, last = (bit + std::size_t(bits) - 1) >> 3;
        std::uint64_t gathered = 0;
        for (std::size_t k = first; k <= last; ++k)
            gathered = gathered << 8 | src[k];
        const auto below = static_cast<unsigned>((last + 1) * 8 - (bit + std::size_t(bits)));
        return (gathered >> below) & ((std::uint64_t(1) << bits) - 1);
    }
    }
}

// A floating-point number of 1 sign bit, `exponent` bits and `fraction`
// bits, the exponent biased by 2^(exponent-1) - 1, with subnormal numbers,
// infinities and NaN as in IEEE 754: the 16-bit (1-5-10) and the 24-bit
// (1-7-16, bias 63) formats of TIFF Technical Note 3 on floating point.
double SmallFloat(std::uint64_t raw, int exponent, int fraction) {
    const std::uint64_t expMax = (std::uint64_t(1) << exponent) - 1;
    const std::uint64_t e = (raw >> fraction) & expMax;
    const std::uint64_t f = raw & ((std::uint64_t(1) << fraction) - 1);
    const int bias = int(expMax >> 1);
    double v;
    if (e == expMax)
        v = f != 0 ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
    else if (e == 0)
        v = std::ldexp(double(f), 1 - bias - fraction);
    else
        v = std::ldexp(double(f | std::uint64_t(1) << fraction), int(e) - bias - fraction);
    return (raw >> (exponent + fraction)) & 1 ? -v : v;
}

// The value a sample stands for: floating point decoded, signed integers
// sign-extended.
inline double SampleValue(std::uint64_t raw, const SampleCodec& c) {
    switch (c.kind) {
    case SampleKind::Float:
        switch (c.bits) {
        case 16:
            return SmallFloat(raw, 5, 10);
        case 24:
            return SmallFloat(raw, 7, 16);
        case 32:
            return double(std::bit_cast<float>(std::uint32_t(raw)));
        default:
            return std::bit_cast<double>(raw);
        }
    case SampleKind::Signed: {
        const std::uint64_t sign = std::uint64_t(1) << (c.bits - 1);
        return double(std::int64_t((raw ^ sign) - sign)); // wraps at 64 bits: the two's complement
    }
    default:
        return double(raw);
    }
}

// An integer sample by its depth.
inline std::uint16_t WidenInteger(std::uint64_t raw, int bits, const SampleCodec& c) {
    if (c.kind == SampleKind::Signed) raw ^= std::uint64_t(1) << (bits - 1);
    if (bits == 16) return static_cast<std::uint16_t>(raw);
    if (bits < 16) return c.widen[raw]; // 8 bits never get here
    return static_cast<std::uint16_t>(raw >> (bits - 16));
}

// Bits, when not 0, is the depth known at compile time: the common whole-byte
// depths get loops of their own.
template <int Bits>
void WidenIntegers(const std::uint8_t* src, std::size_t count, const SampleCodec& c, std::uint16_t* dst,
                   std::size_t stride) {
    const int bits = Bits != 0 ? Bits : c.bits;
    for (std::size_t i = 0; i < count; ++i, dst += stride)
        *dst = WidenInteger(RawSample(src, i, bits), bits, c);
}

// Unpacks `count` samples from src (native byte order: libtiff swaps them
// while decoding) into dst, `stride` apart. `plane` is the sample of a pixel
// that every one of them is, or -1 when they are the pixels' samples in turn.
void UnpackSamples(const std::uint8_t* src, std::size_t count, const SampleCodec& c, std::uint16_t* dst,
                   std::size_t stride, int plane) {
    if (c.anyRanged) {
        const std::size_t spp = c.maps.size();
        for (std::size_t i = 0, at = plane < 0 ? 0 : std::size_t(plane); i < count; ++i, dst += stride) {
            const SampleMap& m = c.maps[at];
            const std::uint64_t raw = RawSample(src, i, c.bits);
            *dst = m.ranged ? FloatTo16(SampleValue(raw, c), m) : WidenInteger(raw, c.bits, c);
            if (plane < 0 && ++at == spp) at = 0;
        }
        return;
    }
    if (c.bits == 8) {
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
    switch (c.bits) {
    case 16:
        return WidenIntegers<16>(src, count, c, dst, stride);
    case 32:
        return WidenIntegers<32>(src, count, c, dst, stride);
    default:
        return WidenIntegers<0>(src, count, c, dst, stride);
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
    // Writers that mark their inks signed store the ink amounts all the
    // same: the bytes are read as they are, as other decoders read them.
    if (l.photometric == PHOTOMETRIC_SEPARATED && l.kind == SampleKind::Signed) l.kind = SampleKind::Unsigned;
    const int b = l.bitsPerSample;
    const auto stated = [tif](double& low, double& high) {
        return TIFFGetField(tif, TIFFTAG_SMINSAMPLEVALUE, &low) &&
               TIFFGetField(tif, TIFFTAG_SMAXSAMPLEVALUE, &high) && std::isfinite(low) &&
               std::isfinite(high) && high > low && std::isfinite(high - low);
    };
    const bool grey = l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
    switch (l.kind) {
    case SampleKind::Unsigned:
    case SampleKind::Signed:
        if (b > 32 && b != 64) Unsupported(tiff_msg::UnsupportedBits, {bits});
        if (l.kind == SampleKind::Signed && b < 8) Unsupported(tiff_msg::UnsupportedSigned, {bits});
        if (grey && b >= 32) {
            double low = 0, high = 0;
            if (stated(low, high)) {
                l.greyRange = GreyRange::Stated;
                l.greyLow = low;
                l.greyHigh = high;
            } else {
                l.greyRange = GreyRange::Picture;
            }
        }
        break;
    case SampleKind::Float:
        if (b != 16 && b != 24 && b != 32 && b != 64) Unsupported(tiff_msg::UnsupportedFloat, {bits});
        // Floating-point pictures hold 0 to 1 unless the file states the
        // range its samples take; grey that lies mostly outside 0 to 1
        // takes its own range (ReadSamples looks).
        double low = 0, high = 0;
        if (stated(low, high)) {
            l.floatLow = low;
            l.floatHigh = high;
        } else if (grey) {
            l.greyRange = GreyRange::Picture;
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

namespace {

// A piece is one strip or one tile of one plane; a band is the pieces that
// hold the same rows, decoded together so that every row can be gathered
// from them.
struct PieceGrid {
    bool tiled;
    bool separate;
    std::uint32_t planes;
    std::uint32_t pieceWidth;
    std::uint32_t pieceHeight;
    std::uint32_t across;
    std::uint32_t down;
    std::uint64_t rowBytes;
    std::size_t pieceBytes;
};

PieceGrid MeasurePieces(TIFF* tif, const TiffLayout& l) {
    PieceGrid g{};
    g.tiled = TIFFIsTiled(tif) != 0;
    const std::uint32_t spp = l.samplesPerPixel;
    g.separate = l.planar == PLANARCONFIG_SEPARATE && spp > 1;
    g.planes = g.separate ? spp : 1;
    const std::uint32_t samplesInPiece = g.separate ? 1 : spp;
    g.pieceWidth = l.width;
    if (g.tiled) {
        if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &g.pieceWidth) ||
            !TIFFGetField(tif, TIFFTAG_TILELENGTH, &g.pieceHeight))
            Invalid();
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &g.pieceHeight);
        g.pieceHeight = std::min(g.pieceHeight, l.height);
    }
    if (g.pieceWidth == 0 || g.pieceHeight == 0) Invalid();
    g.rowBytes = (std::uint64_t(g.pieceWidth) * samplesInPiece * l.bitsPerSample + 7) / 8;
    // libtiff's codecs produce rows of its own size: a disagreement means fields this path does not know.
    if (g.rowBytes != std::uint64_t(g.tiled ? TIFFTileRowSize64(tif) : TIFFScanlineSize64(tif))) Invalid();
    g.across = g.tiled ? (l.width - 1) / g.pieceWidth + 1 : 1;
    g.down = (l.height - 1) / g.pieceHeight + 1;
    // The band as a picture of its pixels bounds it within a few bytes a
    // piece (each piece's rows end on a byte); then its exact size is reserved.
    CheckPictureSize(std::int64_t(g.across) * g.pieceWidth, g.pieceHeight, int(spp * l.bitsPerSample));
    g.pieceBytes = static_cast<std::size_t>(g.rowBytes * g.pieceHeight);
    return g;
}

// Decodes the pieces of the first `planes` planes band by band into `band`,
// then calls piece(y, src, plane, left, columns) for each row y and each
// piece that holds part of it: src is that part's bytes, `columns` pixels
// from `left`; and row(y) once the row's pieces are done.
template <class Piece, class Row>
void ForEachRow(TIFF* tif, const TiffLayout& l, const PieceGrid& g, std::uint32_t planes,
                std::vector<std::uint8_t>& band, const std::string& firstError, Piece piece, Row row) {
    for (std::uint32_t down = 0; down < g.down; ++down) {
        const std::uint32_t top = down * g.pieceHeight;
        const std::uint32_t rows = std::min(g.pieceHeight, l.height - top);
        for (std::uint32_t plane = 0; plane < planes; ++plane) {
            for (std::uint32_t across = 0; across < g.across; ++across) {
                std::uint8_t* at = band.data() + (std::size_t(plane) * g.across + across) * g.pieceBytes;
                // A strip ends with the picture; a tile is whole even at the edges.
                const auto want = static_cast<tmsize_t>(g.tiled ? g.pieceBytes : g.rowBytes * rows);
                const tmsize_t got =
                    g.tiled ? TIFFReadEncodedTile(
                                  tif, TIFFComputeTile(tif, across * g.pieceWidth, top, 0, plane), at, want)
                            : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, top, plane), at, want);
                if (got != want) DecodeFailed(l, firstError);
            }
        }
        for (std::uint32_t r = 0; r < rows; ++r) {
            for (std::uint32_t plane = 0; plane < planes; ++plane) {
                for (std::uint32_t across = 0; across < g.across; ++across) {
                    const std::uint8_t* src = band.data() +
                                              (std::size_t(plane) * g.across + across) * g.pieceBytes +
                                              r * g.rowBytes;
                    const std::uint32_t left = across * g.pieceWidth;
                    piece(top + r, src, plane, left, std::min(g.pieceWidth, l.width - left));
                }
            }
            row(top + r);
        }
    }
}

// The grey of a GreyRange::Picture picture: from its lowest to its highest
// finite value. Floating-point grey keeps 0 to 1 when most of its values lie
// there (values above 1 are highlights, not a scale); a picture of one value
// keeps the mapping of its depth (integers) or 0 to 1 (floating point), its
// value shown where it lies rather than divided by a zero range.
SampleMap PictureGreyRange(TIFF* tif, const TiffLayout& l, const PieceGrid& g,
                           std::vector<std::uint8_t>& band, const std::string& firstError) {
    const SampleCodec codec = MakeCodec(l, {});
    const std::size_t step = g.separate ? 1 : l.samplesPerPixel;
    double low = std::numeric_limits<double>::infinity(), high = -low;
    std::uint64_t finite = 0, withinUnit = 0;
    ForEachRow(
        tif, l, g, 1, band, firstError,
        [&](std::uint32_t, const std::uint8_t* src, std::uint32_t, std::uint32_t, std::uint32_t columns) {
            for (std::size_t x = 0; x < columns; ++x) {
                const double v = SampleValue(RawSample(src, x * step, codec.bits), codec);
                if (!std::isfinite(v)) continue;
                low = std::min(low, v), high = std::max(high, v);
                ++finite;
                withinUnit += v >= 0.0 && v <= 1.0;
            }
        },
        [](std::uint32_t) {});
    const bool floating = l.kind == SampleKind::Float;
    if (floating && withinUnit * 2 > finite) return {};
    if (!(high > low) || !std::isfinite(1.0 / (high - low))) return {};
    return {true, low, 1.0 / (high - low)};
}

} // namespace

void ReadSamples(TIFF* tif, const TiffLayout& l, TBitmap& picture, const std::string& firstError) {
    const bool hasAlpha = l.alpha != AlphaKind::None;
    CheckPictureSize(l.width, l.height, hasAlpha ? 32 : 24);
    const PieceGrid g = MeasurePieces(tif, l);
    const std::uint32_t spp = l.samplesPerPixel;
    const TPictureMemory bandMemory(g.pieceBytes * g.across * g.planes);
    std::vector<std::uint8_t> band(bandMemory.Bytes());
    const TPictureMemory rowMemory(l.width, 1, int(spp * 16));
    std::vector<std::uint16_t> samples(std::size_t(l.width) * spp);

    // A grey range not found in the picture's own values maps as the depth does.
    SampleMap grey;
    if (l.greyRange == GreyRange::Stated)
        grey = {true, l.greyLow, 1.0 / (l.greyHigh - l.greyLow)};
    else if (l.greyRange == GreyRange::Picture)
        grey = PictureGreyRange(tif, l, g, band, firstError);
    if (!grey.ranged && l.kind == SampleKind::Float)
        grey = {true, l.floatLow, 1.0 / (l.floatHigh - l.floatLow)};
    const SampleCodec codec = MakeCodec(l, grey);
    const std::vector<Rgb16> map =
        l.photometric == PHOTOMETRIC_PALETTE ? ColourMap(tif, l) : std::vector<Rgb16>{};

    picture.SetPixelFormat(hasAlpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
    picture.SetSize(static_cast<int>(l.width), static_cast<int>(l.height));
    ForEachRow(
        tif, l, g, g.planes, band, firstError,
        [&](std::uint32_t, const std::uint8_t* src, std::uint32_t plane, std::uint32_t left,
            std::uint32_t columns) {
            std::uint16_t* dst = samples.data() + std::size_t(left) * spp + plane;
            if (g.separate)
                UnpackSamples(src, columns, codec, dst, spp, int(plane));
            else
                UnpackSamples(src, std::size_t(columns) * spp, codec, dst, 1, -1);
        },
        [&](std::uint32_t y) { StoreRow(samples.data(), l, map, picture.ScanLine(static_cast<int>(y))); });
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
