// Feeds arbitrary bytes to the TWebPGraphic reader.

#include "../reader_fuzz_load.h"
#include "formats/webp/webp_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzTrueColourLoad<corvelane::TWebPGraphic>(data, size);
}
