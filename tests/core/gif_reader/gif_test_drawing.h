#pragma once
// Drawing a graphic for comparison: once on black and once on white, so that
// the pixels it leaves unpainted show.

#include <cstddef>
#include <vector>

#include "platform/graphics.h"

namespace corvelane::testing {

// The graphic drawn at its own size: each pixel's colour, or clNone where the
// canvas kept its own colour.
inline std::vector<TColor> DrawnPixels(const TGraphic& graphic) {
    const int w = graphic.Width();
    const int h = graphic.Height();
    TBitmap canvases[2];
    const TColor backgrounds[2] = {clBlack, clWhite};
    for (int i = 0; i < 2; ++i) {
        canvases[i].SetPixelFormat(TPixelFormat::pf24bit);
        canvases[i].SetSize(w, h);
        canvases[i].Canvas().Brush.Color = backgrounds[i];
        canvases[i].Canvas().FillRect(Rect(0, 0, w, h));
        graphic.Draw(canvases[i].Canvas(), Rect(0, 0, w, h));
    }
    std::vector<TColor> out;
    out.reserve(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const TColor c = canvases[0].PixelColor(x, y);
            out.push_back(c == canvases[1].PixelColor(x, y) ? c : clNone);
        }
    }
    return out;
}

} // namespace corvelane::testing
