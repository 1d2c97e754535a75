// Feeds arbitrary bytes to the TGA reader; a picture that loads is written
// again, compressed, to exercise the writer on whatever the reader made.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/exceptions.h"
#include "writers/tga/targa.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvelane;
    TMemoryStream in(std::vector<std::uint8_t>(data, data + size));
    TTargaGraphic picture;
    try {
        picture.LoadFromStream(in);
    } catch (const Exception&) {
        return 0;
    }
    if (picture.Width() > 0xFFFF || picture.Height() > 0xFFFF)
        return 0; // readable, but beyond the 16-bit fields of a file we write
    TMemoryStream out;
    picture.SaveToStream(out);
    TTargaGraphic again;
    out.SetPosition(0);
    again.LoadFromStream(out); // what we write must read back
    if (again.Width() != picture.Width() || again.Height() != picture.Height())
        __builtin_trap();
    return 0;
}
