/*
 * Shows the engine's adjusted picture through the picture view, with a fast screen copy while
 * renders keep coming and an exact one once they stop. RenderFinished sets renderedLately_ and
 * repaints, MakeQuickDisplayCopy decides whether the fast copy will do, and the timer's
 * ShowExactDisplay clears the flag and replaces a fast copy still on screen.
 */
#include "controls/image_colorizer.h"

#include <QTimer>
#include <QWidget>

#include "adjust/pixel_chain.h"
#include "controls/display_resample.h"
#include "toolkit/application.h"
#include "toolkit/qt_image.h"

namespace corvelane {

// Unlike the picture view, the adjustable picture is made with Center and
// Proportional off; the layouts switch them on.
TImageColorizer::TImageColorizer(TComponent* owner) : TCustomPictureView(owner, false) {
    exactTimer_ = new QTimer(Widget());
    exactTimer_->setSingleShot(true);
    // The widget is both the timer's parent and the connection's context, so the callback cannot
    // outlive it.
    QObject::connect(exactTimer_, &QTimer::timeout, Widget(),
                     [this] { Dispatch([this] { ShowExactDisplay(); }); });
}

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
    // Set before the repaint, which depends on it. Starting a running timer restarts it: renders
    // at 0, 50 and 100 ms give one exact display at about 300 ms.
    renderedLately_ = true;
    exactTimer_->start(kExactDisplayDelayMs);
    DisplayChanged();
    Repaint();
}

void TImageColorizer::ShowExactDisplay() {
    renderedLately_ = false;
    if (!quickShown_) return;
    DisplayChanged();
    Repaint();
}

bool TImageColorizer::MakeQuickDisplayCopy(const TRect& r, QImage& copy) {
    // Cleared first, so that a return of false leaves the exact copy on record.
    quickShown_ = false;
    const TBitmap* source = RenderSource();
    const TGraphic* adjusted = PictureAdjusted().Graphic();
    if (!renderedLately_ || NoiseField() || !source || !adjusted ||
        source->PixelFormat() != TPixelFormat::pf24bit || source->Width() != adjusted->Width() ||
        source->Height() != adjusted->Height())
        return false;
    // Effect values are not part of this key, because the chain runs after the reduction. Dragging
    // a slider over a 400 x 300 copy reduces the source once, then runs the chain on 120,000
    // pixels per render.
    if (!reducedValid_ || reducedGeneration_ != SourceGeneration() || reducedSource_.Width() != r.Width() ||
        reducedSource_.Height() != r.Height()) {
        ResampleForDisplay(*source, r.Width(), r.Height(), reducedSource_);
        reducedGeneration_ = SourceGeneration();
        reducedValid_ = true;
    }
    TChainValues values;
    values.Posterize = PicPosterize();
    values.Solorize = PicSolorize();
    values.Contrast = PicContrast();
    values.Lightness = PicLightness();
    values.Darkness = PicDarkness();
    values.Brightness = PicBrightness();
    values.Splitlight = PicSplitlight();
    values.GrayScale = PicGrayScale();
    values.Saturation = PicSaturation();
    values.Invert = PicInvert();
    const TChainPlan plan(values);
    TBitmap shown;
    shown.SetPixelFormat(TPixelFormat::pf24bit);
    shown.SetSize(r.Width(), r.Height());
    const TBitmap& reduced = reducedSource_;
    for (int y = 0; y < r.Height(); ++y)
        plan.RunRow(reduced.ScanLine(y), nullptr, shown.ScanLine(y), r.Width());
    copy = BitmapToQImage(shown);
    quickShown_ = true;
    return true;
}

} // namespace corvelane
