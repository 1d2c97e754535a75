// The ditherers' entry points through the lookup given at creation.

#include "formats/gif/reduce/ditherer_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// The scalar rules with the channels in 16-bit lanes red, green, blue, unused
// (every term fits, see errors_):
//   v = clamp(x + clamp((carry + E[k] + 8) div 16, -16, 16)), the division
//   truncating (a negative sum is raised by 15 before the shift), the outer
//   clamp by a saturating pack to bytes, which also gives the colour its box
//   and its place in the box for the lookup's answers;
//   e = v - palette value; carry = 7e, E[k] = below-behind + 3e,
//   below-behind = below + 5e, below = e.
void TFloydSteinbergDitherer::MapFastRow(TFastColorLookup& lookup, const std::uint8_t* source,
                                         std::uint8_t* dest) {
    const int width = Width();
    const int direction = Direction();
    const __m128i zero = _mm_setzero_si128();
    const __m128i eight = _mm_set1_epi16(8);
    const __m128i fifteen = _mm_set1_epi16(15);
    const __m128i mostShare = _mm_set1_epi16(dither_detail::FloydSteinbergMostCorrection);
    const __m128i leastShare = _mm_set1_epi16(-dither_detail::FloydSteinbergMostCorrection);
    auto lanes = [](const std::array<std::int32_t, 3>& t) {
        return _mm_setr_epi16(std::int16_t(t[0]), std::int16_t(t[1]), std::int16_t(t[2]), 0, 0, 0, 0, 0);
    };
    __m128i carry = lanes(carry_);
    __m128i below = lanes(below_);
    __m128i behind = lanes(belowBehind_);
    int x = Column();
    int k = cursor_;
    std::int16_t* errors = errors_.data();
    // Held here: a byte stored through dest could otherwise be any memory,
    // the lookup's table pointers included, and be read again for every pixel.
    const std::uint8_t* answers = lookup.answers_.get();
    const bool* done = lookup.done_.data();
    const std::int16_t* colours = lookup.Lanes(0);
    for (; x >= 0 && x < width; x += direction, k += direction) {
        const std::uint8_t* p = source + 3 * std::ptrdiff_t(x);
        __m128i* entry = reinterpret_cast<__m128i*>(errors + 4 * std::ptrdiff_t(k));
        const __m128i e = _mm_loadl_epi64(entry);
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(carry, e), eight);
        const __m128i share = _mm_min_epi16(
            _mm_max_epi16(
                _mm_srai_epi16(_mm_add_epi16(sum, _mm_and_si128(_mm_srai_epi16(sum, 15), fifteen)), 4),
                leastShare),
            mostShare);
        const int rgb = p[2] | (p[1] << 8) | (p[0] << 16);
        const __m128i input = _mm_unpacklo_epi8(_mm_cvtsi32_si128(rgb), zero);
        const __m128i v8 = _mm_packus_epi16(_mm_add_epi16(input, share), zero);
        const int w = _mm_cvtsi128_si32(v8); // red | green << 8 | blue << 16
        const int key = ((w >> 3) & 0x1F) | ((w >> 6) & 0x3E0) | ((w >> 9) & 0x7C00);
        const int place = (w & 7) | ((w >> 5) & 0x38) | ((w >> 10) & 0x1C0);
        if (!done[key]) [[unlikely]]
            lookup.WorkOutBox(key);
        const int index = answers[(std::size_t(key) << 9) | std::size_t(place)];
        const __m128i chosen =
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(colours + 4 * std::ptrdiff_t(index)));
        dest[x] = std::uint8_t(index);
        const __m128i d = _mm_sub_epi16(_mm_unpacklo_epi8(v8, zero), chosen);
        carry = _mm_sub_epi16(_mm_slli_epi16(d, 3), d);
        _mm_storel_epi64(entry, _mm_add_epi16(behind, _mm_add_epi16(d, _mm_add_epi16(d, d))));
        behind = _mm_add_epi16(below, _mm_add_epi16(d, _mm_slli_epi16(d, 2)));
        below = d;
    }
    auto unlanes = [](__m128i v) {
        alignas(16) std::int16_t t[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(t), v);
        return std::array<std::int32_t, 3>{t[0], t[1], t[2]};
    };
    carry_ = unlanes(carry);
    below_ = unlanes(below);
    belowBehind_ = unlanes(behind);
    SetColumn(x);
    cursor_ = k;
}
#else
void TFloydSteinbergDitherer::MapFastRow(TFastColorLookup& lookup, const std::uint8_t* source,
                                         std::uint8_t* dest) {
    MapRowScalar(lookup, source, dest);
}
#endif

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
