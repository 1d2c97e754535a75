// Any bytes given to the BMP reader: a clean failure or a bitmap whose every
// row can be read. Seeds: ../shared/testdata/bmpsuite and tests/data/bmp.
#include <cstdint>
#include <vector>

#include "platform/exceptions.h"
#include "platform/graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvelane;
    // 2 MiB: big pictures take the guard's path without slowing every run down.
    SetPictureSizeLimitForTesting(2u << 20);
    TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
    TBitmap bitmap;
    try {
        bitmap.LoadFromStream(stream);
        std::uint32_t sum = 0;
        for (int y = 0; y < bitmap.Height(); ++y) {
            const std::uint8_t* row = bitmap.ScanLine(y);
            sum += row[0] + row[bitmap.RowStride() - 1];
        }
        // On to a format the last byte picks, through the conversions and the writer.
        constexpr TPixelFormat kTargets[] = {
            TPixelFormat::pf1bit,  TPixelFormat::pf4bit,  TPixelFormat::pf8bit,  TPixelFormat::pf15bit,
            TPixelFormat::pf16bit, TPixelFormat::pf24bit, TPixelFormat::pf32bit, TPixelFormat::pfDevice};
        bitmap.SetPixelFormat(kTargets[data[size - 1] % 8]);
        TMemoryStream out;
        bitmap.SaveToStream(out);
        out.SetPosition(0);
        TBitmap again;
        again.LoadFromStream(out);
        if (again.Width() != bitmap.Width() || again.Height() != bitmap.Height()) __builtin_trap();
        return static_cast<int>(sum & 0);
    } catch (const Exception&) {
        return 0;
    }
}
