#pragma once
// The body of the harnesses of readers that give a 24 or 32-bit bitmap
// (WebP, HEIF, JPEG XL): arbitrary bytes go to the reader, whose failures
// must be its clean exceptions; a picture that loads must be a 24 or
// 32-bit bitmap of the size it claims, every pixel of it readable.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/exceptions.h"
#include "platform/graphics.h"
#include "platform/streams.h"

template <class Graphic> int FuzzBitmapReader(const std::uint8_t* data, std::size_t size) {
    using namespace corvelane;
    static const bool limited = [] {
        // Pictures of a few megapixels are plenty to find faults in.
        SetPictureSizeLimitForTesting(std::size_t(16) << 20);
        return true;
    }();
    (void)limited;
    TMemoryStream in(std::vector<std::uint8_t>(data, data + size));
    Graphic picture;
    try {
        picture.LoadFromStream(in);
    } catch (const Exception&) {
        return 0;
    }
    const TPixelFormat pf = picture.PixelFormat();
    if ((pf != TPixelFormat::pf24bit && pf != TPixelFormat::pf32bit) || picture.Empty()) __builtin_trap();
    unsigned sum = 0;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            sum += picture.PixelColor(x, y);
    return sum == 1 ? 0 : 0;
}
