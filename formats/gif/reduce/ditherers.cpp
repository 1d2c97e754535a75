// The ditherers' entry points through the lookup given at creation.

#include <algorithm>
#include <array>

#include "formats/gif/reduce/ditherer_kernels.h"


namespace corvelane {

int TDitherEngine::MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, TPaletteEntry& colour) {
    return MapPixelWith(lookup_, red, green, blue, colour);
}

void TDitherEngine::EndRow() {
    TurnRow();
}

void TDitherEngine::TurnRow() {
    direction_ = -direction_;
    column_ = direction_ > 0 ? 0 : width_ - 1;
}

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int width, TColorLookup& lookup)
    : TDitherEngine(width, lookup), errors_(4 * (std::size_t(width) + 1), 0) {}

int TFloydSteinbergDitherer::MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                      TPaletteEntry& colour) {
    return MapPixelWith(lookup_, red, green, blue, colour);
}

// The shares of the last pixel that are still running go to the entry under
// it; then the row turns: a left-to-right row starts at entry 0, a
// right-to-left row at entry Width, where the row before left its last
// pixel's shares.
void TFloydSteinbergDitherer::EndRow() {
    for (int ch = 0; ch < 3; ++ch) {
        errors_[4 * std::size_t(cursor_) + ch] = std::int16_t(belowBehind_[ch]);
        carry_[ch] = 0;
        below_[ch] = 0;
        belowBehind_[ch] = 0;
    }
    TurnRow();
    cursor_ = Direction() > 0 ? 0 : Width();
}

// The scalar rules, rearranged so that what waits for the colour of the
// pixel before is as short as it can be: one table read for the box answer,
// one for the palette colour, one subtraction, one table read for the share
// and one for the colour's place among the answers. Everything else is known
// before the colour comes, or not needed by the next pixel.
//
// Per channel, with d the error of the pixel before and E the error-row
// entry:
//   carry + E + 8 = 7d + E + 8 = (7v' + E + 8) - 7p', v' and p' the value and
//   palette colour of the pixel before: 7v' + E + 8 is ready early, 7p' is
//   read from a table of seven times the palette;
//   the share clamp((carry + E + 8) div 16, -16, 16) is one read of a table
//   over every sum the terms allow (|E| <= 9 x 255, |carry| <= 7 x 255);
//   v = clamp(x + share, 0, 255), 7v and v's bits in the answers' index are
//   one read of a table over x + share, -16..271.
namespace {

constexpr int ShareBias = 4096;   // the sum lies in -4072..4088
constexpr int ValueBias = 16;     // x + share lies in -16..271
constexpr int ValueEntries = 256 + 2 * ValueBias;

constexpr std::array<std::int8_t, 2 * ShareBias> ShareTable = [] {
    std::array<std::int8_t, 2 * ShareBias> t{};
    for (int i = 0; i < 2 * ShareBias; ++i)
        t[std::size_t(i)] = std::int8_t(std::clamp((i - ShareBias) / 16, -dither_detail::FloydSteinbergMostCorrection,
                                                   dither_detail::FloydSteinbergMostCorrection));
    return t;
}();

struct ValueEntry {
    std::uint32_t bits;     // the value's bits in CacheKey << 9 | BoxPlace
    std::int16_t sevenfold; // 7v
    std::int16_t value;     // v
};

// Channel 0 red, 1 green, 2 blue, as in CacheKey and BoxPlace.
template <int Channel> constexpr std::array<ValueEntry, ValueEntries> MakeValueTable() {
    std::array<ValueEntry, ValueEntries> t{};
    for (int i = 0; i < ValueEntries; ++i) {
        const int v = std::clamp(i - ValueBias, 0, 255);
        t[std::size_t(i)] = ValueEntry{std::uint32_t(((v >> 3) << (9 + 5 * Channel)) | ((v & 7) << (3 * Channel))),
                                       std::int16_t(7 * v), std::int16_t(v)};
    }
    return t;
}
constexpr std::array<ValueEntry, ValueEntries> RedValues = MakeValueTable<0>();
constexpr std::array<ValueEntry, ValueEntries> GreenValues = MakeValueTable<1>();
constexpr std::array<ValueEntry, ValueEntries> BlueValues = MakeValueTable<2>();

// Keeps a pointer made before the colour comes as it is: left alone, the
// compiler folds its parts into the address arithmetic after the table read
// the pixel waits for, which puts them on the wait.
template <class T> inline void Opaque(T*& p) {
#if defined(__GNUC__)
    asm("" : "+r"(p));
#else
    (void)p;
#endif
}

} // namespace

void TFloydSteinbergDitherer::MapFastRow(TFastColorLookup& lookup, const std::uint8_t* source,
                                         std::uint8_t* dest) {
    const int width = Width();
    const int direction = Direction();
    // Held here: a byte stored through dest could otherwise be any memory,
    // the lookup's table pointers included, and be read again for every pixel.
    const std::uint8_t* answers = lookup.answers_.get();
    const bool* done = lookup.done_.data();
    const std::int16_t* colours = lookup.Lanes(0);
    const std::int16_t* minusReds7 = lookup.minusSevenfoldReds_.data();
    const std::int16_t* minusGreens7 = lookup.minusSevenfoldGreens_.data();
    const std::int16_t* minusBlues7 = lookup.minusSevenfoldBlues_.data();
    const std::int8_t* shares = ShareTable.data() + ShareBias + 8;
    std::int16_t* errors = errors_.data();
    // The carry as 7v' - 7p': at the start of the row, the carry and 0.
    std::ptrdiff_t value7r = carry_[0], value7g = carry_[1], value7b = carry_[2];
    std::ptrdiff_t minus7r = 0, minus7g = 0, minus7b = 0;
    std::int32_t belowR = below_[0], belowG = below_[1], belowB = below_[2];
    std::int32_t behindR = belowBehind_[0], behindG = belowBehind_[1], behindB = belowBehind_[2];
    int x = Column();
    int k = cursor_;
    for (; x >= 0 && x < width; x += direction, k += direction) {
        const std::uint8_t* p = source + 3 * std::ptrdiff_t(x);
        std::int16_t* e = errors + 4 * std::ptrdiff_t(k);
        const ValueEntry* r = RedValues.data() + ValueBias + p[2];
        const ValueEntry* g = GreenValues.data() + ValueBias + p[1];
        const ValueEntry* b = BlueValues.data() + ValueBias + p[0];
        const std::int8_t* readyR = shares + value7r + e[0];
        const std::int8_t* readyG = shares + value7g + e[1];
        const std::int8_t* readyB = shares + value7b + e[2];
        Opaque(readyR), Opaque(readyG), Opaque(readyB), Opaque(r), Opaque(g), Opaque(b);
        r += readyR[minus7r];
        g += readyG[minus7g];
        b += readyB[minus7b];
        const std::uint32_t at = r->bits + g->bits + b->bits;
        if (!done[at >> 9]) [[unlikely]]
            lookup.WorkOutBox(int(at >> 9));
        const std::size_t index = answers[at];
        dest[x] = std::uint8_t(index);
        const std::int16_t* chosen = colours + 4 * index;
        const std::int32_t dr = r->value - chosen[0], dg = g->value - chosen[1], db = b->value - chosen[2];
        e[0] = std::int16_t(behindR + 3 * dr);
        e[1] = std::int16_t(behindG + 3 * dg);
        e[2] = std::int16_t(behindB + 3 * db);
        behindR = belowR + 5 * dr;
        behindG = belowG + 5 * dg;
        behindB = belowB + 5 * db;
        belowR = dr;
        belowG = dg;
        belowB = db;
        value7r = r->sevenfold;
        value7g = g->sevenfold;
        value7b = b->sevenfold;
        minus7r = minusReds7[index];
        minus7g = minusGreens7[index];
        minus7b = minusBlues7[index];
    }
    carry_ = {std::int32_t(value7r + minus7r), std::int32_t(value7g + minus7g), std::int32_t(value7b + minus7b)};
    below_ = {belowR, belowG, belowB};
    belowBehind_ = {behindR, behindG, behindB};
    SetColumn(x);
    cursor_ = k;
}

template class TDiffusionDitherer<TStuckiKernel>;
template class TDiffusionDitherer<TSierraKernel>;
template class TDiffusionDitherer<TJaJuNiKernel>;
template class TDiffusionDitherer<TBurkesKernel>;
template class TDiffusionDitherer<TSteveArcheKernel>;

std::unique_ptr<TDitherEngine> CreateDitherer(TDitherKind kind, int width, TColorLookup& lookup) {
    switch (kind) {
    case TDitherKind::dkNone:
        return std::make_unique<TDitherEngine>(width, lookup);
    case TDitherKind::dkFloydSteinberg:
        return std::make_unique<TFloydSteinbergDitherer>(width, lookup);
    case TDitherKind::dkStucki:
        return std::make_unique<TStuckiDitherer>(width, lookup);
    case TDitherKind::dkSierra:
        return std::make_unique<TSierraDitherer>(width, lookup);
    case TDitherKind::dkJaJuNi:
        return std::make_unique<TJaJuNiDitherer>(width, lookup);
    case TDitherKind::dkSteveArche:
        return std::make_unique<TSteveArcheDitherer>(width, lookup);
    case TDitherKind::dkBurkes:
        return std::make_unique<TBurkesDitherer>(width, lookup);
    }
    return nullptr;
}

} // namespace corvelane
