/*
 * Enter and leave flip one flag and swap the alignment and layout; painting picks caption, font
 * and colour from that flag.
 */
#include "toolkit/url_label.h"

#include <QDesktopServices>
#include <QUrl>

#include "toolkit/qt_text.h"

namespace corvelane {

TAsUrlLabel::TAsUrlLabel(TComponent* owner) : TCustomLabel(owner) {
    SetCursor(crHandPoint);
    HoverFont = Font();
    HoverFont.Color = clBlue;
}

std::string TAsUrlLabel::ShownCaption() const {
    return hovered_ && !HoverCaption.empty() ? HoverCaption : Caption();
}

void TAsUrlLabel::Click() {
    TCustomLabel::Click();
    QString url = ToQString(Url).trimmed();
    // fromUserInput lets Url omit its scheme: a bare host name gets http.
    if (!url.isEmpty()) QDesktopServices::openUrl(QUrl::fromUserInput(url));
}

void TAsUrlLabel::MouseEnter() {
    // A second enter would save the hover alignment and layout as the label's own, leaving nothing
    // to restore.
    if (hovered_) return;
    hovered_ = true;
    savedAlignment_ = Alignment();
    savedLayout_ = Layout();
    SetAlignment(HoverAlignment);
    SetLayout(HoverLayout);
    Invalidate();
    if (OnMouseEnter) OnMouseEnter(this);
}

void TAsUrlLabel::MouseLeave() {
    if (!hovered_) return;
    hovered_ = false;
    // Alignment or layout set from outside during the hover is overwritten here.
    SetAlignment(savedAlignment_);
    SetLayout(savedLayout_);
    Invalidate();
    if (OnMouseLeave) OnMouseLeave(this);
}

void TAsUrlLabel::Paint() {
    if (!Transparent()) {
        Canvas().Brush.Color = hovered_ ? HoverColor : Color();
        Canvas().Brush.Style = TBrushStyle::bsSolid;
        Canvas().FillRect(ClientRect());
    }
    DrawCaption(ShownCaption(), hovered_ ? HoverFont : Font());
}

} // namespace corvelane
