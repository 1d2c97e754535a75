// WebP, as the bytes lie: "RIFF", payload size (u32 little-endian), "WEBP",
// then chunks (four-letter name, size u32, data padded to an even size):
// "VP8 " (a lossy frame), "VP8L" (a lossless frame), or "VP8X" (flags for
// alpha and animation, canvas size minus one in 24-bit fields) followed by
// "ALPH", "ANIM" and "ANMF" (one per animation frame) among others.
// libwebp parses it all; this reader asks it for the canvas size first and
// checks it before anything is decoded.

#include "formats/webp/webp_graphic.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include "platform/exceptions.h"
#include "platform/picture_format.h"
#include "platform/rgb_rows.h"
#include "platform/stream_bytes.h"

namespace corvelane {

namespace {

[[noreturn]] void Invalid() {
    throw EInvalidGraphic(TMessageCode::WebpInvalid, webp_msg::Invalid);
}

struct AnimDecoder {
    WebPAnimDecoder* p = nullptr;
    ~AnimDecoder() { WebPAnimDecoderDelete(p); }
};
struct Decoded {
    std::uint8_t* p = nullptr;
    ~Decoded() { WebPFree(p); }
};

} // namespace

void TWebPGraphic::LoadFromStream(TStream& stream) {
    const detail::StreamBytes bytes(stream);
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) Invalid();
    if (features.width <= 0 || features.height <= 0) Invalid();
    TBitmap picture;
    if (features.has_animation) {
        // The decoder keeps the canvas and the one before it, 32 bits each.
        const TPictureMemory canvases(features.width, std::int64_t(features.height) * 2, 32);
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options)) Invalid();
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        const WebPData data{bytes.data(), bytes.size()};
        AnimDecoder decoder;
        decoder.p = WebPAnimDecoderNew(&data, &options);
        if (decoder.p == nullptr) Invalid();
        WebPAnimInfo info;
        if (!WebPAnimDecoderGetInfo(decoder.p, &info) || int(info.canvas_width) != features.width ||
            int(info.canvas_height) != features.height || info.frame_count == 0)
            Invalid();
        std::uint8_t* frame = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder.p, &frame, &timestamp) || frame == nullptr) Invalid();
        // The canvas after the first frame, which need not cover it all.
        // Animation encoders mark files as having alpha whatever their
        // frames hold: a canvas opaque everywhere reads as 24 bits.
        const std::size_t pixels = std::size_t(features.width) * std::size_t(features.height);
        bool opaque = true;
        for (std::size_t i = 0; i < pixels && opaque; ++i)
            opaque = frame[4 * i + 3] == 255;
        SetBitmapFromRgbRows(picture, features.width, features.height, frame, std::size_t(features.width) * 4, 4,
                             !opaque);
    } else {
        const bool alpha = features.has_alpha != 0;
        const TPictureMemory decodedBlock(features.width, features.height, alpha ? 32 : 24);
        int width = 0, height = 0;
        Decoded decoded;
        decoded.p = alpha ? WebPDecodeRGBA(bytes.data(), bytes.size(), &width, &height)
                          : WebPDecodeRGB(bytes.data(), bytes.size(), &width, &height);
        if (decoded.p == nullptr || width != features.width || height != features.height) Invalid();
        SetBitmapFromRgbRows(picture, width, height, decoded.p, std::size_t(width) * (alpha ? 4 : 3), alpha ? 4 : 3,
                             alpha);
    }
    TBitmap::Assign(&picture);
}

void TWebPGraphic::SaveToStream(TStream& stream) const {
    if (Empty()) throw EInvalidGraphic(TMessageCode::WebpWriteFailed, webp_msg::WriteFailed);
    const bool alpha = PixelFormat() == TPixelFormat::pf32bit;
    const int w = Width(), h = Height();
    const std::vector<std::uint8_t> rgb = RgbRowsOfBitmap(*this, alpha);
    std::uint8_t* out = nullptr;
    const std::size_t size = alpha ? WebPEncodeLosslessRGBA(rgb.data(), w, h, w * 4, &out)
                                   : WebPEncodeLosslessRGB(rgb.data(), w, h, w * 3, &out);
    Decoded owned;
    owned.p = out;
    if (size == 0) throw EInvalidGraphic(TMessageCode::WebpWriteFailed, webp_msg::WriteFailed);
    stream.WriteBuffer(out, size);
}

namespace {
// A RIFF file of form WEBP.
bool IsWebP(const std::uint8_t* data, std::size_t size) {
    return size >= 12 && StartsWith(data, size, "RIFF", 4) && StartsWith(data + 8, size - 8, "WEBP", 4);
}
} // namespace

const TPictureFormat& WebPPictureFormat() {
    static const TPictureFormat format{
        "WebP",
        {{"webp", "Images WebP", registry_place::kLater + 10, "image/webp"}},
        ClassOf<TWebPGraphic>("TWebPGraphic"),
        {},
        IsWebP,
        fcAlpha | fcOrientation | fcProfile | fcFrames,
    };
    return format;
}



} // namespace corvelane
