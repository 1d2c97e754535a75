// Feeds arbitrary bytes to the Photo CD image pack reader: once as they
// are, for the signature and size checks, and once laid over a pack of the
// full size, so that the pixel path and the rotations see fuzzed bytes too.

#include <algorithm>
#include <cstring>

#include "../reader_fuzz_load.h"
#include "formats/pcd/pcd_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzLoad<corvelane::TPCDGraphic>(data, size);
    // Signature and attributes from the input's first byte, then its bytes
    // repeated over the base image.
    std::vector<std::uint8_t> pack(0x30000 + 768 * 512 * 3 / 2, 0);
    std::memcpy(pack.data() + 0x800, "PCD_IPI", 7);
    if (size > 0) {
        pack[0xE02] = data[0];
        for (std::size_t i = 0x30000, k = 1; i < pack.size(); ++i, k = k + 1 < size ? k + 1 : 1)
            pack[i] = size > 1 ? data[k] : data[0];
    }
    return FuzzLoad<corvelane::TPCDGraphic>(pack.data(), pack.size());
}
