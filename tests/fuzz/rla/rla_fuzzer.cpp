// Feeds arbitrary bytes to the RLA picture reader.

#include "../reader_fuzz_load.h"
#include "formats/rla/rla_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzLoad<corvelane::TRLAGraphic>(data, size);
}
