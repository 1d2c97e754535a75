#pragma once
// Compares a picture we read with a reference rendering: the largest
// difference of any colour channel over the pixels the reference shows
// opaque (the formats' merged colour is compared, not their transparency).

#include <algorithm>
#include <cstdlib>

#include "platform/graphics.h"
#include "reference_png.h"

namespace corvelane::test {

struct Difference {
    int largest = 0;      // over every channel of every compared pixel
    long long differ = 0; // pixels with any channel off by more than the tolerance
    long long compared = 0;
};

inline Difference CompareWithReference(const TBitmap& picture, const ReferenceImage& reference,
                                       int tolerance) {
    Difference d;
    for (int y = 0; y < reference.height; ++y)
        for (int x = 0; x < reference.width; ++x) {
            const std::uint8_t* e = reference.At(x, y);
            if (e[3] != 255) continue;
            const TColor c = picture.PixelColor(x, y);
            const int diff = std::max({std::abs(int(GetRValue(c)) - e[0]), std::abs(int(GetGValue(c)) - e[1]),
                                       std::abs(int(GetBValue(c)) - e[2])});
            d.largest = std::max(d.largest, diff);
            d.differ += diff > tolerance;
            ++d.compared;
        }
    return d;
}

} // namespace corvelane::test
