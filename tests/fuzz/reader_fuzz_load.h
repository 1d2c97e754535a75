#pragma once
// The body of the fuzz harnesses of the read-only picture readers: arbitrary
// bytes go to the reader, which either fails with its clean exception or
// gives a picture whose every row can be walked. Pictures are capped at
// 16 MiB so that the fuzzer spends its time on the decoders, not on memset.
// FuzzTrueColourLoad serves the readers that always give a 24 or 32-bit
// bitmap (WebP, HEIF, JPEG XL): it also checks the pixel format and reads
// every pixel, not only the ends of each row.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/exceptions.h"
#include "platform/graphics.h"
#include "platform/streams.h"

template <class Graphic, bool TrueColour = false> int FuzzLoad(const std::uint8_t* data, std::size_t size) {
    using namespace corvelane;
    static const bool limited = [] {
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
    if (picture.Empty()) __builtin_trap(); // a read picture has pixels
    if constexpr (TrueColour) {
        const TPixelFormat pf = picture.PixelFormat();
        if (pf != TPixelFormat::pf24bit && pf != TPixelFormat::pf32bit) __builtin_trap();
    }
    // The first and last pixel of every row, read into a sink the compiler
    // cannot drop, so that a row shorter than its width shows.
    static volatile unsigned sink;
    for (int y = 0; y < picture.Height(); ++y) {
        if constexpr (TrueColour) {
            for (int x = 0; x < picture.Width(); ++x)
                sink = picture.PixelColor(x, y);
        } else {
            sink = picture.PixelColor(picture.Width() - 1, y) + picture.PixelColor(0, y);
        }
    }
    (void)sink;
    return 0;
}

template <class Graphic> int FuzzTrueColourLoad(const std::uint8_t* data, std::size_t size) {
    return FuzzLoad<Graphic, true>(data, size);
}
