// Windows metafiles played by libwmf's true-colour device.

#include "formats/metafile/metafile.h"

#include <algorithm>
#include <cstdlib>

#include "platform/byte_order.h"
#include "platform/exceptions.h"

extern "C" {
#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <libwmf/gd/gd.h>
#include <libwmf/gd/gd_clip.h>
}

namespace corvelane::detail {

namespace {

[[noreturn]] void Invalid() {
    throw EInvalidGraphic(TMessageCode::MetafileInvalid, metafile_msg::Invalid);
}

// libwmf leaves the image it drew to its caller and exports nothing that
// frees it: these are the blocks its true-colour image is made of.
void FreeImage(void* image) {
    auto* im = static_cast<gdImage*>(image);
    if (im == nullptr) return;
    std::free(im->polyInts);
    std::free(im->style);
    // The clipping rectangles the metafile set, kept with the image.
    if (im->clip != nullptr) std::free(im->clip->list);
    std::free(im->clip);
    if (im->tpixels != nullptr) std::free(im->tpixels[0]);
    std::free(im->tpixels);
    std::free(im);
}

struct Player {
    wmfAPI* api = nullptr;
    bool open = false;
    ~Player() {
        if (api == nullptr) return;
        void* image = WMF_GD_GetData(api)->gd_image;
        if (open) wmf_mem_close(api);
        wmf_api_destroy(api);
        FreeImage(image);
    }
};

// gd keeps 7 bits of alpha, 127 meaning transparent: what the metafile left
// transparent stays white.
std::uint8_t OverWhite(int channel, int alpha) {
    return static_cast<std::uint8_t>((channel * (127 - alpha) + 255 * alpha + 63) / 127);
}

std::int16_t Signed16(const unsigned char* p) {
    return static_cast<std::int16_t>(GetLE16(p));
}

// libwmf draws a wide pen's lines point by point: a pen thousands of pixels
// wide takes minutes. No pen wider than the window it draws in shows more
// than that window filled, so each pen is made at most as wide as the
// latest window extent (or the placeable box, before any).
void LimitPenWidths(std::vector<unsigned char>& bytes, const WmfLayout& layout) {
    constexpr std::uint16_t kSetWindowExt = 0x020C, kCreatePenIndirect = 0x02FA;
    int widest = 0x7FFF;
    if (layout.header == 22)
        widest = std::max(std::abs(Signed16(&bytes[10]) - Signed16(&bytes[6])), std::abs(Signed16(&bytes[12]) - Signed16(&bytes[8])));
    WmfLayout again;
    WalkWmfRecords(bytes.data(), bytes.size(), again,
                   [&](std::size_t at, std::uint16_t function, std::uint32_t words) {
                       unsigned char* params = &bytes[at + 6];
                       if (function == kSetWindowExt && words >= 5)
                           widest = std::max(std::abs(int(Signed16(params))), std::abs(int(Signed16(params + 2))));
                       if (function == kCreatePenIndirect && words >= 6 && std::abs(int(Signed16(params + 2))) > widest) {
                           params[2] = static_cast<unsigned char>(widest);
                           params[3] = static_cast<unsigned char>(widest >> 8);
                       }
                   });
}

} // namespace

void PlayWindowsMetafile(const std::vector<std::uint8_t>& data, int width, int height, TBitmap& bitmap) {
    WmfLayout layout;
    if (!WalkWmfRecords(data.data(), data.size(), layout)) Invalid();
    std::vector<unsigned char> bytes(data.begin(), data.begin() + std::ptrdiff_t(layout.end));
    LimitPenWidths(bytes, layout);
    // libwmf sizes its record buffer from the header's largest record and
    // trusts it: the header it reads states the file's true size and largest
    // record, whatever the file said. (It reads through a non-const pointer
    // and never writes there.)
    const std::uint32_t words = std::uint32_t((layout.end - layout.header) / 2);
    for (int i = 0; i < 4; ++i) {
        bytes[layout.header + 6 + i] = static_cast<unsigned char>(words >> (8 * i));
        bytes[layout.header + 12 + i] = static_cast<unsigned char>(layout.largestRecordWords >> (8 * i));
    }
    Player player;
    wmfAPI_Options options{};
    options.function = wmf_gd_function;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&player.api, flags, &options) != wmf_E_None) {
        // wmf_api_create destroys what it made when it fails.
        player.api = nullptr;
        throw EOutOfMemory("libwmf : initialisation impossible");
    }
    if (wmf_mem_open(player.api, bytes.data(), static_cast<long>(bytes.size())) != wmf_E_None) Invalid();
    player.open = true;

    wmfD_Rect box{};
    if (wmf_scan(player.api, 0, &box) != wmf_E_None) Invalid();
    if (width <= 0 || height <= 0) {
        unsigned w = 0, h = 0;
        // The picture's own size on a 96 pixels-an-inch screen.
        if (wmf_display_size(player.api, &w, &h, 96, 96) != wmf_E_None) Invalid();
        if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) Invalid();
        width = static_cast<int>(w);
        height = static_cast<int>(h);
    }
    // gd draws into 32-bit pixels of its own, held while the bitmap is made.
    const TPictureMemory drawing(width, height, 32);

    wmf_gd_t* device = WMF_GD_GetData(player.api);
    device->type = wmf_gd_image;
    device->width = static_cast<unsigned>(width);
    device->height = static_cast<unsigned>(height);
    device->bbox = box;
    if (wmf_play(player.api, 0, &box) != wmf_E_None || device->gd_image == nullptr) Invalid();
    const auto* image = static_cast<const gdImage*>(device->gd_image);
    if (image->sx != width || image->sy != height) Invalid();
    const int* pixels = wmf_gd_image_pixels(device->gd_image);
    if (pixels == nullptr) Invalid();

    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        const int* src = pixels + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; ++x) {
            const int c = src[x];
            const int alpha = gdTrueColorGetAlpha(c);
            row[3 * x] = OverWhite(gdTrueColorGetBlue(c), alpha);
            row[3 * x + 1] = OverWhite(gdTrueColorGetGreen(c), alpha);
            row[3 * x + 2] = OverWhite(gdTrueColorGetRed(c), alpha);
        }
    }
}

} // namespace corvelane::detail
