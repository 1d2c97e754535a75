#pragma once
// TImageColorizer, the adjustable picture as a control: the engine of the
// adjustable picture (PictureOriginal, PictureAdjusted, the effect values and
// Render) shown exactly as the picture view shows its picture, with
// PictureAdjusted in the place of the view's picture. Every render ends with
// an immediate repaint, which makes a new screen copy of the adjusted picture.
//
// Area-averaging a large adjusted picture at each render would cost as much
// as the render itself, and a dragged slider renders many times a second. So
// right after a render the screen copy is the per-pixel chain run over a
// reduced copy of the render's source, made once per source; it differs from
// the exact copy only where a clamp cuts through a shrunk pixel's area. Once
// no render has come for kExactDisplayDelayMs, the exact area average of the
// adjusted picture replaces it. A noise field (per-pixel offsets, which a
// reduced copy cannot carry) always takes the exact way.

#include "adjust/image_colorizer_engine.h"
#include "controls/picture_view.h"

class QTimer;

namespace corvelane {

class TImageColorizer : public TCustomPictureView, public TImageColorizerEngine {
public:
    explicit TImageColorizer(TComponent* owner);
    ~TImageColorizer() override;

    static constexpr int kExactDisplayDelayMs = 200;
    // Whether the screen copy now shown is the quick one.
    bool ShowsQuickDisplay() const { return quickShown_; }

    std::string ClassName() const override { return "TImageColorizer"; }

protected:
    TPicture& ViewPicture() const override;
    void PictureChanged(TObject* sender) override;
    void Progress(TObject* sender, TProgressStage stage, std::uint8_t percentDone, bool redrawNow,
                  const TRect& r, const std::string& msg) override;
    void RenderFinished() override;
    bool MakeQuickDisplayCopy(const TRect& r, QImage& copy) override;

private:
    void ShowExactDisplay();
    QTimer* exactTimer_ = nullptr; // owned by the widget
    bool renderedLately_ = false;
    bool quickShown_ = false;
    // The render's source reduced to the screen copy's size, and the source
    // generation it was made from.
    TBitmap reducedSource_;
    std::uint64_t reducedGeneration_ = 0;
    bool reducedValid_ = false;
};

} // namespace corvelane
