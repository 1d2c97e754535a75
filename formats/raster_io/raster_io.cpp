#include "formats/raster_io/raster_io.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/exceptions.h"

namespace corvelane {

CheckedWriter::CheckedWriter(TStream& stream, const char* message, TMessageCode code, std::size_t capacity)
    : stream_(stream), message_(message), code_(code), buffer_(capacity) {}

void CheckedWriter::Put(const void* data, std::size_t count) {
    if (stream_.Write(data, count) != count) {
        if (message_) throw Exception(code_, message_);
        throw EWriteError(msg::WriteError);
    }
}

void CheckedWriter::Write(const void* data, std::size_t count) {
    written_ += count;
    if (count > buffer_.size() - used_) {
        Flush();
        if (count >= buffer_.size()) {
            Put(data, count);
            return;
        }
    }
    std::memcpy(buffer_.data() + used_, data, count);
    used_ += count;
}

void CheckedWriter::Flush() {
    if (used_ == 0) return;
    const std::size_t n = used_;
    used_ = 0;
    Put(buffer_.data(), n);
}

void WriteEncodedRows(CheckedWriter& out, int rows, std::size_t maxRowBytes,
                      const std::function<std::size_t(int y, std::uint8_t* buffer)>& encode,
                      TProcessorBudget budget, const TThreadStarter& start) {
    if (rows <= 0) return;
    // Blocks of about 1 MiB of output; a few more buffers than threads, each
    // allocated once and reused, so that no block pays for fresh pages.
    const int blockRows = int(std::clamp<std::size_t>(
        (std::size_t(1) << 20) / std::max<std::size_t>(maxRowBytes, 1), 1, std::size_t(rows)));
    const int blocks = (rows + blockRows - 1) / blockRows;
    // This thread encodes too; two helpers at most: on a processor shared
    // with other work more threads only wait longer for their turn (measured
    // with the export benchmark).
    const int workers = std::min(blocks - 1, std::clamp(budget.processors - 1, 0, 2));
    const int window = std::min(blocks, 2 * (workers + 1));
    std::vector<std::unique_ptr<std::uint8_t[]>> buffers(static_cast<std::size_t>(window));
    for (auto& b : buffers)
        b.reset(new std::uint8_t[std::size_t(blockRows) * maxRowBytes]);
    auto encodeBlock = [&](int b) {
        std::uint8_t* buffer = buffers[std::size_t(b % window)].get();
        std::size_t used = 0;
        for (int y = b * blockRows, last = std::min(rows, y + blockRows); y < last; ++y)
            used += encode(y, buffer + used);
        return used;
    };
    if (workers == 0) {
        for (int b = 0; b < blocks; ++b) {
            const std::size_t used = encodeBlock(b);
            out.Write(buffers[std::size_t(b % window)].get(), used);
        }
        return;
    }

    // Workers take the next block while its buffer is free (the block
    // `window` places before it has been written); this thread writes the
    // blocks in order as they are done, encoding one itself when no worker
    // has taken it yet.
    std::mutex mutex;
    std::condition_variable changed;
    int nextBlock = 0, written = 0;
    bool stop = false;
    std::vector<std::size_t> used(static_cast<std::size_t>(blocks));
    std::vector<char> done(static_cast<std::size_t>(blocks), 0);
    auto work = [&] {
        for (;;) {
            int b;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock,
                             [&] { return stop || nextBlock >= blocks || nextBlock < written + window; });
                if (stop || nextBlock >= blocks) return;
                b = nextBlock++;
            }
            const std::size_t n = encodeBlock(b);
            std::lock_guard lock(mutex);
            used[std::size_t(b)] = n;
            done[std::size_t(b)] = 1;
            changed.notify_all();
        }
    };
    std::optional<TWorkerThreads> threads;
    // Joined on every way out, also when a write raises: the workers read the caller's picture.
    struct Join {
        std::optional<TWorkerThreads>& threads;
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& stop;
        ~Join() {
            {
                std::lock_guard lock(mutex);
                stop = true;
            }
            changed.notify_all();
            if (threads) threads->Join();
        }
    } join{threads, mutex, changed, stop};
    // Workers the system cannot start leave their blocks to this thread.
    threads.emplace(workers, work, start);
    for (int b = 0; b < blocks; ++b) {
        {
            // A block no worker has taken yet is encoded here rather than
            // waited for: when the processor is busy elsewhere the workers
            // may not run soon, and the writing should not wait on them.
            std::unique_lock lock(mutex);
            if (nextBlock == b) {
                ++nextBlock;
                lock.unlock();
                const std::size_t n = encodeBlock(b);
                lock.lock();
                used[std::size_t(b)] = n;
                done[std::size_t(b)] = 1;
            }
            changed.wait(lock, [&] { return done[std::size_t(b)] != 0; });
        }
        out.Write(buffers[std::size_t(b % window)].get(), used[std::size_t(b)]);
        std::lock_guard lock(mutex);
        written = b + 1;
        changed.notify_all();
    }
}

std::vector<TRGBQuad> GreyColorTable() {
    std::vector<TRGBQuad> table(256);
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        table[i] = TRGBQuad{v, v, v, 0};
    }
    return table;
}

} // namespace corvelane
