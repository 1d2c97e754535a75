#pragma once
// What the GIF code's files share: the block markers and packed-byte bits
// of the format, the one way it fails, and the byte readers of its block
// structure. Private to formats/gif.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "formats/gif/gif_exception.h"
#include "formats/gif/gif_image.h"
#include "platform/streams.h"

namespace corvelane::gif_detail {

constexpr std::uint8_t ExtensionIntroducer = 0x21; // '!'
constexpr std::uint8_t ImageSeparator = 0x2C;      // ','
constexpr std::uint8_t TrailerByte = 0x3B;         // ';'

// Descriptor packed-byte bits.
constexpr std::uint8_t HasColorTable = 0x80;
constexpr std::uint8_t InterlaceBit = 0x40;
constexpr std::uint8_t FrameSortedBit = 0x20;
constexpr std::uint8_t ReservedBits = 0x18;
constexpr std::uint8_t ScreenSortedBit = 0x08;
constexpr std::uint8_t SizeBits = 0x07;

constexpr int MaxDimension = 65535; // fields are 16 bits

[[noreturn]] inline void Fail(const char* message) {
    throw GIFException(message);
}

// Reads exactly count bytes; a stream that ends first is a broken file.
inline void ReadExact(TStream& stream, void* buffer, std::size_t count) {
    if (stream.Read(buffer, count) != count)
        throw GIFException(TMessageCode::GifIncomplete, gifmsg::PrematureEnd);
}

inline std::uint8_t ReadU8(TStream& stream) {
    std::uint8_t b = 0;
    ReadExact(stream, &b, 1);
    return b;
}

// The next byte, or -1 at the end of the stream.
inline int ReadByteOrEnd(TStream& stream) {
    std::uint8_t b = 0;
    return stream.Read(&b, 1) == 1 ? b : -1;
}

inline int PeekByte(TStream& stream) {
    const int b = ReadByteOrEnd(stream);
    if (b >= 0) stream.Seek(-1, TSeekOrigin::soCurrent);
    return b;
}

// Skips zero bytes; answers the first other byte (consumed) or -1 at the end.
inline int SkipZeros(TStream& stream) {
    int b;
    do
        b = ReadByteOrEnd(stream);
    while (b == 0);
    return b;
}

inline std::uint8_t Percent(std::int64_t done, std::int64_t total) {
    if (total <= 0) return 100;
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(done * 100 / total, 0, 100));
}

inline TGIFColor ToGIFColor(TColor c) {
    c = ColorToRGB(c);
    return TGIFColor{GetRValue(c), GetGValue(c), GetBValue(c)};
}

} // namespace corvelane::gif_detail
