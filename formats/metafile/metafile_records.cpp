// The record walk of Windows metafiles, which both the program's checks and
// corvelane-metafile-player use (the layout is described in metafile.cpp).

#include "formats/metafile/metafile.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace corvelane::detail {

namespace {
// Measures a Windows metafile by skipping the optional placeable prefix, checking the header, then
// stepping by the word count each record gives for itself, with bounds tested before every read.
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kPlaceableSize = 22;
constexpr std::size_t kWmfHeaderSize = 18;
} // namespace

bool IsWmfHeader(const std::uint8_t* p, std::size_t size) {
    if (size < kWmfHeaderSize) return false;
    const std::uint16_t type = GetLE16(p), words = GetLE16(p + 2), version = GetLE16(p + 4);
    return (type == 1 || type == 2) && words == 9 && (version == 0x0100 || version == 0x0300);
}

bool WalkWmfRecords(const std::uint8_t* data, std::size_t size, WmfLayout& layout,
                    const std::function<void(std::size_t, std::uint16_t, std::uint32_t)>& visit) {
    std::size_t at = 0;
    if (size >= 4 && GetLE32(data) == kPlaceableKey) at = kPlaceableSize;
    // Testing at > size first keeps size - at from wrapping: 10 bytes starting with the key give
    // at = 22.
    if (at > size || !IsWmfHeader(data + at, size - at)) return false;
    layout.header = at;
    layout.largestRecordWords = 3;
    at += kWmfHeaderSize;
    while (size - at >= 6) {
        const std::uint32_t words = GetLE32(data + at);
        const std::uint16_t function = GetLE16(data + at + 4);
        // Tested before the size, so the end record's own word count is ignored and visit never
        // sees it.
        if (function == 0) {
            layout.end = at + 6;
            return true;
        }
        // Fewer than 3 words could stall the walk; in 32 bits, 0x80000000 words doubled would wrap
        // to 0 and pass.
        if (words < 3 || std::uint64_t(words) * 2 > size - at) return false;
        layout.largestRecordWords = std::max(layout.largestRecordWords, words);
        if (visit) visit(at, function, words);
        at += std::size_t(words) * 2;
    }
    return false;
}

} // namespace corvelane::detail
