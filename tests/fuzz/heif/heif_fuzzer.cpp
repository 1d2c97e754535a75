// Feeds arbitrary bytes to the THEIFGraphic reader.

#include "../bitmap_reader_fuzz.h"
#include "formats/heif/heif_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzBitmapReader<corvelane::THEIFGraphic>(data, size);
}
