#pragma once
// The camera's turns worked out independently of ApplyExifOrientation, for
// the tests of every reader that honours an orientation tag: the reference
// composes two plain turns, each written the obvious way, a quarter turn
// clockwise and a left-right mirror.

#include <algorithm>
#include <vector>

#include "platform/graphics.h"

namespace corvelane::turnreference {

using Grid = std::vector<std::vector<TColor>>; // [y][x]

inline Grid ColoursOf(const TBitmap& b) {
    Grid g(static_cast<std::size_t>(b.Height()), std::vector<TColor>(static_cast<std::size_t>(b.Width())));
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            g[y][x] = b.PixelColor(x, y);
    return g;
}

inline Grid QuarterClockwise(const Grid& g) {
    const std::size_t h = g.size(), w = g[0].size();
    Grid out(w, std::vector<TColor>(h));
    // The bottom-left corner comes up to the top left.
    for (std::size_t y = 0; y < w; ++y)
        for (std::size_t x = 0; x < h; ++x)
            out[y][x] = g[h - 1 - x][y];
    return out;
}

inline Grid Mirror(const Grid& g) {
    Grid out = g;
    for (auto& row : out)
        std::reverse(row.begin(), row.end());
    return out;
}

// The camera's turns: orientation 2 is a mirror, 6 a quarter clockwise,
// 8 a quarter anticlockwise (three clockwise), 5 and 7 a quarter turn then a mirror.
inline Grid Reference(const Grid& stored, int orientation) {
    Grid g = stored;
    const struct {
        int turns;
        bool mirror;
    } steps[9] = {{0, false}, {0, false}, {0, true}, {2, false}, {2, true},
                  {1, true},  {1, false}, {3, true}, {3, false}};
    for (int i = 0; i < steps[orientation].turns; ++i)
        g = QuarterClockwise(g);
    if (steps[orientation].mirror) g = Mirror(g);
    return g;
}

} // namespace corvelane::turnreference
