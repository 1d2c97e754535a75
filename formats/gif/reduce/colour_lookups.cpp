// The cached nearest-colour lookup.

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>

#include "formats/gif/reduce/colour_reduction.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvelane {

TFastColorLookup::TFastColorLookup(const HPALETTE& palette) {
    colorCount_ = GetPaletteEntries(palette, 0, 256, palette_.data());
    indexCache_.fill(-1);
    quickIndex_.fill(NoQuickIndex);
    keyLanes_.assign(4 * quickIndex_.size(), 0);
    reds_.fill(Unused);
    greens_.fill(Unused);
    blues_.fill(Unused);
    for (int i = 0; i < colorCount_; ++i) {
        reds_[std::size_t(i)] = palette_[i].peRed;
        greens_[std::size_t(i)] = palette_[i].peGreen;
        blues_[std::size_t(i)] = palette_[i].peBlue;
    }
    for (int i = 0; i < colorCount_; ++i) {
        lanes_[4 * std::size_t(i) + 0] = std::int16_t(palette_[i].peRed);
        lanes_[4 * std::size_t(i) + 1] = std::int16_t(palette_[i].peGreen);
        lanes_[4 * std::size_t(i) + 2] = std::int16_t(palette_[i].peBlue);
    }
    // Entries sharing a key: the lowest index is the one cached.
    for (int i = 0; i < colorCount_; ++i) {
        const int key = CacheKey(palette_[i].peRed, palette_[i].peGreen, palette_[i].peBlue);
        if (indexCache_[key] < 0) Cache(key, i);
    }
}

void TFastColorLookup::Cache(int key, int index) {
    indexCache_[key] = std::int16_t(index);
    quickIndex_[key] = std::uint8_t(index);
    std::copy_n(Lanes(index), 4, &keyLanes_[4 * std::size_t(key)]);
}

int TFastColorLookup::FindUncached(int key, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    int index = indexCache_[key];
    if (index >= 0) return index;
        // The first entry with the smallest distance. A miss is paid once per
        // key, but a photograph meets tens of thousands of keys. Unused slots
        // are farther than any colour.
#if defined(__SSE2__)
    // Eight distances a vector: the smallest, then the first slot holding it.
    const __m128i r = _mm_set1_epi16(red), g = _mm_set1_epi16(green), b = _mm_set1_epi16(blue);
    auto absolute = [](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); };
    __m128i distances[32];
    __m128i smallest = _mm_set1_epi16(std::numeric_limits<std::int16_t>::max());
    for (std::size_t i = 0; i < 32; ++i) {
        auto load = [i](const std::array<std::int16_t, 256>& channel) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(channel.data() + 8 * i));
        };
        distances[i] = _mm_add_epi16(
            _mm_add_epi16(absolute(_mm_sub_epi16(load(reds_), r)), absolute(_mm_sub_epi16(load(greens_), g))),
            absolute(_mm_sub_epi16(load(blues_), b)));
        smallest = _mm_min_epi16(smallest, distances[i]);
    }
    smallest = _mm_min_epi16(smallest, _mm_shuffle_epi32(smallest, _MM_SHUFFLE(1, 0, 3, 2)));
    smallest = _mm_min_epi16(smallest, _mm_shuffle_epi32(smallest, _MM_SHUFFLE(2, 3, 0, 1)));
    smallest = _mm_min_epi16(smallest, _mm_shufflelo_epi16(smallest, _MM_SHUFFLE(2, 3, 0, 1)));
    smallest = _mm_shuffle_epi32(_mm_shufflelo_epi16(smallest, 0), 0);
    index = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(distances[i], smallest));
        if (mask != 0) {
            index = int(8 * i) + std::countr_zero(unsigned(mask)) / 2;
            break;
        }
    }
#else
    // Distance and index in one number: its smallest is the answer.
    int best = std::numeric_limits<int>::max();
    for (int i = 0; i < 256; ++i) {
        const int distance = std::abs(reds_[std::size_t(i)] - red) +
                             std::abs(greens_[std::size_t(i)] - green) +
                             std::abs(blues_[std::size_t(i)] - blue);
        best = std::min(best, (distance << 8) | i);
    }
    index = best & 0xFF;
#endif
    // An empty palette answers 0; ReduceBitmap never asks one.
    Cache(key, index);
    return index;
}

} // namespace corvelane
