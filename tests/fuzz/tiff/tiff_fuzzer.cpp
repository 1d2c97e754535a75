// Feeds arbitrary bytes to the TIFF reader and writes again what it reads.

#include "../raster_fuzz_roundtrip.h"
#include "readers/tiff/tiff_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzLoadAndRoundTrip<corvelane::TTIFFGraphic>(data, size);
}
