#include "writers/raster_io/raster_io.h"

#include <cstring>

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
