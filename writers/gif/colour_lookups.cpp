// The cached nearest-colour lookup.

#include <algorithm>
#include <cstdlib>

#include "writers/gif/colour_reduction.h"

namespace corvelane {

TFastColorLookup::TFastColorLookup(const HPALETTE& palette) {
    colorCount_ = GetPaletteEntries(palette, 0, 256, palette_.data());
    indexCache_.fill(-1);
    quickIndex_.fill(NoQuickIndex);
    keyLanes_.assign(4 * quickIndex_.size(), 0);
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
    int bestDistance = 1 << 30;
    for (int i = 0; i < colorCount_; ++i) {
        const int distance = std::abs(int(palette_[i].peRed) - red) +
                             std::abs(int(palette_[i].peGreen) - green) +
                             std::abs(int(palette_[i].peBlue) - blue);
        if (distance < bestDistance) {
            bestDistance = distance;
            index = i;
        }
    }
    // An empty palette answers 0; ReduceBitmap never asks one.
    index = std::max(index, 0);
    Cache(key, index);
    return index;
}

} // namespace corvelane
