#pragma once
// The file information window InformationForm: the picture and seven facts
// about the opened file, filled by the main window's information command.
// A right click closes it.

#include "app/file_information.h"
#include "controls/picture_view.h"
#include "controls/titlebar.h"
#include "toolkit/forms.h"
#include "toolkit/std_controls.h"

namespace corvelane {

// A date alone, without the time of day, in the short date format of the
// user's locale.
std::string ShortDateText(TDateTime value);

class TInformationForm : public TForm {
public:
    explicit TInformationForm(TComponent* owner) : TForm(owner) {}

    TImageAdapter* Image1 = nullptr;
    TPanel* Panel1 = nullptr;
    // The captions, and the values that the information command fills.
    TLabel* Label15 = nullptr;
    TLabel* Label3 = nullptr;
    TLabel* Label16 = nullptr;
    TLabel* Label17 = nullptr;
    TLabel* Label18 = nullptr;
    TLabel* Label20 = nullptr;
    TLabel* Label21 = nullptr;
    TLabel* LabelNOM = nullptr;
    TLabel* LabelREPERTOIRE = nullptr;
    TLabel* LabelFORMAT = nullptr;
    TLabel* LabelDATE = nullptr;
    TLabel* LabelLARGEUR = nullptr;
    TLabel* LabelHAUTEUR = nullptr;
    TLabel* LabelTAILLE = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;
    TTitlebar* Titlebar1 = nullptr;

    virtual void PopupMenu1Popup(TObject* sender);

    std::string ClassName() const override { return "TInformationForm"; }

protected:
    void ReadLayout() override;

private:
    TLabel* MakeLabel(const char* name, const char* caption, int left, int top, int width, bool value);
};

} // namespace corvelane
