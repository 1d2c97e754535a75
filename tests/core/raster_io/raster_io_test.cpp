#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>
#include <thread>

#include "formats/raster_io/raster_io.h"

namespace corvelane {
namespace {

// Rows of different lengths, so that a block out of place shows.
std::string Encoded(TProcessorBudget budget, int allowedThreads) {
    std::atomic<int> started{0};
    const TThreadStarter start = [&](std::function<void()> work) {
        if (started.fetch_add(1) >= allowedThreads)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(work));
    };
    TMemoryStream stream;
    CheckedWriter out(stream);
    constexpr std::size_t kRowBytes = 100000; // ten rows a block: 30 blocks
    WriteEncodedRows(
        out, 300, kRowBytes,
        [](int y, std::uint8_t* buffer) {
            const std::size_t n = kRowBytes - static_cast<std::size_t>(y) * 7;
            std::fill_n(buffer, n, static_cast<std::uint8_t>(y * 31));
            return n;
        },
        budget, start);
    out.Flush();
    return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
}

// The rows come out in order, the same with helpers, with some that could
// not start and with none.
TEST(WriteEncodedRows, TheSameBytesWhateverThreadsStart) {
    const std::string alone = Encoded(TProcessorBudget{1}, 0);
    ASSERT_EQ(alone.size(), 300 * std::size_t(100000) - 7 * (299 * 300 / 2));
    EXPECT_EQ(static_cast<std::uint8_t>(alone[100000]), 31);
    for (const int allowed : {2, 1, 0})
        EXPECT_EQ(Encoded(TProcessorBudget{3}, allowed), alone) << allowed;
}

} // namespace
} // namespace corvelane
