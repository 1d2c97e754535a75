// Feeds arbitrary bytes to the SGI image reader.

#include "../reader_fuzz_load.h"
#include "formats/sgi/sgi_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzLoad<corvelane::TSGIGraphic>(data, size);
}
