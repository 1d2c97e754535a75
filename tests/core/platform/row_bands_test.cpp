#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/row_bands.h"

namespace corvelane {
namespace {

TEST(RowBandThreads, FollowsThePicturesSizeTheBudgetAndTheCallersCap) {
    constexpr std::int64_t kMega = std::int64_t(1) << 20;
    struct Case {
        std::int64_t pixels;
        int rows, cap, processors, threads;
    };
    const Case cases[] = {
        {(1 << 18) - 1, 1000, 0, 16, 1}, // small pictures stay on the calling thread
        {1 << 18, 1000, 0, 16, 2},       // then 128 Ki pixels a thread at least
        {64 * kMega, 1000, 0, 16, 16},
        {64 * kMega, 1000, 0, 2, 2},     // no more than the budget
        {64 * kMega, 1000, 3, 16, 3},    // nor than the caller's cap
        {64 * kMega, 1000, 30, 4, 4},    // a cap does not raise the budget
        {64 * kMega, 1000, 1, 16, 1},
        {64 * kMega, 5, 0, 16, 5},       // nor than the rows
        {64 * kMega, 1, 0, 16, 1},
        {64 * kMega, 1000, 0, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RowBandThreads(c.pixels, c.rows, c.cap, TProcessorBudget{c.processors}), c.threads)
            << c.pixels << " " << c.rows << " " << c.cap << " " << c.processors;
    const TProcessorBudgetScope two(TProcessorBudget{2});
    EXPECT_EQ(RowBandThreads(64 * kMega, 1000), 2); // the job's budget when none is given
}

// Starts `allowed` threads, then fails as a system out of threads does.
TThreadStarter FailingAfter(int allowed, std::atomic<int>& started) {
    return [allowed, &started](std::function<void()> work) {
        if (started.fetch_add(1) >= allowed)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(work));
    };
}

// Every band runs once, bounded as the split says, whatever number of
// threads the system gives, and all are done when the call returns.
TEST(ForEachRowBand, EveryBandRunsOnceEvenWhenThreadsCannotStart) {
    struct Case {
        int rows, threads, allowed;
    };
    const Case cases[] = {{1000, 8, 100}, {1000, 8, 3}, {1000, 8, 0}, {7, 7, 2}, {3, 8, 8}, {0, 4, 4}, {1, 1, 0}};
    for (const Case& c : cases) {
        std::atomic<int> started{0};
        std::mutex mutex;
        std::vector<std::pair<int, int>> bands;
        std::vector<int> hits(static_cast<std::size_t>(c.rows), 0);
        ForEachRowBand(
            c.rows, c.threads,
            [&](int first, int last) {
                EXPECT_EQ(CurrentProcessorBudget(), TProcessorBudget{1}); // a band does not split again
                const std::lock_guard lock(mutex);
                bands.emplace_back(first, last);
                for (int y = first; y < last; ++y)
                    ++hits[static_cast<std::size_t>(y)];
            },
            FailingAfter(c.allowed, started));
        const int split = std::clamp(c.threads, 1, std::max(c.rows, 1));
        ASSERT_EQ(bands.size(), static_cast<std::size_t>(split)) << c.rows << " " << c.threads << " " << c.allowed;
        std::sort(bands.begin(), bands.end());
        for (int i = 0; i < split; ++i)
            EXPECT_EQ(bands[static_cast<std::size_t>(i)],
                      std::make_pair(c.rows * i / split, c.rows * (i + 1) / split));
        for (const int h : hits)
            EXPECT_EQ(h, 1);
        EXPECT_LE(started.load(), split - 1);
    }
}

TEST(ForEachRowBand, WithoutAnyThreadTheCallingThreadRunsEveryBand) {
    std::atomic<int> started{0};
    std::atomic<int> elsewhere{0};
    const std::thread::id caller = std::this_thread::get_id();
    ForEachRowBand(
        100, 4, [&](int, int) { elsewhere += std::this_thread::get_id() != caller; }, FailingAfter(0, started));
    EXPECT_EQ(elsewhere.load(), 0);
    EXPECT_EQ(started.load(), 1); // the first failure ends the attempts
}

TEST(TWorkerThreads, RunsTheThreadsThatStartAndJoinsThem) {
    for (const int allowed : {0, 2, 5}) {
        std::atomic<int> started{0}, ran{0};
        {
            const TWorkerThreads workers(5, [&] { ++ran; }, FailingAfter(allowed, started));
            EXPECT_EQ(workers.Started(), allowed);
        }
        EXPECT_EQ(ran.load(), allowed);
    }
}

} // namespace
} // namespace corvelane
