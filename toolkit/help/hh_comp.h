#pragma once
// THHComp: the help component of a form. Once loaded it takes over the
// form's key-down event (keeping the handler it found there) so that F1
// opens the help, and it closes every help window when it goes.

#include <string>

#include "toolkit/component.h"
#include "toolkit/controls.h"

namespace corvelane {

class TForm;

class THHComp : public TComponent {
public:
    // owner must be a form.
    explicit THHComp(TComponent* owner);
    ~THHComp() override;

    // The compiled help file's name ("Corvelane.chm").
    std::string HelpFile;
    // The program's folder, with its trailing separator, followed by
    // HelpFile; computed when the component is loaded.
    const std::string& HelpPath() const { return helpPath_; }

    // Opens the help at its index. The stored name is passed as it is; the
    // help system finds a bare name in the current folder, then in the
    // program's folder.
    void ShowHelp();
    // The form's key-down handler: F1 without Shift, Ctrl, Alt or a mouse
    // button opens the help of the focused control's context (its own, its
    // owner's, then the form's; 0 gives the default topic) and swallows the
    // key; the handler found at loading then runs with the key as it is.
    void HelpKeyDown(TObject* sender, std::uint16_t& key, TShiftState shift);

    std::string ClassName() const override { return "THHComp"; }

protected:
    void Loaded() override;

private:
    TForm& OwnerForm() const;
    std::string helpPath_;
    TKeyEvent previousKeyDown_;
};

} // namespace corvelane
