// Dr. Halo picture layout (little-endian):
//
//   Header, 6 bytes: width (2), height (2), reserved (2)
//   Rows, top first, each: the count of its encoded bytes (2), then packets:
//     a byte c; 0 ends the row; with 80h set the next byte is repeated
//     c & 7Fh times, otherwise the next c bytes are copied.
//
// Dr. Halo palette file (.pal) layout (little-endian):
//   Header, 40 bytes
//     00h  2  "AH"
//     02h  2  version
//     04h  2  size of the file
//     06h  1  file type, 07h 1 subtype
//     08h  2  board, 0Ah 2 graphics mode
//     0Ch  2  largest colour index
//     0Eh  2  largest red, 10h largest green, 12h largest blue value
//     14h 20  palette name
//   Entries: red, green, blue (2 bytes each), in blocks of 512 bytes that no
//   entry straddles: an entry that would cross a block's end starts the next.

#include "formats/cut/cut_graphic.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/bounded_reader.h"
#include "platform/picture_format.h"
#include "platform/stream_bytes.h"

namespace corvelane {

namespace {

constexpr std::size_t kPaletteHeader = 40;
constexpr std::size_t kPaletteBlock = 512;
constexpr std::size_t kEntryBytes = 6;

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The palette file beside the picture: its name with .pal, in any case.
std::filesystem::path PaletteBeside(const std::string& fileName) {
    std::filesystem::path base(fileName);
    std::error_code error;
    for (const char* ext : {".pal", ".PAL", ".Pal"}) {
        std::filesystem::path candidate = base;
        candidate.replace_extension(ext);
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    return {};
}

} // namespace

std::vector<TRGBQuad> ReadHaloPalette(const std::uint8_t* data, std::size_t size) {
    if (size < kPaletteHeader || data[0] != 'A' || data[1] != 'H') return {};
    BoundedReader in(data, size, TMessageCode::CutInvalid, cut_msg::Invalid);
    in.Seek(0x0C);
    const unsigned count = std::min(in.LE16() + 1u, 256u);
    const unsigned maxima[3] = {in.LE16(), in.LE16(), in.LE16()};
    std::vector<TRGBQuad> table;
    std::size_t at = kPaletteHeader;
    for (unsigned i = 0; i < count; ++i) {
        if (at % kPaletteBlock + kEntryBytes > kPaletteBlock) at += kPaletteBlock - at % kPaletteBlock;
        if (at + kEntryBytes > size) break;
        in.Seek(at);
        std::uint8_t rgb[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned v = std::min<unsigned>(in.LE16(), maxima[c]);
            rgb[c] = maxima[c] == 0 ? 0 : static_cast<std::uint8_t>((v * 255 + maxima[c] / 2) / maxima[c]);
        }
        table.push_back(TRGBQuad{rgb[2], rgb[1], rgb[0], 0});
        at += kEntryBytes;
    }
    return table;
}

void TCUTGraphic::LoadFromStream(TStream& stream) {
    const detail::StreamBytes bytes(stream);
    BoundedReader in(bytes.data(), bytes.size(), TMessageCode::CutInvalid, cut_msg::Invalid);
    in.Require(in.Size() >= 6);
    const unsigned width = in.LE16();
    const unsigned height = in.LE16();
    in.Skip(2);
    // Every row takes at least its count and an end byte.
    in.Require(width >= 1 && height >= 1 && std::uint64_t(height) * 3 <= in.Left());

    CheckPictureSize(width, height, 8);
    TBitmap picture;
    picture.SetPixelFormat(TPixelFormat::pf8bit);
    picture.SetSize(int(width), int(height));
    unsigned highest = 0;
    for (unsigned y = 0; y < height; ++y) {
        const std::size_t length = in.LE16();
        BoundedReader row(in.Take(length), length, TMessageCode::CutInvalid, cut_msg::Invalid);
        std::uint8_t* dst = picture.ScanLine(int(y));
        // A row whose packets stop short keeps index 0 for the rest;
        // pixels past the width are dropped.
        unsigned x = 0;
        while (row.Left() > 0) {
            const std::uint8_t c = row.U8();
            if (c == 0) break;
            const unsigned count = c & 0x7F;
            if (c & 0x80) {
                if (row.Left() == 0) break;
                const std::uint8_t v = row.U8();
                const unsigned n = std::min(count, width - x);
                std::fill(dst + x, dst + x + n, v);
                x += n;
                if (n > 0) highest = std::max<unsigned>(highest, v);
            } else {
                const unsigned n = std::min<unsigned>(count, unsigned(row.Left()));
                const std::uint8_t* p = row.Take(n);
                for (unsigned i = 0; i < n && x < width; ++i, ++x) {
                    dst[x] = p[i];
                    highest = std::max<unsigned>(highest, p[i]);
                }
            }
        }
    }
    std::vector<TRGBQuad> grey(256);
    for (unsigned i = 0; i <= highest; ++i) {
        const auto v = static_cast<std::uint8_t>(highest == 0 ? 0 : (i * 255 + highest / 2) / highest);
        grey[i] = TRGBQuad{v, v, v, 0};
    }
    picture.SetColorTable(grey);
    Assign(&picture);
}

void TCUTGraphic::LoadFromFile(const std::string& fileName) {
    TBitmap::LoadFromFile(fileName);
    const std::filesystem::path palette = PaletteBeside(fileName);
    if (palette.empty()) return;
    const std::vector<std::uint8_t> bytes = ReadWholeFile(palette);
    std::vector<TRGBQuad> table = ReadHaloPalette(bytes.data(), bytes.size());
    // A palette file that is not one leaves the picture in grey: the
    // picture itself was read.
    if (table.empty()) return;
    table.resize(256, TRGBQuad{0, 0, 0, 0});
    SetColorTable(table);
}

const TPictureFormat& CUTPictureFormat() {
    static const TPictureFormat format{
        "CUT",
        {{"cut", "Dr. Halo images", registry_place::kReaderPack + 24}},
        ClassOf<TCUTGraphic>("TCUTGraphic"),
        {},
        nullptr,
        0,
    };
    return format;
}

} // namespace corvelane
