// Drives TGIFImage with arbitrary bytes: loading, then drawing the first
// frame into a small canvas and saving the picture again. Every failure must
// be one of the picture model's exceptions.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/exceptions.h"
#include "platform/graphics.h"
#include "writers/gif/gif_image.h"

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
