#pragma once
// TSGIGraphic: Silicon Graphics image files (.sgi, .rgb, .rgba, .bw),
// verbatim or run-length encoded, 1 to 4 channels of 8 or 16 bits. One
// channel reads as an 8-bit grey picture, three as a 24-bit picture, two
// (grey and alpha) and four as a 32-bit picture with its alpha; channels
// beyond the fourth are not shown. 16-bit samples are rounded to 8 bits.

#include "platform/graphics.h"

namespace corvelane {

namespace sgi_msg {
inline constexpr const char* Invalid = "Not a valid sgi, bw or rgb(a) image.";
} // namespace sgi_msg

class TSGIGraphic : public TBitmap {
public:
    // Bad or unsupported files raise EInvalidGraphic with sgi_msg::Invalid.
    void LoadFromStream(TStream& stream) override;
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TSGIGraphic>(); }
    std::string ClassName() const override { return "TSGIGraphic"; }
};

const TPictureFormat& SGIPictureFormat();

} // namespace corvelane
