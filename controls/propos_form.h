#pragma once
// The About window ProposForm: credits only. A bitmap banner across the top
// with the program's name, the lines of the text fader, the GIF picture in a
// white frame, a web link and an e-mail link. A right click closes it.

#include "controls/label_border.h"
#include "controls/text_fader.h"
#include "controls/titlebar.h"
#include "toolkit/forms.h"
#include "toolkit/std_controls.h"
#include "toolkit/url_label.h"

namespace corvelane {

class TProposForm : public TForm {
public:
    explicit TProposForm(TComponent* owner) : TForm(owner) {}

    TImage* Image1 = nullptr; // the banner
    TImage* Image2 = nullptr; // the GIF picture, inside LabelBorder1
    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;
    TLabel* Label3 = nullptr;
    TLabel* Label4 = nullptr;
    TLabel* Label5 = nullptr;
    TTextFader* TextFader1 = nullptr;
    TLabelBorder* LabelBorder1 = nullptr;
    TAsUrlLabel* AsUrlLabel1 = nullptr; // the web site
    TAsUrlLabel* AsUrlLabel2 = nullptr; // the e-mail address
    TPopupMenu* PopupMenu1 = nullptr;
    TTitlebar* Titlebar1 = nullptr;

    virtual void PopupMenu1Popup(TObject* sender);

    std::string ClassName() const override { return "TProposForm"; }

protected:
    void ReadLayout() override;

private:
    TLabel* MakeLabel(const char* name, const char* caption, int left, int top, int height, bool bold);
    TAsUrlLabel* MakeLink(const char* name, const char* caption, const char* url, int top,
                          TTextLayout layout);
};

// The banner's bitmap: a width x height 24-bit picture, dark at the left
// and warm at the right, with a light rule along its bottom.
std::unique_ptr<TBitmap> MakeAboutBanner(int width, int height);

} // namespace corvelane
