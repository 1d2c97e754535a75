// Feeds arbitrary bytes to the THEIFGraphic reader.

#include "../reader_fuzz_load.h"
#include "formats/heif/heif_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzTrueColourLoad<corvelane::THEIFGraphic>(data, size);
}
