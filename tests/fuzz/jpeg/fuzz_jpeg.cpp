// Any bytes given to the JPEG reader: a clean failure or a 24-bit picture.
// Seeds: tests/data/jpeg (baseline, greyscale, progressive, restart markers, CMYK).
#include <cstdint>
#include <vector>

#include "platform/exceptions.h"
#include "platform/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvelane;
    // 2 MiB: a tiny file may claim a big picture that libjpeg then fills in
    // full; the guard refuses those quickly and the runs stay fast.
    SetPictureSizeLimitForTesting(2u << 20);
    TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
    TJPEGImage jpeg;
    try {
        jpeg.LoadFromStream(stream);
        const TBitmap& b = jpeg.Bitmap();
        std::uint32_t sum = 0;
        for (int y = 0; y < b.Height(); ++y)
            sum += b.ScanLine(y)[0];
        return static_cast<int>(sum & 0);
    } catch (const Exception&) {
        return 0;
    }
}
