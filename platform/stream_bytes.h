#pragma once
// The rest of a stream as one block of bytes, for the decoders. ReadToEnd
// copies it into a vector of its own; StreamBytes reads a memory stream in
// place and copies any other stream once. Either moves the stream's
// position to its end.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/streams.h"

namespace corvelane {

inline std::vector<std::uint8_t> ReadToEnd(TStream& stream) {
    const std::int64_t left = stream.Size() - stream.Position();
    std::vector<std::uint8_t> data(left > 0 ? std::size_t(left) : 0);
    if (!data.empty()) stream.ReadBuffer(data.data(), data.size());
    return data;
}

namespace detail {

class StreamBytes {
public:
    explicit StreamBytes(TStream& stream) {
        if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
            const std::int64_t position = stream.Position();
            const std::int64_t left = stream.Size() - position;
            size_ = static_cast<std::size_t>(left > 0 ? left : 0);
            data_ = memory->Memory() + position;
            stream.Seek(static_cast<std::int64_t>(size_), TSeekOrigin::soCurrent);
        } else {
            copy_ = ReadToEnd(stream);
            data_ = copy_.data();
            size_ = copy_.size();
        }
    }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    std::vector<std::uint8_t> copy_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace detail

} // namespace corvelane
