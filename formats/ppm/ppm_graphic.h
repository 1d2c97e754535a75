#pragma once
// TPPMGraphic: portable pixmaps, greymaps and bitmaps (P1 to P6) and
// arbitrary maps (P7), samples of up to 16 bits. Pixmaps read as 24-bit
// bitmaps, greymaps as 8-bit grey bitmaps, bitmaps as 1-bit bitmaps (white
// 0, black 1); arbitrary maps by their depth: grey, grey and alpha, RGB, RGB
// and alpha (alpha in a 32-bit bitmap). Saving writes a
// binary bitmap (P4) for 1-bit pictures and a binary pixmap (P6) otherwise.
//
//   "P1".."P6"  magic, then blanks and "#" comments between the fields
//   width height [maxval]   decimal text; P1 and P4 have no maxval
//   one blank, then the samples: text numbers (P1 to P3) or binary rows
//   (P4: 1 bit a pixel, rows padded to a byte; P5, P6: 1 byte a sample, or
//   2 bytes most significant first when maxval > 255)
//   "P7": WIDTH, HEIGHT, DEPTH, MAXVAL and TUPLTYPE lines up to ENDHDR, then
//   binary samples as P5 and P6 store them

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

const TPictureFormat& NetpbmPictureFormat();

} // namespace corvelane
