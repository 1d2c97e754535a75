#pragma once
// The zoom window ViewForm: the adjusted picture alone on the whole screen.
// Its picture view Image1 is refilled by the main window's zoom command; a
// right click closes the window.

#include "controls/centre_control.h"
#include "controls/picture_view.h"
#include "toolkit/forms.h"
#include "toolkit/std_controls.h"

namespace corvelane {

class TViewForm : public TForm {
public:
    explicit TViewForm(TComponent* owner) : TForm(owner) {}

    TImageAdapter* Image1 = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;
    TssCentreControl* ssCentreControl1 = nullptr;

    virtual void FormCreate(TObject* sender);
    // Makes the window a borderless, stay-on-top one covering the screen,
    // with Image1 20 pixels narrower and lower than the screen. Runs when the
    // window becomes active and after every centring of Image1; a run that
    // finds every value set changes nothing, so the chain ends there.
    virtual void FormActivate(TObject* sender);
    // Centres Image1 in the window.
    virtual void FormResize(TObject* sender);
    virtual void PopupMenu1Popup(TObject* sender);

    std::string ClassName() const override { return "TViewForm"; }

protected:
    void ReadLayout() override;
    void DoShow() override;
};

} // namespace corvelane
