/*
 * Places a control or window in the middle of a reference area when a control is assigned, when
 * loading ends or on request. Centre turns the result of CentreReference into a rectangle, gets an
 * offset from the geometry helpers and writes Left and Top. The methods share control_, a borrowed
 * pointer that Notification clears.
 */
#include "controls/centre_control.h"

#include "controls/centre_geometry.h"
#include "toolkit/application.h"
#include "toolkit/forms.h"

namespace corvelane {

TssCentreControl::TssCentreControl(TComponent* owner) : TComponent(owner) {
    if (auto* control = dynamic_cast<TControl*>(owner)) control_ = control;
}

void TssCentreControl::SetControl(TControl* value) {
    control_ = value;
    // The layer has no MDI child forms, so EssNotMdiChild cannot arise here.
    if (auto* form = dynamic_cast<TForm*>(value)) form->Position = TPosition::poDesigned;
    Centre();
}

void TssCentreControl::Loaded() {
    TComponent::Loaded();
    if (!control_)
        if (auto* control = dynamic_cast<TControl*>(Owner())) control_ = control;
    // A control assigned during loading was stored but not moved, because Centre returns while
    // Loading(); this call makes up for it.
    Centre();
}

void TssCentreControl::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && component == control_) control_ = nullptr;
}

TControl* TssCentreControl::CentreReference(TControl* control) {
    TComponent* current = control;
    while (current) {
        if (auto* c = dynamic_cast<TControl*>(current); c && c->Parent()) return c->Parent();
        TComponent* owner = current->Owner();
        if (auto* c = dynamic_cast<TControl*>(owner)) return c;
        // Without the null test, a missing owner would equal a null Application, which the next
        // line dereferences.
        if (owner && owner == Application) {
            TForm* main = Application->MainForm();
            return main && main != control ? main : nullptr;
        }
        current = owner;
    }
    return nullptr;
}

void TssCentreControl::Centre() {
    if (Loading() || !control_) return;
    TControl* reference = CentreReference(control_);
    auto* referenceForm = dynamic_cast<TForm*>(reference);
    const int screenWidth = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    TRect area = Rect(0, 0, screenWidth, screenHeight);
    if (referenceForm && dynamic_cast<TForm*>(control_))
        area = referenceForm->BoundsRect();
    else if (reference)
        area = reference->ClientRect();
    TPoint at = CentreOffset(area, control_->BoundsRect());
    // A form 300 wide over a reference form 800 wide at Left 100 gets offset 250, then X 350. A
    // control with a parent skips this, since its offset is already relative to that parent.
    if (!control_->Parent()) {
        // A top-level window: to screen coordinates, then onto the screen.
        if (referenceForm)
            at = TPoint{at.X + referenceForm->Left(), at.Y + referenceForm->Top()};
        else if (reference)
            at = reference->ClientToScreen(at);
        at = KeepOnScreen(at, control_->Width(), control_->Height(), screenWidth, screenHeight);
    }
    control_->SetLeft(at.X);
    control_->SetTop(at.Y);
    if (OnCentre) OnCentre(this);
}

} // namespace corvelane
