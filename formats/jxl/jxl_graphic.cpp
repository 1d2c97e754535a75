// JPEG XL, as the bytes lie: either a bare code stream, starting FF 0A,
// with the size header, the image metadata (bit depth, alpha, orientation,
// colour encoding) and the frames; or the ISO base media container, box
// "JXL " (signature 0D 0A 87 0A), "ftyp" with brand "jxl ", then "jxlc" (the
// whole code stream) or "jxlp" parts, with optional Exif and XML boxes.
// libjxl parses and decodes it all; this reader takes the basic information
// first and checks the picture's size before the pixels are decoded into a
// buffer of its own.

#include "formats/jxl/jxl_graphic.h"

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <cmath>

#include <utility>
#include <vector>

#include "platform/budgets.h"
#include "platform/exceptions.h"
#include "platform/picture_format.h"
#include "platform/rgb_rows.h"
#include "platform/stream_bytes.h"

namespace corvelane {

namespace {

[[noreturn]] void Invalid() {
    throw EInvalidGraphic(TMessageCode::JxlInvalid, jxl_msg::Invalid);
}

struct Decoder {
    JxlDecoder* p = JxlDecoderCreate(nullptr);
    ~Decoder() { JxlDecoderDestroy(p); }
};
struct Encoder {
    JxlEncoder* p = JxlEncoderCreate(nullptr);
    ~Encoder() { JxlEncoderDestroy(p); }
};
// libjxl's own thread pool, as many threads as the job's processor budget.
struct ThreadRunner {
    void* p;
    explicit ThreadRunner(int threads) : p(JxlThreadParallelRunnerCreate(nullptr, std::size_t(std::max(threads, 1)))) {}
    ~ThreadRunner() { JxlThreadParallelRunnerDestroy(p); }
};

} // namespace

void TJXLGraphic::LoadFromStream(TStream& stream) {
    ClearFacts();
    const detail::StreamBytes bytes(stream);
    // The decoder splits its groups over the runner's threads, with the same
    // pixels as on one; the runner outlives the decoder that uses it.
    const ThreadRunner runner(CurrentProcessorBudget().processors);
    Decoder decoder;
    if (decoder.p == nullptr || runner.p == nullptr) throw EOutOfMemory(TMessageCode::JxlInvalid, jxl_msg::Invalid);
    // libjxl prints each refusal of its API on the standard error: a wrong
    // signature is told apart first, and the input is left open, so that a
    // file that ends early asks for more input (refused below) instead of
    // raising the library's "missing input" error. The pixels come as
    // stored, their orientation handed over so that it can be kept.
    if (JxlSignatureCheck(bytes.data(), bytes.size()) < JXL_SIG_CODESTREAM) Invalid();
    if (JxlDecoderSetParallelRunner(decoder.p, JxlThreadParallelRunner, runner.p) != JXL_DEC_SUCCESS) Invalid();
    if (JxlDecoderSubscribeEvents(decoder.p, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetKeepOrientation(decoder.p, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder.p, bytes.data(), bytes.size()) != JXL_DEC_SUCCESS)
        Invalid();

    JxlBasicInfo info{};
    JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    std::vector<std::uint8_t> pixels;
    TPictureMemory block; // the decoded pixels, held while the bitmap is made
    int width = 0, height = 0;
    bool alpha = false, haveInfo = false;
    TDecodedFacts facts;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.p);
        if (status == JXL_DEC_BASIC_INFO) {
            if (JxlDecoderGetBasicInfo(decoder.p, &info) != JXL_DEC_SUCCESS) Invalid();
            if (info.xsize == 0 || info.ysize == 0 || info.xsize > 0x7FFFFFFF || info.ysize > 0x7FFFFFFF) Invalid();
            width = int(info.xsize);
            height = int(info.ysize);
            // The format's orientation values are Exif's.
            facts.Orientation = int(info.orientation);
            alpha = info.alpha_bits > 0;
            facts.Alpha = alpha ? TAlphaKind::akStraight : TAlphaKind::akNone;
            format.num_channels = alpha ? 4 : 3;
            block = TPictureMemory(width, height, alpha ? 32 : 24);
            haveInfo = true;
        } else if (status == JXL_DEC_COLOR_ENCODING) {
            // What the decoded numbers are in: the file's own profile for
            // pictures kept in their colours, the library's output space
            // for the others. A profile that cannot be had leaves them as sRGB.
            std::size_t size = 0;
            if (JxlDecoderGetICCProfileSize(decoder.p, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) ==
                    JXL_DEC_SUCCESS &&
                size > 0) {
                std::vector<std::uint8_t> icc(size);
                if (JxlDecoderGetColorAsICCProfile(decoder.p, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(),
                                                   size) == JXL_DEC_SUCCESS)
                    facts.ColourProfile = std::move(icc);
            }
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            if (!haveInfo) Invalid();
            std::size_t size = 0;
            if (JxlDecoderImageOutBufferSize(decoder.p, &format, &size) != JXL_DEC_SUCCESS ||
                size != std::size_t(width) * std::size_t(height) * format.num_channels)
                Invalid();
            pixels.resize(size);
            if (JxlDecoderSetImageOutBuffer(decoder.p, &format, pixels.data(), size) != JXL_DEC_SUCCESS) Invalid();
        } else if (status == JXL_DEC_FULL_IMAGE) {
            // The first frame (of an animation, the first shown) is all we take.
            if (pixels.empty()) Invalid();
            break;
        } else {
            // An error, a file that ends too soon, or the end without a frame.
            Invalid();
        }
    }
    TBitmap picture;
    SetBitmapFromRgbRows(picture, width, height, pixels.data(), std::size_t(width) * format.num_channels,
                         int(format.num_channels), alpha);
    TBitmap::Assign(&picture);
    Facts() = std::move(facts);
}

namespace {

[[noreturn]] void WriteFailed() {
    throw EInvalidGraphic(TMessageCode::JxlWriteFailed, jxl_msg::WriteFailed);
}

} // namespace

float JxlDistanceOfQuality(int quality) {
    // The reference encoder's mapping of a JPEG-like quality: linear down to
    // 30 (quality 90 is distance 1, visually lossless), then growing fast.
    if (quality >= 30) return 0.1f + float(100 - quality) * 0.09f;
    return 6.4f + float(std::pow(2.5, (30 - quality) / 5.0) / 6.25);
}

void TJXLGraphic::SaveToStream(TStream& stream) const {
    if (Empty()) WriteFailed();
    const bool alpha = PixelFormat() == TPixelFormat::pf32bit && AlphaKind() == TAlphaKind::akStraight;
    // Quality 100 is lossless, as the reference encoder has it.
    const bool lossless = SaveOptions.Lossless || SaveOptions.QualityOrDefault() >= kHighestQuality;
    const int w = Width(), h = Height();
    const std::uint32_t channels = alpha ? 4 : 3;
    const std::vector<std::uint8_t> rgb = RgbRowsOfBitmap(*this, alpha);
    Encoder encoder;
    if (encoder.p == nullptr) WriteFailed();
    const ThreadRunner runner(CurrentProcessorBudget().processors);
    if (runner.p == nullptr ||
        JxlEncoderSetParallelRunner(encoder.p, JxlThreadParallelRunner, runner.p) != JXL_ENC_SUCCESS)
        WriteFailed();
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = std::uint32_t(w);
    info.ysize = std::uint32_t(h);
    info.bits_per_sample = 8;
    // Lossless needs the samples as they are; a lossy picture is coded in
    // the encoder's own (XYB) space, the file saying it was sRGB.
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    if (alpha) {
        info.num_extra_channels = 1;
        info.alpha_bits = 8;
    }
    JxlColorEncoding colour;
    JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder.p, nullptr);
    const JxlPixelFormat format{channels, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderSetBasicInfo(encoder.p, &info) != JXL_ENC_SUCCESS ||
        JxlEncoderSetColorEncoding(encoder.p, &colour) != JXL_ENC_SUCCESS || settings == nullptr ||
        (lossless ? JxlEncoderSetFrameLossless(settings, JXL_TRUE)
                  : JxlEncoderSetFrameDistance(settings, JxlDistanceOfQuality(SaveOptions.QualityOrDefault()))) !=
            JXL_ENC_SUCCESS ||
        JxlEncoderAddImageFrame(settings, &format, rgb.data(), rgb.size()) != JXL_ENC_SUCCESS)
        WriteFailed();
    JxlEncoderCloseInput(encoder.p);
    std::vector<std::uint8_t> out(4096);
    std::size_t used = 0;
    for (;;) {
        std::uint8_t* next = out.data() + used;
        std::size_t left = out.size() - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder.p, &next, &left);
        used = std::size_t(next - out.data());
        if (status == JXL_ENC_SUCCESS) break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) WriteFailed();
        out.resize(out.size() * 2);
    }
    stream.WriteBuffer(out.data(), used);
}

namespace {
// A bare code stream starts FF 0A; the container with its 12-byte
// signature box "JXL ".
bool IsJXL(const std::uint8_t* data, std::size_t size) {
    return StartsWith(data, size, "\xFF\x0A", 2) ||
           StartsWith(data, size, "\0\0\0\x0CJXL \r\n\x87\n", 12);
}
} // namespace

const TPictureFormat& JXLPictureFormat() {
    static const TPictureFormat format{
        "JPEG XL",
        {{"jxl", "Images JPEG XL", registry_place::kLater + 14, "image/jxl"}},
        ClassOf<TJXLGraphic>("TJXLGraphic"),
        ClassOf<TJXLGraphic>("TJXLGraphic"),
        IsJXL,
        fcAlpha | fcOrientation | fcProfile | fcFrames,
    };
    return format;
}



} // namespace corvelane
