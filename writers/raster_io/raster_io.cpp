/*
 * Buffers bytes bound for a stream, raising when the stream accepts fewer than it was given, and
 * encodes picture rows in parallel without disturbing their order. WriteEncodedRows cuts the rows
 * into blocks, encodes them on worker threads and passes the results to CheckedWriter::Write from
 * the first block to the last. It does not flush, so its caller must call Flush to get the last
 * bytes out.
 */
#include "writers/raster_io/raster_io.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <future>
#include <thread>

#include "platform/exceptions.h"

namespace corvelane {

CheckedWriter::CheckedWriter(TStream& stream, const char* message, std::size_t capacity)
    : stream_(stream), message_(message), buffer_(capacity) {}

void CheckedWriter::Put(const void* data, std::size_t count) {
    if (stream_.Write(data, count) != count) {
        if (message_) throw Exception(message_);
        throw EWriteError(msg::WriteError);
    }
}

void CheckedWriter::Write(const void* data, std::size_t count) {
    written_ += count;
    if (count > buffer_.size() - used_) {
        Flush();
        // Data that could not fit even an empty buffer goes straight out; the flush above has
        // already sent the older bytes, so the order holds.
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
    // Reset before Put, so that an error raised there does not leave the same bytes queued for
    // another Flush.
    used_ = 0;
    Put(buffer_.data(), n);
}

namespace {

struct EncodedBlock {
    std::vector<std::uint8_t> bytes;
    std::size_t used = 0;
};

} // namespace

// encode may run on several threads at once for different rows; it must write at most maxRowBytes
// and return the number of bytes written.
void WriteEncodedRows(CheckedWriter& out, int rows, std::size_t maxRowBytes,
                      const std::function<std::size_t(int y, std::uint8_t* buffer)>& encode) {
    if (rows <= 0) return;
    // Blocks of about 1 MiB of output, a few in flight per worker.
    const int blockRows = int(std::clamp<std::size_t>(
        (std::size_t(1) << 20) / std::max<std::size_t>(maxRowBytes, 1), 1, std::size_t(rows)));
    // With 1000 rows of at most 6000 bytes, blockRows is 174 and there are 6 blocks, the last of
    // 130 rows.
    const int blocks = (rows + blockRows - 1) / blockRows;
    // hardware_concurrency may return 0, which becomes 1 and takes the serial path below.
    const int workers = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    auto encodeBlock = [&, blockRows, rows](int b) {
        EncodedBlock block;
        const int first = b * blockRows, last = std::min(rows, first + blockRows);
        block.bytes.resize(std::size_t(last - first) * maxRowBytes);
        for (int y = first; y < last; ++y)
            block.used += encode(y, block.bytes.data() + block.used);
        return block;
    };
    if (workers == 1 || blocks == 1) {
        for (int b = 0; b < blocks; ++b) {
            const EncodedBlock block = encodeBlock(b);
            out.Write(block.bytes.data(), block.used);
        }
        return;
    }
    std::deque<std::future<EncodedBlock>> inFlight;
    int next = 0;
    // Every future is waited for before this function leaves, also when a
    // write raises: the workers read the caller's picture.
    struct Join {
        std::deque<std::future<EncodedBlock>>& pending;
        ~Join() {
            for (auto& f : pending)
                if (f.valid()) f.wait();
        }
    } join{inFlight};
    while (next < blocks || !inFlight.empty()) {
        while (next < blocks && int(inFlight.size()) < 2 * workers)
            inFlight.push_back(std::async(std::launch::async, encodeBlock, next++));
        // Taking the oldest future first keeps the rows in order. An exception from encode comes
        // out here and leaves this future invalid, hence the valid() test in Join.
        const EncodedBlock block = inFlight.front().get();
        inFlight.pop_front();
        out.Write(block.bytes.data(), block.used);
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

std::vector<std::uint8_t> ReadToEnd(TStream& stream) {
    const std::int64_t left = stream.Size() - stream.Position();
    std::vector<std::uint8_t> data(left > 0 ? std::size_t(left) : 0);
    if (!data.empty()) stream.ReadBuffer(data.data(), data.size());
    return data;
}

} // namespace corvelane
