#pragma once
// TssCentreControl: a non-visual component that moves one control, or one
// top-level window, to the centre of its reference (CentreReference): the
// control's parent, else the nearest owner that is a control, else the main
// form, else the screen. A top-level window is then kept on the screen.
// OnCentre is raised after each centring.
//
// The control is not owned. When it goes away, its owner's removal
// notification clears the reference (the control must share the
// component's owner, as a form's controls do).

#include "platform/exceptions.h"
#include "toolkit/controls.h"

namespace corvelane {

CORVELANE_EXCEPTION(EssNotMdiChild, Exception);
inline constexpr const char* kNotMdiChildMessage = "Cannot centre MDI child windows";

class TssCentreControl : public TComponent {
public:
    // Takes the owner as the control when the owner is a control.
    explicit TssCentreControl(TComponent* owner);

    TControl* Control() const { return control_; }
    // Stores the control, then centres it. A form given here keeps the place
    // the centring gives it: its position mode becomes poDesigned.
    void SetControl(TControl* value);

    // Moves the control to the centre of its reference; does nothing while
    // loading or without a control.
    void Centre();
    // The control against which control is centred, or null for the screen.
    static TControl* CentreReference(TControl* control);

    TNotifyEvent OnCentre;

    std::string ClassName() const override { return "TssCentreControl"; }

protected:
    void Loaded() override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    TControl* control_ = nullptr;
};

} // namespace corvelane
