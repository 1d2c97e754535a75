#include "platform/colour_profile.h"

#include <cstdlib>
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
    std::vector<cmsUInt16Number> in, out(kLevels * kLevels * kLevels * 3);
    for (int r = 0; r < kLevels; ++r)
        for (int g = 0; g < kLevels; ++g)
            for (int b = 0; b < kLevels; ++b)
                for (int v : {r, g, b})
                    in.push_back(static_cast<cmsUInt16Number>(v * 65535 / (kLevels - 1)));
    cmsDoTransform(probe.get(), in.data(), out.data(), static_cast<cmsUInt32Number>(in.size() / 3));
    for (std::size_t i = 0; i < in.size(); ++i)
        if (std::abs(int(in[i]) - int(out[i])) > kSameColourTolerance) return false;
    return true;
}

} // namespace

struct TSRGBConversion::State {
    Context context;
    Profile profile;
    Profile srgb;
    // One transform per layout, made on first use. The perceptual intent
    // brings wide-gamut colours inside sRGB the way the profile's maker chose.
    Transform transforms[3];

    cmsHTRANSFORM For(TLayout layout) {
        const int i = static_cast<int>(layout);
        if (!transforms[i]) {
            static constexpr cmsUInt32Number kFormats[3] = {TYPE_BGR_8, TYPE_BGRA_8, TYPE_BGR_16};
            // Rows run through one transform from several threads: no
            // one-pixel cache, which would be shared state.
            const cmsUInt32Number flags =
                cmsFLAGS_NOCACHE | (layout == TLayout::BGRA8 ? cmsFLAGS_COPY_ALPHA : 0);
            transforms[i].reset(cmsCreateTransformTHR(context.get(), profile.get(), kFormats[i], srgb.get(),
                                                      kFormats[i], INTENT_PERCEPTUAL, flags));
        }
        return transforms[i].get();
    }
};

TSRGBConversion::TSRGBConversion(std::unique_ptr<State> state) : state_(std::move(state)) {}
TSRGBConversion::~TSRGBConversion() = default;

std::unique_ptr<TSRGBConversion> TSRGBConversion::Make(const std::uint8_t* icc, std::size_t size) {
    if (icc == nullptr || size == 0 || size > 0xFFFFFFFFu) return nullptr;
    auto state = std::make_unique<State>();
    state->context.reset(cmsCreateContext(nullptr, nullptr));
    if (!state->context) return nullptr;
    cmsSetLogErrorHandlerTHR(state->context.get(), QuietLog);
    state->profile.reset(
        cmsOpenProfileFromMemTHR(state->context.get(), icc, static_cast<cmsUInt32Number>(size)));
    if (!state->profile || cmsGetColorSpace(state->profile.get()) != cmsSigRgbData) return nullptr;
    state->srgb.reset(cmsCreate_sRGBProfileTHR(state->context.get()));
    if (!state->srgb || MeansSRGB(state->context.get(), state->profile.get(), state->srgb.get()))
        return nullptr;
    // A profile that reads but cannot be used (no tables for its intent) is
    // as good as none.
    if (!state->For(TLayout::BGR8)) return nullptr;
    return std::unique_ptr<TSRGBConversion>(new TSRGBConversion(std::move(state)));
}

void TSRGBConversion::ConvertRows(std::uint8_t* const* rows, int count, int width, TLayout layout) {
    const cmsHTRANSFORM transform = state_->For(layout);
    if (!transform || count <= 0 || width <= 0) return;
    ForEachRowBand(count, RowBandThreads(std::int64_t(width) * count, count), [&](int first, int last) {
        for (int y = first; y < last; ++y)
            cmsDoTransform(transform, rows[y], rows[y], static_cast<cmsUInt32Number>(width));
    });
}

void TSRGBConversion::ConvertColours(TRGBQuad* colours, std::size_t count) {
    std::vector<std::uint8_t> bgr(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        bgr[3 * i] = colours[i].rgbBlue;
        bgr[3 * i + 1] = colours[i].rgbGreen;
        bgr[3 * i + 2] = colours[i].rgbRed;
    }
    cmsDoTransform(state_->For(TLayout::BGR8), bgr.data(), bgr.data(), static_cast<cmsUInt32Number>(count));
    for (std::size_t i = 0; i < count; ++i) {
        colours[i].rgbBlue = bgr[3 * i];
        colours[i].rgbGreen = bgr[3 * i + 1];
        colours[i].rgbRed = bgr[3 * i + 2];
    }
}

std::vector<std::uint8_t> ProfileFromChromaticities(const TChromaticities& c, TToneCurve curve) {
    const Context context(cmsCreateContext(nullptr, nullptr));
    if (!context) return {};
    cmsSetLogErrorHandlerTHR(context.get(), QuietLog);
    const cmsCIExyY white{c.whiteX, c.whiteY, 1.0};
    const cmsCIExyYTRIPLE primaries{{c.redX, c.redY, 1.0}, {c.greenX, c.greenY, 1.0}, {c.blueX, c.blueY, 1.0}};
    // sRGB's curve as a parametric curve of type 4: (a x + b)^g above d, c x below.
    static constexpr double kSRGBCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* tone = nullptr;
    switch (curve) {
    case TToneCurve::tcSRGB:
        tone = cmsBuildParametricToneCurve(context.get(), 4, kSRGBCurve);
        break;
    case TToneCurve::tcGamma22:
        tone = cmsBuildGamma(context.get(), 2.2);
        break;
    case TToneCurve::tcGamma28:
        tone = cmsBuildGamma(context.get(), 2.8);
        break;
    case TToneCurve::tcLinear:
        tone = cmsBuildGamma(context.get(), 1.0);
        break;
    }
    if (tone == nullptr) return {};
    cmsToneCurve* curves[3] = {tone, tone, tone};
    const Profile profile(cmsCreateRGBProfileTHR(context.get(), &white, &primaries, curves));
    cmsFreeToneCurve(tone);
    cmsUInt32Number size = 0;
    if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return {};
    std::vector<std::uint8_t> icc(size);
    if (!cmsSaveProfileToMem(profile.get(), icc.data(), &size)) return {};
    return icc;
}

bool ConvertToSRGB(TBitmap& bitmap, const std::uint8_t* icc, std::size_t size) {
    if (bitmap.Empty()) return false;
    const int bits = BitsPerPixel(bitmap.PixelFormat());
    if (bits > 8 && bits != 24 && bits != 32) return false;
    const std::unique_ptr<TSRGBConversion> conversion = TSRGBConversion::Make(icc, size);
    return conversion && bitmap.ConvertDecodedColours(*conversion);
}

} // namespace corvelane
