#pragma once
// TTIFFGraphic: TIFF pictures read through libtiff (the first image of the
// file), saved through our TIFF writer.

#include "platform/graphics.h"

namespace corvelane {

namespace tiff_msg {
inline constexpr const char* Invalid = "Invalid TIFF file.";
inline constexpr const char* UnknownCompression = "TIFF: Unknown compression scheme";
inline constexpr const char* LzwOpcode = "TIF LZW: invalid opcode.";
// Files that are sound but hold what the reader does not decode.
inline constexpr const char* UnsupportedBits = "TIFF : %s bits par échantillon non pris en charge";
inline constexpr const char* UnsupportedSigned = "TIFF : entiers signés de %s bits non pris en charge";
inline constexpr const char* UnsupportedFloat =
    "TIFF : nombres à virgule flottante de %s bits non pris en charge";
inline constexpr const char* UnsupportedComplex = "TIFF : échantillons complexes non pris en charge";
inline constexpr const char* UnsupportedSampleFormat = "TIFF : format d'échantillon %s non pris en charge";
inline constexpr const char* UnsupportedFloatPalette =
    "TIFF : palette indexée par des nombres à virgule flottante non prise en charge";
inline constexpr const char* UnsupportedPhotometric =
    "TIFF : interprétation photométrique %s non prise en charge";
inline constexpr const char* UnsupportedInks =
    "TIFF : séparation en encres autres que CMJN non prise en charge";
inline constexpr const char* UnsupportedModel = "TIFF : %s de %s bits par échantillon non pris en charge";
} // namespace tiff_msg

class TTIFFGraphic : public TBitmap {
public:
    // A 24-bit bitmap, or 32-bit (blue, green, red, straight alpha) when the
    // file has an alpha channel; every depth is scaled to 8 bits. The
    // orientation tag is applied and an embedded ICC profile converted to
    // sRGB. Broken files raise EInvalidGraphic with tiff_msg::Invalid (or the
    // two codec messages), sound files the reader cannot decode with a
    // message saying what is not supported; libtiff never writes to the console.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TTIFFGraphic>(); }
    std::string ClassName() const override { return "TTIFFGraphic"; }
};

const TPictureFormat& TIFFPictureFormat();

} // namespace corvelane
