#pragma once
// ICC profiles the tests embed in the pictures they make, built by Little
// CMS from published primaries: Display P3 (phones), Adobe RGB (1998)
// (cameras), and sRGB itself.

#include <cstdint>
#include <vector>

#include <lcms2.h>

namespace corvelane::testprofiles {

struct Rgb {
    std::uint8_t r, g, b;
};
struct Xy {
    double x, y;
};
struct Primaries {
    Xy red, green, blue;
};
struct Space {
    const char* name;
    Primaries primaries;
    double gamma; // a pure power law; 0 for sRGB's own curve
};

inline constexpr Xy kD65{0.3127, 0.3290};
inline constexpr Primaries kSRGB{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
inline constexpr Space kSRGBSpace{"sRGB", kSRGB, 0};
inline constexpr Space kDisplayP3{"DisplayP3", {{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}}, 0};
// Adobe's gamma is 563/256, as its profile stores it.
inline constexpr Space kAdobeRGB{"AdobeRGB", {{0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}}, 563.0 / 256.0};

inline std::vector<std::uint8_t> Save(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

inline std::vector<std::uint8_t> Build(const Space& space) {
    const cmsCIExyY white{kD65.x, kD65.y, 1.0};
    const cmsCIExyYTRIPLE primaries{{space.primaries.red.x, space.primaries.red.y, 1.0},
                                    {space.primaries.green.x, space.primaries.green.y, 1.0},
                                    {space.primaries.blue.x, space.primaries.blue.y, 1.0}};
    // sRGB's curve: a linear foot and a 2.4 power (parametric type 4).
    const cmsFloat64Number srgbCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = space.gamma > 0 ? cmsBuildGamma(nullptr, space.gamma)
                                          : cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return Save(profile);
}

inline std::vector<std::uint8_t> BuiltInSRGB() {
    return Save(cmsCreate_sRGBProfile());
}

inline std::vector<std::uint8_t> Grey() {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return Save(profile);
}

} // namespace corvelane::testprofiles
