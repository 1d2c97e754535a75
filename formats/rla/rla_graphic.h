#pragma once
// TRLAGraphic: Wavefront run-length pictures (.rla, and .rpf, the same
// layout with further auxiliary channels). The three colour channels read
// as a 24-bit picture, with the first matte channel as alpha in a 32-bit
// picture when there is one; auxiliary channels are not shown. Samples of
// 8 or 16 bits (rounded to 8).

#include "platform/graphics.h"

namespace corvelane {

namespace rla_msg {
inline constexpr const char* NotRgb = "RLA: image must be RGB(A).";
inline constexpr const char* Invalid = "RLA: invalid image.";
} // namespace rla_msg

class TRLAGraphic : public TBitmap {
public:
    // Files without three colour channels raise EInvalidGraphic with
    // rla_msg::NotRgb, other bad or unsupported files with rla_msg::Invalid.
    void LoadFromStream(TStream& stream) override;
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TRLAGraphic>(); }
    std::string ClassName() const override { return "TRLAGraphic"; }
};

// The RLA format entry. RLA files have no signature.
const TPictureFormat& RLAPictureFormat();

} // namespace corvelane
