// Feeds arbitrary bytes to the reader of files without extension, with
// every picture format registered: the content picks the class, and any
// failure must be a clean exception of that class or the OLE graphic's own.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/registry/ole_graphic.h"
#include "formats/registry/picture_formats.h"
#include "platform/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvelane;
    static const bool ready = [] {
        SetPictureSizeLimitForTesting(std::size_t(16) << 20);
        RegisterPictureFormats();
        return true;
    }();
    (void)ready;
    TMemoryStream in(std::vector<std::uint8_t>(data, data + size));
    TOleGraphic picture;
    try {
        picture.LoadFromStream(in);
    } catch (const Exception&) {
        return 0;
    }
    if (picture.Graphic() == nullptr || TPicture::FormatOfContent(data, size) == nullptr) __builtin_trap();
    TBitmap drawn;
    try {
        drawn.Assign(&picture); // a class that reads lazily may refuse only now
    } catch (const Exception&) {
        return 0;
    }
    if (drawn.Width() != picture.Width() || drawn.Height() != picture.Height()) __builtin_trap();
    return 0;
}
