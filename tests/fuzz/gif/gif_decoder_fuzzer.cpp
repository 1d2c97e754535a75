// Drives the GIF code stream decoder with arbitrary image data.
//
// Input: width (1 byte), height (1 byte), flags (bit 0: interlaced, bits 1-7:
// fill value), then the image data as a file holds it after the image
// descriptor. Frames stay below 256 x 256 so that runs are fast; the
// decoder's bounds do not depend on the frame size.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/gif/gif_decoder.h"
#include "platform/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvelane;
    if (size < 3) return 0;
    const int width = data[0];
    const int height = data[1];
    const bool interlaced = (data[2] & 1) != 0;
    const auto fill = std::uint8_t(data[2] >> 1);
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height));
    TMemoryStream stream(std::vector<std::uint8_t>(data + 3, data + size));
    try {
        DecodeGIFImageData(stream, pixels.data(), GIFFrameGeometry{width, height, interlaced}, fill,
                           [](const char*) {});
    } catch (const Exception&) {
    }
    return 0;
}
