#include "adjust/image_colorizer_engine.h"

#include <algorithm>
#include <vector>

#include "adjust/spatial_effects.h"
#include "platform/jpeg.h"
#include "platform/arith.h"
#include "platform/row_bands.h"

namespace corvelane {

using namespace effects;

TImageColorizerEngine::TImageColorizerEngine()
    : original_(std::make_unique<TPicture>()), adjusted_(std::make_unique<TPicture>()) {
    // The hooks capture this, so the engine must stay at its address; the deleted copy operations
    // see to that. PictureChanged and Progress are virtual and looked up when a hook fires, so a
    // derived class's overrides are reached although the hooks are set here.
    original_->OnChange = [this](TObject* sender) { OriginalChanged(sender); };
    adjusted_->OnChange = [this](TObject* sender) { PictureChanged(sender); };
    adjusted_->OnProgress = [this](TObject* sender, TProgressStage stage, std::uint8_t percent, bool redraw,
                                   const TRect& r, const std::string& msg) {
        Progress(sender, stage, percent, redraw, r, msg);
    };
}

TImageColorizerEngine::~TImageColorizerEngine() {
    // The hooks belong to a derived object that is already gone.
    original_->OnChange = nullptr;
    adjusted_->OnChange = nullptr;
    adjusted_->OnProgress = nullptr;
}

void TImageColorizerEngine::SetPictureOriginal(const TPicture* picture) {
    original_->Assign(picture);
}

TBitmap* TImageColorizerEngine::OriginalBitmap() const {
    // Null both for an empty picture and for a graphic that is no bitmap, so callers need one test
    // for the two.
    return dynamic_cast<TBitmap*>(original_->Graphic());
}

// ---------------------------------------------------------------------------
// The original's change notification

void TImageColorizerEngine::OriginalChanged(TObject* /*sender*/) {
    // ConvertOriginalToBitmap empties and refills the original while this method is still running.
    // Without the guard the emptying would be taken for a cleared picture, and the refill would
    // start a render of its own.
    if (conversionGuard_) return;
    ++sourceGeneration_;
    TGraphic* graphic = original_->Graphic();
    if (!graphic) {
        // The caches and the values stay for the next picture.
        adjusted_->Assign(nullptr);
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(graphic)) {
        // Converting raises the original's notification again, which then
        // finds a 24-bit bitmap and renders it; this call renders once more.
        if (bitmap->PixelFormat() != TPixelFormat::pf24bit) bitmap->SetPixelFormat(TPixelFormat::pf24bit);
        // Render writes into an existing bitmap and returns without one, so the adjusted picture
        // must get its size and format first.
        adjusted_->Assign(original_->Graphic());
    } else {
        ConvertOriginalToBitmap(*graphic);
    }
    // Both caches belong to the previous picture. Render makes again whichever one the stored
    // values still need, so they must be gone before it runs.
    noiseField_.reset();
    effectBitmap_.reset();
    Render();
}

void TImageColorizerEngine::ConvertOriginalToBitmap(TGraphic& graphic) {
    struct GuardReset {
        bool& guard;
        ~GuardReset() { guard = false; }
    };
    auto temporary = std::make_unique<TBitmap>();
    conversionGuard_ = true;
    GuardReset reset{conversionGuard_};
    // Decoding while drawing must raise no notification of its own.
    graphic.OnChange = nullptr;
    // A JPEG picture holds the very 24-bit bitmap that drawing it would
    // copy: its pixels are shared instead, one picture less in memory.
    const auto* jpeg = dynamic_cast<const TJPEGImage*>(&graphic);
    // An opaque graphic whose pixels live apart from any bitmap (a PNG's
    // planes) draws itself through a bitmap of them made for drawing: taken
    // here as the result, the drawing's cache and the drawn copy are one.
    std::unique_ptr<TBitmap> decoded = jpeg || graphic.Transparent() ? nullptr : graphic.DecodedBitmapCopy();
    const auto sameAsDrawn = [&](const TBitmap& b) {
        return b.PixelFormat() == TPixelFormat::pf24bit && !b.Transparent() && b.Width() == graphic.Width() &&
               b.Height() == graphic.Height();
    };
    if (jpeg && sameAsDrawn(jpeg->Bitmap())) {
        temporary->Assign(&jpeg->Bitmap());
    } else if (decoded && sameAsDrawn(*decoded)) {
        temporary = std::move(decoded);
    } else {
        decoded.reset();
        temporary->SetPixelFormat(TPixelFormat::pf24bit);
        temporary->SetWidth(graphic.Width());
        temporary->SetHeight(graphic.Height());
        temporary->Canvas().Draw(0, 0, graphic);
    }
    original_->Assign(nullptr); // frees graphic
    adjusted_->Assign(temporary.get());
    original_->Assign(adjusted_.get());
}

// ---------------------------------------------------------------------------
// Tone and colour values

void TImageColorizerEngine::SetPicBrightness(std::int32_t value) {
    chain_.Brightness = std::clamp(value, -255, 255);
    Render();
}

void TImageColorizerEngine::SetPicContrast(std::int32_t value) {
    // There is no upper limit: above 1048576 TChainPlan changes to 64-bit arithmetic instead.
    chain_.Contrast = std::max(value, -255);
    Render();
}

void TImageColorizerEngine::SetPicGrayScale(bool value) {
    chain_.GrayScale = value;
    Render();
}

void TImageColorizerEngine::SetPicLightness(std::int32_t value) {
    chain_.Lightness = std::min(value, 255);
    Render();
}

void TImageColorizerEngine::SetPicDarkness(std::int32_t value) {
    chain_.Darkness = std::min(value, 255);
    Render();
}

void TImageColorizerEngine::SetPicSaturation(std::int32_t value) {
    // At -255 the chain's saturation factor is 0; a lower value would make it negative.
    chain_.Saturation = std::max(value, -255);
    Render();
}

void TImageColorizerEngine::SetPicSplitlight(std::int32_t value) {
    chain_.Splitlight = std::clamp(value, 0, 10);
    Render();
}

void TImageColorizerEngine::SetPicInvert(bool value) {
    chain_.Invert = value;
    Render();
}

void TImageColorizerEngine::SetPicPosterize(std::int32_t value) {
    chain_.Posterize = std::max(value, 0);
    // Cleared even when the value written is 0: writing Solorize 40 and then Posterize 0 leaves
    // both off.
    chain_.Solorize = 0;
    Render();
}

void TImageColorizerEngine::SetPicSolorize(std::int32_t value) {
    chain_.Solorize = std::clamp(value, 0, 255);
    chain_.Posterize = 0;
    Render();
}

// ---------------------------------------------------------------------------
// Noise values

void TImageColorizerEngine::SetPicColorNoise(std::int32_t value) {
    colorNoise_ = std::max(value, 0);
    // Both kinds share one noise field, so only one level may be above 0. Writing 0 here therefore
    // ends mono noise too.
    monoNoise_ = 0;
    SetNoise(true);
}

void TImageColorizerEngine::SetPicMonoNoise(std::int32_t value) {
    monoNoise_ = std::max(value, 0);
    colorNoise_ = 0;
    SetNoise(false);
}

void TImageColorizerEngine::SetNoise(bool colour) {
    const std::int32_t level = colour ? colorNoise_ : monoNoise_;
    // Each write of a positive level draws new random numbers, even if the level is unchanged.
    // Without a picture there is no size to draw for, so only the level is kept.
    if (level > 0 && original_->Graphic())
        MakeNoise(colour);
    else
        noiseField_.reset();
    Render();
}

// If drawing throws, the level stays stored, and since the field is then missing the next Render
// tries again.
void TImageColorizerEngine::MakeNoise(bool colour) {
    if (!noiseField_) noiseField_ = std::make_unique<TBitmap>();
    try {
        MakeNoiseField(*noiseField_, original_->Width(), original_->Height(),
                       colour ? colorNoise_ : monoNoise_, colour, GlobalRandom());
    } catch (...) {
        noiseField_.reset(); // never keep a half-made field
        throw;
    }
}

// ---------------------------------------------------------------------------
// Spatial values

void TImageColorizerEngine::SetPicEmboss(bool value) {
    emboss_ = value;
    SetSpatial(TSpatialEffect::Emboss);
}

void TImageColorizerEngine::SetPicMosaic(std::int32_t value) {
    value = std::max(value, 0);
    // With an 800 x 600 picture 5000 becomes 800. A value written while empty is not limited
    // later, when a picture arrives.
    if (original_->Graphic()) value = std::min(value, std::max(original_->Width(), original_->Height()));
    mosaic_ = value;
    SetSpatial(TSpatialEffect::Mosaic);
}

void TImageColorizerEngine::SetPicSplitBlur(std::int32_t value) {
    splitBlur_ = std::clamp(value, 0, 255);
    SetSpatial(TSpatialEffect::SplitBlur);
}

void TImageColorizerEngine::SetPicGaussianBlur(std::int32_t value) {
    // GaussianBlur makes one pass more than this value, so 1 blurs twice. 0 means off only because
    // ActiveSpatialEffect then skips the effect.
    gaussianBlur_ = std::clamp(value, 0, 50);
    SetSpatial(TSpatialEffect::GaussianBlur);
}

void TImageColorizerEngine::SetPicAntiAlias(std::int32_t value) {
    antiAlias_ = std::clamp(value, 0, 50);
    SetSpatial(TSpatialEffect::AntiAlias);
}

void TImageColorizerEngine::SetPicTrace(std::int32_t value) {
    trace_ = std::clamp(value, 0, 10);
    SetSpatial(TSpatialEffect::Trace);
}

void TImageColorizerEngine::SetPicTile(std::int32_t value) {
    tile_ = std::max(value, 0);
    SetSpatial(TSpatialEffect::Tile);
}

TSpatialEffect TImageColorizerEngine::ActiveSpatialEffect() const {
    // SetSpatial leaves at most one of these values on, so the order of the tests does not decide
    // the result.
    if (emboss_) return TSpatialEffect::Emboss;
    if (mosaic_ > 0) return TSpatialEffect::Mosaic;
    if (splitBlur_ > 0) return TSpatialEffect::SplitBlur;
    if (gaussianBlur_ > 0) return TSpatialEffect::GaussianBlur;
    if (antiAlias_ > 0) return TSpatialEffect::AntiAlias;
    if (trace_ > 0) return TSpatialEffect::Trace;
    if (tile_ > 0) return TSpatialEffect::Tile;
    return TSpatialEffect::None;
}

const TBitmap* TImageColorizerEngine::RenderSource() const {
    // Unlike Render this makes nothing: while the active effect has no bitmap yet, the original is
    // returned.
    if (ActiveSpatialEffect() != TSpatialEffect::None && effectBitmap_) return effectBitmap_.get();
    return OriginalBitmap();
}

// The written value is stored; the other six become 0 or false.
void TImageColorizerEngine::SetSpatial(TSpatialEffect effect) {
    using E = TSpatialEffect;
    ++sourceGeneration_;
    if (effect != E::Emboss) emboss_ = false;
    if (effect != E::Mosaic) mosaic_ = 0;
    if (effect != E::SplitBlur) splitBlur_ = 0;
    if (effect != E::GaussianBlur) gaussianBlur_ = 0;
    if (effect != E::AntiAlias) antiAlias_ = 0;
    if (effect != E::Trace) trace_ = 0;
    if (effect != E::Tile) tile_ = 0;
    // A written 0 or false leaves no active effect, and the bitmap is dropped. Without a picture
    // the value stays, and Render makes the bitmap once there is one.
    if (ActiveSpatialEffect() == effect && original_->Graphic())
        MakeEffectBitmap(effect);
    else
        effectBitmap_.reset();
    Render();
}

void TImageColorizerEngine::MakeEffectBitmap(TSpatialEffect effect) {
    // Counted here as well as in SetSpatial, because Render also comes here directly when the
    // cache is missing.
    ++sourceGeneration_;
    if (!effectBitmap_) effectBitmap_ = std::make_unique<TBitmap>();
    TBitmap& bitmap = *effectBitmap_;
    try {
        // Starting from the original each time keeps a repeated write from applying the effect on
        // top of itself.
        bitmap.Assign(original_->Graphic());
        if (bitmap.PixelFormat() != TPixelFormat::pf24bit) bitmap.SetPixelFormat(TPixelFormat::pf24bit);
        switch (effect) {
        case TSpatialEffect::Emboss:
            Emboss(bitmap);
            break;
        case TSpatialEffect::Mosaic:
            Mosaic(bitmap, mosaic_);
            break;
        case TSpatialEffect::SplitBlur:
            SplitBlur(bitmap, splitBlur_);
            break;
        case TSpatialEffect::GaussianBlur:
            GaussianBlur(bitmap, gaussianBlur_);
            break;
        case TSpatialEffect::AntiAlias:
            AntiAlias(bitmap, antiAlias_);
            break;
        case TSpatialEffect::Trace:
            Trace(bitmap, trace_);
            break;
        case TSpatialEffect::Tile: {
            const int w = bitmap.Width();
            const int h = bitmap.Height();
            // TileSize never goes below 10 a side. For 200 x 100 and a count of 50 the quotients 4
            // and 2 both become 10, and the count is replaced by 200 / 10 = 20.
            const TTileSize size = TileSize(w, h, tile_);
            if (size.Width == 10 && size.Height == 10) {
                // The count is replaced by the one that gives 10 x 10 tiles.
                tile_ = std::max(w, h) / 10;
                // A picture under 10 pixels both ways, such as 8 x 6, gives 8 / 10 = 0. That turns
                // the effect off, and the render reads the original.
                if (tile_ == 0) {
                    effectBitmap_.reset();
                    return;
                }
            }
            const TBitmap original(bitmap); // shares the pixels until Tile writes
            Tile(bitmap, original, size);
            break;
        }
        case TSpatialEffect::None:
            break;
        }
    } catch (...) {
        effectBitmap_.reset(); // never keep a half-made effect
        throw;
    }
}

// ---------------------------------------------------------------------------
// Render

void TImageColorizerEngine::Render() {
    TBitmap* original = OriginalBitmap();
    auto* target = dynamic_cast<TBitmap*>(adjusted_->Graphic());
    if (!original || !target) return;
    // The chain writes three bytes a pixel; a caller that changed the
    // adjusted bitmap's format gets no render rather than a write past its rows.
    if (target->PixelFormat() != TPixelFormat::pf24bit || original->PixelFormat() != TPixelFormat::pf24bit)
        return;
    // The caches are missing here after a new original, or when the value was written without a
    // picture.
    if (colorNoise_ > 0 && !noiseField_) MakeNoise(true);
    if (monoNoise_ > 0 && !noiseField_) MakeNoise(false);
    const TSpatialEffect effect = ActiveSpatialEffect();
    if (effect != TSpatialEffect::None && !effectBitmap_) MakeEffectBitmap(effect);
    // The bitmap is tested again because MakeEffectBitmap may have set tile_ to 0 and dropped it,
    // while effect still says Tile.
    const TBitmap& source = effect != TSpatialEffect::None && effectBitmap_ ? *effectBitmap_ : *original;
    RunPixelPass(source, *target);
    RenderFinished();
}

void TImageColorizerEngine::RunPixelPass(const TBitmap& source, TBitmap& target) {
    // The caches always have the original's size; the common size is taken
    // so that no row is ever read or written past its end.
    int w = std::min(source.Width(), target.Width());
    int h = std::min(source.Height(), target.Height());
    const TBitmap* noise = noiseField_.get();
    if (noise && noise->PixelFormat() != TPixelFormat::pf24bit) noise = nullptr;
    if (noise) {
        w = std::min(w, noise->Width());
        h = std::min(h, noise->Height());
    }
    if (w <= 0 || h <= 0) return;
    // Nothing to change: the target shares the source's pixels (copied only
    // when either is written) instead of holding a copy of its own.
    if (!noise && IsIdentityChain(chain_) && w == source.Width() && h == source.Height() &&
        w == target.Width() && h == target.Height() && source.PixelFormat() == target.PixelFormat() &&
        source.Transparent() == target.Transparent()) {
        // Assigning replaces the target as a whole, not just the common area, so it is done only
        // when size, format and transparency already agree.
        target = source;
        return;
    }

    // Target rows first: its first write access unshares it from the original.
    std::vector<std::uint8_t*> targetRows(static_cast<std::size_t>(h));
    std::vector<const std::uint8_t*> sourceRows(static_cast<std::size_t>(h));
    std::vector<const std::uint8_t*> noiseRows(noise ? static_cast<std::size_t>(h) : 0);
    // All row pointers are fetched on the calling thread, since the first write access may replace
    // the pixel storage. The workers only index the finished vectors.
    for (int y = 0; y < h; ++y)
        targetRows[y] = target.ScanLine(y);
    for (int y = 0; y < h; ++y) {
        sourceRows[y] = source.ScanLine(y);
        if (noise) noiseRows[y] = noise->ScanLine(y);
    }

    // Built once and then only read: RunRow is const, so all bands can share the plan.
    const TChainPlan plan(chain_);
    // Takes rows first to last - 1. It refers to locals of this method, so every band must end
    // before the method returns.
    auto band = [&](int first, int last) {
        for (int y = first; y < last; ++y)
            plan.RunRow(sourceRows[y], noise ? noiseRows[y] : nullptr, targetRows[y], w);
    };

    // The area is multiplied in 64 bits: 50000 x 50000 is 2500000000, more than an int holds.
    ForEachRowBand(h, RowBandThreads(std::int64_t(w) * h, h, renderThreads_), band);
}

} // namespace corvelane
