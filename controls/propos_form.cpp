#include "controls/propos_form.h"

namespace corvelane {

void TProposForm::ReadLayout() {
    ReadStoredWindow({TBorderStyle::bsDialog, biSystemMenu, " A propos", 401, 236, RGB(102, 94, 85),
                      TPosition::poScreenCenter});
    PopupMenu1 = MakePopupMenu([this](TObject* s) { PopupMenu1Popup(s); });
    Titlebar1 = RemoveTitleBar(*this);
}

void TProposForm::PopupMenu1Popup(TObject*) {
    Close();
}

} // namespace corvelane
