// Feeds arbitrary bytes to the TJXLGraphic reader.

#include "../reader_fuzz_load.h"
#include "formats/jxl/jxl_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzTrueColourLoad<corvelane::TJXLGraphic>(data, size);
}
