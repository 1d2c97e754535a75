// Drives TGIFImage with arbitrary bytes: loading, then drawing the first
// frame into a small canvas and saving the picture again. Every failure must
// be one of the picture model's exceptions. An input whose last byte has
// bits 0 and 7 set is drawn with automatic dithering off, so that the
// display dithers into the colour cube as on a palette display.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/gif/gif_image.h"
#include "platform/exceptions.h"
#include "platform/graphics.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Frames up to 256 KB of pixels: larger ones are refused as too large,
    // which keeps each run short and within the fuzzer's memory limit.
    corvelane::SetPictureSizeLimitForTesting(std::size_t(256) << 10);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvelane;
    TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
    TGIFImage gif;
    gif.OnWarning = [](TObject*, TGIFSeverity, const std::string&) {};
    gif.DrawAutoDither = size == 0 || (data[size - 1] & 0x81) != 0x81;
    try {
        gif.LoadFromStream(stream);
    } catch (const Exception&) {
        return 0;
    }
    try {
        TBitmap canvas;
        canvas.SetPixelFormat(TPixelFormat::pf24bit);
        canvas.SetSize(24, 16);
        gif.Draw(canvas.Canvas(), Rect(0, 0, 24, 16));
    } catch (const Exception&) {
    }
    try {
        TMemoryStream out;
        gif.SaveToStream(out);
    } catch (const Exception&) {
    }
    return 0;
}
