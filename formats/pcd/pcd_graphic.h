#pragma once
// TPCDGraphic: Kodak Photo CD image packs (.pcd). The base image, 768 x 512
// pixels, reads as a 24-bit picture, turned upright as the pack's rotation
// says; the larger and smaller resolutions of the pack are not read.

#include "platform/graphics.h"

namespace corvelane {

namespace pcd_msg {
inline constexpr const char* WrongFormat = "PCD: wrong image format.";
inline constexpr const char* SizeNotSupported = "PCD: image size currently not supported";
} // namespace pcd_msg

class TPCDGraphic : public TBitmap {
public:
    // A file without the image pack signature raises EInvalidGraphic with
    // pcd_msg::WrongFormat; one too short to hold the base image, with
    // pcd_msg::SizeNotSupported.
    void LoadFromStream(TStream& stream) override;
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TPCDGraphic>(); }
    std::string ClassName() const override { return "TPCDGraphic"; }
};

const TPictureFormat& PCDPictureFormat();

} // namespace corvelane
