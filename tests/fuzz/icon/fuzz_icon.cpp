// Any bytes given to the icon reader (a user may open an .ico): a clean
// failure or an icon that draws. Seeds: tests/data/ico.
#include <cstdint>
#include <vector>

#include "platform/exceptions.h"
#include "platform/icon.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvelane;
    SetPictureSizeLimitForTesting(2u << 20);
    TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
    TIcon icon;
    try {
        icon.LoadFromStream(stream);
        TBitmap screen;
        screen.SetSize(40, 40);
        screen.Canvas().StretchDraw(Rect(0, 0, 40, 40), icon);
        TMemoryStream out;
        icon.SaveToStream(out);
    } catch (const Exception&) {
    }
    return 0;
}
