// Conversions between PNG rows and the header chunk's image planes. Each
// builder here has its inverse right below it, so the two layouts can be read
// side by side:
//
//   colour type / depth   DIB (bottom-up)        extra plane     alpha plane
//   0 / 1, 4, 8           the row as stored      -               -
//   0 / 2                 4 bits, value 5v       -               -
//   0 / 16                8 bits, high bytes     low bytes       -
//   3 / 1, 4, 8           the row as stored      -               -
//   3 / 2                 4 bits, the index      -               -
//   2 / 8, 16             24 bits B G R (high)   B G R low       -
//   4 / 8, 16             8 bits, grey (high)    grey low        A (hi lo)
//   6 / 8, 16             24 bits B G R (high)   B G R low       A (hi lo)
//
// A 2-bit grey v is kept as the 4-bit grey 5v (5v x 17 = v x 85), so the
// picture is written back as an exact 4-bit image.

#include <cstring>

#include "formats/png/png_format.h"

namespace corvelane::png {

bool ValidDepth(std::uint8_t colorType, std::uint8_t bitDepth) {
    switch (colorType) {
    case ctGrey:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case ctPalette:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case ctRGB:
    case ctGreyAlpha:
    case ctRGBAlpha:
        return bitDepth == 8 || bitDepth == 16;
    default:
        return false;
    }
}

int Channels(std::uint8_t colorType) {
    switch (colorType) {
    case ctRGB:
        return 3;
    case ctGreyAlpha:
        return 2;
    case ctRGBAlpha:
        return 4;
    default:
        return 1;
    }
}

bool IsIdentity(const std::uint8_t* table) {
    for (int i = 0; i < 256; ++i)
        if (table[i] != i) return false;
    return true;
}

namespace {

// RGB <- BGR, 8-bit samples, through the table unless it is the identity.
void SwapRedBlue(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels, const std::uint8_t* gamma,
                 bool identity) {
    if (identity) {
        for (std::size_t x = 0; x < pixels; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    } else {
        for (std::size_t x = 0; x < pixels; ++x) {
            dst[3 * x] = gamma[src[3 * x + 2]];
            dst[3 * x + 1] = gamma[src[3 * x + 1]];
            dst[3 * x + 2] = gamma[src[3 * x]];
        }
    }
}

} // namespace

void BuildPngRow(const TChunkIHDR& h, int y, const std::uint8_t* gamma, bool identity, std::uint8_t* out) {
    BuildPngRowSpan(h, y, 0, std::size_t(h.Width), gamma, identity, out);
}

void BuildPngRowSpan(const TChunkIHDR& h, int y, std::size_t x0, std::size_t w, const std::uint8_t* gamma,
                     bool identity, std::uint8_t* out) {
    const bool deep = h.BitDepth == 16;
    const bool rgb = h.ColorType == ctRGB || h.ColorType == ctRGBAlpha;
    const std::size_t dibOffset = rgb ? 3 * x0 : (deep || h.BitDepth == 8 ? x0 : x0 * h.BitDepth / 8);
    const std::uint8_t* dib = h.DibRow(y) + dibOffset;
    switch (h.ColorType) {
    case ctGrey:
    case ctPalette:
        if (deep) {
            const std::uint8_t* lo = h.ExtraRow(y) + dibOffset;
            for (std::size_t x = 0; x < w; ++x) {
                out[2 * x] = dib[x];
                out[2 * x + 1] = lo[x];
            }
        } else {
            // Depth 2 is stored as 4 in the header before any row is built.
            std::memcpy(out, dib, RowBytes(h.ColorType, h.BitDepth, w));
        }
        break;
    case ctRGB:
        if (deep) {
            const std::uint8_t* lo = h.ExtraRow(y) + dibOffset;
            for (std::size_t x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    out[6 * x + 2 * c] = dib[3 * x + 2 - c];
                    out[6 * x + 2 * c + 1] = lo[3 * x + 2 - c];
                }
        } else {
            SwapRedBlue(dib, out, w, gamma, identity);
        }
        break;
    case ctGreyAlpha: {
        const std::uint8_t* a = h.AlphaRow(y) + x0 * (deep ? 2 : 1);
        if (deep) {
            const std::uint8_t* lo = h.ExtraRow(y) + dibOffset;
            for (std::size_t x = 0; x < w; ++x) {
                out[4 * x] = dib[x];
                out[4 * x + 1] = lo[x];
                out[4 * x + 2] = a[2 * x];
                out[4 * x + 3] = a[2 * x + 1];
            }
        } else {
            for (std::size_t x = 0; x < w; ++x) {
                out[2 * x] = dib[x];
                out[2 * x + 1] = a[x];
            }
        }
        break;
    }
    case ctRGBAlpha: {
        const std::uint8_t* a = h.AlphaRow(y) + x0 * (deep ? 2 : 1);
        if (deep) {
            const std::uint8_t* lo = h.ExtraRow(y) + dibOffset;
            for (std::size_t x = 0; x < w; ++x) {
                for (int c = 0; c < 3; ++c) {
                    out[8 * x + 2 * c] = dib[3 * x + 2 - c];
                    out[8 * x + 2 * c + 1] = lo[3 * x + 2 - c];
                }
                out[8 * x + 6] = a[2 * x];
                out[8 * x + 7] = a[2 * x + 1];
            }
        } else {
            for (std::size_t x = 0; x < w; ++x) {
                out[4 * x] = gamma[dib[3 * x + 2]];
                out[4 * x + 1] = gamma[dib[3 * x + 1]];
                out[4 * x + 2] = gamma[dib[3 * x]];
                out[4 * x + 3] = a[x];
            }
        }
        break;
    }
    default:
        break;
    }
}

void StorePngRow(TChunkIHDR& h, int y, const std::uint8_t* row, const std::uint8_t* gamma, bool identity) {
    const std::size_t w = std::size_t(h.Width);
    std::uint8_t* dib = h.DibRow(y);
    const bool deep = h.BitDepth == 16;
    switch (h.ColorType) {
    case ctGrey:
    case ctPalette:
        if (deep) {
            std::uint8_t* lo = h.ExtraRow(y);
            for (std::size_t x = 0; x < w; ++x) {
                dib[x] = row[2 * x];
                lo[x] = row[2 * x + 1];
            }
        } else if (h.BitDepth == 2) {
            const unsigned scale = h.ColorType == ctGrey ? 5 : 1;
            for (std::size_t x = 0; x < w; ++x)
                SetPackedSample(dib, x, 4, PackedSample(row, x, 2) * scale);
        } else {
            std::memcpy(dib, row, RowBytes(h.ColorType, h.BitDepth, w));
        }
        break;
    case ctRGB:
        if (deep) {
            std::uint8_t* lo = h.ExtraRow(y);
            for (std::size_t x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    dib[3 * x + 2 - c] = row[6 * x + 2 * c];
                    lo[3 * x + 2 - c] = row[6 * x + 2 * c + 1];
                }
        } else {
            // The swap is its own inverse.
            SwapRedBlue(row, dib, w, gamma, identity);
        }
        break;
    case ctGreyAlpha: {
        std::uint8_t* a = h.AlphaRow(y);
        if (deep) {
            std::uint8_t* lo = h.ExtraRow(y);
            for (std::size_t x = 0; x < w; ++x) {
                dib[x] = row[4 * x];
                lo[x] = row[4 * x + 1];
                a[2 * x] = row[4 * x + 2];
                a[2 * x + 1] = row[4 * x + 3];
            }
        } else {
            for (std::size_t x = 0; x < w; ++x) {
                dib[x] = row[2 * x];
                a[x] = row[2 * x + 1];
            }
        }
        break;
    }
    case ctRGBAlpha: {
        std::uint8_t* a = h.AlphaRow(y);
        if (deep) {
            std::uint8_t* lo = h.ExtraRow(y);
            for (std::size_t x = 0; x < w; ++x) {
                for (int c = 0; c < 3; ++c) {
                    dib[3 * x + 2 - c] = row[8 * x + 2 * c];
                    lo[3 * x + 2 - c] = row[8 * x + 2 * c + 1];
                }
                a[2 * x] = row[8 * x + 6];
                a[2 * x + 1] = row[8 * x + 7];
            }
        } else {
            for (std::size_t x = 0; x < w; ++x) {
                dib[3 * x + 2] = gamma[row[4 * x]];
                dib[3 * x + 1] = gamma[row[4 * x + 1]];
                dib[3 * x] = gamma[row[4 * x + 2]];
                a[x] = row[4 * x + 3];
            }
        }
        break;
    }
    default:
        break;
    }
}

} // namespace corvelane::png
