/*
 * Hides and restores a form's caption by editing its window style, and changes the height by the
 * caption's height to match. SetVisible finds the form through Owner and picks HideTitle or
 * ShowTitle.
 */
#include "controls/titlebar.h"

#include "toolkit/forms.h"

namespace corvelane {

namespace {
bool SingleOrSizeable(TBorderStyle b) {
    return b == TBorderStyle::bsSingle || b == TBorderStyle::bsSizeable;
}
} // namespace

TTitlebar* RemoveTitleBar(TForm& form) {
    auto* titlebar = form.Make<TTitlebar>();
    titlebar->Name = "Titlebar1";
    titlebar->SetVisible(false);
    return titlebar;
}

void TTitlebar::SetVisible(bool value) {
    if (!Designing())
        if (auto* form = dynamic_cast<TForm*>(Owner())) {
            if (value)
                ShowTitle(*form);
            else
                HideTitle(*form);
        }
    // Stored last, because HideTitle and ShowTitle read visible_ as the previous state.
    visible_ = value;
}

void TTitlebar::HideTitle(TForm& form) {
    const TBorderStyle border = form.BorderStyle();
    if (!SingleOrSizeable(border) && border != TBorderStyle::bsDialog) return;
    std::uint32_t style = GetWindowLongA(form.Handle(), GWL_STYLE);
    // WS_CAPTION combines WS_BORDER and WS_DLGFRAME, so the whole mask is compared; one bit alone
    // is a plain border. Clearing it removes both, hence the border bits added back below.
    if ((style & WS_CAPTION) != WS_CAPTION) return;
    style &= ~WS_CAPTION;
    if (SingleOrSizeable(border))
        style |= WS_BORDER;
    else
        style |= WS_DLGFRAME | DS_MODALFRAME;
    SetWindowLongA(form.Handle(), GWL_STYLE, style);
    const int caption = GetSystemMetrics(SM_CYCAPTION);
    int height = form.Height();
    // If the title already counted as hidden, this cancels the subtraction and the height stays as
    // it is.
    if (!visible_) height += caption;
    form.SetHeight(height - caption);
    form.Refresh();
}

void TTitlebar::ShowTitle(TForm& form) {
    if (visible_) return;
    const TBorderStyle border = form.BorderStyle();
    if (border == TBorderStyle::bsNone) return;
    std::uint32_t style = GetWindowLongA(form.Handle(), GWL_STYLE);
    if ((style & WS_CAPTION) == WS_CAPTION) return;
    style |= WS_CAPTION;
    if (border == TBorderStyle::bsDialog) style |= DS_MODALFRAME;
    SetWindowLongA(form.Handle(), GWL_STYLE, style);
    form.SetHeight(form.Height() + GetSystemMetrics(SM_CYCAPTION));
    form.Refresh();
}

} // namespace corvelane
