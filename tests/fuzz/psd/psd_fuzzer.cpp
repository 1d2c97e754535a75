// Feeds arbitrary bytes to the Photoshop document reader.

#include "../reader_fuzz_load.h"
#include "formats/psd/psd_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return FuzzLoad<corvelane::TPSDGraphic>(data, size);
}
