#pragma once
// The engine of the adjustable picture TImageColorizer: the opened picture
// (PictureOriginal), its rendered copy (PictureAdjusted), every effect value
// with its clamp, its exclusive partners and its cache, and Render.
//
// The interface layer's control derives from its platform control class and
// from this one, and adds painting only: it overrides PictureChanged and
// Progress (the adjusted picture's notifications, handled as the picture
// view handles its picture's) and RenderFinished (repaint at once). The
// painting options (Center, Stretch, Proportional, Transparent,
// IncrementalDisplay, the zooms) and the mouse events are the control's.
// The engine has no TObject base, so that the control keeps a single one.
// Headless callers (tests, benchmarks, the command-line converter) use the
// engine as it is; the hooks then do nothing.
//
// States: Empty (the original holds no graphic: writes store their values
// and free their caches, Render does nothing), Loaded (both pictures hold
// 24-bit bitmaps of one size, the adjusted one showing the current values)
// and Cleared (back to Empty; the values stay and apply to the next picture).
//
// Render runs the per-pixel chain over the rows on several threads when the
// picture is large; the workers write disjoint rows of the adjusted bitmap
// and are joined before Render returns, so callers see one synchronous
// render with exactly the bytes and the notifications of a single thread.
// Noise fields and spatial effects are made on the calling thread.

#include <cstdint>
#include <memory>

#include "adjust/pixel_chain.h"
#include "platform/graphics.h"

namespace corvelane {

enum class TSpatialEffect { None, Emboss, Mosaic, SplitBlur, GaussianBlur, AntiAlias, Trace, Tile };

class TImageColorizerEngine {
public:
    TImageColorizerEngine();
    virtual ~TImageColorizerEngine();
    TImageColorizerEngine(const TImageColorizerEngine&) = delete;
    TImageColorizerEngine& operator=(const TImageColorizerEngine&) = delete;

    // The opened picture. Loading into it or assigning to it runs OriginalChanged.
    TPicture& PictureOriginal() { return *original_; }
    const TPicture& PictureOriginal() const { return *original_; }
    // The original picture copies the given picture (nothing empties it).
    void SetPictureOriginal(const TPicture* picture);
    // The rendered copy; callers copy from it.
    TPicture& PictureAdjusted() { return *adjusted_; }
    const TPicture& PictureAdjusted() const { return *adjusted_; }

    // Tone and colour values. Every write clamps, stores, resets the
    // partner and renders, also when the value does not change.
    std::int32_t PicBrightness() const { return chain_.Brightness; }
    void SetPicBrightness(std::int32_t value); // -255 to 255
    std::int32_t PicContrast() const { return chain_.Contrast; }
    void SetPicContrast(std::int32_t value); // -255 and above
    bool PicGrayScale() const { return chain_.GrayScale; }
    void SetPicGrayScale(bool value);
    std::int32_t PicLightness() const { return chain_.Lightness; }
    void SetPicLightness(std::int32_t value); // 255 and below
    std::int32_t PicDarkness() const { return chain_.Darkness; }
    void SetPicDarkness(std::int32_t value); // 255 and below
    std::int32_t PicSaturation() const { return chain_.Saturation; }
    void SetPicSaturation(std::int32_t value); // -255 and above
    std::int32_t PicSplitlight() const { return chain_.Splitlight; }
    void SetPicSplitlight(std::int32_t value); // 0 to 10
    bool PicInvert() const { return chain_.Invert; }
    void SetPicInvert(bool value);
    std::int32_t PicPosterize() const { return chain_.Posterize; }
    void SetPicPosterize(std::int32_t value); // 0 and above; PicSolorize := 0
    std::int32_t PicSolorize() const { return chain_.Solorize; }
    void SetPicSolorize(std::int32_t value); // 0 to 255; PicPosterize := 0

    // Noise values: 0 and above, each resetting the other; they make or free the noise field.
    std::int32_t PicColorNoise() const { return colorNoise_; }
    void SetPicColorNoise(std::int32_t value);
    std::int32_t PicMonoNoise() const { return monoNoise_; }
    void SetPicMonoNoise(std::int32_t value);

    // Spatial values: writing one resets the other six, then makes or frees
    // the effect bitmap from the original picture.
    bool PicEmboss() const { return emboss_; }
    void SetPicEmboss(bool value);
    std::int32_t PicMosaic() const { return mosaic_; }
    void SetPicMosaic(std::int32_t value); // 0 and above; at most max(width, height) with a picture
    std::int32_t PicSplitBlur() const { return splitBlur_; }
    void SetPicSplitBlur(std::int32_t value); // 0 to 255
    std::int32_t PicGaussianBlur() const { return gaussianBlur_; }
    void SetPicGaussianBlur(std::int32_t value); // 0 to 50
    std::int32_t PicAntiAlias() const { return antiAlias_; }
    void SetPicAntiAlias(std::int32_t value); // 0 to 50
    std::int32_t PicTrace() const { return trace_; }
    void SetPicTrace(std::int32_t value); // 0 to 10
    std::int32_t PicTile() const { return tile_; }
    void SetPicTile(std::int32_t value); // 0 and above; may be replaced when the tiles come out 10 x 10

    // Renders PictureAdjusted from the original through at most one spatial
    // effect and the per-pixel chain; does nothing without two bitmaps.
    void Render();

    // The caches, for inspection; null when absent.
    const TBitmap* NoiseField() const { return noiseField_.get(); }
    const TBitmap* EffectBitmap() const { return effectBitmap_.get(); }
    // The spatial effect Render takes its source from (the first active one).
    TSpatialEffect ActiveSpatialEffect() const;
    // The bitmap the next Render reads (the effect bitmap of the active
    // spatial effect, else the original's), or null; and a count that moves
    // whenever that bitmap may have changed (a new original, an effect made
    // or dropped), so that a copy derived from it knows when to be made again.
    const TBitmap* RenderSource() const;
    std::uint64_t SourceGeneration() const { return sourceGeneration_; }

    // Threads the pixel pass may use: 0 (the default) for as many as the
    // machine has, 1 for the calling thread only. Changes no output.
    int RenderThreads() const { return renderThreads_; }
    void SetRenderThreads(int threads) { renderThreads_ = threads < 0 ? 0 : threads; }

protected:
    // The adjusted picture's change notification.
    virtual void PictureChanged(TObject* /*sender*/) {}
    // The adjusted picture's progress notification.
    virtual void Progress(TObject* /*sender*/, TProgressStage /*stage*/, std::uint8_t /*percentDone*/,
                          bool /*redrawNow*/, const TRect& /*r*/, const std::string& /*msg*/) {}
    // The last step of a render that ran: repaint the control at once.
    virtual void RenderFinished() {}

    // The original picture's change notification.
    void OriginalChanged(TObject* sender);

private:
    void ConvertOriginalToBitmap(TGraphic& graphic);
    void SetSpatial(TSpatialEffect effect);
    void MakeEffectBitmap(TSpatialEffect effect);
    void SetNoise(bool colour);
    void MakeNoise(bool colour);
    TBitmap* OriginalBitmap() const;
    void RunPixelPass(const TBitmap& source, TBitmap& target);

    // The control's fields, the tone and colour values gathered for the chain.
    std::unique_ptr<TPicture> original_;
    std::unique_ptr<TBitmap> noiseField_;
    std::unique_ptr<TBitmap> effectBitmap_;
    bool conversionGuard_ = false;
    TChainValues chain_; // the tone and colour values
    std::int32_t colorNoise_ = 0;
    std::int32_t monoNoise_ = 0;
    bool emboss_ = false;
    std::int32_t mosaic_ = 0;
    std::int32_t splitBlur_ = 0;
    std::int32_t gaussianBlur_ = 0;
    std::int32_t antiAlias_ = 0;
    std::int32_t trace_ = 0;
    std::int32_t tile_ = 0;
    std::unique_ptr<TPicture> adjusted_;
    int renderThreads_ = 0;
    std::uint64_t sourceGeneration_ = 0;
};

} // namespace corvelane
