#pragma once
// Icon and cursor files made by hand: DIB entries of every depth with a known
// pattern and mask, any entry stored as given (a PNG file, say), and the
// directory written with the values a test chooses, true or not.

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace corvelane::iconfixtures {

inline void Put16(std::vector<std::uint8_t>& v, unsigned x) {
    v.push_back(std::uint8_t(x));
    v.push_back(std::uint8_t(x >> 8));
}
inline void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(std::uint8_t(x >> (8 * i)));
}

inline constexpr std::uint32_t kColours[4] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF}; // 0x00RRGGBB
inline constexpr TColor kExpected[4] = {clBlack, clRed, clLime, clBlue};

// The colour an entry of the given depth gives pixel (x, y): black and red
// alternate in a 1-bit entry, black, red, green and blue in the others. A
// mark is XORed into the green of every colour, so that a test can tell
// entries of one pattern apart: pixel (1, 0) is red, its green the mark.
inline TColor ExpectedColour(int bits, int x, int y, int mark = 0) {
    return kExpected[(x + y) % (bits == 1 ? 2 : 4)] ^ TColor(mark << 8);
}
inline int MarkOf(TColor pixel10) {
    return static_cast<int>((pixel10 >> 8) & 0xFF);
}

// One icon image of `bits` bits a pixel with the colours above and its mask
// set on the left column (alpha 0 there too in a 32-bit entry); bits 0 stands
// for a PNG-compressed entry whose pixels are not a PNG at all.
inline std::vector<std::uint8_t> Image(int size, int bits, int mark = 0) {
    std::vector<std::uint8_t> v;
    if (bits == 0) {
        v = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        v.resize(64, 0);
        return v;
    }
    const auto colour = [mark](int index) { return kColours[index] ^ std::uint32_t(mark << 8); };
    Put32(v, 40);
    Put32(v, static_cast<std::uint32_t>(size));
    Put32(v, static_cast<std::uint32_t>(2 * size));
    Put16(v, 1);
    Put16(v, static_cast<unsigned>(bits));
    for (int i = 0; i < 6; ++i)
        Put32(v, 0);
    if (bits <= 8)
        for (int i = 0; i < (1 << bits); ++i)
            Put32(v, i < 4 ? colour(i) : 0);
    const int stride = ((size * bits + 31) / 32) * 4;
    for (int fileRow = 0; fileRow < size; ++fileRow) {
        const int y = size - 1 - fileRow;
        std::vector<std::uint8_t> row(static_cast<std::size_t>(stride), 0);
        for (int x = 0; x < size; ++x) {
            const int index = (x + y) % (bits == 1 ? 2 : 4);
            if (bits <= 8) {
                const int bit = x * bits;
                row[bit / 8] |= static_cast<std::uint8_t>(index << (8 - bits - bit % 8));
            } else {
                const int n = bits / 8;
                for (int c = 0; c < 3; ++c)
                    row[x * n + c] = static_cast<std::uint8_t>(colour(index) >> (8 * c));
                if (n == 4) row[x * n + 3] = x == 0 ? 0 : 255;
            }
        }
        v.insert(v.end(), row.begin(), row.end());
    }
    const int maskStride = ((size + 31) / 32) * 4;
    for (int fileRow = 0; fileRow < size; ++fileRow)
        for (int i = 0; i < maskStride; ++i)
            v.push_back(i == 0 ? 0x80 : 0);
    return v;
}

// One directory entry and its image. The directory's width and height bytes
// (0 for 256) and the two 16-bit fields after the reserved byte (an icon's
// planes and bit count, a cursor's hot spot) are written as given.
struct Entry {
    std::vector<std::uint8_t> image;
    int width, height;
    unsigned field1, field2;
};

constexpr unsigned kIcon = 1;
constexpr unsigned kCursor = 2;

inline std::vector<std::uint8_t> Directory(unsigned type, const std::vector<Entry>& entries) {
    std::vector<std::uint8_t> v;
    Put16(v, 0);
    Put16(v, type);
    Put16(v, static_cast<unsigned>(entries.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(entries.size());
    for (const Entry& e : entries) {
        v.push_back(std::uint8_t(e.width));
        v.push_back(std::uint8_t(e.height));
        v.push_back(0);
        v.push_back(0);
        Put16(v, e.field1);
        Put16(v, e.field2);
        Put32(v, static_cast<std::uint32_t>(e.image.size()));
        Put32(v, offset);
        offset += static_cast<std::uint32_t>(e.image.size());
    }
    for (const Entry& e : entries)
        v.insert(v.end(), e.image.begin(), e.image.end());
    return v;
}

// An .ico file of entries (size, bits) with a true directory; entry i carries
// mark `firstMark + i` when firstMark is not 0.
inline std::vector<std::uint8_t> IconFile(const std::vector<std::pair<int, int>>& entries, int firstMark = 0) {
    std::vector<Entry> list;
    for (const auto& [size, bits] : entries) {
        const int mark = firstMark == 0 ? 0 : firstMark + static_cast<int>(list.size());
        list.push_back({Image(size, bits, mark), size, size, 1, bits == 0 ? 32u : static_cast<unsigned>(bits)});
    }
    return Directory(kIcon, list);
}

// The entries of an icon file, images included, as its directory gives them.
inline std::vector<Entry> EntriesOf(const std::vector<std::uint8_t>& file) {
    const auto u16 = [&](std::size_t at) { return unsigned(file.at(at) | (file.at(at + 1) << 8)); };
    const auto u32 = [&](std::size_t at) { return std::uint32_t(u16(at) | (u16(at + 2) << 16)); };
    std::vector<Entry> entries;
    for (unsigned i = 0; i < u16(4); ++i) {
        const std::size_t e = 6 + 16 * std::size_t(i);
        const auto begin = file.begin() + static_cast<std::ptrdiff_t>(u32(e + 12));
        entries.push_back({std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(u32(e + 8))),
                           file.at(e), file.at(e + 1), u16(e + 4), u16(e + 6)});
    }
    return entries;
}

} // namespace corvelane::iconfixtures
