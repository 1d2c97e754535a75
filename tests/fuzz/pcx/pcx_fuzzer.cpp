// Feeds arbitrary bytes to the PCX reader and writes again what it reads.

#include "../raster_fuzz_roundtrip.h"
#include "formats/pcx/pcx_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzLoadAndRoundTrip<corvelane::TPCXImage>(data, size);
}
