// Photoshop document layout (all fields big-endian):
//
//   File header, 26 bytes
//     00h  4  signature "8BPS"
//     04h  2  version: 1 ordinary document, 2 large document
//     06h  6  reserved, zero
//     0Ch  2  channels in the merged image, 1 to 56
//     0Eh  4  height in rows
//     12h  4  width in columns
//     16h  2  bits per sample: 1, 8, 16 or 32
//     18h  2  colour mode (ColorMode below)
//   Colour mode data    4-byte length, then for indexed colour 768 bytes:
//                       256 reds, 256 greens, 256 blues
//   Image resources     4-byte length, then the resources, each: "8BIM", a
//                       2-byte id, a name (a length byte and its text,
//                       padded to an even size), a 4-byte size and the data
//                       (padded to an even size); 1039 holds the ICC
//                       profile, 1058 the Exif data
//   Layers and masks    4-byte length (8 bytes in a large document), then the
//                       layer information: its length (4 or 8 bytes), a signed
//                       2-byte layer count, the layers; a negative count says
//                       that the merged image's first channel past its colours
//                       is the merged result's transparency
//   Merged image        2-byte compression: 0 raw, 1 PackBits, 2 and 3 zip
//     raw:      every plane whole, one channel after another, rows top first,
//               rows padded to a whole byte
//     PackBits: the encoded length of every row of every channel (2 bytes
//               each, 4 in a large document), channel after channel; then
//               the encoded rows in the same order
//
// Colour samples are stored as a screen shows them, except CMYK and
// multichannel inks, which are stored inverted (255 is no ink). Bitmap mode
// has 1 for black.

#include "formats/psd/psd_graphic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "formats/raster_io/raster_io.h"
#include "platform/bounded_reader.h"
#include "platform/byte_order.h"
#include "platform/orientation.h"
#include "platform/picture_format.h"
#include "platform/stream_bytes.h"

namespace corvelane {

namespace {

enum ColorMode : int {
    Bitmap = 0,
    Grayscale = 1,
    Indexed = 2,
    RGBColor = 3,
    CMYK = 4,
    Multichannel = 7,
    Duotone = 8,
    Lab = 9,
};

constexpr unsigned kIccProfile = 1039;
constexpr unsigned kExifData = 1058;
constexpr std::uint32_t kMaxSide = 30000;       // ordinary documents
constexpr std::uint32_t kMaxLargeSide = 300000; // large documents

// A linear light value in [0, 1] on the sRGB curve, 0 to 255.
std::uint8_t EncodeSrgb(double linear) {
    if (!(linear > 0)) return 0; // NaN too
    if (linear >= 1) return 255;
    const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::nearbyint(v * 255));
}

float BigEndianFloat(const std::uint8_t* p) {
    const std::uint32_t bits = GetBE32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// CIE L*a*b* (D50, as the format stores it) to sRGB through the
// Bradford-adapted XYZ to linear sRGB matrix.
void LabToRgb(std::uint8_t L, std::uint8_t a, std::uint8_t b, std::uint8_t* bgr) {
    const double l = L * 100.0 / 255.0;
    const double fy = (l + 16) / 116;
    const double fx = fy + (a - 128.0) / 500;
    const double fz = fy - (b - 128.0) / 200;
    auto inverse = [](double t) {
        return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29);
    };
    const double x = 0.96422 * inverse(fx);
    const double y = inverse(fy);
    const double z = 0.82521 * inverse(fz);
    const double r = 3.1338561 * x - 1.6168667 * y - 0.4906146 * z;
    const double g = -0.9787684 * x + 1.9161415 * y + 0.0334540 * z;
    const double bl = 0.0719453 * x - 0.2289914 * y + 1.4052427 * z;
    bgr[0] = EncodeSrgb(bl);
    bgr[1] = EncodeSrgb(g);
    bgr[2] = EncodeSrgb(r);
}

// PackBits: a count byte n; 0 to 127 copies n + 1 bytes, 129 to 255 repeats
// the next byte 257 - n times, 128 does nothing. The row stops where its
// encoded bytes or its room end; bytes never written stay 0.
void UnpackBits(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t outSize) {
    std::size_t i = 0, o = 0;
    while (i < inSize && o < outSize) {
        const std::uint8_t n = in[i++];
        if (n < 128) {
            const std::size_t count = std::min({std::size_t(n) + 1, inSize - i, outSize - o});
            std::memcpy(out + o, in + i, count);
            i += std::size_t(n) + 1;
            o += count;
        } else if (n > 128) {
            if (i == inSize) break;
            const std::size_t count = std::min(std::size_t(257 - n), outSize - o);
            std::memset(out + o, in[i++], count);
            o += count;
        }
    }
}

class PsdDecoder {
public:
    PsdDecoder(const std::uint8_t* data, std::size_t size)
        : in_(data, size, TMessageCode::PsdInvalid, psd_msg::Invalid) {}

    void Decode(TBitmap& picture, TDecodedFacts& facts) {
        ReadHeader();
        // A legal header of too large a picture is refused as such, before
        // the sections and the rows it would need are looked for (the colour
        // channels alone; a transparency channel is known after the sections,
        // and checked with the rows).
        CheckPictureSize(width_, height_, colourChannels_ * 8);
        ReadSections();
        DecodeMergedImage(picture);
        // Only an RGB document's profile describes the numbers we show: the
        // other modes were turned into RGB on the way, and 32-bit documents'
        // linear profile has already been replaced by the sRGB curve.
        if (mode_ == RGBColor && depth_ != 32 && icc_) facts.ColourProfile.assign(icc_, icc_ + iccSize_);
        facts.Orientation = orientation_;
        if (alpha_) facts.Alpha = TAlphaKind::akStraight;
    }

private:
    void ReadHeader() {
        in_.Require(in_.Left() >= 26 && std::memcmp(in_.Take(4), "8BPS", 4) == 0);
        version_ = in_.BE16();
        in_.Require(version_ == 1 || version_ == 2);
        in_.Skip(6);
        channels_ = in_.BE16();
        height_ = in_.BE32();
        width_ = in_.BE32();
        depth_ = in_.BE16();
        mode_ = in_.BE16();
        const std::uint32_t maxSide = version_ == 2 ? kMaxLargeSide : kMaxSide;
        in_.Require(channels_ >= 1);
        in_.Require(width_ >= 1 && height_ >= 1 && width_ <= maxSide && height_ <= maxSide);
        in_.Require(depth_ == 1 || depth_ == 8 || depth_ == 16 || depth_ == 32);
        switch (mode_) {
        case Bitmap:
            in_.Require(depth_ == 1);
            colourChannels_ = 1;
            break;
        case Grayscale:
        case Duotone:
            colourChannels_ = 1;
            break;
        case Indexed:
            in_.Require(depth_ == 8);
            colourChannels_ = 1;
            break;
        case RGBColor:
        case Lab:
            colourChannels_ = 3;
            break;
        case CMYK:
            colourChannels_ = 4;
            break;
        case Multichannel:
            colourChannels_ = channels_ >= 3 ? std::min<unsigned>(channels_, 4) : 1;
            break;
        default:
            in_.Fail();
        }
        in_.Require(mode_ == Bitmap || depth_ != 1);
        in_.Require(channels_ >= colourChannels_);
    }

    void ReadSections() {
        const std::uint32_t colourData = in_.BE32();
        if (mode_ == Indexed) {
            in_.Require(colourData >= 768);
            const std::uint8_t* map = in_.Take(768);
            table_.resize(256);
            for (int i = 0; i < 256; ++i)
                table_[i] = TRGBQuad{map[512 + i], map[256 + i], map[i], 0};
            in_.Skip(colourData - 768);
        } else {
            in_.Skip(colourData);
        }
        const std::uint32_t resources = in_.BE32();
        ReadResources(in_.Take(resources), resources);
        const std::uint64_t layersAndMasks = version_ == 2 ? in_.BE64() : in_.BE32();
        const std::uint8_t* layers = in_.Take(layersAndMasks);
        // Only RGB documents show their transparency; another channel past
        // the colours, without the negative count, is a saved selection.
        alpha_ = mode_ == RGBColor && channels_ > colourChannels_ && MergedTransparency(layers, layersAndMasks);
        compression_ = in_.BE16();
        in_.Require(compression_ <= 1);
    }

    // The colour profile and the orientation the merged image is shown with.
    // A resource block that does not parse is passed over: the image does
    // not depend on it.
    void ReadResources(const std::uint8_t* data, std::size_t size) {
        BoundedReader r(data, size, TMessageCode::PsdInvalid, psd_msg::Invalid);
        try {
            while (r.Left() >= 12 && std::memcmp(r.Take(4), "8BIM", 4) == 0) {
                const unsigned id = r.BE16();
                const unsigned nameLength = r.U8();
                r.Skip(nameLength + (nameLength % 2 == 0 ? 1 : 0)); // length byte and name, even in all
                const std::uint32_t length = r.BE32();
                const std::uint8_t* body = r.Take(length);
                if (length % 2 == 1 && r.Left() > 0) r.Skip(1);
                if (id == kIccProfile) {
                    icc_ = body;
                    iccSize_ = length;
                } else if (id == kExifData) {
                    orientation_ = ReadExifOrientation(body, length);
                }
            }
        } catch (const EInvalidGraphic&) {
        }
    }

    bool MergedTransparency(const std::uint8_t* data, std::uint64_t size) const {
        const std::size_t lengthBytes = version_ == 2 ? 8 : 4;
        if (size < lengthBytes + 2) return false;
        BoundedReader r(data, std::size_t(size), TMessageCode::PsdInvalid, psd_msg::Invalid);
        const std::uint64_t layerInfo = lengthBytes == 8 ? r.BE64() : r.BE32();
        return layerInfo >= 2 && static_cast<std::int16_t>(r.BE16()) < 0;
    }

    // The channels read: the colours, and the transparency where there is one.
    unsigned ShownChannels() const { return colourChannels_ + (alpha_ ? 1 : 0); }

    std::size_t RowBytes() const { return (std::size_t(width_) * depth_ + 7) / 8; }

    // The encoded rows of the channels we show, as (offset, length) into the data.
    void LocateRows() {
        const std::size_t rows = std::size_t(height_) * ShownChannels();
        rowAt_.resize(rows);
        rowLength_.resize(rows);
        if (compression_ == 0) {
            const std::size_t rowBytes = RowBytes();
            in_.Require(std::uint64_t(rowBytes) * rows <= in_.Left());
            for (std::size_t r = 0; r < rows; ++r) {
                rowAt_[r] = in_.Position() + r * rowBytes;
                rowLength_[r] = rowBytes;
            }
            return;
        }
        const std::size_t countBytes = version_ == 2 ? 4 : 2;
        const std::uint64_t allRows = std::uint64_t(height_) * channels_;
        in_.Require(allRows * countBytes <= in_.Left());
        BoundedReader counts(in_.Data() + in_.Position(), std::size_t(allRows * countBytes),
                             TMessageCode::PsdInvalid, psd_msg::Invalid);
        in_.Skip(allRows * countBytes);
        std::uint64_t at = in_.Position();
        for (std::size_t r = 0; r < rows; ++r) {
            const std::uint32_t length = countBytes == 4 ? counts.BE32() : counts.BE16();
            rowAt_[r] = std::size_t(at);
            rowLength_[r] = length;
            at += length;
        }
        in_.Require(at <= in_.Size());
    }

    void DecodeMergedImage(TBitmap& picture) {
        LocateRows();
        const std::size_t w = width_, h = height_;
        const TPixelFormat format = mode_ == Bitmap        ? TPixelFormat::pf1bit
                                    : alpha_               ? TPixelFormat::pf32bit
                                    : colourChannels_ == 1 ? TPixelFormat::pf8bit
                                                           : TPixelFormat::pf24bit;
        CheckPictureSize(width_, height_, ShownChannels() * 8);
        picture.SetPixelFormat(format);
        picture.SetSize(int(width_), int(height_));
        if (mode_ == Bitmap)
            picture.SetColorTable({{255, 255, 255, 0}, {0, 0, 0, 0}});
        else if (format == TPixelFormat::pf8bit)
            picture.SetColorTable(mode_ == Indexed ? table_ : GreyColorTable());

        std::vector<std::uint8_t> encoded(RowBytes());
        // One row of every shown channel at 8 bits, then combined.
        std::vector<std::uint8_t> samples(w * ShownChannels());
        for (std::size_t y = 0; y < h; ++y) {
            for (unsigned c = 0; c < ShownChannels(); ++c) {
                const std::size_t r = c * h + y;
                const std::uint8_t* src = in_.Data() + rowAt_[r];
                const std::uint8_t* row = src;
                if (compression_ == 1) {
                    std::fill(encoded.begin(), encoded.end(), 0);
                    UnpackBits(src, rowLength_[r], encoded.data(), encoded.size());
                    row = encoded.data();
                }
                if (mode_ == Bitmap) {
                    std::memcpy(picture.ScanLine(int(y)), row, encoded.size());
                    continue;
                }
                ToEightBits(row, samples.data() + c * w, c == colourChannels_);
            }
            if (mode_ != Bitmap) Combine(samples.data(), picture.ScanLine(int(y)));
        }
    }

    // Colours of 32 bits are linear light, put on the sRGB curve; a
    // transparency is a plain fraction.
    void ToEightBits(const std::uint8_t* row, std::uint8_t* out, bool transparency) const {
        const std::size_t w = width_;
        if (depth_ == 8) {
            std::memcpy(out, row, w);
        } else if (depth_ == 16) {
            for (std::size_t x = 0; x < w; ++x) {
                const unsigned v = GetBE16(row + 2 * x);
                out[x] = static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
            }
        } else if (transparency) {
            for (std::size_t x = 0; x < w; ++x) {
                const float v = BigEndianFloat(row + 4 * x);
                out[x] = !(v > 0) ? 0 : v >= 1 ? 255 : static_cast<std::uint8_t>(std::nearbyint(v * 255));
            }
        } else {
            for (std::size_t x = 0; x < w; ++x)
                out[x] = EncodeSrgb(BigEndianFloat(row + 4 * x));
        }
    }

    void Combine(const std::uint8_t* s, std::uint8_t* dst) {
        const std::size_t w = width_;
        switch (mode_) {
        case Grayscale:
        case Duotone:
        case Indexed:
            std::memcpy(dst, s, w);
            break;
        case RGBColor:
            if (alpha_) {
                for (std::size_t x = 0; x < w; ++x) {
                    dst[4 * x] = s[2 * w + x];
                    dst[4 * x + 1] = s[w + x];
                    dst[4 * x + 2] = s[x];
                    dst[4 * x + 3] = s[3 * w + x];
                }
                break;
            }
            for (std::size_t x = 0; x < w; ++x) {
                dst[3 * x] = s[2 * w + x];
                dst[3 * x + 1] = s[w + x];
                dst[3 * x + 2] = s[x];
            }
            break;
        case CMYK:
        case Multichannel:
            if (colourChannels_ == 1) { // one ink, stored inverted: its grey
                std::memcpy(dst, s, w);
                break;
            }
            // Inks are stored inverted, so each stored value is the light
            // the ink lets through; a fourth ink is black. Multichannel inks
            // are shown as cyan, magenta, yellow and black in that order.
            for (std::size_t x = 0; x < w; ++x) {
                const unsigned k = colourChannels_ == 4 ? s[3 * w + x] : 255;
                dst[3 * x] = static_cast<std::uint8_t>((s[2 * w + x] * k + 127) / 255);
                dst[3 * x + 1] = static_cast<std::uint8_t>((s[w + x] * k + 127) / 255);
                dst[3 * x + 2] = static_cast<std::uint8_t>((s[x] * k + 127) / 255);
            }
            break;
        case Lab:
            for (std::size_t x = 0; x < w; ++x)
                LabToRgb(s[x], s[w + x], s[2 * w + x], dst + 3 * x);
            break;
        default:
            in_.Fail();
        }
    }

    BoundedReader in_;
    unsigned version_ = 0, channels_ = 0, depth_ = 0, mode_ = 0, compression_ = 0;
    unsigned colourChannels_ = 0;
    bool alpha_ = false;
    std::uint32_t width_ = 0, height_ = 0;
    std::vector<TRGBQuad> table_;
    std::vector<std::size_t> rowAt_, rowLength_;
    const std::uint8_t* icc_ = nullptr;
    std::size_t iccSize_ = 0;
    int orientation_ = 0;
};

} // namespace

void TPSDGraphic::LoadFromStream(TStream& stream) {
    ClearFacts();
    const detail::StreamBytes bytes(stream);
    TBitmap picture;
    TDecodedFacts facts;
    PsdDecoder(bytes.data(), bytes.size()).Decode(picture, facts);
    Assign(&picture);
    Facts() = std::move(facts);
}

namespace {
bool IsPhotoshopVersion(const std::uint8_t* data, std::size_t size, std::uint8_t version) {
    return size >= 6 && StartsWith(data, size, "8BPS", 4) && data[4] == 0 && data[5] == version;
}
bool IsPSD(const std::uint8_t* data, std::size_t size) {
    return IsPhotoshopVersion(data, size, 1);
}
bool IsPSB(const std::uint8_t* data, std::size_t size) {
    return IsPhotoshopVersion(data, size, 2);
}
} // namespace

const TPictureFormat& PSDPictureFormat() {
    using namespace registry_place;
    static const TPictureFormat format{
        "PSD",
        {{"psd", "Photoshop images", kReaderPack + 13, "image/vnd.adobe.photoshop", "Adobe Photoshop"},
         {"pdd", "Photoshop images", kReaderPack + 19, "image/vnd.adobe.photoshop"}},
        ClassOf<TPSDGraphic>("TPSDGraphic"),
        {},
        IsPSD,
        fcAlpha | fcOrientation | fcProfile,
    };
    return format;
}

const TPictureFormat& PSBPictureFormat() {
    static const TPictureFormat format{
        "PSB",
        {{"psb", "Photoshop images", registry_place::kLater + 2, "image/vnd.adobe.photoshop"}},
        ClassOf<TPSDGraphic>("TPSDGraphic"),
        {},
        IsPSB,
        fcAlpha | fcOrientation | fcProfile,
    };
    return format;
}

} // namespace corvelane
