#pragma once
// The rest of a stream as one block of bytes, for the decoders: a memory
// stream is read in place, any other stream is copied once. The stream's
// position moves to its end.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/streams.h"

namespace corvelane::detail {

class StreamBytes {
public:
    explicit StreamBytes(TStream& stream) {
        const std::int64_t position = stream.Position();
        const std::int64_t left = stream.Size() - position;
        size_ = static_cast<std::size_t>(left > 0 ? left : 0);
        if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
            data_ = memory->Memory() + position;
            stream.Seek(static_cast<std::int64_t>(size_), TSeekOrigin::soCurrent);
        } else {
            copy_.resize(size_);
            stream.ReadBuffer(copy_.data(), size_);
            data_ = copy_.data();
        }
    }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    std::vector<std::uint8_t> copy_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace corvelane::detail
