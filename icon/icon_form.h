#pragma once
// The icon window IconForm: tints the adjusted picture and makes icon files.

#include "controls/titlebar.h"
#include "platform/ui/forms.h"

namespace corvelane {

class TIconForm : public TForm {
public:
    explicit TIconForm(TComponent* owner) : TForm(owner) {}

    TTitlebar* Titlebar1 = nullptr;

    virtual void FormCreate(TObject* sender);

    std::string ClassName() const override { return "TIconForm"; }

protected:
    void ReadLayout() override;
};

} // namespace corvelane
