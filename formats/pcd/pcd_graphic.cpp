// Kodak Photo CD image pack layout (sectors of 2048 bytes):
//
//   000800h  7  signature "PCD_IPI"
//   000E02h  1  image pack attributes: bits 0-1 the turn that shows the
//               picture upright (0 none, 1 a quarter turn anticlockwise,
//               2 a half turn, 3 a quarter turn clockwise)
//   030000h     the base image, 768 x 512 pixels in PhotoYCC with the two
//               colour-difference planes at half resolution both ways: for
//               each pair of rows, two rows of 768 luma bytes, then a row
//               of 384 C1 bytes and a row of 384 C2 bytes
//
// PhotoYCC to RGB, with the constants of the published description:
//   L = 1.3584 Y,  C1' = 2.2179 (C1 - 156),  C2' = 1.8215 (C2 - 137)
//   R = L + C2',  G = L - 0.194 C1' - 0.509 C2',  B = L + C1'
// PhotoYCC keeps highlights above white; they are clipped to 255.

#include "formats/pcd/pcd_graphic.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/exceptions.h"
#include "platform/picture_format.h"
#include "platform/stream_bytes.h"

namespace corvelane {

namespace {

constexpr std::size_t kSignatureAt = 0x800;
constexpr std::size_t kAttributesAt = 0xE02;
constexpr std::size_t kBaseAt = 0x30000;
constexpr int kWidth = 768;
constexpr int kHeight = 512;
constexpr std::size_t kBaseBytes = std::size_t(kWidth) * kHeight * 3 / 2;

struct YccTables {
    std::array<double, 256> luma, blueFromC1, greenFromC1, redFromC2, greenFromC2;
    YccTables() {
        for (int v = 0; v < 256; ++v) {
            const double c1 = 2.2179 * (v - 156);
            const double c2 = 1.8215 * (v - 137);
            luma[v] = 1.3584 * v;
            blueFromC1[v] = c1;
            greenFromC1[v] = -0.194 * c1;
            redFromC2[v] = c2;
            greenFromC2[v] = -0.509 * c2;
        }
    }
};

std::uint8_t Clip(double v) {
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<std::uint8_t>(std::nearbyint(v));
}

} // namespace

void TPCDGraphic::LoadFromStream(TStream& stream) {
    const detail::StreamBytes bytes(stream);
    const std::uint8_t* data = bytes.data();
    if (bytes.size() < kSignatureAt + 7 || std::memcmp(data + kSignatureAt, "PCD_IPI", 7) != 0)
        throw EInvalidGraphic(TMessageCode::PcdInvalid, pcd_msg::WrongFormat);
    if (bytes.size() < kBaseAt + kBaseBytes)
        throw EInvalidGraphic(TMessageCode::PcdSizeUnsupported, pcd_msg::SizeNotSupported);
    const int turn = data[kAttributesAt] & 3;

    static const YccTables t;
    // The base image as stored, blue, green, red, rows top first, turned
    // into the picture afterwards; it counts in the picture memory budget.
    const TPictureMemory reserved(kWidth, kHeight, 24);
    std::vector<std::uint8_t> rgb(std::size_t(kWidth) * kHeight * 3);
    const std::uint8_t* p = data + kBaseAt;
    for (int pair = 0; pair < kHeight / 2; ++pair, p += kWidth * 3) {
        const std::uint8_t* c1 = p + 2 * kWidth;
        const std::uint8_t* c2 = c1 + kWidth / 2;
        for (int r = 0; r < 2; ++r) {
            const std::uint8_t* luma = p + r * kWidth;
            std::uint8_t* out = rgb.data() + std::size_t(2 * pair + r) * kWidth * 3;
            for (int x = 0; x < kWidth; ++x) {
                const double l = t.luma[luma[x]];
                const std::uint8_t u = c1[x / 2], v = c2[x / 2];
                out[3 * x] = Clip(l + t.blueFromC1[u]);
                out[3 * x + 1] = Clip(l + t.greenFromC1[u] + t.greenFromC2[v]);
                out[3 * x + 2] = Clip(l + t.redFromC2[v]);
            }
        }
    }

    const bool quarter = turn == 1 || turn == 3;
    const int w = quarter ? kHeight : kWidth;
    const int h = quarter ? kWidth : kHeight;
    CheckPictureSize(w, h, 24);
    TBitmap picture;
    picture.SetPixelFormat(TPixelFormat::pf24bit);
    picture.SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* dst = picture.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            int sx = x, sy = y;
            switch (turn) {
            case 1: // anticlockwise: the stored right edge becomes the top
                sx = kWidth - 1 - y;
                sy = x;
                break;
            case 2:
                sx = kWidth - 1 - x;
                sy = kHeight - 1 - y;
                break;
            case 3: // clockwise: the stored left edge becomes the top
                sx = y;
                sy = kHeight - 1 - x;
                break;
            default:
                break;
            }
            std::memcpy(dst + 3 * x, rgb.data() + (std::size_t(sy) * kWidth + sx) * 3, 3);
        }
    }
    Assign(&picture);
}

namespace {
bool IsPCD(const std::uint8_t* data, std::size_t size) {
    return size >= kSignatureAt + 7 && std::memcmp(data + kSignatureAt, "PCD_IPI", 7) == 0;
}
} // namespace

const TPictureFormat& PCDPictureFormat() {
    static const TPictureFormat format{
        "Photo CD",
        {{"pcd", "Kodak Photo-CD images", registry_place::kReaderPack + 20, "image/x-photo-cd", "Kodak Photo CD"}},
        ClassOf<TPCDGraphic>("TPCDGraphic"),
        {},
        IsPCD,
        0,
    };
    return format;
}

} // namespace corvelane
