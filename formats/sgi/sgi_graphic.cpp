// SGI image file layout (all fields big-endian):
//
//   Header, 512 bytes
//     000h  2  magic 474 (01DAh)
//     002h  1  storage: 0 verbatim, 1 run-length encoded
//     003h  1  bytes per sample: 1 or 2
//     004h  2  dimension: 1 one row of one channel, 2 rows of one channel,
//              3 rows of several channels
//     006h  2  width
//     008h  2  height
//     00Ah  2  channels
//     00Ch  4  smallest sample value
//     010h  4  largest sample value
//     014h  4  unused
//     018h 80  image name
//     068h  4  colour map kind: 0 ordinary samples (1 to 3 are obsolete
//              screen and colour-map files)
//     06Ch 404 unused
//   Verbatim: every channel's plane whole, one after another, rows bottom first.
//   Run-length: a table of row offsets and a table of row lengths, 4 bytes
//     each, one per row of every channel (channel after channel, rows bottom
//     first); each row a string of samples (bytes, or 16-bit words when
//     samples have 2 bytes): c = sample & 7Fh, 0 ends the row; with 80h set
//     the next c samples are copied, else the next sample is repeated c times.

#include "formats/sgi/sgi_graphic.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/raster_io/raster_io.h"
#include "platform/bounded_reader.h"
#include "platform/byte_order.h"
#include "platform/picture_format.h"
#include "platform/stream_bytes.h"

namespace corvelane {

namespace {

constexpr std::size_t kHeaderSize = 512;
constexpr std::uint16_t kMagic = 474;

class SgiDecoder {
public:
    SgiDecoder(const std::uint8_t* data, std::size_t size)
        : in_(data, size, TMessageCode::SgiInvalid, sgi_msg::Invalid) {}

    void Decode(TBitmap& picture) {
        in_.Require(in_.Left() >= kHeaderSize && in_.BE16() == kMagic);
        const unsigned storage = in_.U8();
        bpc_ = in_.U8();
        const unsigned dimension = in_.BE16();
        width_ = in_.BE16();
        height_ = in_.BE16();
        channels_ = in_.BE16();
        in_.Seek(0x68);
        const std::uint32_t colorMap = in_.BE32();
        in_.Require(storage <= 1 && (bpc_ == 1 || bpc_ == 2) && dimension >= 1 && dimension <= 3 &&
                    colorMap == 0);
        if (dimension == 1) height_ = 1;
        if (dimension <= 2) channels_ = 1;
        in_.Require(width_ >= 1 && height_ >= 1 && channels_ >= 1);
        shown_ = std::min(channels_, 4u);
        rle_ = storage == 1;
        if (rle_) {
            const std::uint64_t rows = std::uint64_t(height_) * channels_;
            in_.Require(kHeaderSize + rows * 8 <= in_.Size());
        } else {
            in_.Require(kHeaderSize + std::uint64_t(width_) * height_ * channels_ * bpc_ <= in_.Size());
        }

        const TPixelFormat format = shown_ == 1   ? TPixelFormat::pf8bit
                                    : shown_ == 3 ? TPixelFormat::pf24bit
                                                  : TPixelFormat::pf32bit;
        const int outBytes = shown_ == 1 ? 1 : shown_ == 3 ? 3 : 4;
        CheckPictureSize(width_, height_, outBytes * 8);
        picture.SetPixelFormat(format);
        picture.SetSize(int(width_), int(height_));
        if (format == TPixelFormat::pf8bit) picture.SetColorTable(GreyColorTable());

        std::vector<std::uint8_t> samples(std::size_t(width_) * shown_);
        for (unsigned y = 0; y < height_; ++y) {
            for (unsigned c = 0; c < shown_; ++c)
                ReadRow(c, y, samples.data() + std::size_t(c) * width_);
            std::uint8_t* dst = picture.ScanLine(int(height_ - 1 - y));
            const std::uint8_t* s = samples.data();
            const std::size_t w = width_;
            for (std::size_t x = 0; x < w; ++x) {
                switch (shown_) {
                case 1:
                    dst[x] = s[x];
                    break;
                case 2: // grey and alpha
                    dst[4 * x] = dst[4 * x + 1] = dst[4 * x + 2] = s[x];
                    dst[4 * x + 3] = s[w + x];
                    break;
                default:
                    dst[outBytes * x] = s[2 * w + x];
                    dst[outBytes * x + 1] = s[w + x];
                    dst[outBytes * x + 2] = s[x];
                    if (shown_ == 4) dst[4 * x + 3] = s[3 * w + x];
                }
            }
        }
    }

private:
    static std::uint8_t Eight(unsigned v, unsigned bpc) {
        return bpc == 1 ? static_cast<std::uint8_t>(v) : static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
    }

    // Row y (counted from the bottom) of channel c at 8 bits a sample.
    void ReadRow(unsigned c, unsigned y, std::uint8_t* out) {
        const std::size_t row = std::size_t(c) * height_ + y;
        if (!rle_) {
            in_.Seek(kHeaderSize + row * width_ * bpc_);
            const std::uint8_t* p = in_.Take(std::size_t(width_) * bpc_);
            for (unsigned x = 0; x < width_; ++x)
                out[x] = Eight(bpc_ == 1 ? p[x] : GetBE16(p + 2 * x), bpc_);
            return;
        }
        const std::size_t rows = std::size_t(height_) * channels_;
        in_.Seek(kHeaderSize + row * 4);
        const std::uint32_t start = in_.BE32();
        in_.Seek(kHeaderSize + rows * 4 + row * 4);
        const std::uint32_t length = in_.BE32();
        in_.Require(start <= in_.Size() && length <= in_.Size() - start);
        BoundedReader r(in_.Data() + start, length, TMessageCode::SgiInvalid, sgi_msg::Invalid);
        auto next = [&]() -> unsigned { return bpc_ == 1 ? r.U8() : r.BE16(); };
        std::memset(out, 0, width_);
        // A row that ends early (its length or its terminator) keeps its
        // remaining samples at 0; samples past the width are dropped.
        unsigned x = 0;
        while (x < width_ && r.Left() >= bpc_) {
            const unsigned v = next();
            const unsigned count = v & 0x7F;
            if (count == 0) break;
            if (v & 0x80) {
                for (unsigned i = 0; i < count && r.Left() >= bpc_; ++i) {
                    const std::uint8_t s = Eight(next(), bpc_);
                    if (x < width_) out[x++] = s;
                }
            } else {
                if (r.Left() < bpc_) break;
                const std::uint8_t s = Eight(next(), bpc_);
                const unsigned n = std::min(count, width_ - x);
                std::memset(out + x, s, n);
                x += n;
            }
        }
    }

    BoundedReader in_;
    unsigned bpc_ = 0, width_ = 0, height_ = 0, channels_ = 0, shown_ = 0;
    bool rle_ = false;
};

} // namespace

void TSGIGraphic::LoadFromStream(TStream& stream) {
    ClearFacts();
    const detail::StreamBytes bytes(stream);
    TBitmap picture;
    SgiDecoder(bytes.data(), bytes.size()).Decode(picture);
    Assign(&picture);
    // Only pictures with an alpha channel are read at 32 bits.
    if (PixelFormat() == TPixelFormat::pf32bit) Facts().Alpha = TAlphaKind::akStraight;
}

namespace {
// The magic 474, then storage 0 (verbatim) or 1 (run-length) and 1 or 2
// bytes a sample.
bool IsSGI(const std::uint8_t* data, std::size_t size) {
    return size >= 4 && data[0] == 0x01 && data[1] == 0xDA && data[2] <= 1 && (data[3] == 1 || data[3] == 2);
}
} // namespace

const TPictureFormat& SGIPictureFormat() {
    using namespace registry_place;
    static const TPictureFormat format{
        "SGI",
        {{"sgi", "SGI true color images", kReaderPack + 6, "image/x-sgi"},
         {"rgba", "SGI true color images", kReaderPack + 11, "image/x-sgi"},
         {"rgb", "SGI true color images", kReaderPack + 12, "image/x-rgb"},
         {"bw", "SGI black/white images", kReaderPack + 26, "image/x-sgi"}},
        ClassOf<TSGIGraphic>("TSGIGraphic"),
        {},
        IsSGI,
        fcAlpha,
    };
    return format;
}

} // namespace corvelane
