#include "app/information_form.h"

namespace corvelane {

void TInformationForm::ReadLayout() {
    ReadStoredWindow({TBorderStyle::bsDialog, biSystemMenu, " Informations", 313, 452, RGB(77, 77, 57),
                      TPosition::poScreenCenter});
    PopupMenu1 = MakePopupMenu([this](TObject* s) { PopupMenu1Popup(s); });

    Image1 = Make<TImageAdapter>();
    Image1->Name = "Image1";
    Image1->SetParent(this);
    Image1->SetBounds(8, 8, 297, 297);
    Image1->SetCenter(true);
    Image1->SetProportional(true);
    Panel1 = Make<TPanel>();
    Panel1->Name = "Panel1";
    Panel1->SetParent(this);
    Panel1->SetBounds(0, 313, 313, 129);
    Panel1->SetBevelOuter(TBevelCut::bvNone);
    Titlebar1 = RemoveTitleBar(*this);
}

void TInformationForm::PopupMenu1Popup(TObject*) {
    Close();
}

} // namespace corvelane
