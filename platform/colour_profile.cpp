#include "platform/colour_profile.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <vector>

#include <lcms2.h>

#include "platform/row_bands.h"

namespace corvelane {

namespace {

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
struct ContextDeleter {
    void operator()(cmsContext context) const { cmsDeleteContext(context); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;
using Context = std::unique_ptr<std::remove_pointer_t<cmsContext>, ContextDeleter>;

// A damaged profile is an ordinary case (we then keep the numbers as they
// are): the library's complaints are not for the user.
void QuietLog(cmsContext, cmsUInt32Number, const char*) {}

// Half an 8-bit step, in 16-bit units.
constexpr int kSameColourTolerance = 128;

// A profile is sRGB when it maps colours to sRGB's own numbers: cameras and
// editors embed many byte-different copies of sRGB (v2, v4, vendors' own
// tables), and each must leave the picture untouched. The colorimetric
// intent asks what the numbers mean, not how a gamut is squeezed.
bool MeansSRGB(cmsContext context, cmsHPROFILE profile, cmsHPROFILE srgb) {
    const Transform probe(cmsCreateTransformTHR(context, profile, TYPE_RGB_16, srgb, TYPE_RGB_16,
                                                INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE));
    if (!probe) return false;
    constexpr int kLevels = 9;
    cmsUInt16Number in[kLevels * kLevels * kLevels * 3];
    cmsUInt16Number out[kLevels * kLevels * kLevels * 3];
    int n = 0;
    for (int r = 0; r < kLevels; ++r)
        for (int g = 0; g < kLevels; ++g)
            for (int b = 0; b < kLevels; ++b) {
                in[n++] = static_cast<cmsUInt16Number>(r * 65535 / (kLevels - 1));
                in[n++] = static_cast<cmsUInt16Number>(g * 65535 / (kLevels - 1));
                in[n++] = static_cast<cmsUInt16Number>(b * 65535 / (kLevels - 1));
            }
    cmsDoTransform(probe.get(), in, out, static_cast<cmsUInt32Number>(n / 3));
    for (int i = 0; i < n; ++i)
        if (std::abs(int(in[i]) - int(out[i])) > kSameColourTolerance) return false;
    return true;
}

} // namespace

bool ConvertToSRGB(TBitmap& bitmap, const std::uint8_t* icc, std::size_t size) {
    if (icc == nullptr || size == 0 || bitmap.Empty()) return false;
    const int bits = BitsPerPixel(bitmap.PixelFormat());
    const bool indexed = bits <= 8;
    if (!indexed && bits != 24 && bits != 32) return false;

    const Context context(cmsCreateContext(nullptr, nullptr));
    if (!context) return false;
    cmsSetLogErrorHandlerTHR(context.get(), QuietLog);
    const Profile profile(cmsOpenProfileFromMemTHR(context.get(), icc, static_cast<cmsUInt32Number>(size)));
    if (!profile || cmsGetColorSpace(profile.get()) != cmsSigRgbData) return false;
    const Profile srgb(cmsCreate_sRGBProfileTHR(context.get()));
    if (!srgb || MeansSRGB(context.get(), profile.get(), srgb.get())) return false;

    // Every row runs through the same transform at once, from several
    // threads: no one-pixel cache, which would be shared state.
    const cmsUInt32Number format = bits == 32 ? TYPE_BGRA_8 : TYPE_BGR_8;
    const cmsUInt32Number flags = cmsFLAGS_NOCACHE | (bits == 32 ? cmsFLAGS_COPY_ALPHA : 0);
    const Transform transform(cmsCreateTransformTHR(context.get(), profile.get(), format, srgb.get(), format,
                                                    INTENT_PERCEPTUAL, flags));
    if (!transform) return false;

    if (indexed) {
        // The colours live in the table; the indices stay.
        std::vector<TRGBQuad> table = bitmap.ColorTable();
        std::vector<std::uint8_t> bgr(table.size() * 3);
        for (std::size_t i = 0; i < table.size(); ++i) {
            bgr[3 * i] = table[i].rgbBlue;
            bgr[3 * i + 1] = table[i].rgbGreen;
            bgr[3 * i + 2] = table[i].rgbRed;
        }
        cmsDoTransform(transform.get(), bgr.data(), bgr.data(), static_cast<cmsUInt32Number>(table.size()));
        for (std::size_t i = 0; i < table.size(); ++i) {
            table[i].rgbBlue = bgr[3 * i];
            table[i].rgbGreen = bgr[3 * i + 1];
            table[i].rgbRed = bgr[3 * i + 2];
        }
        bitmap.SetColorTable(table);
        return true;
    }

    const int width = bitmap.Width(), height = bitmap.Height();
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[static_cast<std::size_t>(y)] = bitmap.ScanLine(y);
    ForEachRowBand(height, RowBandThreads(std::int64_t(width) * height, height), [&](int first, int last) {
        for (int y = first; y < last; ++y)
            cmsDoTransform(transform.get(), rows[static_cast<std::size_t>(y)],
                           rows[static_cast<std::size_t>(y)], static_cast<cmsUInt32Number>(width));
    });
    bitmap.NotifyChanged();
    return true;
}

} // namespace corvelane
