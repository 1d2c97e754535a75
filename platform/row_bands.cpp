#include "platform/row_bands.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace corvelane {

namespace {

// Pictures below this many pixels run on the calling thread; above it each
// worker gets at least kPixelsPerThread pixels, so that starting a thread
// never costs more than it saves.
constexpr std::int64_t kParallelMinimum = std::int64_t(1) << 18;
constexpr std::int64_t kPixelsPerThread = std::int64_t(1) << 17;

std::atomic<int> threadLimit{0};

} // namespace

void SetPixelLoopThreadLimit(int threads) {
    threadLimit.store(std::max(0, threads));
}

int RowBandThreads(std::int64_t pixels, int rows, int wanted) {
    if (pixels < kParallelMinimum || wanted == 1 || rows < 2) return 1;
    std::int64_t available = wanted;
    if (available <= 0) {
        available = std::max(1u, std::thread::hardware_concurrency());
        if (const int limit = threadLimit.load(); limit > 0)
            available = std::min<std::int64_t>(available, limit);
    }
    return static_cast<int>(
        std::max<std::int64_t>(1, std::min({available, pixels / kPixelsPerThread, std::int64_t(rows)})));
}

void ForEachRowBand(int rows, int threads, const std::function<void(int, int)>& band) {
    threads = std::max(threads, 1);
    auto bandStart = [&](int i) { return static_cast<int>(std::int64_t(rows) * i / threads); };
    int next = 0;
    std::vector<std::jthread> workers;
    workers.reserve(static_cast<std::size_t>(threads));
    try {
        for (; next + 1 < threads; ++next)
            workers.emplace_back(band, bandStart(next), bandStart(next + 1));
    } catch (const std::system_error&) {
    }
    for (; next < threads; ++next)
        band(bandStart(next), bandStart(next + 1));
}

} // namespace corvelane
