#pragma once
// TJXLGraphic: JPEG XL pictures through libjxl, bare code streams or in
// their container; of an animation, its first frame, as stored, its
// orientation and the profile its numbers are in handed over. Opaque
// pictures read as 24-bit bitmaps, those with alpha as 32-bit bitmaps with
// straight alpha. Saving writes a lossless JPEG XL.

#include "platform/graphics.h"

namespace corvelane {

namespace jxl_msg {
inline constexpr const char* Invalid = "JPEG XL : image incorrecte";
inline constexpr const char* WriteFailed = "JPEG XL : écriture impossible";
} // namespace jxl_msg

class TJXLGraphic : public TBitmap {
public:
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TJXLGraphic>(); }
    std::string ClassName() const override { return "TJXLGraphic"; }
};

const TPictureFormat& JXLPictureFormat();

} // namespace corvelane
