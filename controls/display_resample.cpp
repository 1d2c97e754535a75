#include "controls/display_resample.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/exceptions.h"
#include "platform/row_bands.h"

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

    // Horizontal pass, for every source row a destination row reads: the
    // weighted sums, not yet divided, so that the vertical pass rounds once
    // (and the divisions happen per destination pixel only). The rows are
    // independent; a large picture splits them across threads.
    const std::size_t rowValues = static_cast<std::size_t>(width) * 3;
    std::vector<int> rowOf(static_cast<std::size_t>(sh), -1);
    std::vector<int> sourceRows;
    for (const Span& sp : ys)
        for (std::size_t k = 0; k < sp.weights.size(); ++k) {
            int& slot = rowOf[static_cast<std::size_t>(sp.first) + k];
            if (slot < 0) {
                slot = static_cast<int>(sourceRows.size());
                sourceRows.push_back(sp.first + static_cast<int>(k));
            }
        }
    std::vector<std::uint32_t> rows(sourceRows.size() * rowValues);
    // The horizontal weights laid out flat: per destination column, its first
    // source column, its count and its total.
    std::vector<std::uint32_t> flatWeights;
    std::vector<std::uint32_t> offsets(static_cast<std::size_t>(width) + 1, 0);
    for (int x = 0; x < width; ++x) {
        const Span& sp = xs[static_cast<std::size_t>(x)];
        flatWeights.insert(flatWeights.end(), sp.weights.begin(), sp.weights.end());
        offsets[static_cast<std::size_t>(x) + 1] = static_cast<std::uint32_t>(flatWeights.size());
    }
    auto horizontal = [&](std::size_t begin, std::size_t end) {
        for (std::size_t slot = begin; slot < end; ++slot) {
            const std::uint8_t* in = src.ScanLine(sourceRows[slot]);
            std::uint32_t* out = rows.data() + slot * rowValues;
            for (int x = 0; x < width; ++x) {
                const Span& sp = xs[static_cast<std::size_t>(x)];
                const std::uint32_t* w = flatWeights.data() + offsets[static_cast<std::size_t>(x)];
                const std::uint32_t n =
                    offsets[static_cast<std::size_t>(x) + 1] - offsets[static_cast<std::size_t>(x)];
                // Weights add up to the source width at most: 32 bits hold the sums.
                std::uint32_t b = 0, g = 0, r = 0;
                const std::uint8_t* p = in + 3 * static_cast<std::size_t>(sp.first);
                for (std::uint32_t k = 0; k < n; ++k, p += 3) {
                    b += w[k] * p[0];
                    g += w[k] * p[1];
                    r += w[k] * p[2];
                }
                out[3 * x] = b;
                out[3 * x + 1] = g;
                out[3 * x + 2] = r;
            }
        }
    };
    // A band of source rows a thread, at most eight: the pass is bound by
    // memory beyond that.
    const std::int64_t work = static_cast<std::int64_t>(sourceRows.size()) * sw;
    const int slots = static_cast<int>(sourceRows.size());
    const int threads = work < (std::int64_t(1) << 20) ? 1 : RowBandThreads(work, slots, 8);
    ForEachRowBand(slots, threads, [&](int first, int last) {
        horizontal(static_cast<std::size_t>(first), static_cast<std::size_t>(last));
    });

    // Vertical pass: every column of one destination row has the same
    // horizontal total (the source width when shrinking, 1 otherwise).
    const std::uint64_t columnTotal = xs.empty() ? 1 : xs[0].total;
    std::vector<std::uint64_t> acc(rowValues);
    for (int y = 0; y < height; ++y) {
        const Span& sp = ys[static_cast<std::size_t>(y)];
        std::fill(acc.begin(), acc.end(), 0);
        for (std::size_t k = 0; k < sp.weights.size(); ++k) {
            const std::uint32_t* row =
                rows.data() +
                static_cast<std::size_t>(rowOf[static_cast<std::size_t>(sp.first) + k]) * rowValues;
            const std::uint64_t w = sp.weights[k];
            for (std::size_t i = 0; i < rowValues; ++i)
                acc[i] += w * row[i];
        }
        const std::uint64_t t = std::uint64_t(sp.total) * columnTotal, half = t / 2;
        std::uint8_t* out = dst.ScanLine(y);
        for (std::size_t i = 0; i < rowValues; ++i)
            out[i] = static_cast<std::uint8_t>(std::min<std::uint64_t>(255, (acc[i] + half) / t));
    }
}

} // namespace corvelane
