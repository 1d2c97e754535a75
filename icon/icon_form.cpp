#include "icon/icon_form.h"

namespace corvelane {

void TIconForm::ReadLayout() {
    // The colour is stored as the value 3755341: red 77, green 77, blue 57.
    ReadStoredWindow({TBorderStyle::bsDialog, biSystemMenu | biMinimize, " Icones", 684, 452, TColor(3755341),
                      TPosition::poScreenCenter});
    OnCreate = [this](TObject* s) { FormCreate(s); };
    Titlebar1 = RemoveTitleBar(*this);
}

void TIconForm::FormCreate(TObject*) {
    DoubleBuffered = true;
}

} // namespace corvelane
