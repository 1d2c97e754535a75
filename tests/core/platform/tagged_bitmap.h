#pragma once
// A bitmap handed over as a reader hands its pixels: with the facts it
// found in the file, for tests of the load steps that need no file.

#include <utility>

#include "platform/graphics.h"

namespace corvelane {

class TaggedBitmap : public TBitmap {
public:
    TaggedBitmap(const TBitmap& pixels, TDecodedFacts facts) {
        TBitmap::operator=(pixels);
        Facts() = std::move(facts);
    }
    TaggedBitmap(const TBitmap& pixels, int orientation)
        : TaggedBitmap(pixels, TDecodedFacts{orientation, {}, TAlphaKind::akNone}) {}
};

} // namespace corvelane
