#pragma once
// The zoom window ViewForm: the adjusted picture alone on the whole screen.
// Its picture view Image1 is refilled by the main window's zoom command; a
// right click closes the window.

#include "controls/picture_view.h"
#include "platform/ui/forms.h"
#include "platform/ui/std_controls.h"

namespace corvelane {

class TViewForm : public TForm {
public:
    explicit TViewForm(TComponent* owner) : TForm(owner) {}

    TImageAdapter* Image1 = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;

    virtual void FormCreate(TObject* sender);
    // Turning the window into a full-screen one when it becomes active, and
    // centring the picture view when its size changes: the zoom command's.
    virtual void FormActivate(TObject* sender);
    virtual void FormResize(TObject* sender);
    virtual void PopupMenu1Popup(TObject* sender);

    std::string ClassName() const override { return "TViewForm"; }

protected:
    void ReadLayout() override;
};

} // namespace corvelane
