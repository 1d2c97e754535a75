// Feeds arbitrary bytes to the TIFF reader (libtiff over our stream); a
// picture that loads is saved again through our writer and read back.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/exceptions.h"
#include "readers/tiff/tiff_graphic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvelane;
    TMemoryStream in(std::vector<std::uint8_t>(data, data + size));
    TTIFFGraphic picture;
    try {
        picture.LoadFromStream(in);
    } catch (const Exception&) {
        return 0;
    }
    TMemoryStream out;
    picture.SaveToStream(out);
    out.SetPosition(0);
    TTIFFGraphic again;
    again.LoadFromStream(out);
    if (again.Width() != picture.Width() || again.Height() != picture.Height())
        __builtin_trap();
    return 0;
}
