// Feeds arbitrary bytes to the PPM reader and writes again what it reads.

#include "../raster_fuzz_roundtrip.h"
#include "formats/ppm/ppm_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzLoadAndRoundTrip<corvelane::TPPMGraphic>(data, size);
}
