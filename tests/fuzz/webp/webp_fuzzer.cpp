// Feeds arbitrary bytes to the TWebPGraphic reader.

#include "../bitmap_reader_fuzz.h"
#include "formats/webp/webp_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzBitmapReader<corvelane::TWebPGraphic>(data, size);
}
