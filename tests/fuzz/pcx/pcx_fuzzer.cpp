// Feeds arbitrary bytes to the PCX reader; a picture that loads is written
// again and must read back at the same size.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/exceptions.h"
#include "writers/pcx/pcx_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvelane;
    TMemoryStream in(std::vector<std::uint8_t>(data, data + size));
    TPCXImage picture;
    try {
        picture.LoadFromStream(in);
    } catch (const Exception&) {
        return 0;
    }
    if (picture.Width() > 0xFFFF || picture.Height() > 0xFFFF)
        return 0; // readable, but beyond the 16-bit fields of a file we write
    TMemoryStream out;
    picture.SaveToStream(out);
    TPCXImage again;
    out.SetPosition(0);
    again.LoadFromStream(out);
    if (again.Width() != picture.Width() || again.Height() != picture.Height())
        __builtin_trap();
    return 0;
}
