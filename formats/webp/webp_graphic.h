#pragma once
// TWebPGraphic: WebP pictures, lossy or lossless, through libwebp; of an
// animation, its first frame. Opaque pictures read as 24-bit bitmaps, those
// with alpha as 32-bit bitmaps with straight alpha; the ICCP and EXIF
// chunks give the colour profile and the orientation. A still picture whose
// data ends early keeps the rows it reached, with a load warning. Saving
// writes a lossy WebP of SaveOptions' quality or, with SaveOptions.Lossless
// (the class's own default), a lossless one; straight alpha is kept.

#include "platform/graphics.h"
#include "platform/save_options.h"

namespace corvelane {

namespace webp_msg {
inline constexpr const char* Invalid = "WebP : image incorrecte";
inline constexpr const char* WriteFailed = "WebP : écriture impossible";
} // namespace webp_msg

class TWebPGraphic : public TBitmap {
public:
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TWebPGraphic>(); }
    std::string ClassName() const override { return "TWebPGraphic"; }

    TSaveOptions SaveOptions = LosslessSaveOptions();
};

const TPictureFormat& WebPPictureFormat();

} // namespace corvelane
