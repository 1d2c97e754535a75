#pragma once
// Plain restatements of the dithering rules, written for clarity rather than
// speed, to check the ditherers against: a whole picture of error terms
// instead of rolling rows, every pixel's order worked out from its row.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/gif/reduce/colour_reduction.h"

namespace corvelane::test {

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // red, green, blue per pixel, rows top to bottom
    const std::uint8_t* At(int x, int y) const { return &rgb[3 * (std::size_t(y) * width + x)]; }
};

inline Pixels PixelsOf(const TBitmap& bitmap) {
    Pixels p{bitmap.Width(), bitmap.Height(), {}};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const TColor c = bitmap.PixelColor(x, y);
            p.rgb.insert(p.rgb.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
        }
    return p;
}

// Column of the i-th pixel visited in row y: left to right on even rows.
inline int VisitedColumn(int width, int y, int i) {
    return y % 2 == 0 ? i : width - 1 - i;
}

// The nearest colour by a search of every entry (the first of equals), to
// check a lookup's tables against.
class TFullSearchLookup final : public TColorLookup {
public:
    explicit TFullSearchLookup(std::vector<TPaletteEntry> entries) : entries_(std::move(entries)) {
        colorCount_ = int(entries_.size());
    }
    int FindIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue, TPaletteEntry& colour) override {
        int best = 0, bestDistance = 1 << 30;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const int d = std::abs(entries_[i].peRed - red) + std::abs(entries_[i].peGreen - green) +
                          std::abs(entries_[i].peBlue - blue);
            if (d < bestDistance) best = int(i), bestDistance = d;
        }
        const TPaletteEntry& e = entries_[std::size_t(best)];
        colour = TPaletteEntry{e.peRed, e.peGreen, e.peBlue, 0};
        return best;
    }

private:
    std::vector<TPaletteEntry> entries_;
};

// The lookup's index for v, with the chosen colour in `chosen`.
inline int Choose(TColorLookup& lookup, const int v[3], int chosen[3]) {
    TPaletteEntry c;
    const int index = lookup.FindIndex(std::uint8_t(v[0]), std::uint8_t(v[1]), std::uint8_t(v[2]), c);
    chosen[0] = c.peRed, chosen[1] = c.peGreen, chosen[2] = c.peBlue;
    return index;
}

// Floyd-Steinberg with one error row of width + 1 entries per channel and the
// carry, below and below-behind terms of the row in progress. The shares a
// pixel hands on are held to 16 levels per channel.
inline std::vector<int> ReferenceFloydSteinberg(const Pixels& p, TColorLookup& lookup) {
    std::vector<int> out(std::size_t(p.width) * p.height);
    std::vector<int> row[3];
    for (auto& r : row)
        r.assign(std::size_t(p.width) + 1, 0);
    for (int y = 0; y < p.height; ++y) {
        const bool leftToRight = y % 2 == 0;
        // Column x reads entry x on a left-to-right row and x + 1 on the other.
        int k = leftToRight ? 0 : p.width;
        int carry[3] = {0, 0, 0}, below[3] = {0, 0, 0}, behind[3] = {0, 0, 0};
        for (int i = 0; i < p.width; ++i) {
            const int x = VisitedColumn(p.width, y, i);
            int v[3];
            for (int ch = 0; ch < 3; ++ch) {
                const int sum = carry[ch] + row[ch][k] + 8;
                const int share = std::clamp(sum / 16, -16, 16); // truncating toward zero
                v[ch] = std::clamp(p.At(x, y)[ch] + share, 0, 255);
            }
            int chosen[3];
            out[std::size_t(y) * p.width + x] = Choose(lookup, v, chosen);
            // Every pixel moves the terms on, a zero error included.
            for (int ch = 0; ch < 3; ++ch) {
                const int e = v[ch] - chosen[ch];
                row[ch][k] = behind[ch] + 3 * e;
                behind[ch] = below[ch] + 5 * e;
                below[ch] = e;
                carry[ch] = 7 * e;
            }
            k += leftToRight ? 1 : -1;
        }
        for (int ch = 0; ch < 3; ++ch)
            row[ch][k] = behind[ch];
    }
    return out;
}

struct Share {
    int row, offset, weight;
};
struct DiffusionKernel {
    int divisor;
    std::vector<Share> shares;
};

// Error diffusion over a whole picture of error terms, with margins wide
// enough that shares falling outside the picture land somewhere harmless.
inline std::vector<int> ReferenceDiffusion(const Pixels& p, TColorLookup& lookup,
                                           const DiffusionKernel& kernel) {
    const int margin = 4;
    const int stride = p.width + 2 * margin;
    std::vector<int> error[3];
    for (auto& e : error)
        e.assign(std::size_t(stride) * (p.height + margin), 0);
    auto cell = [&](int x, int y) { return std::size_t(y) * stride + x + margin; };
    std::vector<int> out(std::size_t(p.width) * p.height);
    for (int y = 0; y < p.height; ++y) {
        const int direction = y % 2 == 0 ? 1 : -1;
        for (int i = 0; i < p.width; ++i) {
            const int x = VisitedColumn(p.width, y, i);
            int v[3];
            for (int ch = 0; ch < 3; ++ch)
                v[ch] = std::clamp(
                    p.At(x, y)[ch] + (error[ch][cell(x, y)] + kernel.divisor / 2) / kernel.divisor, 0, 255);
            int chosen[3];
            out[std::size_t(y) * p.width + x] = Choose(lookup, v, chosen);
            for (int ch = 0; ch < 3; ++ch) {
                const int e = v[ch] - chosen[ch];
                if (e == 0) continue;
                for (const Share& s : kernel.shares)
                    error[ch][cell(x + s.offset * direction, y + s.row)] += e * s.weight;
            }
        }
    }
    return out;
}

// The kernels as the tables of the ditherers state them.
inline DiffusionKernel ReferenceKernel(TDitherKind kind) {
    // Rows below: weights for offsets -2..+2 (Steve Arche: its own offsets).
    auto fiveWide = [](int row, std::initializer_list<int> w) {
        std::vector<Share> s;
        int offset = -2;
        for (int weight : w) {
            if (weight) s.push_back({row, offset, weight});
            ++offset;
        }
        return s;
    };
    auto join = [](std::initializer_list<std::vector<Share>> parts) {
        std::vector<Share> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    switch (kind) {
    case TDitherKind::dkStucki:
        return {42,
                join({{{0, 1, 8}, {0, 2, 4}}, fiveWide(1, {2, 4, 8, 4, 2}), fiveWide(2, {1, 2, 4, 2, 1})})};
    case TDitherKind::dkSierra:
        return {32,
                join({{{0, 1, 5}, {0, 2, 3}}, fiveWide(1, {2, 4, 5, 4, 2}), fiveWide(2, {0, 2, 3, 2, 0})})};
    case TDitherKind::dkJaJuNi:
        return {48,
                join({{{0, 1, 7}, {0, 2, 5}}, fiveWide(1, {3, 5, 7, 5, 3}), fiveWide(2, {1, 3, 5, 3, 1})})};
    case TDitherKind::dkBurkes:
        return {32, join({{{0, 1, 8}, {0, 2, 4}}, fiveWide(1, {2, 4, 8, 4, 2})})};
    case TDitherKind::dkSteveArche:
        return {200,
                {{0, 2, 32},
                 {1, -3, 12},
                 {1, -1, 26},
                 {1, 1, 30},
                 {1, 3, 16},
                 {2, -2, 12},
                 {2, 0, 26},
                 {2, 2, 12},
                 {3, -3, 5},
                 {3, -1, 12},
                 {3, 1, 12},
                 {3, 3, 5}}};
    default:
        return {1, {}};
    }
}

// The nearest colour of every pixel in serpentine order, no diffusion.
inline std::vector<int> ReferenceNearest(const Pixels& p, TColorLookup& lookup) {
    return ReferenceDiffusion(p, lookup, {1, {}});
}

inline std::vector<int> Reference(TDitherKind kind, const Pixels& p, TColorLookup& lookup) {
    if (kind == TDitherKind::dkNone) return ReferenceNearest(p, lookup);
    if (kind == TDitherKind::dkFloydSteinberg) return ReferenceFloydSteinberg(p, lookup);
    return ReferenceDiffusion(p, lookup, ReferenceKernel(kind));
}

} // namespace corvelane::test
