#pragma once
// TTIFFGraphic: TIFF pictures read through libtiff (the first image of the
// file, any layout libtiff's RGBA interface takes), saved through our TIFF writer.

#include "platform/graphics.h"

namespace corvelane {

namespace tiff_msg {
inline constexpr const char* Invalid = "Invalid TIFF file.";
inline constexpr const char* UnknownCompression = "TIFF: Unknown compression scheme";
inline constexpr const char* LzwOpcode = "TIF LZW: invalid opcode.";
} // namespace tiff_msg

class TTIFFGraphic : public TBitmap {
public:
    // A 24-bit bitmap, or 32-bit (blue, green, red, alpha) when the file has
    // an alpha channel. Bad files raise EInvalidGraphic with the messages above;
    // libtiff never writes to the console.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TTIFFGraphic>(); }
    std::string ClassName() const override { return "TTIFFGraphic"; }
};

} // namespace corvelane
