/*
 * Ties a form's F1 key to the help system. Loaded must run before F1 can work: it chains
 * HelpKeyDown in front of the form's own handler and builds the full path from HelpFile. The key
 * handler then finds a context number and passes it to HtmlHelpA.
 */
#include "toolkit/help/hh_comp.h"

#include <QCoreApplication>

#include "platform/exceptions.h"
#include "toolkit/application.h"
#include "toolkit/forms.h"
#include "toolkit/help/html_help.h"

namespace corvelane {

namespace {

QWidget* ApplicationWindow() {
    if (Application != nullptr && Application->MainForm() != nullptr)
        return Application->MainForm()->Handle();
    return nullptr;
}

} // namespace

THHComp::THHComp(TComponent* owner) : TComponent(owner) {
    // OwnerForm casts without a check and relies on this test.
    if (dynamic_cast<TForm*>(owner) == nullptr)
        throw EInvalidOperation("Le composant d'aide doit appartenir à une fiche");
}

THHComp::~THHComp() {
    // Closing help windows must not throw out of a destructor.
    try {
        // This closes the help windows of the whole program, not just those opened through this
        // component.
        HtmlHelpA(nullptr, helpPath_, HH_CLOSE_ALL, 0);
    } catch (...) {
    }
}

TForm& THHComp::OwnerForm() const {
    return *static_cast<TForm*>(Owner());
}

void THHComp::Loaded() {
    TComponent::Loaded();
    TForm& form = OwnerForm();
    // Saved before the replacement below, or HelpKeyDown would have no earlier handler to call.
    if (form.OnKeyDown) previousKeyDown_ = form.OnKeyDown;
    form.OnKeyDown = [this](TObject* sender, std::uint16_t& key, TShiftState shift) {
        HelpKeyDown(sender, key, shift);
    };
    form.KeyPreview = true;
    // A later change of HelpFile does not reach this path.
    helpPath_ = QCoreApplication::applicationDirPath().toStdString() + "/" + HelpFile;
}

void THHComp::ShowHelp() {
    HtmlHelpA(ApplicationWindow(), HelpFile, HH_DISPLAY_INDEX, 0);
}

void THHComp::HelpKeyDown(TObject* sender, std::uint16_t& key, TShiftState shift) {
    if (shift == 0 && key == VK_F1) {
        TForm& form = OwnerForm();
        int context = 0;
        if (TWinControl* active = form.ActiveControl()) {
            context = active->HelpContext;
            // Zero means no context was set, so the search moves outward.
            if (context == 0) {
                if (auto* ownerControl = dynamic_cast<TControl*>(active->Owner()))
                    context = ownerControl->HelpContext;
            }
        }
        if (context == 0) context = form.HelpContext;
        if (!HelpFile.empty())
            HtmlHelpA(ApplicationWindow(), helpPath_, HH_HELP_CONTEXT, static_cast<std::uintptr_t>(context));
        // F1 is consumed even when HelpFile is empty; the earlier handler then receives 0.
        key = 0;
    }
    if (previousKeyDown_) previousKeyDown_(sender, key, shift);
}

} // namespace corvelane
