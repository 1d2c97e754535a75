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
#include <vector>

#include "platform/byte_order.h"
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

} // namespace

void THEIFGraphic::LoadFromStream(TStream& stream) {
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

    Image image;
    const heif_error decoded =
        heif_decode_image(handle.p, &image.p, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
    if (decoded.code == heif_error_Unsupported_feature && decoded.subcode == heif_suberror_Unsupported_codec)
        throw EInvalidGraphic(TMessageCode::HeifNoDecoder, heif_msg::NoDecoder);
    if (decoded.code != heif_error_Ok) Invalid(decoded.message);
    if (image.p == nullptr) Invalid();
    const int w = heif_image_get_width(image.p, heif_channel_interleaved);
    const int h = heif_image_get_height(image.p, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* rows = heif_image_get_plane_readonly(image.p, heif_channel_interleaved, &stride);
    if (rows == nullptr || w != width || h != height || stride < width * (alpha ? 4 : 3)) Invalid();

    TBitmap picture;
    SetBitmapFromRgbRows(picture, width, height, rows, std::size_t(stride), alpha ? 4 : 3, alpha);
    TBitmap::Assign(&picture);
}

void THEIFGraphic::SaveToStream(TStream& stream) const {
    if (Empty()) throw EInvalidGraphic(TMessageCode::HeifWriteFailed, heif_msg::WriteFailed);
    const bool alpha = PixelFormat() == TPixelFormat::pf32bit;
    const int w = Width(), h = Height();
    Image image;
    if (heif_image_create(w, h, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image.p)
                .code != heif_error_Ok ||
        heif_image_add_plane(image.p, heif_channel_interleaved, w, h, 8).code != heif_error_Ok)
        throw EInvalidGraphic(TMessageCode::HeifWriteFailed, heif_msg::WriteFailed);
    int stride = 0;
    std::uint8_t* rows = heif_image_get_plane(image.p, heif_channel_interleaved, &stride);
    const std::vector<std::uint8_t> rgb = RgbRowsOfBitmap(*this, alpha);
    const std::size_t rowBytes = std::size_t(w) * (alpha ? 4 : 3);
    for (int y = 0; y < h; ++y)
        std::memcpy(rows + std::size_t(y) * std::size_t(stride), rgb.data() + std::size_t(y) * rowBytes, rowBytes);
    Context context;
    Encoder encoder;
    if (heif_context_get_encoder_for_format(context.p, heif_compression_HEVC, &encoder.p).code != heif_error_Ok)
        throw EInvalidGraphic(TMessageCode::HeifWriteFailed, heif_msg::WriteFailed);
    heif_encoder_set_lossy_quality(encoder.p, 90);
    if (heif_context_encode_image(context.p, image.p, encoder.p, nullptr, nullptr).code != heif_error_Ok)
        throw EInvalidGraphic(TMessageCode::HeifWriteFailed, heif_msg::WriteFailed);
    std::vector<std::uint8_t> out;
    heif_writer writer{1, [](heif_context*, const void* data, std::size_t size, void* user) {
                           auto* bytes = static_cast<std::vector<std::uint8_t>*>(user);
                           bytes->insert(bytes->end(), static_cast<const std::uint8_t*>(data),
                                         static_cast<const std::uint8_t*>(data) + size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                       }};
    if (heif_context_write(context.p, &writer, &out).code != heif_error_Ok)
        throw EInvalidGraphic(TMessageCode::HeifWriteFailed, heif_msg::WriteFailed);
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
        {},
        IsAVIF,
        fcAlpha | fcOrientation | fcProfile,
    };
    return format;
}



} // namespace corvelane
