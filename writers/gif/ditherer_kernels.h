#pragma once
// The per-pixel work of the ditherers, as templates over the lookup class:
// included by the ditherers' own definitions and by ReduceBitmap's row loop,
// where the lookup's class is known and its FindIndex is called directly.

#include <algorithm>

#include "writers/gif/colour_reduction.h"

namespace corvelane {

namespace dither_detail {
inline int ClampByte(int v) {
    return std::clamp(v, 0, 255);
}
} // namespace dither_detail

// Step by step for each channel, k the cursor into the error row E:
//   v = x + (carry + E[k] + 8) div 16, clamped to 0..255, kept in carry;
//   after the lookup, e = v - palette value; when e is not 0:
//   E[k] = below-behind + 3e, below-behind = below + 5e, below = e, carry = 7e;
//   when e is 0 only carry is reset and E[k] keeps what it held.
// The entry read is the one written, so one row of Width + 2 entries serves
// both the row in progress and the next.
template <class Lookup>
int TFloydSteinbergDitherer::MapPixelWith(Lookup& lookup, std::uint8_t red, std::uint8_t green,
                                          std::uint8_t blue, TPaletteEntry& colour) {
    using dither_detail::ClampByte;
    std::int32_t* e = errors_.data() + 3 * std::ptrdiff_t(cursor_);
    carry_[0] = ClampByte(red + (carry_[0] + e[0] + 8) / 16);
    carry_[1] = ClampByte(green + (carry_[1] + e[1] + 8) / 16);
    carry_[2] = ClampByte(blue + (carry_[2] + e[2] + 8) / 16);
    const int index = TDitherEngine::MapPixelWith(lookup, std::uint8_t(carry_[0]), std::uint8_t(carry_[1]),
                                                  std::uint8_t(carry_[2]), colour);
    const int chosen[3] = {colour.peRed, colour.peGreen, colour.peBlue};
    for (int ch = 0; ch < 3; ++ch) {
        const std::int32_t d = carry_[ch] - chosen[ch];
        if (d != 0) {
            e[ch] = belowBehind_[ch] + 3 * d;
            belowBehind_[ch] = below_[ch] + 5 * d;
            below_[ch] = d;
            carry_[ch] = 7 * d;
        } else {
            carry_[ch] = 0;
        }
    }
    cursor_ += Direction();
    return index;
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
