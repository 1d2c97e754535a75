#pragma once
// The file information window InformationForm: the picture and seven facts
// about the opened file, filled by the main window's information command.
// A right click closes it.

#include "controls/picture_view.h"
#include "controls/titlebar.h"
#include "platform/ui/forms.h"
#include "platform/ui/std_controls.h"

namespace corvelane {

class TInformationForm : public TForm {
public:
    explicit TInformationForm(TComponent* owner) : TForm(owner) {}

    TImageAdapter* Image1 = nullptr;
    TPanel* Panel1 = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;
    TTitlebar* Titlebar1 = nullptr;

    virtual void PopupMenu1Popup(TObject* sender);

    std::string ClassName() const override { return "TInformationForm"; }

protected:
    void ReadLayout() override;
};

} // namespace corvelane
