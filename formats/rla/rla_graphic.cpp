// Wavefront RLA / RPF layout (all fields big-endian, 16-bit unless noted):
//
//   Header, 740 bytes
//     000h  window: left, right, bottom, top
//     008h  active window: left, right, bottom, top (the pixels stored)
//     010h  frame number
//     012h  storage type of the colour channels: 0 integer samples
//     014h  colour channels (3 for RGB)
//     016h  matte channels
//     018h  auxiliary channels
//     01Ah  revision (FFFEh in files with the longer channel descriptions)
//     01Ch  texts: gamma, primaries, white point (16 + 4 x 24 bytes)
//     08Ch  job number (4 bytes), then name, description, program, machine,
//           user, date, aspect texts and the channel texts
//     292h  bits per colour sample
//     294h  matte storage type, 296h bits per matte sample
//     298h  auxiliary storage type, 29Ah bits per auxiliary sample
//     2A0h  further texts to 2E0h, then the offset of the next picture (4 bytes)
//   Row offsets: one 4-byte file offset per row, bottom row first.
//   Each row: for each colour channel, then each matte channel, a 2-byte
//     length and that many encoded bytes. Encoding: a signed count byte n;
//     n >= 0 repeats the next byte n + 1 times, n < 0 copies -n bytes.
//     A channel of 16-bit samples decodes to the high and low byte of each
//     sample in turn.

#include "formats/rla/rla_graphic.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/bounded_reader.h"
#include "platform/byte_order.h"
#include "platform/picture_format.h"
#include "platform/stream_bytes.h"

namespace corvelane {

namespace {

enum RlaHeader : std::size_t {
    ActiveWindow = 0x08,
    StorageType = 0x12,
    ColourChannels = 0x14,
    MatteChannels = 0x16,
    ColourBits = 0x292,
    MatteType = 0x294,
    MatteBits = 0x296,
    HeaderSize = 740,
};

// Decodes one channel's run-length bytes into out (n bytes); bytes the
// encoding never reaches stay 0.
void DecodeRuns(BoundedReader& in, std::uint8_t* out, std::size_t n) {
    std::size_t o = 0;
    while (o < n && in.Left() > 0) {
        const auto count = static_cast<std::int8_t>(in.U8());
        if (count >= 0) {
            if (in.Left() == 0) break;
            const std::uint8_t v = in.U8();
            const std::size_t k = std::min(std::size_t(count) + 1, n - o);
            std::memset(out + o, v, k);
            o += k;
        } else {
            const std::size_t k = std::min(std::size_t(-count), in.Left());
            const std::uint8_t* p = in.Take(k);
            const std::size_t put = std::min(k, n - o);
            std::memcpy(out + o, p, put);
            o += put;
        }
    }
}

} // namespace

void TRLAGraphic::LoadFromStream(TStream& stream) {
    ClearFacts();
    const detail::StreamBytes bytes(stream);
    BoundedReader in(bytes.data(), bytes.size(), TMessageCode::RlaInvalid, rla_msg::Invalid);
    in.Require(in.Size() >= HeaderSize);
    in.Seek(ActiveWindow);
    const int left = static_cast<std::int16_t>(in.BE16());
    const int right = static_cast<std::int16_t>(in.BE16());
    const int bottom = static_cast<std::int16_t>(in.BE16());
    const int top = static_cast<std::int16_t>(in.BE16());
    in.Seek(StorageType);
    const unsigned storage = in.BE16();
    const unsigned colours = in.BE16();
    const unsigned mattes = in.BE16();
    in.Seek(ColourBits);
    const unsigned colourBits = in.BE16();
    in.Seek(MatteType);
    const unsigned matteStorage = in.BE16();
    const unsigned matteBits = in.BE16();

    if (colours != 3) throw EInvalidGraphic(TMessageCode::RlaNotRgb, rla_msg::NotRgb);
    const bool alpha = mattes >= 1;
    auto supported = [](unsigned type, unsigned bits) { return type == 0 && (bits == 8 || bits == 16); };
    in.Require(supported(storage, colourBits) && (!alpha || supported(matteStorage, matteBits)));
    in.Require(right >= left && top >= bottom);
    const int width = right - left + 1;
    const int height = top - bottom + 1;
    in.Require(std::uint64_t(HeaderSize) + std::uint64_t(height) * 4 <= in.Size());

    const int outBytes = alpha ? 4 : 3;
    CheckPictureSize(width, height, outBytes * 8);
    TBitmap picture;
    picture.SetPixelFormat(alpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
    picture.SetSize(width, height);

    const unsigned shown = alpha ? 4 : 3;
    std::vector<std::uint8_t> decoded(std::size_t(width) * 2);
    for (int y = 0; y < height; ++y) {
        in.Seek(HeaderSize + std::size_t(y) * 4);
        in.Seek(in.BE32());
        std::uint8_t* dst = picture.ScanLine(height - 1 - y);
        for (unsigned c = 0; c < shown; ++c) {
            const unsigned bits = c < 3 ? colourBits : matteBits;
            const std::size_t n = std::size_t(width) * (bits / 8);
            const std::size_t length = in.BE16();
            BoundedReader runs(in.Take(length), length, TMessageCode::RlaInvalid, rla_msg::Invalid);
            std::fill(decoded.begin(), decoded.end(), 0);
            DecodeRuns(runs, decoded.data(), n);
            // Red, green, blue, matte to the bitmap's blue, green, red, alpha.
            const std::size_t at = c < 3 ? 2 - c : 3;
            for (int x = 0; x < width; ++x) {
                std::uint8_t v = decoded[std::size_t(x)];
                if (bits == 16) {
                    const unsigned wide = GetBE16(&decoded[2 * std::size_t(x)]);
                    v = static_cast<std::uint8_t>((wide * 255 + 32767) / 65535);
                }
                dst[std::size_t(x) * outBytes + at] = v;
            }
        }
    }
    Assign(&picture);
    // Only pictures with an alpha channel are read at 32 bits.
    if (PixelFormat() == TPixelFormat::pf32bit) Facts().Alpha = TAlphaKind::akStraight;
}

const TPictureFormat& RLAPictureFormat() {
    using namespace registry_place;
    static const TPictureFormat format{
        "RLA",
        {{"rpf", "SGI Wavefront images", kReaderPack + 8}, {"rla", "SGI Wavefront images", kReaderPack + 10}},
        ClassOf<TRLAGraphic>("TRLAGraphic"),
        {},
        nullptr,
        fcAlpha,
    };
    return format;
}

} // namespace corvelane
