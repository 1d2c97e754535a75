#include "controls/view_form.h"

namespace corvelane {

void TViewForm::ReadLayout() {
    ReadStoredWindow(
        {TBorderStyle::bsDialog, 0, " Zooms", 754, 554, RGB(77, 77, 57), TPosition::poScreenCenter});
    PopupMenu1 = MakePopupMenu([this](TObject* s) { PopupMenu1Popup(s); });
    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnActivate = [this](TObject* s) { FormActivate(s); };
    OnResize = [this](TObject* s) { FormResize(s); };

    Image1 = Make<TImageAdapter>();
    Image1->Name = "Image1";
    Image1->SetParent(this);
    Image1->SetBounds(8, 8, 738, 538);
    Image1->SetCenter(true);
    Image1->SetProportional(true);
}

void TViewForm::FormCreate(TObject*) {
    DoubleBuffered = true;
}

void TViewForm::FormActivate(TObject*) {}

void TViewForm::FormResize(TObject*) {}

void TViewForm::PopupMenu1Popup(TObject*) {
    Close();
}

} // namespace corvelane
