#pragma once
// TTitlebar: removes or restores the title bar of the form that owns it.
// Writing Visible false hides the title bar and makes the window shorter by
// the title bar's height, so that its client area keeps its size; writing
// true restores both. Nothing happens in design mode, for a window without a
// border or with a tool-window border, or when the window already is as asked.

#include "toolkit/component.h"

namespace corvelane {

class TForm;

class TTitlebar;
// Makes the form's "Titlebar1" with Visible false, as the layouts store it:
// the form loses its title bar at once.
TTitlebar* RemoveTitleBar(TForm& form);

class TTitlebar : public TComponent {
public:
    explicit TTitlebar(TComponent* owner) : TComponent(owner) {}
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    std::string ClassName() const override { return "TTitlebar"; }

private:
    void HideTitle(TForm& form);
    void ShowTitle(TForm& form);
    bool visible_ = true;
};

} // namespace corvelane
