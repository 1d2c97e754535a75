#pragma once
// THEIFGraphic: HEIF pictures (.heic, .heif, HEVC-coded) and AVIF pictures
// (.avif, AV1-coded) through libheif: the primary image as stored, its
// rotation and mirroring handed over as an orientation (with a crop, the
// library applies all three), its ICC or nclx colours as a profile. Opaque
// pictures read as 24-bit bitmaps, those with alpha as 32-bit bitmaps with
// straight alpha. Saving writes HEVC-coded HEIF.

#include "platform/graphics.h"
#include "platform/save_options.h"

namespace corvelane {

namespace heif_msg {
inline constexpr const char* Invalid = "HEIF : image incorrecte";
inline constexpr const char* NoDecoder = "HEIF : aucun décodeur pour le codage de cette image";
inline constexpr const char* WriteFailed = "HEIF : écriture impossible";
inline constexpr const char* AvifWriteFailed = "AVIF : écriture impossible";
} // namespace heif_msg

class THEIFGraphic : public TBitmap {
public:
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<THEIFGraphic>(); }
    std::string ClassName() const override { return "THEIFGraphic"; }
};

// AVIF pictures written with libheif's AV1 encoder: lossy at SaveOptions'
// quality (4:2:0) or, with SaveOptions.Lossless, lossless (4:4:4, identity
// matrix); straight alpha kept as an alpha item; sRGB stated in the nclx
// colour information. Reading is THEIFGraphic's.
class TAVIFGraphic : public THEIFGraphic {
public:
    void SaveToStream(TStream& stream) const override;
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TAVIFGraphic>(); }
    std::string ClassName() const override { return "TAVIFGraphic"; }

    TSaveOptions SaveOptions;
};

// "heic", "heif" ("Images HEIF") and "avif" ("Images AVIF"), both read by
// THEIFGraphic and told apart by their brands.
const TPictureFormat& HEIFPictureFormat();
const TPictureFormat& AVIFPictureFormat();

} // namespace corvelane
