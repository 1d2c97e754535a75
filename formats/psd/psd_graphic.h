#pragma once
// TPSDGraphic: Photoshop documents (.psd, .pdd, and the large-document
// variant). Only the merged image at the end of the file is read, never the
// layers: bitmap mode as a 1-bit picture, grey and duotone as 8-bit grey,
// indexed colour with its colour table, RGB, CMYK and Lab as 24-bit
// pictures; multichannel inks as cyan, magenta, yellow and black (a single
// ink as grey). Samples of 8, 16 and 32 bits (32-bit ones are linear
// floating point and are encoded to the sRGB curve), raw or PackBits rows.
// Extra channels (alpha channels, spot colours) are not shown. The picture
// is turned as its Exif orientation says, and an RGB document's embedded
// colour profile is converted to sRGB.

#include "platform/graphics.h"

namespace corvelane {

namespace psd_msg {
inline constexpr const char* Invalid = "Not a valid psd file.";
} // namespace psd_msg

class TPSDGraphic : public TBitmap {
public:
    // Bad or unsupported files raise EInvalidGraphic with psd_msg::Invalid.
    void LoadFromStream(TStream& stream) override;
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TPSDGraphic>(); }
    std::string ClassName() const override { return "TPSDGraphic"; }
};

// The format entries of ordinary (version 1) and large (version 2)
// documents, both read by TPSDGraphic.
const TPictureFormat& PSDPictureFormat();
const TPictureFormat& PSBPictureFormat();

} // namespace corvelane
