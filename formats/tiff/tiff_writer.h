#pragma once
// The TIFF export: a little-endian TIFF with one image in one uncompressed
// strip and fixed tag sets.
//
// 24-bit and 32-bit pictures (RGB layout), W x H pixels:
//   0        8        "II", 42, offset of the directory (41 + 3WH)
//   8        8        X resolution 877 / 10
//   16       8        Y resolution 877 / 10
//   24       6        bits per sample 8, 8, 8
//   30       11       "Pelam soft" and its terminating zero (ASCII counts it)
//   41       3WH      pixels red, green, blue, top row first, rows unpadded
//   41+3WH   186      15 directory entries, next directory 0
// 4-bit and 8-bit pictures (palette layout) put the colour map (3 x 2^bits
// 16-bit values: reds, greens, blues) at offset 8 before the resolutions and
// the label; every column is written, a 4-bit row in (W + 1) / 2 bytes,
// high nibble first, the last byte of an odd width padded with 0.
// 1-bit pictures and pictures without pixels raise EInvalidGraphic and
// write nothing. 15-bit and 16-bit pictures are written as the 24-bit
// picture of the same colours.

#include <string>

#include "platform/graphics.h"
#include "platform/save_options.h"

namespace corvelane {

inline constexpr const char* kTiffNoPicture = "The picture to write as TIFF has no pixels";
inline constexpr const char* kTiffOneBit = "A 1-bit picture cannot be written as TIFF";

// Writes the TIFF of bitmap to fileName through AtomicSave: on any failure
// an existing file of that name is left as it was.
void StoreTiffFile(const std::string& fileName, const TBitmap& bitmap);
// Writes the TIFF at the stream's position; the file's offsets count from there.
void StoreTiffStream(TStream& stream, const TBitmap& bitmap);
// The TIFF of bitmap as `compression` asks: tcNone is the layout above, byte
// for byte; tcLzw and tcDeflate go through libtiff (tiff_libtiff_writer.cpp)
// with the same pixels, tags and resolution in strips of about 64 KiB.
void StoreTiffStream(TStream& stream, const TBitmap& bitmap, TTiffCompression compression);
// Any other graphic is first drawn onto a true-colour bitmap of its size.
void StoreTiffFile(const std::string& fileName, const TGraphic& graphic);
void StoreTiffStream(TStream& stream, const TGraphic& graphic);

} // namespace corvelane
