#pragma once
// Long pixel loops split their rows across worker threads inside one call,
// joined before it returns: nothing observable changes but the time.

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "platform/budgets.h"

namespace corvelane {

// Starts a thread running the work; may raise std::system_error when the
// system has no thread to give (the default is std::thread itself).
using TThreadStarter = std::function<std::thread(std::function<void()>)>;

// How many threads a loop over `pixels` pixels in `rows` rows is worth:
// 1 below a quarter of a megapixel, then at least 128 Ki pixels a thread,
// never more than the budget's processors, than `cap` (0: no cap of the
// caller's) or than the rows.
int RowBandThreads(std::int64_t pixels, int rows, int cap = 0,
                   TProcessorBudget budget = CurrentProcessorBudget());

// Runs band(first, last) over [0, rows) split into `threads` bands of
// consecutive rows (band i starts at rows * i / threads), all joined before
// returning. The calling thread runs bands too; a thread that cannot be
// started leaves its bands to those that did start and to the calling
// thread. Inside a band the budget is one processor, so that a loop within
// it does not split again. band must not raise.
void ForEachRowBand(int rows, int threads, const std::function<void(int first, int last)>& band,
                    const TThreadStarter& start = {});

// Up to `count` threads running work(), joined when the object ends. Those
// the system cannot start are left out: Started() says how many run, and
// the caller does the rest itself.
class TWorkerThreads {
public:
    TWorkerThreads(int count, const std::function<void()>& work, const TThreadStarter& start = {});
    ~TWorkerThreads() { Join(); }
    TWorkerThreads(const TWorkerThreads&) = delete;
    TWorkerThreads& operator=(const TWorkerThreads&) = delete;

    int Started() const { return static_cast<int>(threads_.size()); }
    void Join();

private:
    std::vector<std::thread> threads_;
};

} // namespace corvelane
