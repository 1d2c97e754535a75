#pragma once
// The body of the fuzz harnesses of the read-only picture readers: arbitrary
// bytes go to the reader, which either fails with its clean exception or
// gives a picture whose every row can be walked. Pictures are capped at
// 16 MiB so that the fuzzer spends its time on the decoders, not on memset.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/exceptions.h"
#include "platform/graphics.h"
#include "platform/streams.h"

template <class Graphic> int FuzzLoad(const std::uint8_t* data, std::size_t size) {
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
    // The first and last pixel of every row, read into a sink the compiler
    // cannot drop, so that a row shorter than its width shows.
    static volatile unsigned sink;
    for (int y = 0; y < picture.Height(); ++y)
        sink = picture.PixelColor(picture.Width() - 1, y) + picture.PixelColor(0, y);
    (void)sink;
    return 0;
}
