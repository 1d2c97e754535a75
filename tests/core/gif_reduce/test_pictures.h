#pragma once
// Small pictures for the colour reduction tests.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/graphics.h"

namespace corvelane::test {

// A 24-bit bitmap whose pixel (x, y) has colour(x, y) (0x00BBGGRR).
inline std::unique_ptr<TBitmap> MakeBitmap(int width, int height,
                                           const std::function<TColor(int, int)>& colour) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(TPixelFormat::pf24bit);
    bitmap->SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap->ScanLine(y);
        for (int x = 0; x < width; ++x) {
            const TColor c = colour(x, y);
            row[3 * x + 0] = GetBValue(c);
            row[3 * x + 1] = GetGValue(c);
            row[3 * x + 2] = GetRValue(c);
        }
    }
    return bitmap;
}

// A reproducible noisy picture with smooth gradients, as a photograph has.
inline std::unique_ptr<TBitmap> MakeNoisyPicture(int width, int height, std::uint32_t seed) {
    return MakeBitmap(width, height, [=](int x, int y) mutable {
        seed = seed * 1664525u + 1013904223u;
        const int noise = int(seed >> 28) - 8;
        auto channel = [&](int base) { return std::uint8_t(std::clamp(base + noise, 0, 255)); };
        return RGB(channel(x * 255 / std::max(1, width - 1)), channel(y * 255 / std::max(1, height - 1)),
                   channel((x + y) * 4 % 256));
    });
}

} // namespace corvelane::test
