/*
 * Implements the painting, sizing and event handling of the standard controls. The image and the
 * label paint on a canvas, and their setters store a value and then invalidate, resizing first
 * where the value affects the size. The panel paints directly with the QPainter it is handed,
 * while the edit box keeps its text and read-only state in a QLineEdit. The popup menu builds a
 * fresh QMenu each time it is shown. Handlers for text changes and menu clicks run through
 * Dispatch.
 */
#include "toolkit/std_controls.h"

#include <QCursor>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>

#include "platform/icon.h"
#include "toolkit/application.h"
#include "toolkit/control_widget.h"
#include "toolkit/qt_canvas.h"
#include "toolkit/qt_image.h"
#include "toolkit/qt_text.h"

namespace corvelane {

namespace {
// An alpha channel that is zero everywhere counts as absent, because blending with it would draw
// nothing at all. One nonzero byte is enough to end the search.
bool HasAlpha(const TBitmap& bitmap) {
    if (BitsPerPixel(bitmap.PixelFormat()) != 32) return false;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x)
            if (row[4 * x + 3] != 0) return true;
    }
    return false;
}
} // namespace

void DrawGraphic(TCanvas& canvas, const TRect& r, const TGraphic& graphic) {
    if (graphic.Empty() || r.IsEmpty()) return;
    if (auto* icon = dynamic_cast<const TIcon*>(&graphic)) {
        auto* qt = dynamic_cast<TQtCanvas*>(&canvas);
        const TBitmap& color = icon->ColorBitmap();
        // Blending needs the QPainter itself. With another kind of canvas, no attached painter or
        // no alpha, the icon falls through to its ordinary Draw.
        if (qt && qt->Painter() && HasAlpha(color)) {
            QImage image = BitmapToQImageWithAlpha(color);
            qt->Painter()->drawImage(ToQRect(r), image);
            return;
        }
    }
    graphic.Draw(canvas, r);
}

// ---------------------------------------------------------------------------
// TImage

TImage::TImage(TComponent* owner) : TGraphicControl(owner), picture_(std::make_unique<TPicture>()) {
    ControlStyle |= csReplicatable;
    SetParentColor(true);
    // Edits made directly on the picture also arrive here, so callers of Picture() need not
    // refresh the control themselves.
    picture_->OnChange = [this](TObject*) { PictureChanged(); };
    SetBounds(Left(), Top(), 105, 105);
}

TImage::~TImage() {
    // Unhooks the callback, which captures this, so that nothing the picture does during its own
    // destruction can call into a control already being torn down.
    picture_->OnChange = nullptr;
}

void TImage::SetCenter(bool v) {
    if (v != center_) {
        center_ = v;
        PictureChanged();
    }
}

void TImage::SetStretch(bool v) {
    if (v != stretch_) {
        stretch_ = v;
        PictureChanged();
    }
}

void TImage::SetProportional(bool v) {
    if (v != proportional_) {
        proportional_ = v;
        PictureChanged();
    }
}

void TImage::SetTransparent(bool v) {
    if (v != transparent_) {
        transparent_ = v;
        PictureChanged();
    }
}

// Works out where the picture lands in client coordinates. Stretch alone fills the client area;
// with Proportional the size comes from FitProportional instead. Proportional without Stretch only
// acts on a picture larger than the client area, so small ones keep their size. Centring a picture
// 50 wide in a client width of 105 moves it right by 27; one 200 wide moves by -47, so both sides
// are cut.
TRect TImage::DestRect() const {
    int w = picture_->Width(), h = picture_->Height();
    const int cw = ClientWidth(), ch = ClientHeight();
    if (stretch_ || (proportional_ && (w > cw || h > ch))) {
        if (proportional_)
            FitProportional(w, h, cw, ch, w, h);
        else
            w = cw, h = ch;
    }
    TRect r = Rect(0, 0, w, h);
    if (center_) {
        r.Left += (cw - w) / 2;
        r.Right += (cw - w) / 2;
        r.Top += (ch - h) / 2;
        r.Bottom += (ch - h) / 2;
    }
    return r;
}

// Proposes the picture's size only along the directions that the alignment leaves free: alTop
// takes a new height, alLeft a new width, and alignments not listed take neither. An empty picture
// leaves both values as passed in.
bool TImage::CanAutoSize(int& newWidth, int& newHeight) {
    if (picture_->Width() > 0 && picture_->Height() > 0) {
        if (Align() == TAlign::alNone || Align() == TAlign::alLeft || Align() == TAlign::alRight)
            newWidth = picture_->Width();
        if (Align() == TAlign::alNone || Align() == TAlign::alTop || Align() == TAlign::alBottom)
            newHeight = picture_->Height();
    }
    return true;
}

// Common end point of the setters and of the picture's own change event: resizes if AutoSize is on
// and the picture has a size, hands the transparency flag to the graphic, then repaints.
void TImage::PictureChanged() {
    if (AutoSize() && picture_->Width() > 0 && picture_->Height() > 0)
        SetBounds(Left(), Top(), picture_->Width(), picture_->Height());
    if (TGraphic* g = picture_->Graphic())
        if (!dynamic_cast<TIcon*>(g)) g->SetTransparent(transparent_);
    Invalidate();
}

void TImage::Paint() {
    if (TGraphic* g = picture_->Graphic()) DrawGraphic(Canvas(), DestRect(), *g);
}

// ---------------------------------------------------------------------------
// TCustomLabel

TCustomLabel::TCustomLabel(TComponent* owner) : TGraphicControl(owner) {
    ControlStyle |= csReplicatable;
    SetParentColor(true);
    SetBounds(Left(), Top(), 65, 17);
    SetAutoSize(true);
}

void TCustomLabel::SetCaption(const std::string& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    AdjustSize();
    Invalidate();
}

void TCustomLabel::SetAlignment(TAlignment a) {
    alignment_ = a;
    Invalidate();
}

void TCustomLabel::SetLayout(TTextLayout l) {
    layout_ = l;
    Invalidate();
}

void TCustomLabel::SetTransparent(bool v) {
    transparent_ = v;
    Invalidate();
}

void TCustomLabel::SetWordWrap(bool v) {
    wordWrap_ = v;
    AdjustSize();
    Invalidate();
}

void TCustomLabel::FontChanged() {
    TGraphicControl::FontChanged();
    AdjustSize();
}

namespace {
// "&Oui" shows as "Oui" with the accelerator; "&&" is a literal ampersand.
QString DisplayText(const std::string& caption, bool showAccel) {
    QString s = ToQString(caption);
    // Drawing treats ampersands as accelerator marks, so with accelerators off each one is doubled
    // to appear literally: "A&B" becomes "A&&B" and shows as "A&B".
    if (!showAccel) s.replace("&", "&&");
    return s;
}
} // namespace

// Measures the text as it will appear. Without wrapping both width and height follow the text;
// with wrapping the current width is kept and only the height grows, measured in a box tall enough
// not to limit it.
bool TCustomLabel::CanAutoSize(int& newWidth, int& newHeight) {
    QFontMetrics fm(ToQFont(Font()));
    QString text = DisplayText(caption_, ShowAccelChar);
    // Removes each ampersand not followed by another, so that marks which are not drawn add no
    // width: "&Oui" measures as "Oui" and "A&&B" as "A&B".
    text.remove(QRegularExpression("&(?!&)"));
    QRect r = wordWrap_ ? fm.boundingRect(QRect(0, 0, std::max(1, Width()), 100000), Qt::TextWordWrap, text)
                        : QRect(0, 0, fm.horizontalAdvance(text), fm.height());
    if (!wordWrap_) newWidth = r.width();
    // An empty caption still gets the height of one line.
    newHeight = std::max(fm.height(), r.height());
    return true;
}

// Takes text and font as parameters, so a derived label can draw something other than its own
// caption and font with the same alignment, layout and wrapping. Without a Qt canvas that has a
// painter it draws nothing. The painter's state is saved and restored around the drawing.
void TCustomLabel::DrawCaption(const std::string& text, const TFont& font) {
    auto* canvas = dynamic_cast<TQtCanvas*>(&Canvas());
    if (!canvas || !canvas->Painter()) return;
    int flags = Qt::TextShowMnemonic;
    switch (alignment_) {
    case TAlignment::taLeftJustify:
        flags |= Qt::AlignLeft;
        break;
    case TAlignment::taRightJustify:
        flags |= Qt::AlignRight;
        break;
    case TAlignment::taCenter:
        flags |= Qt::AlignHCenter;
        break;
    }
    switch (layout_) {
    case TTextLayout::tlTop:
        flags |= Qt::AlignTop;
        break;
    case TTextLayout::tlCenter:
        flags |= Qt::AlignVCenter;
        break;
    case TTextLayout::tlBottom:
        flags |= Qt::AlignBottom;
        break;
    }
    if (wordWrap_) flags |= Qt::TextWordWrap;
    QPainter* p = canvas->Painter();
    p->save();
    p->setFont(ToQFont(font));
    p->setPen(ToQColor(font.Color));
    p->drawText(QRect(0, 0, Width(), Height()), flags, DisplayText(text, ShowAccelChar));
    p->restore();
}

void TCustomLabel::Paint() {
    if (!transparent_) {
        Canvas().Brush.Color = Color();
        Canvas().Brush.Style = TBrushStyle::bsSolid;
        Canvas().FillRect(ClientRect());
    }
    DrawCaption(caption_, Font());
}

// ---------------------------------------------------------------------------
// TPanel

TPanel::TPanel(TComponent* owner) : TWinControl(owner) {
    auto* w = new TControlWidget<QWidget>(this);
    SetWidget(w);
    SetBounds(Left(), Top(), 185, 41);
}

void TPanel::SetCaption(const std::string& caption) {
    caption_ = caption;
    Invalidate();
}

void TPanel::SetBevelOuter(TBevelCut b) {
    bevelOuter_ = b;
    Invalidate();
}

void TPanel::SetBevelInner(TBevelCut b) {
    bevelInner_ = b;
    Invalidate();
}

// Paints from the outside in: background, outer bevel, inner bevel, caption. Both bevels shrink
// the same rectangle r, so each starts where the last one ended. At 185 by 41 with the default
// single raised bevel, the caption is centred in the remaining 183 by 39.
void TPanel::PaintWidget(QPainter& painter) {
    QRect r(0, 0, Width(), Height());
    painter.fillRect(r, ToQColor(Color()));
    auto bevel = [&](TBevelCut cut) {
        if (cut == TBevelCut::bvNone) return;
        QColor topLeft = ToQColor(cut == TBevelCut::bvLowered ? clBtnShadow : clBtnHighlight);
        QColor bottomRight = ToQColor(cut == TBevelCut::bvLowered ? clBtnHighlight : clBtnShadow);
        for (int i = 0; i < BevelWidth; ++i) {
            // bvSpace draws no lines but still takes up its width, since the adjustment below runs
            // either way.
            if (cut != TBevelCut::bvSpace) {
                painter.setPen(topLeft);
                painter.drawLine(r.left(), r.top(), r.right(), r.top());
                painter.drawLine(r.left(), r.top(), r.left(), r.bottom());
                painter.setPen(bottomRight);
                painter.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
                painter.drawLine(r.right(), r.top(), r.right(), r.bottom());
            }
            r.adjust(1, 1, -1, -1);
        }
    };
    bevel(bevelOuter_);
    bevel(bevelInner_);
    if (!caption_.empty()) {
        painter.setFont(ToQFont(Font()));
        painter.setPen(ToQColor(Font().Color));
        // No mnemonic flag is passed, so an ampersand in a panel caption shows as it is, unlike in
        // a label.
        painter.drawText(r, Qt::AlignCenter, ToQString(caption_));
    }
}

// ---------------------------------------------------------------------------
// TEdit

TEdit::TEdit(TComponent* owner) : TWinControl(owner) {
    auto* w = new TControlWidget<QLineEdit>(this);
    w->paintsItself = false;
    SetWidget(w);
    TabStop = true;
    SetColor(clWindow);
    // Qt emits textChanged for changes made by code as well as by typing, so SetText can raise
    // OnChange too. The handler is looked up at each signal and may be assigned later.
    QObject::connect(w, &QLineEdit::textChanged, [this](const QString&) {
        if (OnChange) Dispatch([&] { OnChange(this); });
    });
    SetBounds(Left(), Top(), 121, 21);
}

QLineEdit* TEdit::Edit() const {
    // The casts are unchecked and rely on the constructor having installed exactly this widget
    // type. A null widget gives null, which the callers test for.
    return static_cast<QLineEdit*>(static_cast<TControlWidget<QLineEdit>*>(Widget()));
}

std::string TEdit::Text() const {
    return Edit() ? FromQString(Edit()->text()) : std::string();
}

void TEdit::SetText(const std::string& text) {
    if (Edit()) Edit()->setText(ToQString(text));
}

bool TEdit::ReadOnly() const {
    return Edit() && Edit()->isReadOnly();
}

void TEdit::SetReadOnly(bool v) {
    if (Edit()) Edit()->setReadOnly(v);
}

// Mouse presses, releases, double clicks and moves are reported as not consumed whatever the base
// class answered, so caret placement and selection keep working. For other events, such as keys,
// the base class's answer stands.
bool TEdit::HandleEvent(QEvent* event) {
    // The line edit handles its own keys and mouse once our handlers have seen them.
    bool consumed = TWinControl::HandleEvent(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return false;
    default:
        return consumed;
    }
}

// ---------------------------------------------------------------------------
// TPopupMenu

void TPopupMenu::Popup(int x, int y) {
    // Runs before Items is examined, so the handler can still fill or change the list for this
    // popup.
    if (OnPopup) OnPopup(this);
    if (Items.empty()) return;
    QMenu menu;
    for (TMenuItem* item : Items) {
        if (item->Caption == "-") {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(ToQString(item->Caption));
        action->setEnabled(item->Enabled);
        // The lambda keeps the raw item pointer, so the item has to stay alive while the menu is
        // open.
        QObject::connect(action, &QAction::triggered, [item] {
            if (item->OnClick) Dispatch([&] { item->OnClick(item); });
        });
    }
    // Blocks until the menu closes; the local QMenu and its actions are destroyed on return.
    menu.exec(QPoint(x, y));
}

} // namespace corvelane
