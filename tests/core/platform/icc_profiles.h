#pragma once
// ICC profiles the tests embed in the pictures they make, built by Little
// CMS from published primaries: Display P3 (phones), Adobe RGB (1998)
// (cameras), and sRGB itself.

#include <algorithm>
#include <array>
#include <cmath>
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

// What a colour of the space is in sRGB, worked out here with plain matrices from the primaries
// (both spaces share the D65 white, so no adaptation is needed): decode,
// to XYZ, to linear sRGB, clip, encode.
using Matrix = std::array<std::array<double, 3>, 3>;

inline Matrix Inverse(const Matrix& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
        }
    return r;
}

// Linear RGB to XYZ for the primaries, scaled so that white is (1, 1, 1).
inline Matrix ToXYZ(const Primaries& p) {
    const double xs[3] = {p.red.x, p.green.x, p.blue.x}, ys[3] = {p.red.y, p.green.y, p.blue.y};
    Matrix m;
    for (int c = 0; c < 3; ++c) {
        m[0][c] = xs[c] / ys[c];
        m[1][c] = 1.0;
        m[2][c] = (1.0 - xs[c] - ys[c]) / ys[c];
    }
    const double wx = kD65.x / kD65.y, wz = (1 - kD65.x - kD65.y) / kD65.y;
    const Matrix inv = Inverse(m);
    double s[3];
    for (int i = 0; i < 3; ++i)
        s[i] = inv[i][0] * wx + inv[i][1] * 1.0 + inv[i][2] * wz;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] *= s[c];
    return m;
}

inline double SRGBDecode(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
inline double SRGBEncode(double v) {
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

inline Rgb Expected(const Space& space, Rgb in) {
    const Matrix to = ToXYZ(space.primaries), from = Inverse(ToXYZ(kSRGB));
    const std::uint8_t v[3] = {in.r, in.g, in.b};
    double lin[3], xyz[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c)
        lin[c] = space.gamma > 0 ? std::pow(v[c] / 255.0, space.gamma) : SRGBDecode(v[c] / 255.0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            xyz[r] += to[r][c] * lin[c];
    std::uint8_t out[3];
    for (int r = 0; r < 3; ++r) {
        const double l = from[r][0] * xyz[0] + from[r][1] * xyz[1] + from[r][2] * xyz[2];
        out[r] = static_cast<std::uint8_t>(std::lround(SRGBEncode(l) * 255));
    }
    return {out[0], out[1], out[2]};
}

} // namespace corvelane::testprofiles
