#include "controls/image_colorizer.h"

namespace corvelane {

// Unlike the picture view, the adjustable picture is made with Center and
// Proportional off; the layouts switch them on.
TImageColorizer::TImageColorizer(TComponent* owner) : TCustomPictureView(owner, false) {}

TImageColorizer::~TImageColorizer() = default;

TPicture& TImageColorizer::ViewPicture() const {
    return const_cast<TImageColorizer*>(this)->PictureAdjusted();
}

void TImageColorizer::PictureChanged(TObject*) {
    TCustomPictureView::PictureChanged();
}

void TImageColorizer::Progress(TObject* sender, TProgressStage stage, std::uint8_t percentDone,
                               bool redrawNow, const TRect& r, const std::string& msg) {
    TCustomPictureView::Progress(sender, stage, percentDone, redrawNow, r, msg);
}

void TImageColorizer::RenderFinished() {
    DisplayChanged();
    Repaint();
}

} // namespace corvelane
