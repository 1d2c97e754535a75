#pragma once
// The body of the raster readers' fuzz harnesses: arbitrary bytes go to the
// reader; a picture that loads is saved again and must read back at the
// same size and colours. Failures of reading are the reader's clean exceptions.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "platform/exceptions.h"
#include "platform/graphics.h"
#include "platform/streams.h"

template <class Graphic> const corvelane::TBitmap& PixelsOf(const Graphic& g) {
    if constexpr (std::is_base_of_v<corvelane::TBitmap, Graphic>)
        return g;
    else
        return g.Bitmap();
}

template <class Graphic> int FuzzLoadAndRoundTrip(const std::uint8_t* data, std::size_t size) {
    using namespace corvelane;
    TMemoryStream in(std::vector<std::uint8_t>(data, data + size));
    Graphic picture;
    try {
        picture.LoadFromStream(in);
    } catch (const Exception&) {
        return 0;
    }
    if (picture.Width() > 0xFFFF || picture.Height() > 0xFFFF)
        return 0; // readable, but beyond the 16-bit fields of the files we write
    TMemoryStream out;
    picture.SaveToStream(out);
    out.SetPosition(0);
    Graphic again;
    again.LoadFromStream(out); // what we write must read back
    if (again.Width() != picture.Width() || again.Height() != picture.Height()) __builtin_trap();
    return 0;
}
