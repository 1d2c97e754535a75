#pragma once
// TImageColorizer, the adjustable picture as a control: the engine of the
// adjustable picture (PictureOriginal, PictureAdjusted, the effect values and
// Render) shown exactly as the picture view shows its picture, with
// PictureAdjusted in the place of the view's picture. Every render ends with
// an immediate repaint, which makes a new screen copy of the adjusted picture.

#include "adjust/image_colorizer_engine.h"
#include "controls/picture_view.h"

namespace corvelane {

class TImageColorizer : public TCustomPictureView, public TImageColorizerEngine {
public:
    explicit TImageColorizer(TComponent* owner);
    ~TImageColorizer() override;

    std::string ClassName() const override { return "TImageColorizer"; }

protected:
    TPicture& ViewPicture() const override;
    void PictureChanged(TObject* sender) override;
    void Progress(TObject* sender, TProgressStage stage, std::uint8_t percentDone, bool redrawNow,
                  const TRect& r, const std::string& msg) override;
    void RenderFinished() override;
};

} // namespace corvelane
