#pragma once
// TJXLGraphic: JPEG XL pictures through libjxl, bare code streams or in
// their container; of an animation, its first frame, as stored, its
// orientation and the profile its numbers are in handed over. Opaque
// pictures read as 24-bit bitmaps, those with alpha as 32-bit bitmaps with
// straight alpha. Saving writes a JPEG XL of SaveOptions' quality or, with
// SaveOptions.Lossless (the class's own default), a lossless one, straight
// alpha kept, its work spread over the processor budget.

#include "platform/graphics.h"
#include "platform/save_options.h"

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

    TSaveOptions SaveOptions = LosslessSaveOptions();
};

// The Butteraugli distance the encoder is given for a quality of 1 to 99.
float JxlDistanceOfQuality(int quality);

const TPictureFormat& JXLPictureFormat();

} // namespace corvelane
