#include "platform/row_bands.h"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace corvelane {

namespace {

// Pictures below this many pixels run on the calling thread; above it each
// worker gets at least kPixelsPerThread pixels, so that starting a thread
// never costs more than it saves.
constexpr std::int64_t kParallelMinimum = std::int64_t(1) << 18;
constexpr std::int64_t kPixelsPerThread = std::int64_t(1) << 17;

} // namespace

int RowBandThreads(std::int64_t pixels, int rows, int cap, TProcessorBudget budget) {
    if (pixels < kParallelMinimum || cap == 1 || rows < 2) return 1;
    std::int64_t available = std::max(budget.processors, 1);
    if (cap > 0) available = std::min<std::int64_t>(available, cap);
    return static_cast<int>(
        std::max<std::int64_t>(1, std::min({available, pixels / kPixelsPerThread, std::int64_t(rows)})));
}

TWorkerThreads::TWorkerThreads(int count, const std::function<void()>& work, const TThreadStarter& start) {
    threads_.reserve(static_cast<std::size_t>(std::max(count, 0)));
    try {
        for (int i = 0; i < count; ++i)
            threads_.push_back(start ? start(work) : std::thread(work));
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the caller shares the work with those that run.
    }
}

void TWorkerThreads::Join() {
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

void ForEachRowBand(int rows, int threads, const std::function<void(int, int)>& band, const TThreadStarter& start) {
    threads = std::clamp(threads, 1, std::max(rows, 1));
    const auto bandStart = [&](int i) { return static_cast<int>(std::int64_t(rows) * i / threads); };
    const auto runBand = [&](int i) {
        const TProcessorBudgetScope single(TProcessorBudget{1});
        band(bandStart(i), bandStart(i + 1));
    };
    if (threads == 1) {
        runBand(0);
        return;
    }
    // Bands are taken in turn, so that those of a thread that did not start
    // go to whoever is free.
    std::atomic<int> next{0};
    const auto takeBands = [&] {
        for (int i; (i = next.fetch_add(1, std::memory_order_relaxed)) < threads;)
            runBand(i);
    };
    TWorkerThreads workers(threads - 1, takeBands, start);
    takeBands();
}

} // namespace corvelane
