#pragma once
// The per-pixel work of the ditherers, as templates over the lookup class:
// included by the ditherers' own definitions and by ReduceBitmap's row loop,
// where the lookup's class is known and its FindIndex is called directly.

#include <algorithm>
#include <type_traits>

#include "formats/gif/reduce/colour_reduction.h"

namespace corvelane {

// Step by step for each channel, k the cursor into the error row E:
//   v = x + clamp((carry + E[k] + 8) div 16, -16, 16), clamped to 0..255;
//   after the lookup, e = v - palette value;
//   E[k] = below-behind + 3e, below-behind = below + 5e, below = e, carry = 7e.
// The terms move on for every pixel, a zero error included: a pixel that
// left E[k] as it was would hand the next row again what this row was given.
// The correction is held to 16 levels: where the picture's colours lie
// outside the palette (an octree's averages are drawn in from the picture's
// extremes, and truncated), the error of each pixel points the same way and
// would grow row after row until a far colour, white or a stock colour,
// takes it all at once. The entry read is the one written (a left-to-right
// row reads column c at entry c and leaves the next row's at c + 1, a
// right-to-left row the other way round), so one row of Width + 1 entries
// serves both the row in progress and the next.
namespace dither_detail {
inline int ClampByte(int v) {
    return std::clamp(v, 0, 255);
}
inline constexpr int FloydSteinbergMostCorrection = 16;
inline int FloydSteinbergValue(int x, std::int32_t carry, std::int32_t entry) {
    return ClampByte(x + std::clamp((carry + entry + 8) / 16, -FloydSteinbergMostCorrection,
                                    FloydSteinbergMostCorrection));
}
// The shares of e that go below: all but the carry.
inline void FloydSteinbergSpread(std::int32_t e, std::int16_t& entry, std::int32_t& below,
                                 std::int32_t& behind) {
    entry = std::int16_t(behind + 3 * e);
    behind = below + 5 * e;
    below = e;
}
} // namespace dither_detail

template <class Lookup>
int TFloydSteinbergDitherer::MapPixelWith(Lookup& lookup, std::uint8_t red, std::uint8_t green,
                                          std::uint8_t blue, TPaletteEntry& colour) {
    using namespace dither_detail;
    std::int16_t* e = errors_.data() + 4 * std::ptrdiff_t(cursor_);
    const int v[3] = {FloydSteinbergValue(red, carry_[0], e[0]), FloydSteinbergValue(green, carry_[1], e[1]),
                      FloydSteinbergValue(blue, carry_[2], e[2])};
    const int index = TDitherEngine::MapPixelWith(lookup, std::uint8_t(v[0]), std::uint8_t(v[1]),
                                                  std::uint8_t(v[2]), colour);
    const int chosen[3] = {colour.peRed, colour.peGreen, colour.peBlue};
    for (int ch = 0; ch < 3; ++ch) {
        const std::int32_t d = v[ch] - chosen[ch];
        carry_[ch] = 7 * d;
        FloydSteinbergSpread(d, e[ch], below_[ch], belowBehind_[ch]);
    }
    cursor_ += Direction();
    return index;
}

template <class Lookup>
void TFloydSteinbergDitherer::MapRow(Lookup& lookup, const std::uint8_t* source, std::uint8_t* dest) {
    if constexpr (std::is_same_v<Lookup, TFastColorLookup>)
        MapFastRow(lookup, source, dest);
    else
        MapRowScalar(lookup, source, dest);
}

template <class Lookup>
void TFloydSteinbergDitherer::MapRowScalar(Lookup& lookup, const std::uint8_t* source, std::uint8_t* dest) {
    using namespace dither_detail;
    const int width = Width();
    const int direction = Direction();
    std::int32_t carry0 = carry_[0], carry1 = carry_[1], carry2 = carry_[2];
    std::int32_t below0 = below_[0], below1 = below_[1], below2 = below_[2];
    std::int32_t behind0 = belowBehind_[0], behind1 = belowBehind_[1], behind2 = belowBehind_[2];
    int x = Column();
    int k = cursor_;
    for (; x >= 0 && x < width; x += direction, k += direction) {
        const std::uint8_t* p = source + 3 * std::ptrdiff_t(x);
        std::int16_t* e = errors_.data() + 4 * std::ptrdiff_t(k);
        const int v0 = FloydSteinbergValue(p[2], carry0, e[0]);
        const int v1 = FloydSteinbergValue(p[1], carry1, e[1]);
        const int v2 = FloydSteinbergValue(p[0], carry2, e[2]);
        TPaletteEntry colour;
        dest[x] =
            std::uint8_t(lookup.FindIndex(std::uint8_t(v0), std::uint8_t(v1), std::uint8_t(v2), colour));
        const int d0 = v0 - colour.peRed, d1 = v1 - colour.peGreen, d2 = v2 - colour.peBlue;
        carry0 = 7 * d0, carry1 = 7 * d1, carry2 = 7 * d2;
        FloydSteinbergSpread(d0, e[0], below0, behind0);
        FloydSteinbergSpread(d1, e[1], below1, behind1);
        FloydSteinbergSpread(d2, e[2], below2, behind2);
    }
    carry_ = {carry0, carry1, carry2};
    below_ = {below0, below1, below2};
    belowBehind_ = {behind0, behind1, behind2};
    SetColumn(x);
    cursor_ = k;
}

// v = x + (E_current[column] + divisor div 2) div divisor, clamped; the error
// v - palette value, when not 0, goes in weighted shares to the taps, whose
// offsets count in the scan direction.
template <class Kernel>
template <class Lookup>
int TDiffusionDitherer<Kernel>::MapPixelWith(Lookup& lookup, std::uint8_t red, std::uint8_t green,
                                             std::uint8_t blue, TPaletteEntry& colour) {
    using dither_detail::ClampByte;
    const std::ptrdiff_t direction = Direction();
    const std::ptrdiff_t at = 3 * (std::ptrdiff_t(Column()) + Kernel::Guard);
    const std::int32_t* current = errors_.data() + rows_[0] + at;
    const int v[3] = {ClampByte(red + (current[0] + Kernel::Divisor / 2) / Kernel::Divisor),
                      ClampByte(green + (current[1] + Kernel::Divisor / 2) / Kernel::Divisor),
                      ClampByte(blue + (current[2] + Kernel::Divisor / 2) / Kernel::Divisor)};
    const int index = TDitherEngine::MapPixelWith(lookup, std::uint8_t(v[0]), std::uint8_t(v[1]),
                                                  std::uint8_t(v[2]), colour);
    const int chosen[3] = {colour.peRed, colour.peGreen, colour.peBlue};
    for (int ch = 0; ch < 3; ++ch) {
        const std::int32_t e = v[ch] - chosen[ch];
        if (e == 0) continue;
        for (const TDiffusionTap& tap : Kernel::Taps)
            errors_[rows_[tap.row] + at + 3 * tap.offset * direction + ch] += e * tap.weight;
    }
    return index;
}

template <class Kernel>
TDiffusionDitherer<Kernel>::TDiffusionDitherer(int width, TColorLookup& lookup)
    : TDitherEngine(width, lookup), errors_(std::size_t(Kernel::Rows) * RowEntries() * 3, 0) {
    for (int i = 0; i < Kernel::Rows; ++i)
        rows_[i] = std::size_t(i) * RowEntries() * 3;
}

template <class Kernel>
int TDiffusionDitherer<Kernel>::MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                         TPaletteEntry& colour) {
    return MapPixelWith(lookup_, red, green, blue, colour);
}

template <class Kernel> void TDiffusionDitherer<Kernel>::EndRow() {
    std::fill_n(errors_.begin() + std::ptrdiff_t(rows_[0]), RowEntries() * 3, 0);
    std::rotate(rows_.begin(), rows_.begin() + 1, rows_.end());
    TurnRow();
}

} // namespace corvelane
