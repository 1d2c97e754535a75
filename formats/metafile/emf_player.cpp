// Enhanced metafiles: libemf2svg turns the records into SVG, drawn in the
// reference device's pixels with the bounds' top-left corner at the origin;
// librsvg renders that into a cairo image the size of the header's frame.
// Runs inside corvelane-metafile-player.

#include "formats/metafile/metafile.h"
#include "formats/metafile/players.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/exceptions.h"

extern "C" {
#include <cairo.h>
#include <emf2svg.h>
#include <librsvg/rsvg.h>
}

namespace corvelane::detail {

namespace {

[[noreturn]] void Invalid() {
    throw EInvalidGraphic(TMessageCode::MetafileInvalid, metafile_msg::Invalid);
}

std::int32_t S32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(GetLE32(p));
}

// The header's rectangles and reference device, read by the caller's check
// that the header record is there in full.
struct Header {
    std::int64_t boundsLeft, boundsTop;
    std::int64_t frameLeft, frameTop, frameRight, frameBottom; // hundredths of a millimetre
    std::int64_t devicePixelsX, devicePixelsY, deviceMillimetresX, deviceMillimetresY;
};

Header ReadHeader(const std::vector<std::uint8_t>& data) {
    const std::uint8_t* p = data.data();
    return Header{S32(p + 8),  S32(p + 12), S32(p + 24), S32(p + 28), S32(p + 32),
                  S32(p + 36), S32(p + 72), S32(p + 76), S32(p + 80), S32(p + 84)};
}

struct Svg {
    char* text = nullptr;
    std::size_t size = 0;
    ~Svg() { std::free(text); }
};

template <class T, void (*Free)(T*)> struct Owned {
    T* p = nullptr;
    ~Owned() {
        if (p) Free(p);
    }
};
void Unref(RsvgHandle* h) {
    g_object_unref(h);
}
using Handle = Owned<RsvgHandle, Unref>;
using Surface = Owned<cairo_surface_t, cairo_surface_destroy>;
using Context = Owned<cairo_t, cairo_destroy>;

// What librsvg and cairo spend on one record of libemf2svg's SVG (an
// element to parse, style and stroke: about 10 microseconds, and some
// kilobytes), in the pixel operations of DrawingAllowance.
constexpr std::uint64_t kRecordCost = 4096;

std::uint64_t RecordCount(const std::vector<std::uint8_t>& data) {
    std::uint64_t records = 0;
    for (std::size_t at = 0; data.size() - at >= 8; ++records) {
        const std::uint32_t bytes = GetLE32(data.data() + at + 4);
        if (bytes < 8 || bytes > data.size() - at) break;
        at += bytes;
    }
    return records;
}

} // namespace

void PlayEnhancedMetafile(std::vector<std::uint8_t>& data, int width, int height, TPlayHost& host) {
    const Header h = ReadHeader(data);
    {
        // The drawing is bounded before any SVG is made: by the size asked
        // for, else by the frame's size, else by the floor alone.
        int w = width, ht = height;
        if (w <= 0 || ht <= 0) {
            w = int(std::clamp<std::int64_t>((h.frameRight - h.frameLeft + 1) * 96 / 2540, 0, 1 << 30));
            ht = int(std::clamp<std::int64_t>((h.frameBottom - h.frameTop + 1) * 96 / 2540, 0, 1 << 30));
        }
        if (RecordCount(data) > DrawingAllowance(w, ht) / kRecordCost)
            throw EInvalidGraphic(TMessageCode::MetafileTooLong, metafile_msg::TooLong);
    }

    generatorOptions options{};
    options.nameSpace = const_cast<char*>("");
    options.svgDelimiter = true;
    // Files holding EMF+ records carry plain EMF records beside them, which
    // libemf2svg renders more completely.
    options.emfplus = false;
    Svg svg;
    // libemf2svg takes a non-const pointer; it does not write through it.
    if (emf2svg(reinterpret_cast<char*>(data.data()), data.size(), &svg.text, &svg.size, &options) != 1 || svg.text == nullptr ||
        svg.size == 0)
        Invalid();

    Handle handle;
    GError* error = nullptr;
    handle.p = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.text), svg.size, &error);
    if (error) g_error_free(error);
    if (handle.p == nullptr) Invalid();
    double svgWidth = 0, svgHeight = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.p, &svgWidth, &svgHeight) || !(svgWidth > 0) ||
        !(svgHeight > 0) || svgWidth > 1e9 || svgHeight > 1e9)
        Invalid();

    // The frame gives the picture's size; the reference device maps it to
    // the pixels the records are drawn in. A header without a usable frame
    // or device is shown at the size of its bounds.
    const std::int64_t frameWidth = h.frameRight - h.frameLeft + 1, frameHeight = h.frameBottom - h.frameTop + 1;
    double ownWidth = svgWidth, ownHeight = svgHeight;
    double pixelsPerUnitX = 1, pixelsPerUnitY = 1; // device pixels per hundredth of a millimetre
    const bool framed = frameWidth > 1 && frameHeight > 1 && frameWidth < (1 << 30) && frameHeight < (1 << 30) &&
                        h.devicePixelsX > 0 && h.devicePixelsY > 0 && h.deviceMillimetresX > 0 &&
                        h.deviceMillimetresY > 0;
    if (framed) {
        ownWidth = double(frameWidth) * 96 / 2540;
        ownHeight = double(frameHeight) * 96 / 2540;
        pixelsPerUnitX = double(h.devicePixelsX) / (double(h.deviceMillimetresX) * 100);
        pixelsPerUnitY = double(h.devicePixelsY) / (double(h.deviceMillimetresY) * 100);
    }
    if (width <= 0 || height <= 0) {
        width = static_cast<int>(std::lround(std::max(1.0, std::min(ownWidth, 1e9))));
        height = static_cast<int>(std::lround(std::max(1.0, std::min(ownHeight, 1e9))));
    }
    host.Size(width, height);

    Surface surface;
    surface.p = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(surface.p) != CAIRO_STATUS_SUCCESS) Invalid();
    Context cr;
    cr.p = cairo_create(surface.p);
    cairo_set_source_rgb(cr.p, 1, 1, 1);
    cairo_paint(cr.p);
    if (framed) {
        // SVG unit = device pixel, origin at the bounds' corner.
        const double frameDeviceWidth = double(frameWidth) * pixelsPerUnitX;
        const double frameDeviceHeight = double(frameHeight) * pixelsPerUnitY;
        const double sx = width / frameDeviceWidth, sy = height / frameDeviceHeight;
        cairo_scale(cr.p, sx, sy);
        cairo_translate(cr.p, double(h.boundsLeft) - double(h.frameLeft) * pixelsPerUnitX,
                        double(h.boundsTop) - double(h.frameTop) * pixelsPerUnitY);
    } else {
        cairo_scale(cr.p, width / svgWidth, height / svgHeight);
    }
    const RsvgRectangle viewport{0, 0, svgWidth, svgHeight};
    const gboolean drawn = rsvg_handle_render_document(handle.p, cr.p, &viewport, &error);
    if (error) g_error_free(error);
    if (!drawn) Invalid();
    cairo_surface_flush(surface.p);

    const unsigned char* pixels = cairo_image_surface_get_data(surface.p);
    const int stride = cairo_image_surface_get_stride(surface.p);
    std::vector<std::uint8_t> row(std::size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        const unsigned char* src = pixels + std::size_t(y) * std::size_t(stride);
        for (int x = 0; x < width; ++x) {
            std::uint32_t c;
            std::memcpy(&c, src + 4 * std::size_t(x), 4); // 0x00RRGGBB
            row[3 * x] = static_cast<std::uint8_t>(c);
            row[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(c >> 16);
        }
        host.Row(row.data());
    }
}

} // namespace corvelane::detail
