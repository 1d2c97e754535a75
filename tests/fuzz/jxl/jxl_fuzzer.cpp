// Feeds arbitrary bytes to the TJXLGraphic reader.

#include "../bitmap_reader_fuzz.h"
#include "formats/jxl/jxl_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzBitmapReader<corvelane::TJXLGraphic>(data, size);
}
