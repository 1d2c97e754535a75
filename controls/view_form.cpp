#include "controls/view_form.h"

namespace corvelane {

void TViewForm::ReadLayout() {
    ReadStoredWindow(
        {TBorderStyle::bsDialog, 0, " Zooms", 754, 554, RGB(77, 77, 57), TPosition::poScreenCenter});
    PopupMenu1 = MakePopupMenu([this](TObject* s) { PopupMenu1Popup(s); });
    LeaveWithEscape([this](TObject* s) { PopupMenu1Popup(s); });
    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnActivate = [this](TObject* s) { FormActivate(s); };
    OnResize = [this](TObject* s) { FormResize(s); };

    Image1 = Make<TImageAdapter>();
    Image1->Name = "Image1";
    Image1->SetParent(this);
    Image1->SetBounds(8, 8, 738, 538);
    Image1->SetCenter(true);
    Image1->SetProportional(true);
    ssCentreControl1 = Make<TssCentreControl>();
    ssCentreControl1->Name = "ssCentreControl1";
    ssCentreControl1->SetControl(Image1);
    ssCentreControl1->OnCentre = [this](TObject* s) { FormActivate(s); };
}

void TViewForm::DoShow() {
    TForm::DoShow();
    // The screen may have changed size since the window last took its
    // size: take the new one first. Its resizes centre Image1 before Image1
    // has its new size, so the final centring comes after, from the size
    // notification a window gets when shown (the layer raises one only for
    // a change of size, so it is given here).
    FormActivate(this);
    Resize();
}

void TViewForm::FormCreate(TObject*) {
    DoubleBuffered = true;
}

void TViewForm::FormActivate(TObject*) {
    SetBorderStyle(TBorderStyle::bsNone);
    SetFormStyle(TFormStyle::fsStayOnTop);
    SetLeft(0);
    SetTop(0);
    SetHeight(Screen().Height());
    SetWidth(Screen().Width());
    Image1->SetHeight(Screen().Height() - 20);
    Image1->SetWidth(Screen().Width() - 20);
}

void TViewForm::FormResize(TObject*) {
    ssCentreControl1->Centre();
}

void TViewForm::PopupMenu1Popup(TObject*) {
    Close();
}

} // namespace corvelane
