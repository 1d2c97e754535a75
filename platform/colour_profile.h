#pragma once
// Colours as shot: a picture that embeds an ICC profile other than sRGB
// (cameras' Adobe RGB, phones' Display P3) holds numbers that mean other
// colours than the same numbers on an sRGB screen and in the files we write.
// The readers hand the embedded profile here once the pixels are decoded.

#include <cstddef>
#include <cstdint>

#include "platform/graphics.h"

namespace corvelane {

// Converts the bitmap's colours from the profile to sRGB through Little CMS
// with the perceptual intent: the pixels of a 24- or 32-bit bitmap (alpha
// kept), the colour table of an indexed one. Returns true when it converted.
// Returns false, leaving the bitmap byte for byte as it was, when the
// profile is empty, unreadable, not an RGB profile, or sRGB itself (a
// profile whose colours match sRGB's), and for other pixel formats.
bool ConvertToSRGB(TBitmap& bitmap, const std::uint8_t* icc, std::size_t size);

} // namespace corvelane
