// Feeds arbitrary bytes to the metafile reader (Windows and enhanced
// metafiles alike); a metafile that plays must keep its bytes when saved.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/metafile/metafile.h"
#include "platform/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvelane;
    static const bool limited = [] {
        // Pictures of a few megapixels are plenty to find faults in.
        SetPictureSizeLimitForTesting(std::size_t(16) << 20);
        return true;
    }();
    (void)limited;
    TMemoryStream in(std::vector<std::uint8_t>(data, data + size));
    TMetafile metafile;
    try {
        metafile.LoadFromStream(in);
    } catch (const Exception&) {
        return 0;
    }
    if (metafile.Bitmap().PixelFormat() != TPixelFormat::pf24bit || metafile.Width() <= 0 ||
        metafile.Height() <= 0)
        __builtin_trap();
    TMemoryStream out;
    metafile.SaveToStream(out);
    if (out.Bytes() != std::vector<std::uint8_t>(data, data + size)) __builtin_trap();
    return 0;
}
