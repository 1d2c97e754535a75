// The cached nearest-colour lookup.

#include <cstdlib>

#include "writers/gif/colour_reduction.h"

namespace corvelane {

TFastColorLookup::TFastColorLookup(const HPALETTE& palette) {
    colorCount_ = GetPaletteEntries(palette, 0, 256, palette_.data());
    indexCache_.fill(-1);
    // Entries sharing a key: the lowest index is the one cached.
    for (int i = 0; i < colorCount_; ++i) {
        std::int16_t& slot =
            indexCache_[CacheKey(palette_[i].peRed, palette_[i].peGreen, palette_[i].peBlue)];
        if (slot < 0) slot = std::int16_t(i);
    }
}

int TFastColorLookup::Search(int key, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    int best = 0;
    int bestDistance = 1 << 30;
    for (int i = 0; i < colorCount_; ++i) {
        const int distance = std::abs(int(palette_[i].peRed) - red) +
                             std::abs(int(palette_[i].peGreen) - green) +
                             std::abs(int(palette_[i].peBlue) - blue);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    indexCache_[key] = std::int16_t(best);
    return best;
}

} // namespace corvelane
