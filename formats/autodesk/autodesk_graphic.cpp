// Old Autodesk Animator picture and cel layout (little-endian):
//
//   Header, 32 bytes
//     00h  2  magic 9119h
//     02h  2  width
//     04h  2  height
//     06h  2  x position of a cel on the screen
//     08h  2  y position
//     0Ah  1  bits per pixel: 8
//     0Bh  1  compression: 0 (none)
//     0Ch  4  bytes of pixels: width x height
//     10h 16  reserved
//   Palette, 768 bytes: 256 entries of red, green, blue, 0 to 63 each
//   Pixels, one byte each, rows top first, no padding

#include "formats/autodesk/autodesk_graphic.h"

#include <cstring>
#include <vector>

#include "platform/bounded_reader.h"
#include "platform/picture_format.h"
#include "platform/stream_bytes.h"

namespace corvelane {

namespace {
constexpr std::uint16_t kMagic = 0x9119;
constexpr std::size_t kHeaderSize = 32;
} // namespace

void TAutodeskGraphic::LoadFromStream(TStream& stream) {
    const detail::StreamBytes bytes(stream);
    BoundedReader in(bytes.data(), bytes.size(), TMessageCode::AutodeskUnsupported,
                     autodesk_msg::Unsupported);
    in.Require(in.Size() >= kHeaderSize + 768 && in.LE16() == kMagic);
    const unsigned width = in.LE16();
    const unsigned height = in.LE16();
    in.Skip(4);
    const unsigned depth = in.U8();
    const unsigned compression = in.U8();
    const std::uint32_t pixelBytes = in.LE32();
    in.Require(width >= 1 && height >= 1 && depth == 8 && compression == 0 &&
               pixelBytes == std::uint32_t(width) * height);
    in.Seek(kHeaderSize);
    const std::uint8_t* map = in.Take(768);
    in.Require(in.Left() >= pixelBytes);

    std::vector<TRGBQuad> table(256);
    auto six = [](std::uint8_t v) { return static_cast<std::uint8_t>(((v & 63) * 255 + 31) / 63); };
    for (int i = 0; i < 256; ++i)
        table[i] = TRGBQuad{six(map[3 * i + 2]), six(map[3 * i + 1]), six(map[3 * i]), 0};

    CheckPictureSize(width, height, 8);
    TBitmap picture;
    picture.SetPixelFormat(TPixelFormat::pf8bit);
    picture.SetSize(int(width), int(height));
    picture.SetColorTable(table);
    for (unsigned y = 0; y < height; ++y)
        std::memcpy(picture.ScanLine(int(y)), in.Take(width), width);
    Assign(&picture);
}

namespace {
bool IsAutodesk(const std::uint8_t* data, std::size_t size) {
    return size >= 2 && GetLE16(data) == kMagic;
}
} // namespace

const TPictureFormat& AutodeskPictureFormat() {
    using namespace registry_place;
    static const TPictureFormat format{
        "Autodesk",
        {{"pic", "Autodesk images", kReaderPack + 17}, {"cel", "Autodesk images", kReaderPack + 25}},
        ClassOf<TAutodeskGraphic>("TAutodeskGraphic"),
        {},
        IsAutodesk,
        0,
    };
    return format;
}

} // namespace corvelane
