#include "adjust/spatial_effects.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace corvelane::effects {

namespace {

// Row pointers of a bitmap, fetched once: the first write access unshares
// the pixels, the rest only index.
std::vector<std::uint8_t*> Rows(TBitmap& bitmap) {
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(bitmap.Height()));
    for (int y = 0; y < bitmap.Height(); ++y)
        rows[static_cast<std::size_t>(y)] = bitmap.ScanLine(y);
    return rows;
}

std::uint8_t* Pixel(std::uint8_t* row, std::int64_t x) {
    return row + 3 * x;
}

// One row of emboss against its neighbour row u, which is the row itself in
// a picture one row high: each result depends only on bytes further right,
// not yet written, so one pass over the bytes serves.
void EmbossRow(std::uint8_t* row, const std::uint8_t* u, int width) {
    const int far = 3 * std::max(width - 3, 0);
    for (int i = 0; i < far; ++i)
        row[i] = static_cast<std::uint8_t>((row[i] + (255 - u[i + 9])) / 2);
    for (int i = far; i < 3 * width; ++i)
        row[i] = static_cast<std::uint8_t>((row[i] + (255 - u[i])) / 2);
}

} // namespace

void Emboss(TBitmap& bitmap) {
    const int w = bitmap.Width();
    const int h = bitmap.Height();
    if (w <= 0 || h <= 0) return;
    auto rows = Rows(bitmap);
    for (int y = 0; y + 1 < h; ++y)
        EmbossRow(rows[y], rows[y + 1], w);
    // The bottom row looks up at the row above, already embossed.
    EmbossRow(rows[h - 1], rows[h >= 2 ? h - 2 : h - 1], w);
}

void Mosaic(TBitmap& bitmap, int n) {
    const std::int64_t w = bitmap.Width();
    const std::int64_t h = bitmap.Height();
    if (n <= 1 || w <= 0 || h <= 0) return;
    auto rows = Rows(bitmap);
    for (std::int64_t top = 0; top < h; top += n) {
        std::uint8_t* row = rows[top];
        for (std::int64_t left = 0; left < w; left += n) {
            const std::uint8_t* colour = Pixel(row, left);
            const std::int64_t right = std::min(w, left + n);
            for (std::int64_t x = left + 1; x < right; ++x)
                std::memcpy(Pixel(row, x), colour, 3);
        }
        // The block's other rows repeat its finished top row.
        const std::int64_t bottom = std::min(h, top + n);
        for (std::int64_t y = top + 1; y < bottom; ++y)
            std::memcpy(rows[y], row, static_cast<std::size_t>(3 * w));
    }
}

void SplitBlur(TBitmap& bitmap, int distance) {
    const int w = bitmap.Width();
    const int h = bitmap.Height();
    if (distance < 1 || w <= 0 || h <= 0) return;
    auto rows = Rows(bitmap);
    // Near the bottom and right edges the far samples reflect to H - y and
    // W - x, which for y = 0 (or x = 0) is outside once the distance reaches
    // the picture's size: the last row or column is taken then.
    std::vector<int> left(static_cast<std::size_t>(w)), right(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) {
        left[x] = x - distance >= 0 ? x - distance : x;
        right[x] = std::min(x + distance < w ? x + distance : w - x, w - 1);
    }
    // Columns whose left and right samples lie at x - d and x + d.
    const int inner = std::max(w - distance, distance);
    for (int y = 0; y < h; ++y) {
        const int up = y - distance >= 0 ? y - distance : y;
        const int down = std::min(y + distance < h ? y + distance : h - y, h - 1);
        const std::uint8_t* upper = rows[up];
        const std::uint8_t* lower = rows[down];
        std::uint8_t* row = rows[y];
        auto blur = [&](int x) {
            const int l = 3 * left[x];
            const int r = 3 * right[x];
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = static_cast<std::uint8_t>(
                    (upper[l + c] + lower[l + c] + upper[r + c] + lower[r + c]) / 4);
        };
        if (up == y || down == y) {
            // The row samples itself: pixel by pixel, each seeing those before it.
            for (int x = 0; x < w; ++x)
                blur(x);
            continue;
        }
        // The row reads other rows only, so the order within it does not
        // matter: the edge columns one by one, the inner ones as bytes.
        for (int x = 0; x < std::min(distance, w); ++x)
            blur(x);
        for (int x = inner; x < w; ++x)
            blur(x);
        const int offset = 3 * distance;
        for (int i = 3 * distance; i < 3 * (w - distance); ++i)
            row[i] = static_cast<std::uint8_t>(
                (upper[i - offset] + lower[i - offset] + upper[i + offset] + lower[i + offset]) / 4);
    }
}

void GaussianBlur(TBitmap& bitmap, int passes) {
    for (int i = 0; i <= passes; ++i)
        SplitBlur(bitmap, 3);
}

void AntiAlias(TBitmap& bitmap, int passes) {
    const int w = bitmap.Width();
    const int h = bitmap.Height();
    if (w < 3 || h < 3) return;
    auto rows = Rows(bitmap);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 1; y < h - 1; ++y) {
            const std::uint8_t* upper = rows[y - 1];
            const std::uint8_t* lower = rows[y + 1];
            std::uint8_t* row = rows[y];
            for (int i = 3; i < 3 * (w - 1); ++i)
                row[i] = static_cast<std::uint8_t>((upper[i] + lower[i] + row[i - 3] + row[i + 3]) / 4);
        }
}

void Trace(TBitmap& bitmap, int passes) {
    const int w = bitmap.Width();
    const int h = bitmap.Height();
    if (passes < 1 || w <= 0 || h <= 0) return;
    // The index copy through the halftone palette; only its indices are compared.
    TBitmap index;
    index.Assign(&bitmap);
    index.SetPixelFormat(TPixelFormat::pf8bit);
    std::vector<const std::uint8_t*> indexRows(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        indexRows[y] = std::as_const(index).ScanLine(y);
    auto rows = Rows(bitmap);

    bool started = false;
    std::uint8_t reference = 0;
    auto mark = [&](int x, int y) { std::memset(Pixel(rows[y], x), 0, 3); };
    auto compare = [&](int px, int py, int qx, int qy) {
        if (qx < 0 || qx >= w) return; // a picture one pixel wide has no side neighbour
        const std::uint8_t p = indexRows[py][px];
        const std::uint8_t q = indexRows[qy][qx];
        if (p == q) return;
        if (!started) {
            reference = q;
            started = true;
            mark(px, py);
        } else if (p == reference) {
            mark(qx, qy);
        } else {
            mark(px, py);
        }
    };
    for (int pass = 1; pass <= passes; ++pass) {
        for (int y = 0; y + 1 < h; ++y)
            for (int x = 0; x <= std::max(w - 3, 0); ++x) {
                compare(x, y, x + 1, y);
                compare(x, y, x, y + 1);
            }
        if (pass >= 2)
            for (int y = h - 1; y >= 1; --y)
                for (int x = w - 1; x >= std::min(2, w - 1); --x) {
                    compare(x, y, x - 1, y);
                    compare(x, y, x, y - 1);
                }
    }
}

TTileSize TileSize(int pictureWidth, int pictureHeight, int n) {
    TTileSize size;
    if (n <= 0) return size;
    size.Width = std::max(10, pictureWidth / n);
    size.Height = std::max(10, pictureHeight / n);
    return size;
}

void Tile(TBitmap& bitmap, const TBitmap& original, TTileSize tileSize) {
    const int w = bitmap.Width();
    const int h = bitmap.Height();
    if (w <= 0 || h <= 0 || tileSize.Width <= 0 || tileSize.Height <= 0) return;
    TBitmap tile;
    tile.SetPixelFormat(TPixelFormat::pf24bit);
    tile.SetWidth(tileSize.Width);
    tile.SetHeight(tileSize.Height);
    Resample(original, tile);
    auto rows = Rows(bitmap);
    // Tiles at every multiple of the tile size, clipped at the right and bottom.
    for (std::int64_t top = 0; top < h; top += tileSize.Height)
        for (std::int64_t y = top; y < std::min<std::int64_t>(h, top + tileSize.Height); ++y) {
            const std::uint8_t* tileRow = std::as_const(tile).ScanLine(static_cast<int>(y - top));
            for (std::int64_t left = 0; left < w; left += tileSize.Width) {
                const std::int64_t count = std::min<std::int64_t>(w - left, tileSize.Width);
                std::memcpy(Pixel(rows[y], left), tileRow, static_cast<std::size_t>(3 * count));
            }
        }
}

void Resample(const TBitmap& source, TBitmap& target) {
    if (source.PixelFormat() != TPixelFormat::pf24bit) {
        TBitmap converted(source);
        converted.SetPixelFormat(TPixelFormat::pf24bit);
        Resample(converted, target);
        return;
    }
    if (target.PixelFormat() != TPixelFormat::pf24bit) target.SetPixelFormat(TPixelFormat::pf24bit);
    const std::int64_t sw = source.Width();
    const std::int64_t sh = source.Height();
    const int dw = target.Width();
    const int dh = target.Height();
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    // Fixed point with 15 fraction bits; (sw - 1) x 32768 needs 64 bits
    // beyond 65536 pixels.
    constexpr std::int64_t one = 32768;
    const std::int64_t xs = ((sw - 1) * one) / dw;
    const std::int64_t ys = ((sh - 1) * one) / dh;
    std::int64_t sy = 0;
    for (int ty = 0; ty < dh; ++ty, sy += ys) {
        const std::int64_t y0 = std::min(sy / one, sh - 1);
        const std::int64_t y1 = y0 + 1 < sh ? y0 + 1 : y0;
        const std::int64_t fy = sy % one;
        const std::int64_t gy = one - fy;
        const std::uint8_t* upper = source.ScanLine(static_cast<int>(y0));
        const std::uint8_t* lower = source.ScanLine(static_cast<int>(y1));
        std::uint8_t* out = target.ScanLine(ty);
        std::int64_t sx = 0;
        for (int tx = 0; tx < dw; ++tx, sx += xs) {
            const std::int64_t x0 = std::min(sx / one, sw - 1);
            const std::int64_t x1 = x0 + 1 < sw ? x0 + 1 : x0;
            const std::int64_t fx = sx % one;
            const std::int64_t wb = (fx * gy) / one;
            const std::int64_t wa = gy - wb;
            const std::int64_t wd = (fx * fy) / one;
            const std::int64_t wc = fy - wd;
            for (int c = 0; c < 3; ++c)
                out[3 * tx + c] =
                    static_cast<std::uint8_t>((upper[3 * x0 + c] * wa + upper[3 * x1 + c] * wb +
                                               lower[3 * x0 + c] * wc + lower[3 * x1 + c] * wd) /
                                              one);
        }
    }
}

void MakeNoiseField(TBitmap& field, int width, int height, std::int32_t level, bool colour, TRandom& random) {
    field.SetPixelFormat(TPixelFormat::pf24bit);
    field.SetWidth(width);
    field.SetHeight(height);
    const std::int32_t half = level / 2;
    auto draw = [&] { return static_cast<std::uint8_t>(std::clamp(random.Random(level) - half, 0, 255)); };
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = field.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = Pixel(row, x);
            if (colour) {
                p[2] = draw(); // red, then green, then blue
                p[1] = draw();
                p[0] = draw();
            } else {
                p[0] = p[1] = p[2] = draw();
            }
        }
    }
}

} // namespace corvelane::effects
