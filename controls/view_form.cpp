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
    ssCentreControl1 = Make<TssCentreControl>();
    ssCentreControl1->Name = "ssCentreControl1";
    ssCentreControl1->SetControl(Image1);
    ssCentreControl1->OnCentre = [this](TObject* s) { FormActivate(s); };
}

void TViewForm::DoShow() {
    TForm::DoShow();
    // A window is told its size when it is shown; the layer raises a resize
    // only for a change of size, and the window took the screen's size
    // while it was created, so give it here: it centres Image1.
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
