#include "controls/display_resample.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/exceptions.h"

namespace corvelane {

namespace {

// The source pixels one destination pixel reads and their integer weights.
struct Span {
    int first = 0;
    std::uint32_t total = 0;
    std::vector<std::uint32_t> weights;
};

// For a shrinking axis, measure lengths in units where a source pixel is d
// long and a destination pixel s long: destination pixel i covers
// [i*s, (i+1)*s), source pixel j covers [j*d, (j+1)*d), and the overlap is
// an exact integer weight; the weights of one destination pixel add up to s.
std::vector<Span> AxisSpans(int s, int d) {
    std::vector<Span> spans(static_cast<std::size_t>(d));
    if (d >= s) {
        for (int i = 0; i < d; ++i) {
            Span& sp = spans[static_cast<std::size_t>(i)];
            sp.first = static_cast<int>(static_cast<std::int64_t>(i) * s / d);
            sp.total = 1;
            sp.weights = {1};
        }
        return spans;
    }
    for (int i = 0; i < d; ++i) {
        Span& sp = spans[static_cast<std::size_t>(i)];
        const std::int64_t begin = static_cast<std::int64_t>(i) * s, end = begin + s;
        const int j0 = static_cast<int>(begin / d);
        const int j1 = static_cast<int>((end - 1) / d);
        sp.first = j0;
        sp.total = static_cast<std::uint32_t>(s);
        for (int j = j0; j <= j1; ++j) {
            const std::int64_t lo = std::max<std::int64_t>(begin, static_cast<std::int64_t>(j) * d);
            const std::int64_t hi = std::min<std::int64_t>(end, static_cast<std::int64_t>(j + 1) * d);
            sp.weights.push_back(static_cast<std::uint32_t>(hi - lo));
        }
    }
    return spans;
}

} // namespace

void ResampleForDisplay(const TBitmap& src, int width, int height, TBitmap& dst) {
    if (src.PixelFormat() != TPixelFormat::pf24bit)
        throw EInvalidGraphicOperation("ResampleForDisplay needs a 24-bit bitmap");
    dst.SetPixelFormat(TPixelFormat::pf24bit);
    dst.SetSize(std::max(0, width), std::max(0, height));
    const int sw = src.Width(), sh = src.Height();
    if (width <= 0 || height <= 0 || sw <= 0 || sh <= 0) return;
    const std::vector<Span> xs = AxisSpans(sw, width);
    const std::vector<Span> ys = AxisSpans(sh, height);

    // Horizontal pass, for every source row a destination row reads: levels
    // in 8.8 fixed point, so the vertical pass adds no rounding of its own.
    const std::size_t rowValues = static_cast<std::size_t>(width) * 3;
    std::vector<std::uint16_t> rows;
    std::vector<int> rowOf(static_cast<std::size_t>(sh), -1);
    int needed = 0;
    for (const Span& sp : ys)
        for (std::size_t k = 0; k < sp.weights.size(); ++k)
            if (rowOf[static_cast<std::size_t>(sp.first) + k] < 0)
                rowOf[static_cast<std::size_t>(sp.first) + k] = needed++;
    rows.resize(static_cast<std::size_t>(needed) * rowValues);
    for (int y = 0; y < sh; ++y) {
        const int slot = rowOf[static_cast<std::size_t>(y)];
        if (slot < 0) continue;
        const std::uint8_t* in = src.ScanLine(y);
        std::uint16_t* out = rows.data() + static_cast<std::size_t>(slot) * rowValues;
        for (int x = 0; x < width; ++x) {
            const Span& sp = xs[static_cast<std::size_t>(x)];
            std::uint64_t b = 0, g = 0, r = 0;
            const std::uint8_t* p = in + 3 * static_cast<std::size_t>(sp.first);
            for (std::uint32_t w : sp.weights) {
                b += std::uint64_t(w) * p[0];
                g += std::uint64_t(w) * p[1];
                r += std::uint64_t(w) * p[2];
                p += 3;
            }
            const std::uint64_t t = sp.total, half = t / 2;
            out[3 * x] = static_cast<std::uint16_t>((b * 256 + half) / t);
            out[3 * x + 1] = static_cast<std::uint16_t>((g * 256 + half) / t);
            out[3 * x + 2] = static_cast<std::uint16_t>((r * 256 + half) / t);
        }
    }

    std::vector<std::uint64_t> acc(rowValues);
    for (int y = 0; y < height; ++y) {
        const Span& sp = ys[static_cast<std::size_t>(y)];
        std::fill(acc.begin(), acc.end(), 0);
        for (std::size_t k = 0; k < sp.weights.size(); ++k) {
            const std::uint16_t* row =
                rows.data() +
                static_cast<std::size_t>(rowOf[static_cast<std::size_t>(sp.first) + k]) * rowValues;
            const std::uint64_t w = sp.weights[k];
            for (std::size_t i = 0; i < rowValues; ++i)
                acc[i] += w * row[i];
        }
        const std::uint64_t t = std::uint64_t(sp.total) * 256, half = t / 2;
        std::uint8_t* out = dst.ScanLine(y);
        for (std::size_t i = 0; i < rowValues; ++i)
            out[i] = static_cast<std::uint8_t>(std::min<std::uint64_t>(255, (acc[i] + half) / t));
    }
}

} // namespace corvelane
