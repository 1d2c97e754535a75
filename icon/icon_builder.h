#pragma once
// TIconBuilder turns a picture into a Windows icon of the system icon size
// and writes it as a one-image .ico file with an 8-bit colour image and a
// 1-bit mask. The colour of the picture's bottom-left pixel is the
// transparent colour.

#include <memory>
#include <string>

#include "platform/graphics.h"
#include "platform/icon.h"

namespace corvelane {

// The colour that stands in for true black while black marks the
// transparent pixels: red 250, green 249, blue 248.
inline constexpr TColor kIconGuardColor = 0xF8F9FA;

class TIconBuilder : public TObject {
public:
    // The icon size is the platform's standard icon size (32 x 32 on a usual
    // desktop), which the interface layer reads from its system metrics.
    explicit TIconBuilder(int iconWidth = 32, int iconHeight = 32);

    int IconWidth() const { return iconWidth_; }
    int IconHeight() const { return iconHeight_; }

    // A new icon of the icon size: the graphic drawn at (0, 0) at its own
    // size (a larger one is cut to its top-left part), every pixel of the
    // bottom-left pixel's colour made transparent (black in the colour image,
    // 1 in the mask).
    std::unique_ptr<TIcon> GraphicToIcon(const TGraphic& graphic) const;
    // Writes the icon as a one-image icon file, created or replaced through
    // AtomicSave. Raises EInvalidGraphic ("Bitmap image is not valid") for an
    // icon without bitmaps, the stream errors when the file cannot be written.
    void SaveIconToFile(const TIcon& icon, const std::string& fileName) const;
    // The icon file as written by SaveIconToFile.
    void SaveIconToStream(const TIcon& icon, TStream& stream) const;
    // GraphicToIcon, then SaveIconToFile.
    void SaveGraphicAsIcon(const TGraphic& graphic, const std::string& fileName) const;

    std::string ClassName() const override { return "TIconBuilder"; }

private:
    int iconWidth_;
    int iconHeight_;
};

} // namespace corvelane
