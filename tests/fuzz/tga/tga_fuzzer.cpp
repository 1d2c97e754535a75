// Feeds arbitrary bytes to the TGA reader and writes again what it reads.

#include "../raster_fuzz_roundtrip.h"
#include "formats/tga/targa.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzLoadAndRoundTrip<corvelane::TTargaGraphic>(data, size);
}
