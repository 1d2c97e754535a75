#pragma once
// TImageAdapter, the picture view: shows one picture inside its bounds,
// stretched into the destination rectangle (picture_view_geometry.h). It
// never changes the picture. On screen, a picture shown smaller than its
// natural size is area-averaged from its 24-bit rows once per change of the
// picture or of the rectangle, not at every paint; a larger one is enlarged
// by nearest neighbour.
//
// TCustomPictureView holds everything the view and the adjustable picture
// (TImageColorizer) share: the options, the painting, the palette and
// progress handling and auto-sizing, applied to the picture ViewPicture().

#include <QImage>
#include <memory>

#include "controls/picture_view_geometry.h"
#include "toolkit/controls.h"

namespace corvelane {

class TCustomPictureView : public TGraphicControl {
public:
    ~TCustomPictureView() override;

    bool Center() const { return options_.Center; }
    void SetCenter(bool v);
    bool Proportional() const { return options_.Proportional; }
    void SetProportional(bool v);
    bool Stretch() const { return options_.Stretch; }
    void SetStretch(bool v);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v);
    bool IncrementalDisplay() const { return incrementalDisplay_; }
    void SetIncrementalDisplay(bool v) { incrementalDisplay_ = v; }
    int ZoomX() const { return options_.ZoomX; }
    void SetZoomX(int v);
    int ZoomY() const { return options_.ZoomY; }
    void SetZoomY(int v);
    bool ZoomEven() const { return zoomEven_; }
    void SetZoomEven(bool v);

    TProgressEvent OnProgress;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseExit;

    TRect DestRect() const;
    // The palette of the shown picture's graphic, or none.
    HPALETTE GetPalette() const;
    bool CanAutoSize(int& newWidth, int& newHeight) override;
    bool MouseInside() const { return mouseInside_; }
    bool Drawing() const { return drawing_; }
    // How many times the on-screen copy was made (it is made once per change).
    int DisplayCopiesMade() const { return copiesMade_; }
    // How many times PictureChanged ran.
    int PictureChanges() const { return pictureChanges_; }

    std::string ClassName() const override { return "TCustomPictureView"; }

protected:
    TCustomPictureView(TComponent* owner, bool centerAndProportional);
    // The picture shown.
    virtual TPicture& ViewPicture() const = 0;
    // Binds the shown picture's change and progress notifications.
    void BindPicture(TPicture& picture);

    void Paint() override;
    void PictureChanged();
    bool UpdatePalette();
    void Progress(TObject* sender, TProgressStage stage, std::uint8_t percent, bool redrawNow, const TRect& r,
                  const std::string& msg);
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseEnter() override;
    void MouseLeave() override;
    void Resize() override;
    // Drops the on-screen copy: the shown pixels changed.
    void DisplayChanged();
    // May make the on-screen copy of a shrunk picture for rectangle r in a
    // cheaper way than area-averaging the shown picture; false (the default)
    // when it does not, and the view averages the picture itself.
    virtual bool MakeQuickDisplayCopy(const TRect& /*r*/, QImage& /*copy*/) { return false; }

private:
    void DrawPicture(const TRect& r, const TGraphic& graphic);
    TPictureViewOptions options_;
    bool transparent_ = false;
    bool incrementalDisplay_ = false;
    bool zoomEven_ = true;
    bool drawing_ = false;
    bool mouseInside_ = false;
    // The on-screen copy and what it was made for.
    QImage display_;
    bool displayValid_ = false;
    int displayWidth_ = 0, displayHeight_ = 0;
    int copiesMade_ = 0;
    int pictureChanges_ = 0;
};

class TImageAdapter : public TCustomPictureView {
public:
    explicit TImageAdapter(TComponent* owner);
    ~TImageAdapter() override;

    TPicture& Picture() const { return *picture_; }
    // The control's picture copies the given picture.
    void SetPicture(const TPersistent* picture) { picture_->Assign(picture); }

    std::string ClassName() const override { return "TImageAdapter"; }

protected:
    TPicture& ViewPicture() const override { return *picture_; }

private:
    std::unique_ptr<TPicture> picture_;
};

} // namespace corvelane
