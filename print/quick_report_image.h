#pragma once
// The one-page print report QuickReportImage, made at start-up and never
// shown; the print command fills its picture and prints it. Its page is A4
// portrait with margins of 10 mm; its picture control QRImage1 frames a
// picture 20.37 mm from the page's left and top edges, 169.33 x 254 mm.

#include <memory>

#include "platform/graphics.h"
#include "print/report_pack.h"

namespace corvelane {

// The report's picture control: places and scales its picture in its frame.
class TQRImageAdapter : public TQRPrintable {
public:
    TQRImageAdapter(TComponent* owner, TQuickRep& report);
    ~TQRImageAdapter() override;

    TPicture& Picture() const { return *picture_; }
    // The control's picture copies the given picture.
    void SetPicture(const TPersistent* picture) { picture_->Assign(picture); }
    bool AutoSize() const { return autoSize_; }
    // Stores the value and takes the picture's size again, even when the value does not change.
    void SetAutoSize(bool value);
    bool Center() const { return center_; }
    void SetCenter(bool value);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool value);
    // Whether the control covers all it frames: a bitmap at least its size.
    bool Opaque() const { return opaque_; }

    // The palette of the picture's graphic when it is a bitmap, otherwise none.
    HPALETTE GetPalette() const;
    // Prints the picture: at its screen size, centred and clipped to the
    // frame; fitted into the frame when Stretch is on and it is larger than
    // the control's screen size; a frame filled with the control's colour
    // when there is no picture.
    void Print(double ox, double oy) override;
    // How the last Print placed the picture, in printer pixels.
    const TQRImagePlacement& LastPlacement() const { return lastPlacement_; }

    std::string ClassName() const override { return "TQRImageAdapter"; }

private:
    void PictureChanged();
    std::unique_ptr<TPicture> picture_;
    bool autoSize_ = false;
    bool stretch_ = true;
    bool center_ = true;
    bool opaque_ = false;
    TQRImagePlacement lastPlacement_;
};

class TQuickReportImage : public TQuickRep {
public:
    explicit TQuickReportImage(TComponent* owner);
    TQRBand* QRBand1 = nullptr;
    TQRImageAdapter* QRImage1 = nullptr;
    std::string ClassName() const override { return "TQuickReportImage"; }
};

} // namespace corvelane
