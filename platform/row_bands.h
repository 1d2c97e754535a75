#pragma once
// Long pixel loops split their rows across worker threads inside one call,
// joined before it returns: nothing observable changes but the time.

#include <cstdint>
#include <functional>

namespace corvelane {

// How many threads a loop over `pixels` pixels in `rows` rows is worth:
// 1 below a quarter of a megapixel, then at least 128 Ki pixels a thread, at
// most `wanted` threads (0: the processors, capped by
// SetPixelLoopThreadLimit) and never more than the rows.
int RowBandThreads(std::int64_t pixels, int rows, int wanted = 0);

// Runs band(first, last) over [0, rows) split into `threads` bands of
// consecutive rows, all joined before returning. A thread that cannot be
// started leaves its band, and those after it, to the calling thread.
void ForEachRowBand(int rows, int threads, const std::function<void(int, int)>& band);

// A process-wide cap on the threads of one loop when none is asked for (0:
// the processors). A batch that already converts several pictures at once
// lowers it so that the processors are not shared out twice.
void SetPixelLoopThreadLimit(int threads);

} // namespace corvelane
