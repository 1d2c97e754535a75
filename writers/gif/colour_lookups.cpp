// The cached nearest-colour lookup.

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "writers/gif/colour_reduction.h"

namespace corvelane {

TFastColorLookup::TFastColorLookup(const HPALETTE& palette) {
    colorCount_ = GetPaletteEntries(palette, 0, 256, palette_.data());
    indexCache_.fill(-1);
    quickIndex_.fill(NoQuickIndex);
    keyLanes_.assign(4 * quickIndex_.size(), 0);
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
    // Every distance first, then the smallest, then the first entry that has
    // it: the same answer as one pass keeping the first best, in loops the
    // compiler turns into vector code (a miss is paid once per key, but a
    // photograph meets tens of thousands of keys).
    std::array<std::int16_t, 256> distance;
    for (std::size_t i = 0; i < 256; ++i)
        distance[i] = std::int16_t(std::abs(reds_[i] - red) + std::abs(greens_[i] - green) +
                                   std::abs(blues_[i] - blue));
    std::int16_t best = std::numeric_limits<std::int16_t>::max();
    for (int i = 0; i < colorCount_; ++i)
        best = std::min(best, distance[std::size_t(i)]);
    index = 0;
    while (index < colorCount_ && distance[std::size_t(index)] != best)
        ++index;
    // An empty palette answers 0; ReduceBitmap never asks one.
    Cache(key, index);
    return index;
}

} // namespace corvelane
