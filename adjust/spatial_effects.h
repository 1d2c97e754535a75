#pragma once
// The spatial effects of the adjustable picture and its noise fields. Each
// works in place on a 24-bit bitmap (three bytes a pixel: blue, green, red)
// through row access, rows top to bottom and pixels left to right, so that
// later reads see earlier results where the effect says so.
//
// Sizes the effects' neighbour rules do not cover are handled so that
// nothing is read or written outside the picture:
// - Emboss: a column whose right neighbour three pixels on lies outside
//   takes the pixel directly below (so a picture narrower than 3 pixels
//   uses only that); a picture one row high uses its own row as the
//   neighbour row.
// - Split blur: a lower row or right column that the reflection H - y or
//   W - x would place outside the picture (a distance not smaller than the
//   picture) is the last row or column.
// - Edge trace: a comparison with a neighbour outside the picture (a picture
//   one pixel wide) is skipped.
// - Resample: a source one pixel wide or high reads its only column or row
//   for the right or lower samples, whose weight is then 0.

#include <cstdint>

#include "platform/arith.h"
#include "platform/graphics.h"

// In a namespace of their own: general names such as Resample and Tile
// could meet another folder's, and one static link would silently keep one.
namespace corvelane::effects {

// v := (v + (255 - u)) div 2 with u three pixels right and one row down.
void Emboss(TBitmap& bitmap);
// Blocks of n x n pixels from the top-left corner take their top-left pixel's colour.
void Mosaic(TBitmap& bitmap, int n);
// Each channel := mean of four samples d pixels away diagonally.
void SplitBlur(TBitmap& bitmap, int distance);
// passes + 1 split blurs with distance 3.
void GaussianBlur(TBitmap& bitmap, int passes);
// Smoothing: inner pixels := mean of their four direct neighbours, per pass.
void AntiAlias(TBitmap& bitmap, int passes);
// Black outlines along the borders of the halftone palette's index regions.
void Trace(TBitmap& bitmap, int passes);

// The tile size for n tiles: max(10, W div n) by max(10, H div n).
struct TTileSize {
    int Width = 10;
    int Height = 10;
};
TTileSize TileSize(int pictureWidth, int pictureHeight, int n);
// Draws original, resampled to the tile size, over bitmap at every multiple
// of the tile size that lies within the picture.
void Tile(TBitmap& bitmap, const TBitmap& original, TTileSize tile);
// Bilinear resample with 15 fraction bits of source into target's size.
void Resample(const TBitmap& source, TBitmap& target);

// Fills field (made 24-bit and width x height) with noise offsets
// clamp(Random(level) - level div 2): three draws a pixel (red, green,
// blue) for colour noise, one in all channels for grey noise.
void MakeNoiseField(TBitmap& field, int width, int height, std::int32_t level, bool colour, TRandom& random);

} // namespace corvelane::effects
