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

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/exceptions.h"
#include "platform/orientation.h"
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
struct IncrementalDecoder {
    WebPIDecoder* p = nullptr;
    ~IncrementalDecoder() { WebPIDelete(p); }
};
struct Demuxer {
    WebPDemuxer* p = nullptr;
    ~Demuxer() { WebPDemuxDelete(p); }
};

// The ICC profile (ICCP chunk) and the Exif orientation (EXIF chunk) of an
// extended file; a simple one has neither.
void ReadChunkFacts(const WebPData& data, TDecodedFacts& facts) {
    Demuxer demux;
    demux.p = WebPDemuxPartial(&data, nullptr);
    if (demux.p == nullptr) return;
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demux.p, "ICCP", 1, &chunk)) {
        facts.ColourProfile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (WebPDemuxGetChunk(demux.p, "EXIF", 1, &chunk)) {
        facts.Orientation = ReadExifOrientation(chunk.chunk.bytes, chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
}

// A still picture whose data ends early: the rows the incremental decoder
// reached, the rest black (transparent with alpha). False when it reached none.
bool DecodeWhatThereIs(const detail::StreamBytes& bytes, bool alpha, int width, int height, TBitmap& picture) {
    IncrementalDecoder decoder;
    decoder.p = WebPINewRGB(alpha ? MODE_RGBA : MODE_RGB, nullptr, 0, 0);
    if (decoder.p == nullptr) return false;
    const VP8StatusCode status = WebPIAppend(decoder.p, bytes.data(), bytes.size());
    if (status != VP8_STATUS_SUSPENDED && status != VP8_STATUS_OK) return false;
    int lastRow = 0, w = 0, h = 0, stride = 0;
    const std::uint8_t* rows = WebPIDecGetRGB(decoder.p, &lastRow, &w, &h, &stride);
    if (rows == nullptr || w != width || h != height || lastRow <= 0) return false;
    const int channels = alpha ? 4 : 3;
    std::vector<std::uint8_t> reached(std::size_t(width) * std::size_t(height) * channels, 0);
    for (int y = 0; y < std::min(lastRow, height); ++y)
        std::memcpy(reached.data() + std::size_t(y) * width * channels, rows + std::size_t(y) * stride,
                    std::size_t(width) * channels);
    SetBitmapFromRgbRows(picture, width, height, reached.data(), std::size_t(width) * channels, channels, alpha);
    return true;
}

} // namespace

void TWebPGraphic::LoadFromStream(TStream& stream) {
    ClearFacts();
    const detail::StreamBytes bytes(stream);
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) Invalid();
    if (features.width <= 0 || features.height <= 0) Invalid();
    TBitmap picture;
    TDecodedFacts facts;
    bool partial = false;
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
        facts.Alpha = opaque ? TAlphaKind::akNone : TAlphaKind::akStraight;
    } else {
        const bool alpha = features.has_alpha != 0;
        const TPictureMemory decodedBlock(features.width, features.height, alpha ? 32 : 24);
        int width = 0, height = 0;
        Decoded decoded;
        decoded.p = alpha ? WebPDecodeRGBA(bytes.data(), bytes.size(), &width, &height)
                          : WebPDecodeRGB(bytes.data(), bytes.size(), &width, &height);
        if (decoded.p != nullptr && width == features.width && height == features.height) {
            SetBitmapFromRgbRows(picture, width, height, decoded.p, std::size_t(width) * (alpha ? 4 : 3),
                                 alpha ? 4 : 3, alpha);
        } else if (DecodeWhatThereIs(bytes, alpha, features.width, features.height, picture)) {
            partial = true;
        } else {
            Invalid();
        }
        facts.Alpha = alpha ? TAlphaKind::akStraight : TAlphaKind::akNone;
    }
    ReadChunkFacts(WebPData{bytes.data(), bytes.size()}, facts);
    TBitmap::Assign(&picture);
    Facts() = std::move(facts);
    if (partial) LoadWarning(msg::PictureEndsEarly);
}

namespace {
struct Picture {
    WebPPicture p;
    Picture() { WebPPictureInit(&p); }
    ~Picture() { WebPPictureFree(&p); }
};
struct MemoryWriter {
    WebPMemoryWriter p;
    MemoryWriter() { WebPMemoryWriterInit(&p); }
    ~MemoryWriter() { WebPMemoryWriterClear(&p); }
};
[[noreturn]] void WriteFailed() {
    throw EInvalidGraphic(TMessageCode::WebpWriteFailed, webp_msg::WriteFailed);
}
} // namespace

void TWebPGraphic::SaveToStream(TStream& stream) const {
    if (Empty()) WriteFailed();
    const bool alpha = PixelFormat() == TPixelFormat::pf32bit && AlphaKind() == TAlphaKind::akStraight;
    const int w = Width(), h = Height();
    const std::vector<std::uint8_t> rgb = RgbRowsOfBitmap(*this, alpha);
    WebPConfig config;
    if (!WebPConfigInit(&config)) WriteFailed();
    config.lossless = SaveOptions.Lossless ? 1 : 0;
    if (SaveOptions.Lossless) {
        // A lossless file keeps the colour under transparent pixels too.
        config.exact = 1;
    } else {
        config.quality = float(SaveOptions.QualityOrDefault());
    }
    Picture picture;
    picture.p.width = w;
    picture.p.height = h;
    picture.p.use_argb = 1;
    if (!WebPValidateConfig(&config) ||
        !(alpha ? WebPPictureImportRGBA(&picture.p, rgb.data(), w * 4) : WebPPictureImportRGB(&picture.p, rgb.data(), w * 3)))
        WriteFailed();
    MemoryWriter out;
    picture.p.writer = WebPMemoryWrite;
    picture.p.custom_ptr = &out.p;
    if (!WebPEncode(&config, &picture.p)) WriteFailed();
    stream.WriteBuffer(out.p.mem, out.p.size);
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
        ClassOf<TWebPGraphic>("TWebPGraphic"),
        IsWebP,
        fcAlpha | fcOrientation | fcProfile | fcFrames,
    };
    return format;
}



} // namespace corvelane
