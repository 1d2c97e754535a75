#pragma once
// A cursor over a block of bytes for the readers of binary picture formats.
// Every read checks what is left first and, when the block is too short,
// raises EInvalidGraphic with the reader's own code and message, so a decoder never
// reads past its buffer and fails the same way wherever the file ends.

#include <cstddef>
#include <cstdint>

#include "platform/byte_order.h"
#include "platform/exceptions.h"

namespace corvelane {

class BoundedReader {
public:
    BoundedReader(const std::uint8_t* data, std::size_t size, TMessageCode code, const char* message)
        : data_(data), size_(size), code_(code), message_(message) {}

    [[noreturn]] void Fail() const { throw EInvalidGraphic(code_, message_); }
    // Fails unless the condition holds.
    void Require(bool condition) const {
        if (!condition) Fail();
    }

    std::size_t Size() const { return size_; }
    std::size_t Position() const { return pos_; }
    std::size_t Left() const { return size_ - pos_; }
    const std::uint8_t* Data() const { return data_; }

    void Seek(std::uint64_t position) {
        Require(position <= size_);
        pos_ = static_cast<std::size_t>(position);
    }
    void Skip(std::uint64_t count) {
        Require(count <= Left());
        pos_ += static_cast<std::size_t>(count);
    }
    // The next count bytes, which the cursor moves past.
    const std::uint8_t* Take(std::uint64_t count) {
        Require(count <= Left());
        const std::uint8_t* at = data_ + pos_;
        pos_ += static_cast<std::size_t>(count);
        return at;
    }

    std::uint8_t U8() { return *Take(1); }
    std::uint16_t BE16() { return GetBE16(Take(2)); }
    std::uint32_t BE32() { return GetBE32(Take(4)); }
    std::uint64_t BE64() {
        const std::uint64_t high = BE32();
        return (high << 32) | BE32();
    }
    std::uint16_t LE16() { return GetLE16(Take(2)); }
    std::uint32_t LE32() { return GetLE32(Take(4)); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    TMessageCode code_;
    const char* message_;
};

} // namespace corvelane
