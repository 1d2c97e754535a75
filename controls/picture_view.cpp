/*
 * Shows a picture in a control and keeps a shrunken copy of it so that repeated paints stay cheap.
 * Changes to the picture or to the options that affect its look arrive at PictureChanged, which
 * drops the copy, settles size and opacity and asks for a repaint. Paint then works out the
 * destination rectangle, and DrawPicture draws either the graphic itself or the copy, rebuilt
 * first if stale. The flag drawing_ links the two halves: while it is set, a change does not
 * request another paint.
 */
#include "controls/picture_view.h"

#include <QPainter>

#include "controls/display_resample.h"
#include "platform/icon.h"
#include "platform/jpeg.h"
#include "toolkit/application.h"
#include "toolkit/forms.h"
#include "toolkit/qt_canvas.h"
#include "toolkit/qt_image.h"
#include "toolkit/std_controls.h"

namespace corvelane {

TCustomPictureView::TCustomPictureView(TComponent* owner, bool centerAndProportional)
    : TGraphicControl(owner) {
    ControlStyle |= csReplicatable;
    // Written directly because the setters would run PictureChanged, which calls the pure virtual
    // ViewPicture before the derived part of the object exists.
    options_.Center = centerAndProportional;
    options_.Proportional = centerAndProportional;
    options_.Stretch = false;
    SetBounds(Left(), Top(), Width(), 105);
    SetBounds(Left(), Top(), 105, Height());
    // These three calls return at once, since the fields already start at 100, 100 and true; other
    // values would reach PictureChanged from this constructor.
    SetZoomX(100);
    SetZoomY(100);
    SetZoomEven(true);
}

TCustomPictureView::~TCustomPictureView() = default;

void TCustomPictureView::BindPicture(TPicture& picture) {
    picture.OnChange = [this](TObject*) { PictureChanged(); };
    picture.OnProgress = [this](TObject* sender, TProgressStage stage, std::uint8_t percent, bool redrawNow,
                                const TRect& r, const std::string& msg) {
        Progress(sender, stage, percent, redrawNow, r, msg);
    };
}

void TCustomPictureView::SetCenter(bool v) {
    if (v != options_.Center) {
        options_.Center = v;
        PictureChanged();
    }
}

void TCustomPictureView::SetProportional(bool v) {
    if (v != options_.Proportional) {
        options_.Proportional = v;
        PictureChanged();
    }
}

void TCustomPictureView::SetStretch(bool v) {
    if (v != options_.Stretch) {
        options_.Stretch = v;
        PictureChanged();
    }
}

void TCustomPictureView::SetTransparent(bool v) {
    if (v != transparent_) {
        transparent_ = v;
        PictureChanged();
    }
}

// While zoomEven_ is set both zooms stay equal. The other field is written directly, so
// SetZoomX(150) gives 150 and 150 with a single PictureChanged.
void TCustomPictureView::SetZoomX(int v) {
    if (v == options_.ZoomX) return;
    options_.ZoomX = v;
    if (zoomEven_) options_.ZoomY = v;
    PictureChanged();
}

void TCustomPictureView::SetZoomY(int v) {
    if (v == options_.ZoomY) return;
    options_.ZoomY = v;
    if (zoomEven_) options_.ZoomX = v;
    PictureChanged();
}

// Turning the link on lets the horizontal zoom win: 150 and 80 become 150 and 150. Turning it off
// keeps both values.
void TCustomPictureView::SetZoomEven(bool v) {
    if (v == zoomEven_) return;
    zoomEven_ = v;
    if (v) options_.ZoomY = options_.ZoomX;
    PictureChanged();
}

TRect TCustomPictureView::DestRect() const {
    const TPicture& p = ViewPicture();
    return PictureViewDestRect(p.Width(), p.Height(), ClientWidth(), ClientHeight(), options_);
}

HPALETTE TCustomPictureView::GetPalette() const {
    if (TGraphic* g = ViewPicture().Graphic()) return g->Palette();
    return HPALETTE();
}

bool TCustomPictureView::CanAutoSize(int& newWidth, int& newHeight) {
    const TPicture& p = ViewPicture();
    // In design mode an empty picture leaves the size alone, so the control does not collapse to
    // zero.
    if (Designing() && (p.Width() <= 0 || p.Height() <= 0)) return true;
    // The picture sets the dimension that the alignment leaves free: the width for alLeft and
    // alRight, the height for alTop and alBottom, both for alNone.
    if (Align() == TAlign::alNone || Align() == TAlign::alLeft || Align() == TAlign::alRight)
        newWidth = p.Width();
    if (Align() == TAlign::alNone || Align() == TAlign::alTop || Align() == TAlign::alBottom)
        newHeight = p.Height();
    return true;
}

void TCustomPictureView::DisplayChanged() {
    displayValid_ = false;
}

void TCustomPictureView::Resize() {
    DisplayChanged();
}

void TCustomPictureView::PictureChanged() {
    ++pictureChanges_;
    DisplayChanged();
    TPicture& p = ViewPicture();
    if (AutoSize() && p.Width() > 0 && p.Height() > 0) SetBounds(Left(), Top(), p.Width(), p.Height());
    if (TGraphic* g = p.Graphic()) {
        if (g->ClassName() != "TMetafile" && !dynamic_cast<TIcon*>(g)) g->SetTransparent(transparent_);
        // Opacity is claimed for a non-transparent graphic with Stretch on and Proportional off;
        // otherwise the background may have to show beside or through the picture.
        if (!g->Transparent() && options_.Stretch && !options_.Proportional)
            ControlStyle |= csOpaque;
        else
            ControlStyle &= ~unsigned(csOpaque);
        // UpdatePalette comes first in the condition because it must run for its side effects even
        // when no paint is in progress.
        if (UpdatePalette() && drawing_) Update();
    } else {
        ControlStyle &= ~unsigned(csOpaque);
    }
    // Qt skips erasing the background of a widget with this attribute, so it has to follow
    // csOpaque in both directions.
    if (QWidget* w = Widget()) w->setAttribute(Qt::WA_OpaquePaintEvent, (ControlStyle & csOpaque) != 0);
    // Invalidating from inside Paint would make each paint ask for the next one.
    if (!drawing_) Invalidate();
}

bool TCustomPictureView::UpdatePalette() {
    if (!Visible() || Loading()) return false;
    TGraphic* g = ViewPicture().Graphic();
    if (!g || !g->PaletteModified()) return false;
    if (!g->Palette()) {
        g->SetPaletteModified(false);
        return false;
    }
    TForm* form = ParentForm();
    // If the form is not active yet, the modified flag stays set and a later call tries again.
    if (form && form->Active() && form->Handle()) {
        form->QueryNewPalette(drawing_);
        g->SetPaletteModified(false);
        return true;
    }
    return false;
}

void TCustomPictureView::Progress(TObject* sender, TProgressStage stage, std::uint8_t percent, bool redrawNow,
                                  const TRect& r, const std::string& msg) {
    if (incrementalDisplay_ && redrawNow) {
        // Without this, DrawPicture would draw the old copy again, as the rectangle's size has not
        // changed while the picture loads.
        DisplayChanged();
        // Paint at once either way: the widget's repaint runs Paint.
        UpdatePalette();
        Repaint();
    }
    if (OnProgress) OnProgress(sender, stage, percent, redrawNow, r, msg);
}

void TCustomPictureView::MouseMove(TShiftState shift, int x, int y) {
    mouseInside_ = true;
    TGraphicControl::MouseMove(shift, x, y);
}

void TCustomPictureView::MouseEnter() {
    mouseInside_ = true;
    if (OnMouseEnter) OnMouseEnter(this);
}

void TCustomPictureView::MouseLeave() {
    mouseInside_ = false;
    if (OnMouseExit) OnMouseExit(this);
}

void TCustomPictureView::Paint() {
    if (Designing()) {
        TCanvas& c = Canvas();
        c.Pen.Style = TPenStyle::psDash;
        c.Brush.Style = TBrushStyle::bsClear;
        c.Rectangle(Rect(0, 0, Width(), Height()));
    }
    // The earlier value is restored, not false, so that a nested Paint leaves the flag set for the
    // outer one, also when drawing throws.
    const bool saved = drawing_;
    drawing_ = true;
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{drawing_, saved};
    if (TGraphic* g = ViewPicture().Graphic()) DrawPicture(DestRect(), *g);
}

namespace {
// The graphic's pixels as a 24-bit bitmap (shared when it already is one).
const TBitmap& Pixels24(const TGraphic& graphic, TBitmap& scratch) {
    // The result may refer to the graphic's own bitmap or to scratch, so both must outlive its
    // use.
    const TBitmap* bitmap = dynamic_cast<const TBitmap*>(&graphic);
    if (!bitmap)
        if (auto* jpeg = dynamic_cast<const TJPEGImage*>(&graphic)) bitmap = &jpeg->Bitmap();
    if (bitmap && bitmap->PixelFormat() == TPixelFormat::pf24bit) return *bitmap;
    if (bitmap) {
        // The format is converted on the copy; the shown graphic keeps its own.
        scratch.Assign(bitmap);
        scratch.SetPixelFormat(TPixelFormat::pf24bit);
        return scratch;
    }
    scratch.SetPixelFormat(TPixelFormat::pf24bit);
    scratch.SetSize(graphic.Width(), graphic.Height());
    scratch.Canvas().Draw(0, 0, graphic);
    return scratch;
}
} // namespace

void TCustomPictureView::DrawPicture(const TRect& r, const TGraphic& graphic) {
    auto* canvas = dynamic_cast<TQtCanvas*>(&Canvas());
    // Being smaller in one direction is enough. A transparent graphic is still drawn directly
    // below, because the 24-bit copy holds no transparency.
    const bool shrinks = r.Width() < graphic.Width() || r.Height() < graphic.Height();
    if (!canvas || !canvas->Painter() || !shrinks || graphic.Transparent() || r.IsEmpty()) {
        DrawGraphic(Canvas(), r, graphic);
        return;
    }
    // The copy depends on the size alone: an 800 x 600 picture shown at 200 x 150 is averaged
    // once, and moving the rectangle reuses the copy at the new corner.
    if (!displayValid_ || displayWidth_ != r.Width() || displayHeight_ != r.Height()) {
        if (!MakeQuickDisplayCopy(r, display_)) {
            TBitmap scratch;
            const TBitmap& source = Pixels24(graphic, scratch);
            TBitmap shrunk;
            ResampleForDisplay(source, r.Width(), r.Height(), shrunk);
            display_ = BitmapToQImage(shrunk);
        }
        displayWidth_ = r.Width();
        displayHeight_ = r.Height();
        displayValid_ = true;
        ++copiesMade_;
    }
    canvas->Painter()->drawImage(QPoint(r.Left, r.Top), display_);
}

// ---------------------------------------------------------------------------

TImageAdapter::TImageAdapter(TComponent* owner)
    : TCustomPictureView(owner, true), picture_(std::make_unique<TPicture>()) {
    BindPicture(*picture_);
}

TImageAdapter::~TImageAdapter() {
    // The handlers capture this view, so they are detached before picture_ is destroyed and can no
    // longer call back into it.
    picture_->OnChange = nullptr;
    picture_->OnProgress = nullptr;
}

} // namespace corvelane
