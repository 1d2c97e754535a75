#pragma once
// The About window ProposForm: credits only. A right click closes it.

#include "controls/titlebar.h"
#include "platform/ui/forms.h"
#include "platform/ui/std_controls.h"

namespace corvelane {

class TProposForm : public TForm {
public:
    explicit TProposForm(TComponent* owner) : TForm(owner) {}

    TPopupMenu* PopupMenu1 = nullptr;
    TTitlebar* Titlebar1 = nullptr;

    virtual void PopupMenu1Popup(TObject* sender);

    std::string ClassName() const override { return "TProposForm"; }

protected:
    void ReadLayout() override;
};

} // namespace corvelane
