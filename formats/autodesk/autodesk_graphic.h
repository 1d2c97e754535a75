#pragma once
// TAutodeskGraphic: pictures and cels of the old Autodesk Animator (.pic,
// .cel): one 8-bit picture with its 256-colour palette. The later
// animator's chunked files are refused.

#include "platform/graphics.h"

namespace corvelane {

namespace autodesk_msg {
inline constexpr const char* Unsupported = "Cannot load image. Only old style Autodesk images are supported.";
} // namespace autodesk_msg

class TAutodeskGraphic : public TBitmap {
public:
    // Any other file raises EInvalidGraphic with autodesk_msg::Unsupported.
    void LoadFromStream(TStream& stream) override;
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TAutodeskGraphic>(); }
    std::string ClassName() const override { return "TAutodeskGraphic"; }
};

const TPictureFormat& AutodeskPictureFormat();

} // namespace corvelane
