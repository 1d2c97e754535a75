#include "platform/orientation.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <libexif/exif-data.h>

namespace corvelane {

namespace {

// Where the displayed pixel (x, y) comes from in the stored picture of
// width w and height h. The quarter turns read a stored column into a
// displayed row.
struct SourceMap {
    bool transposed; // displayed rows are stored columns
    bool reverseX;   // along a displayed row, the stored index runs backwards
    bool reverseY;   // down the displayed rows, the stored index runs backwards
};

SourceMap MapFor(int orientation) {
    // transposed: displayed (x, y) <- stored (y', x') with the reversals on
    // the stored coordinates; otherwise displayed (x, y) <- stored (x', y').
    switch (orientation) {
    case 2:
        return {false, true, false};
    case 3:
        return {false, true, true};
    case 4:
        return {false, false, true};
    case 5:
        return {true, false, false}; // stored (y, x)
    case 6:
        return {true, true, false}; // stored (y, h-1-x)
    case 7:
        return {true, true, true}; // stored (w-1-y, h-1-x)
    default:
        return {true, false, true}; // 8: stored (w-1-y, x)
    }
}

// Pixels of a whole number of bytes: the pixel copy is a small fixed memcpy.
template <int Bytes>
void TurnBytes(const std::vector<const std::uint8_t*>& from, const std::vector<std::uint8_t*>& to, int width,
               int height, const SourceMap& map) {
    // width and height are the displayed picture's.
    const int storedRows = static_cast<int>(from.size());
    if (!map.transposed) {
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* in = from[static_cast<std::size_t>(map.reverseY ? height - 1 - y : y)];
            std::uint8_t* out = to[static_cast<std::size_t>(y)];
            if (!map.reverseX) {
                std::memcpy(out, in, static_cast<std::size_t>(width) * Bytes);
                continue;
            }
            for (int x = 0; x < width; ++x)
                std::memcpy(out + std::size_t(x) * Bytes, in + std::size_t(width - 1 - x) * Bytes, Bytes);
        }
        return;
    }
    // Tiles keep both the rows read and the rows written in the cache.
    constexpr int kTile = 64;
    for (int ty = 0; ty < height; ty += kTile) {
        for (int tx = 0; tx < width; tx += kTile) {
            const int yEnd = std::min(height, ty + kTile), xEnd = std::min(width, tx + kTile);
            for (int y = ty; y < yEnd; ++y) {
                // Displayed row y is stored column sx.
                const int sx = map.reverseY ? height - 1 - y : y;
                std::uint8_t* out = to[static_cast<std::size_t>(y)];
                for (int x = tx; x < xEnd; ++x) {
                    const int sy = map.reverseX ? storedRows - 1 - x : x;
                    std::memcpy(out + std::size_t(x) * Bytes,
                                from[static_cast<std::size_t>(sy)] + std::size_t(sx) * Bytes, Bytes);
                }
            }
        }
    }
}

// 1- and 4-bit pixels, most significant bits first.
void TurnBits(const std::vector<const std::uint8_t*>& from, const std::vector<std::uint8_t*>& to, int width,
              int height, const SourceMap& map, int bits) {
    const int storedRows = static_cast<int>(from.size());
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    const auto get = [&](int x, int y) {
        const std::uint8_t byte = from[static_cast<std::size_t>(y)][x / perByte];
        return (byte >> (8 - bits * (x % perByte + 1))) & mask;
    };
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = to[static_cast<std::size_t>(y)];
        std::memset(out, 0, static_cast<std::size_t>((width * bits + 7) / 8));
        for (int x = 0; x < width; ++x) {
            unsigned value;
            if (map.transposed)
                value = get(map.reverseY ? height - 1 - y : y, map.reverseX ? storedRows - 1 - x : x);
            else
                value = get(map.reverseX ? width - 1 - x : x, map.reverseY ? height - 1 - y : y);
            out[x / perByte] |= static_cast<std::uint8_t>(value << (8 - bits * (x % perByte + 1)));
        }
    }
}

} // namespace

int ReadExifOrientation(const std::uint8_t* exif, std::size_t size) {
    static constexpr std::uint8_t kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (exif == nullptr || size < 8) return 0;
    // The library finds the block after its "Exif" header only.
    std::vector<std::uint8_t> block;
    if (std::memcmp(exif, kHeader, sizeof kHeader) != 0) {
        block.assign(kHeader, kHeader + sizeof kHeader);
        block.insert(block.end(), exif, exif + size);
        exif = block.data();
        size = block.size();
    }
    if (size > 0xFFFFFFFFu) return 0;
    ExifData* data = exif_data_new();
    if (data == nullptr) return 0;
    // Only the tag is wanted: the library is not to check or mend the rest.
    exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data, exif, static_cast<unsigned int>(size));
    int orientation = 0;
    // The first directory describes the picture; the second, its thumbnail.
    if (ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
        entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->size >= 2)
        orientation = exif_get_short(entry->data, exif_data_get_byte_order(data));
    exif_data_unref(data);
    return orientation;
}

void ApplyExifOrientation(TBitmap& bitmap, int orientation) {
    if (orientation < 2 || orientation > 8 || bitmap.Empty()) return;
    const SourceMap map = MapFor(orientation);
    // Both copies share the stored pixels (and every setting of the bitmap)
    // until `turned` is written; the bitmap then takes the result at once, so
    // that whoever listens to it hears of one change.
    const TBitmap stored(bitmap);
    TBitmap turned(bitmap);
    const int width = map.transposed ? stored.Height() : stored.Width();
    const int height = map.transposed ? stored.Width() : stored.Height();
    if (map.transposed) {
        // Emptied first, so that the resize copies none of the old pixels.
        turned.SetSize(0, 0);
        turned.SetSize(width, height);
    }
    std::vector<const std::uint8_t*> from(static_cast<std::size_t>(stored.Height()));
    for (int y = 0; y < stored.Height(); ++y)
        from[static_cast<std::size_t>(y)] = stored.ScanLine(y);
    std::vector<std::uint8_t*> to(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        to[static_cast<std::size_t>(y)] = turned.ScanLine(y);
    switch (BitsPerPixel(bitmap.PixelFormat())) {
    case 1:
        TurnBits(from, to, width, height, map, 1);
        break;
    case 4:
        TurnBits(from, to, width, height, map, 4);
        break;
    case 8:
        TurnBytes<1>(from, to, width, height, map);
        break;
    case 16:
        TurnBytes<2>(from, to, width, height, map);
        break;
    case 24:
        TurnBytes<3>(from, to, width, height, map);
        break;
    default:
        TurnBytes<4>(from, to, width, height, map);
        break;
    }
    bitmap = turned;
    bitmap.NotifyChanged();
}

} // namespace corvelane
