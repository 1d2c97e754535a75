#pragma once
// Photographs the right way up: cameras store the sensor's rows as they came
// and record in an Exif (or TIFF) orientation tag how to turn them for
// display. The readers hand the tag over; the load pipeline turns the
// decoded pixels once, unless its load options say to keep the stored order.
//
// The tag's values, as the stored picture must be changed for display:
//   1  as stored                     5  transposed (mirrored along the main diagonal)
//   2  mirrored left to right        6  turned a quarter clockwise
//   3  turned half a turn            7  transverse (mirrored along the other diagonal)
//   4  mirrored top to bottom        8  turned a quarter anticlockwise
// Values 5 to 8 swap width and height.

#include <cstddef>
#include <cstdint>

#include "platform/graphics.h"

namespace corvelane {

// Turns and flips the bitmap in place for orientations 2 to 8, whatever its
// pixel format (the colour table and every other setting are kept). 1, 0,
// values out of range and an empty bitmap change nothing.
void ApplyExifOrientation(TBitmap& bitmap, int orientation);

// The orientation tag (0x0112) of the first picture in an Exif block: the
// body of a JPEG APP1 marker ("Exif\0\0" and a TIFF header) or a bare TIFF
// header and its directories (a PNG eXIf chunk). 0 when there is none or
// the block cannot be read.
int ReadExifOrientation(const std::uint8_t* exif, std::size_t size);

} // namespace corvelane
