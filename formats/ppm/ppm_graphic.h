#pragma once
// TPPMGraphic: portable pixmaps, greymaps and bitmaps (P1 to P6) and
// arbitrary maps (P7), samples of up to 16 bits. Pixmaps read as 24-bit
// bitmaps, greymaps as 8-bit grey bitmaps, bitmaps as 1-bit bitmaps (white
// 0, black 1); arbitrary maps by their depth: grey, grey and alpha, RGB, RGB
// and alpha (alpha in a 32-bit bitmap). Saving writes a
// binary bitmap (P4) for 1-bit pictures and a binary pixmap (P6) otherwise.

#include "platform/graphics.h"

namespace corvelane {

namespace ppm_msg {
inline constexpr const char* ReadError = "PPM: Stream read error.";
inline constexpr const char* Invalid = "Not a valid ppm file.";
} // namespace ppm_msg

class TPPMGraphic : public TBitmap {
public:
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TPPMGraphic>(); }
    std::string ClassName() const override { return "TPPMGraphic"; }
};

} // namespace corvelane
