#pragma once
// TPCXGraphic: the reader pack's class for PCX, PCC and SCR files. It reads
// with the PCX decoder of TPCXImage under its own messages and saves as PCX.

#include "platform/graphics.h"

namespace corvelane {

namespace pcx_graphic_msg {
inline constexpr const char* NotPcx = "Not a PCX or SCR file.";
inline constexpr const char* WrongPixelFormat = "PCX: wrong pixel format";
} // namespace pcx_graphic_msg

class TPCXGraphic : public TBitmap {
public:
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TPCXGraphic>(); }
    std::string ClassName() const override { return "TPCXGraphic"; }
};

// The reader pack's PCX entries: Word screen captures, PCC and PCX files
// (the program's own PCX class, registered later, opens .pcx). The content
// of a PCX file is recognised by PCXPictureFormat.
const TPictureFormat& PCXPackPictureFormat();

} // namespace corvelane
