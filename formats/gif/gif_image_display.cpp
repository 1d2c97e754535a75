// The picture as it shows: what the frame display (gif_display) asks of a
// TGIFImage, and drawing, palette and conversion to a bitmap through it. The
// picture's constructor lives here since it builds the display source.

#include "formats/gif/gif_image.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <numeric>
#include <utility>

#include "formats/gif/gif_decoder.h"
#include "formats/gif/gif_display.h"
#include "formats/gif/gif_internal.h"
#include "platform/byte_order.h"
#include "platform/icon.h"

namespace corvelane {

using namespace gif_detail;

// ---------------------------------------------------------------------------
// The picture

// What the display code asks of the picture.
class TGIFImage::DisplaySource : public GIFDisplaySource {
public:
    // Keeps only a reference. The picture owns this object through displaySource_, so the
    // reference lasts as long as the source does. Every answer is read from the picture at the
    // time of the call, so no copy needs refreshing after an edit.
    explicit DisplaySource(const TGIFImage& image) : image_(image) {}
    int ScreenWidth() const override { return image_.Width(); }
    int ScreenHeight() const override { return image_.Height(); }
    GIFColorTableView GlobalTable() const override { return View(image_.GlobalColorMap()); }
    int FrameCount() const override { return image_.Images().Count(); }
    GIFFrameView Frame(int index) const override {
        const TGIFSubImage& frame = image_.Images().SubImages(index);
        GIFFrameView view;
        view.left = frame.Left();
        view.top = frame.Top();
        view.width = frame.Width();
        view.height = frame.Height();
        // An empty frame passes null, so the pointer must be checked before pixels are read.
        // Otherwise it points into the frame's own vector and is good only until that block is
        // replaced.
        view.pixels = frame.Empty() ? nullptr : frame.Data().data();
        view.localTable = View(frame.ColorMap());
        // Needs both the frame's flag and a graphic control extension. Without either, the index
        // below is 0 merely as a filler, and colour 0 stays opaque.
        view.transparent = frame.Transparent() && frame.GraphicControlExtension();
        view.transparentIndex =
            view.transparent ? frame.GraphicControlExtension()->TransparentColorIndex() : 0;
        return view;
    }
    TGIFFrameDisplay& FrameDisplay(int index) const override {
        return image_.Images().SubImages(index).Display();
    }
    GIFDisplayOptions DisplayOptions() const override {
        GIFDisplayOptions o;
        o.transparent = image_.DrawTransparent;
        o.animate = image_.DrawAnimate;
        o.tile = image_.DrawTile;
        o.dither = image_.DrawDither;
        o.autoDither = image_.DrawAutoDither;
        return o;
    }
    void RenderProgress(TProgressStage stage, std::uint8_t percentDone) const override {
        image_.ReportProgress(stage, percentDone, gifmsg::Rendering);
    }
    std::unique_ptr<TBitmap> DitherToCube(const TBitmap& trueColour) const override {
        // The reduction gets a copy, so the caller's const bitmap stays as it was.
        TBitmap argument(trueColour);
        return ReduceBitmap(argument, TPaletteReduction::prWeb216, TDitherKind::dkFloydSteinberg, 8,
                            HPALETTE());
    }

private:
    static GIFColorTableView View(const TGIFColorMap& map) {
        // The view borrows the table's storage, so it must not outlive a change to the table. An
        // empty table gives null and 0.
        return GIFColorTableView{map.Count() > 0 ? map.RGBBytes() : nullptr, map.Count()};
    }
    const TGIFImage& image_;
};

TGIFImage::TGIFImage()
    : header_(std::make_unique<TGIFHeader>(this)), images_(std::make_unique<TGIFImageList>(this)),
      displaySource_(std::make_unique<DisplaySource>(*this)),
      display_(std::make_unique<TGIFPictureDisplay>()) {}

// Resetting here, ahead of the members' own destruction, keeps header_ and display_ alive while
// the frames are freed. images_ itself is already null by then, so frame destructors must not go
// through Images().
TGIFImage::~TGIFImage() {
    // Frames refer to the header while they go.
    images_.reset();
}

void TGIFImage::DropDisplayCache() {
    if (display_) display_->Clear();
}

void TGIFImage::Draw(TCanvas& canvas, const TRect& r) const {
    display_->Draw(*displaySource_, canvas, r);
}

HPALETTE TGIFImage::Palette() const {
    // Without frames the result is a null palette and the display is not asked.
    if (images_->Count() == 0) return HPALETTE();
    return display_->Palette(*displaySource_);
}

bool TGIFImage::AssignTo(TPersistent* dest) const {
    auto* bitmap = dynamic_cast<TBitmap*>(dest);
    if (!bitmap) return TGraphic::AssignTo(dest);
    // The picture as it shows: frame 0 drawn on its logical screen.
    TBitmap result;
    result.SetPixelFormat(TPixelFormat::pf24bit);
    result.SetSize(Width(), Height());
    // A logical screen of zero width or height skips drawing, and the destination receives the
    // empty bitmap.
    if (!result.Empty()) {
        // Pixels that drawing leaves untouched come out black.
        result.Canvas().Brush.Color = clBlack;
        result.Canvas().FillRect(Rect(0, 0, Width(), Height()));
        Draw(result.Canvas(), Rect(0, 0, Width(), Height()));
    }
    // The destination changes only after drawing has finished, so an exception while drawing
    // leaves its old content in place.
    bitmap->Assign(&result);
    return true;
}

} // namespace corvelane
