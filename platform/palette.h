#pragma once
// Logical palettes as small owned objects behind a handle-like value. A
// palette, once made, does not change; copying a handle shares it.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/types.h"

namespace corvelane {

struct TPaletteEntry {
    std::uint8_t peRed = 0;
    std::uint8_t peGreen = 0;
    std::uint8_t peBlue = 0;
    std::uint8_t peFlags = 0;
    friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};

constexpr std::uint8_t PC_RESERVED = 0x01;
constexpr std::uint8_t PC_EXPLICIT = 0x02;
constexpr std::uint8_t PC_NOCOLLAPSE = 0x04;

// One entry of a DIB colour table: blue, green, red, reserved.
struct TRGBQuad {
    std::uint8_t rgbBlue = 0;
    std::uint8_t rgbGreen = 0;
    std::uint8_t rgbRed = 0;
    std::uint8_t rgbReserved = 0;
    friend bool operator==(const TRGBQuad&, const TRGBQuad&) = default;
};

struct TLogPalette {
    std::uint16_t palVersion = 0x300;
    std::vector<TPaletteEntry> palPalEntry;
};

// The handle: null (0) or a shared, immutable palette.
class HPALETTE {
public:
    HPALETTE() = default;
    HPALETTE(std::nullptr_t) {}
    explicit operator bool() const { return data_ != nullptr; }
    bool operator==(const HPALETTE& o) const { return data_ == o.data_; }
    bool operator==(std::nullptr_t) const { return data_ == nullptr; }
    int Count() const { return data_ ? static_cast<int>(data_->size()) : 0; }
    const std::vector<TPaletteEntry>& Entries() const;

private:
    friend HPALETTE CreatePalette(const TLogPalette&);
    std::shared_ptr<const std::vector<TPaletteEntry>> data_;
};

// A null handle when the palette has no entries or its version is not 0x300.
HPALETTE CreatePalette(const TLogPalette& logPalette);
HPALETTE CreatePalette(const std::vector<TPaletteEntry>& entries);
// Copies up to count entries from start; returns the number copied (0 for a null handle).
int GetPaletteEntries(const HPALETTE& palette, int start, int count, TPaletteEntry* entries);
// Releasing a handle: the palette goes when its last holder lets it go.
inline void DeleteObject(HPALETTE& palette) {
    palette = HPALETTE();
}

// The stock default palette: the 20 standard system colours (the first 10 and
// the last 10 of the system palette), in that order.
HPALETTE GetStockDefaultPalette();
const std::vector<TPaletteEntry>& SystemPaletteEntries20();
// The fixed 256-colour halftone palette; the 8-bit conversion maps to it.
HPALETTE CreateHalftonePalette();
const std::vector<TPaletteEntry>& HalftonePaletteEntries();
// The 16 standard VGA colours used for 4-bit conversion.
const std::vector<TPaletteEntry>& VGAPaletteEntries16();

// Index of the entry nearest to (r, g, b) by squared RGB distance; the lowest
// index wins a tie.
int NearestPaletteIndex(const std::vector<TRGBQuad>& table, std::uint8_t r, std::uint8_t g, std::uint8_t b);

std::vector<TRGBQuad> ToColorTable(const std::vector<TPaletteEntry>& entries);
std::vector<TPaletteEntry> ToPaletteEntries(const std::vector<TRGBQuad>& table);

} // namespace corvelane
