// HEIF and AVIF, as the bytes lie: ISO base media boxes (size u32
// big-endian, four-letter type, payload; size 1 means a 64-bit size
// follows): "ftyp" with the brands (heic, heix, mif1, avif ...), then
// "meta" holding the item list, their properties (image size "ispe",
// rotation "irot", mirroring "imir", codec configuration "hvcC" or "av1C")
// and locations ("iloc"), the coded data lying in "mdat". libheif parses
// and decodes it all; this reader checks the primary image's size against
// the picture-size guard before it asks for the pixels, and libheif's own
// limit on a picture's side is set to the same guard.

#include "formats/heif/heif_graphic.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/budgets.h"
#include "platform/byte_order.h"
#include "platform/colour_profile.h"
#include "platform/exceptions.h"
#include "platform/picture_format.h"
#include "platform/rgb_rows.h"
#include "platform/stream_bytes.h"

namespace corvelane {

namespace {

// libheif's own text, when it gave one, follows the reason in parentheses.
[[noreturn]] void Invalid(const char* libraryText = nullptr) {
    if (libraryText == nullptr || *libraryText == '\0')
        throw EInvalidGraphic(TMessageCode::HeifInvalid, heif_msg::Invalid);
    throw EInvalidGraphic(TMessageCode::HeifInvalid, heif_msg::Invalid, {libraryText});
}

struct Context {
    heif_context* p = heif_context_alloc();
    ~Context() { heif_context_free(p); }
};
struct ImageHandle {
    heif_image_handle* p = nullptr;
    ~ImageHandle() { heif_image_handle_release(p); }
};
struct Image {
    heif_image* p = nullptr;
    ~Image() { heif_image_release(p); }
};
struct Encoder {
    heif_encoder* p = nullptr;
    ~Encoder() {
        if (p) heif_encoder_release(p);
    }
};

struct DecodingOptions {
    heif_decoding_options* p = heif_decoding_options_alloc();
    ~DecodingOptions() { heif_decoding_options_free(p); }
};
struct Nclx {
    heif_color_profile_nclx* p = nullptr;
    ~Nclx() { heif_nclx_color_profile_free(p); }
};

// The boxes that say how the primary item is shown: the item's properties
// ("ipco" in "iprp", numbered from 1) in the order its "ipma" entry lists
// them. "irot" turns anticlockwise by its low 2 bits times 90 degrees,
// "imir" mirrors (low bit 0: top to bottom, 1: left to right, as libheif
// writes and shows them), "clap" crops.
struct Transforms {
    std::vector<std::pair<char, int>> steps; // 'r' and quarter turns, 'm' and axis
    bool cropped = false;
};

class BoxReader {
public:
    BoxReader(const std::uint8_t* p, std::size_t size) : p_(p), end_(p + size) {}
    // The next box's type and payload; false at the end or on a malformed box.
    bool Next(std::string& type, const std::uint8_t*& body, std::size_t& size) {
        const std::size_t left = std::size_t(end_ - p_);
        if (left < 8) return false;
        std::uint64_t length = GetBE32(p_);
        type.assign(reinterpret_cast<const char*>(p_ + 4), 4);
        std::size_t header = 8;
        if (length == 1) {
            if (left < 16) return false;
            length = (std::uint64_t(GetBE32(p_ + 8)) << 32) | GetBE32(p_ + 12);
            header = 16;
        } else if (length == 0) {
            length = left;
        }
        if (length < header || length > left) return false;
        body = p_ + header;
        size = std::size_t(length) - header;
        p_ += length;
        return true;
    }

private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

Transforms ReadTransforms(const std::uint8_t* data, std::size_t size) {
    Transforms t;
    std::string type;
    const std::uint8_t* body = nullptr;
    std::size_t length = 0;
    BoxReader top(data, size);
    const std::uint8_t* meta = nullptr;
    std::size_t metaSize = 0;
    while (top.Next(type, body, length))
        if (type == "meta" && length >= 4) meta = body + 4, metaSize = length - 4; // a full box
    if (meta == nullptr) return t;
    std::uint32_t primary = 0;
    std::vector<std::pair<std::string, int>> properties; // type, first payload byte
    std::vector<std::uint8_t> ipma;
    BoxReader inMeta(meta, metaSize);
    while (inMeta.Next(type, body, length)) {
        if (type == "pitm" && length >= 6) {
            primary = body[0] == 0 ? GetBE16(body + 4) : (length >= 8 ? GetBE32(body + 4) : 0);
        } else if (type == "iprp") {
            BoxReader inIprp(body, length);
            const std::uint8_t* b = nullptr;
            std::size_t n = 0;
            while (inIprp.Next(type, b, n)) {
                if (type == "ipco") {
                    BoxReader inIpco(b, n);
                    const std::uint8_t* pb = nullptr;
                    std::size_t pn = 0;
                    while (inIpco.Next(type, pb, pn))
                        properties.emplace_back(type, pn > 0 ? pb[0] : 0);
                } else if (type == "ipma") {
                    ipma.assign(b, b + n);
                }
            }
        }
    }
    // ipma: version (1 byte), flags (3), entry count (4); each entry the item
    // (2 bytes, 4 from version 1), a count, then the associations (1 byte,
    // 2 with flag 1), an essential bit above the property's index.
    if (ipma.size() < 8) return t;
    const int version = ipma[0];
    const bool wide = (ipma[3] & 1) != 0;
    std::size_t at = 8;
    for (std::uint32_t e = 0, entries = GetBE32(ipma.data() + 4); e < entries; ++e) {
        const std::size_t idBytes = version < 1 ? 2 : 4;
        if (at + idBytes + 1 > ipma.size()) return t;
        const std::uint32_t item = idBytes == 2 ? GetBE16(ipma.data() + at) : GetBE32(ipma.data() + at);
        at += idBytes;
        const int count = ipma[at++];
        for (int a = 0; a < count; ++a) {
            if (at + (wide ? 2 : 1) > ipma.size()) return t;
            const unsigned index = wide ? GetBE16(ipma.data() + at) & 0x7FFF : ipma[at] & 0x7F;
            at += wide ? 2 : 1;
            if (item != primary || index == 0 || index > properties.size()) continue;
            const auto& [name, first] = properties[index - 1];
            if (name == "irot") t.steps.emplace_back('r', first & 3);
            if (name == "imir") t.steps.emplace_back('m', first & 1);
            if (name == "clap") t.cropped = true;
        }
    }
    return t;
}

// The Exif orientation of the steps, done in order on the stored picture.
int OrientationOf(const Transforms& t) {
    // Exif values of "turn a quarter-turns anticlockwise, then mirror left
    // to right when flipped": [flipped][turns].
    static constexpr int kExif[2][4] = {{1, 8, 3, 6}, {2, 7, 4, 5}};
    int turns = 0; // anticlockwise, done first
    bool flipped = false;
    for (const auto& [kind, value] : t.steps) {
        if (kind == 'r') {
            // A turn after a flip is the flip after the opposite turn.
            turns = (turns + (flipped ? 4 - value : value)) % 4;
        } else {
            // Top to bottom is left to right and half a turn.
            if (value == 0) turns = (turns + 2) % 4;
            flipped = !flipped;
        }
    }
    return kExif[flipped ? 1 : 0][turns];
}

// The colours of an nclx box as a profile; empty for sRGB's own and for
// what a profile cannot say here (the high dynamic range curves).
std::vector<std::uint8_t> ProfileOfNclx(const heif_color_profile_nclx& nclx) {
    TToneCurve curve;
    switch (nclx.transfer_characteristics) {
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_M:
        curve = TToneCurve::tcGamma22;
        break;
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G:
        curve = TToneCurve::tcGamma28;
        break;
    case heif_transfer_characteristic_linear:
        curve = TToneCurve::tcLinear;
        break;
    case heif_transfer_characteristic_ITU_R_BT_2100_0_PQ:
    case heif_transfer_characteristic_ITU_R_BT_2100_0_HLG:
    case heif_transfer_characteristic_SMPTE_ST_428_1:
        return {};
    default:
        curve = TToneCurve::tcSRGB;
        break;
    }
    const bool known = nclx.color_primary_white_x > 0 && nclx.color_primary_white_y > 0 &&
                       nclx.color_primary_red_y > 0 && nclx.color_primary_green_y > 0 &&
                       nclx.color_primary_blue_y > 0;
    if (!known || (nclx.color_primaries == heif_color_primaries_ITU_R_BT_709_5 && curve == TToneCurve::tcSRGB))
        return {};
    return ProfileFromChromaticities(
        TChromaticities{nclx.color_primary_red_x, nclx.color_primary_red_y, nclx.color_primary_green_x,
                        nclx.color_primary_green_y, nclx.color_primary_blue_x, nclx.color_primary_blue_y,
                        nclx.color_primary_white_x, nclx.color_primary_white_y},
        curve);
}

void ReadProfile(const heif_image_handle* handle, TDecodedFacts& facts) {
    switch (heif_image_handle_get_color_profile_type(handle)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
        const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle);
        std::vector<std::uint8_t> icc(size);
        if (size > 0 && heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok)
            facts.ColourProfile = std::move(icc);
        break;
    }
    case heif_color_profile_type_nclx: {
        Nclx nclx;
        if (heif_image_handle_get_nclx_color_profile(handle, &nclx.p).code == heif_error_Ok && nclx.p)
            facts.ColourProfile = ProfileOfNclx(*nclx.p);
        break;
    }
    default:
        break;
    }
}

} // namespace

void THEIFGraphic::LoadFromStream(TStream& stream) {
    ClearFacts();
    const detail::StreamBytes bytes(stream);
    Context context;
    if (context.p == nullptr) throw EOutOfMemory(TMessageCode::HeifInvalid, heif_msg::Invalid);
    // libheif allocates the planes of every image it decodes (tiles, alpha,
    // the coded stream's own idea of its size) before we see them: its own
    // limit, the square of the side given, is set to the pixels the guard
    // allows a 32-bit picture.
    const double pixels = std::min(double(MaxMegapixels()) * 1e6, double(PictureSizeLimit()) / 4);
    heif_context_set_maximum_image_size_limit(context.p, int(std::min(std::sqrt(pixels), 1e9)));
    heif_context_set_max_decoding_threads(context.p, 0);
    if (const heif_error read =
            heif_context_read_from_memory_without_copy(context.p, bytes.data(), bytes.size(), nullptr);
        read.code != heif_error_Ok)
        Invalid(read.message);
    ImageHandle handle;
    if (heif_context_get_primary_image_handle(context.p, &handle.p).code != heif_error_Ok || handle.p == nullptr)
        Invalid();
    const int width = heif_image_handle_get_width(handle.p), height = heif_image_handle_get_height(handle.p);
    if (width <= 0 || height <= 0) Invalid();
    const bool alpha = heif_image_handle_has_alpha_channel(handle.p) != 0;
    const TPictureMemory decodedBlock(width, height, alpha ? 32 : 24);

    TDecodedFacts facts;
    facts.Alpha = alpha ? TAlphaKind::akStraight : TAlphaKind::akNone;
    ReadProfile(handle.p, facts);
    // The turns and mirrors are handed over as an orientation, so that they
    // can be kept; a crop, which an orientation cannot say, is left to the
    // library with the rest.
    const Transforms transforms = ReadTransforms(bytes.data(), bytes.size());
    DecodingOptions options;
    if (options.p == nullptr) throw EOutOfMemory(heif_msg::Invalid);
    if (!transforms.cropped) {
        options.p->ignore_transformations = 1;
        facts.Orientation = OrientationOf(transforms);
    }
    Image image;
    const heif_error decoded =
        heif_decode_image(handle.p, &image.p, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.p);
    if (decoded.code == heif_error_Unsupported_feature && decoded.subcode == heif_suberror_Unsupported_codec)
        throw EInvalidGraphic(TMessageCode::HeifNoDecoder, heif_msg::NoDecoder);
    if (decoded.code != heif_error_Ok) Invalid(decoded.message);
    if (image.p == nullptr) Invalid();
    const int w = heif_image_get_width(image.p, heif_channel_interleaved);
    const int h = heif_image_get_height(image.p, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* rows = heif_image_get_plane_readonly(image.p, heif_channel_interleaved, &stride);
    // Untransformed, the picture has its stored size: the sides swap under a quarter turn.
    const bool stored = options.p->ignore_transformations != 0;
    const bool across = stored && facts.Orientation >= 5;
    if (rows == nullptr || w != (across ? height : width) || h != (across ? width : height) ||
        stride < w * (alpha ? 4 : 3))
        Invalid();

    TBitmap picture;
    SetBitmapFromRgbRows(picture, w, h, rows, std::size_t(stride), alpha ? 4 : 3, alpha);
    TBitmap::Assign(&picture);
    Facts() = std::move(facts);
}

namespace {

// The bitmap's pixels in a new interleaved image of libheif's; false when
// libheif cannot make it.
bool FillImage(Image& image, const TBitmap& bitmap, bool alpha) {
    const int w = bitmap.Width(), h = bitmap.Height();
    if (heif_image_create(w, h, heif_colorspace_RGB, alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                          &image.p)
                .code != heif_error_Ok ||
        heif_image_add_plane(image.p, heif_channel_interleaved, w, h, 8).code != heif_error_Ok)
        return false;
    int stride = 0;
    std::uint8_t* rows = heif_image_get_plane(image.p, heif_channel_interleaved, &stride);
    const std::vector<std::uint8_t> rgb = RgbRowsOfBitmap(bitmap, alpha);
    const std::size_t rowBytes = std::size_t(w) * (alpha ? 4 : 3);
    for (int y = 0; y < h; ++y)
        std::memcpy(rows + std::size_t(y) * std::size_t(stride), rgb.data() + std::size_t(y) * rowBytes, rowBytes);
    return true;
}

// A writer that appends the file to the std::vector<std::uint8_t> it is given.
heif_writer MemoryWriter() {
    return heif_writer{1, [](heif_context*, const void* data, std::size_t size, void* user) {
                           auto* bytes = static_cast<std::vector<std::uint8_t>*>(user);
                           bytes->insert(bytes->end(), static_cast<const std::uint8_t*>(data),
                                         static_cast<const std::uint8_t*>(data) + size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                       }};
}

} // namespace

void THEIFGraphic::SaveToStream(TStream& stream) const {
    if (Empty()) throw EInvalidGraphic(TMessageCode::HeifWriteFailed, heif_msg::WriteFailed);
    const bool alpha = PixelFormat() == TPixelFormat::pf32bit;
    Image image;
    if (!FillImage(image, *this, alpha)) throw EInvalidGraphic(TMessageCode::HeifWriteFailed, heif_msg::WriteFailed);
    Context context;
    Encoder encoder;
    if (heif_context_get_encoder_for_format(context.p, heif_compression_HEVC, &encoder.p).code != heif_error_Ok)
        throw EInvalidGraphic(TMessageCode::HeifWriteFailed, heif_msg::WriteFailed);
    heif_encoder_set_lossy_quality(encoder.p, 90);
    if (heif_context_encode_image(context.p, image.p, encoder.p, nullptr, nullptr).code != heif_error_Ok)
        throw EInvalidGraphic(TMessageCode::HeifWriteFailed, heif_msg::WriteFailed);
    std::vector<std::uint8_t> out;
    heif_writer writer = MemoryWriter();
    if (heif_context_write(context.p, &writer, &out).code != heif_error_Ok)
        throw EInvalidGraphic(TMessageCode::HeifWriteFailed, heif_msg::WriteFailed);
    stream.WriteBuffer(out.data(), out.size());
}

namespace {

struct EncodingOptions {
    heif_encoding_options* p = heif_encoding_options_alloc();
    ~EncodingOptions() { heif_encoding_options_free(p); }
};
struct NclxProfile {
    heif_color_profile_nclx* p = heif_nclx_color_profile_alloc();
    ~NclxProfile() { heif_nclx_color_profile_free(p); }
};

[[noreturn]] void AvifWriteFailed(const heif_error& error) {
    if (error.message == nullptr || *error.message == '\0')
        throw EInvalidGraphic(TMessageCode::AvifWriteFailed, heif_msg::AvifWriteFailed);
    throw EInvalidGraphic(TMessageCode::AvifWriteFailed, heif_msg::AvifWriteFailed, {error.message});
}
void Check(const heif_error& error) {
    if (error.code != heif_error_Ok) AvifWriteFailed(error);
}

// The AV1 encoder's speed, 0 (slowest, smallest) to 9: a fast setting, so
// that a 12-megapixel photograph encodes in about two seconds; its encode
// time is still to be measured against the library's default.
constexpr int kAv1Speed = 8;

// nclx colour information (ITU-T H.273 code points): BT.709 primaries and
// the sRGB transfer, as sRGB is; the matrix BT.601 for a lossy picture,
// identity (the planes are G, B, R) for a lossless one, full range.
constexpr std::uint16_t kPrimariesBT709 = 1;
constexpr std::uint16_t kTransferSRGB = 13;
constexpr std::uint16_t kMatrixIdentity = 0;
constexpr std::uint16_t kMatrixBT601 = 6;

} // namespace

void TAVIFGraphic::SaveToStream(TStream& stream) const {
    if (Empty()) AvifWriteFailed({heif_error_Usage_error, heif_suberror_Unspecified, ""});
    const bool alpha = PixelFormat() == TPixelFormat::pf32bit && AlphaKind() == TAlphaKind::akStraight;
    const bool lossless = SaveOptions.Lossless;
    Image image;
    if (!FillImage(image, *this, alpha)) AvifWriteFailed({heif_error_Memory_allocation_error, heif_suberror_Unspecified, ""});

    NclxProfile nclx;
    if (nclx.p == nullptr) AvifWriteFailed({heif_error_Memory_allocation_error, heif_suberror_Unspecified, ""});
    Check(heif_nclx_color_profile_set_color_primaries(nclx.p, kPrimariesBT709));
    Check(heif_nclx_color_profile_set_transfer_characteristics(nclx.p, kTransferSRGB));
    Check(heif_nclx_color_profile_set_matrix_coefficients(nclx.p, lossless ? kMatrixIdentity : kMatrixBT601));
    nclx.p->full_range_flag = 1;
    Check(heif_image_set_nclx_color_profile(image.p, nclx.p));

    Context context;
    Encoder encoder;
    Check(heif_context_get_encoder_for_format(context.p, heif_compression_AV1, &encoder.p));
    if (lossless) {
        Check(heif_encoder_set_lossless(encoder.p, 1));
        Check(heif_encoder_set_parameter_string(encoder.p, "chroma", "444"));
    } else {
        Check(heif_encoder_set_lossy_quality(encoder.p, SaveOptions.QualityOrDefault()));
    }
    Check(heif_encoder_set_parameter_integer(encoder.p, "speed", kAv1Speed));
    Check(heif_encoder_set_parameter_integer(encoder.p, "threads", CurrentProcessorBudget().processors));
    EncodingOptions options;
    if (options.p == nullptr) AvifWriteFailed({heif_error_Memory_allocation_error, heif_suberror_Unspecified, ""});
    options.p->output_nclx_profile = nclx.p;
    Check(heif_context_encode_image(context.p, image.p, encoder.p, options.p, nullptr));
    std::vector<std::uint8_t> out;
    heif_writer writer = MemoryWriter();
    Check(heif_context_write(context.p, &writer, &out));
    stream.WriteBuffer(out.data(), out.size());
}

namespace {
// The file type box opens the file:
//   00h  4  box size (big-endian), 04h  4  "ftyp"
//   08h  4  major brand, 0Ch  4  minor version, 10h  compatible brands, 4 bytes each
enum class TBrandKind { None, HEIF, AVIF };

TBrandKind BrandKind(const std::uint8_t* data, std::size_t size) {
    if (size < 16 || !StartsWith(data + 4, size - 4, "ftyp", 4)) return TBrandKind::None;
    const std::size_t box = std::min<std::size_t>(size, GetBE32(data));
    const auto is = [&](std::size_t at, const char* brand) { return StartsWith(data + at, size - at, brand, 4); };
    const auto anyOf = [&](std::size_t at, std::initializer_list<const char*> brands) {
        for (const char* brand : brands)
            if (is(at, brand)) return true;
        return false;
    };
    if (anyOf(8, {"avif", "avis"})) return TBrandKind::AVIF;
    if (anyOf(8, {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs"})) return TBrandKind::HEIF;
    if (!anyOf(8, {"mif1", "msf1"})) return TBrandKind::None;
    // A general image file: its compatible brands say which coding.
    for (std::size_t at = 16; at + 4 <= box; at += 4)
        if (anyOf(at, {"avif", "avis"})) return TBrandKind::AVIF;
    return TBrandKind::HEIF;
}

bool IsHEIF(const std::uint8_t* data, std::size_t size) {
    return BrandKind(data, size) == TBrandKind::HEIF;
}
bool IsAVIF(const std::uint8_t* data, std::size_t size) {
    return BrandKind(data, size) == TBrandKind::AVIF;
}
} // namespace

const TPictureFormat& HEIFPictureFormat() {
    using namespace registry_place;
    static const TPictureFormat format{
        "HEIF",
        {{"heic", "Images HEIF", kLater + 11, "image/heic"}, {"heif", "Images HEIF", kLater + 12, "image/heif"}},
        ClassOf<THEIFGraphic>("THEIFGraphic"),
        {},
        IsHEIF,
        fcAlpha | fcOrientation | fcProfile,
    };
    return format;
}

const TPictureFormat& AVIFPictureFormat() {
    static const TPictureFormat format{
        "AVIF",
        {{"avif", "Images AVIF", registry_place::kLater + 13, "image/avif"}},
        ClassOf<THEIFGraphic>("THEIFGraphic"),
        ClassOf<TAVIFGraphic>("TAVIFGraphic"),
        IsAVIF,
        fcAlpha | fcOrientation | fcProfile,
    };
    return format;
}



} // namespace corvelane
