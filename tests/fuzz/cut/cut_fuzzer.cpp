// Feeds arbitrary bytes to the Dr. Halo picture reader and to its palette
// file reader.

#include "../reader_fuzz_load.h"
#include "formats/cut/cut_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<corvelane::TRGBQuad> palette = corvelane::ReadHaloPalette(data, size);
    if (palette.size() > 256) __builtin_trap();
    return FuzzLoad<corvelane::TCUTGraphic>(data, size);
}
