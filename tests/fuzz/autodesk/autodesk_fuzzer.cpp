// Feeds arbitrary bytes to the Autodesk picture reader.

#include "../reader_fuzz_load.h"
#include "formats/autodesk/autodesk_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzLoad<corvelane::TAutodeskGraphic>(data, size);
}
