#pragma once
// The icon window IconForm: tints the main window's adjusted picture with
// three sliders, makes an icon-size preview of it and saves that preview as
// an icon file. It reads the main window's adjusted picture afresh at every
// slider change, so the tint never accumulates.

#include <string>

#include "controls/ex_trackbar.h"
#include "controls/picture_view.h"
#include "controls/titlebar.h"
#include "icon/icon_builder.h"
#include "toolkit/dialogs.h"
#include "toolkit/forms.h"
#include "toolkit/std_controls.h"

namespace corvelane {

class TIconForm : public TForm {
public:
    explicit TIconForm(TComponent* owner);

    TImageAdapter* Image1 = nullptr; // the picture being tinted
    TImageAdapter* Image2 = nullptr; // the icon-size preview
    TImage* Image4 = nullptr;        // " Afficher "
    TImage* Image20 = nullptr;       // " Convertir "
    TImage* Image18 = nullptr;       // " Enregistrer "
    TImage* Image8 = nullptr;        // " Effacer "
    TPanel* Panel1 = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* Label5 = nullptr;
    TLabel* Label2 = nullptr;
    TLabel* LabelROUGE = nullptr;
    TLabel* LabelVERT = nullptr;
    TLabel* LabelBLEU = nullptr;
    TExTrackBar* TrackBarROUGE = nullptr;
    TExTrackBar* TrackBarVERT = nullptr;
    TExTrackBar* TrackBarBLEU = nullptr;
    TEdit* Edit1 = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;
    TIconBuilder IconBuilder1;
    TSaveDialog* SaveDialogICO = nullptr;
    TTitlebar* Titlebar1 = nullptr;

    // What the window reads of the main window, given by the main window's
    // icon command before it shows this one: its adjusted picture and its
    // open dialog, whose file name is the opened file.
    const TPicture* MainPictureAdjusted = nullptr;
    const TOpenDialog* MainOpenDialog = nullptr;

    virtual void FormCreate(TObject* sender);
    virtual void FormActivate(TObject* sender);
    virtual void FormClose(TObject* sender, TCloseAction& action);
    // The one change handler of the three sliders.
    virtual void TrackBarROUGEChange(TObject* sender);
    virtual void TrackBarROUGEEnter(TObject* sender);
    virtual void Image4Click(TObject* sender);
    virtual void Image20Click(TObject* sender);
    virtual void Image18Click(TObject* sender);
    virtual void Image8Click(TObject* sender);
    virtual void Image2Click(TObject* sender);
    virtual void SaveDialogICOShow(TObject* sender);
    virtual void PopupMenu1Popup(TObject* sender);

    std::string ClassName() const override { return "TIconForm"; }

protected:
    void ReadLayout() override;
    void DoShow() override;

private:
    // Sliders to 255 and their value labels to "255".
    void ResetSliders();
    // Image2 shows Image1's bitmap squeezed whole into the icon size.
    void MakePreview();
    const std::string& OpenedFileName() const;
    // Whether the window was activated since it was shown. It becomes
    // active again whenever its save dialog or a message box closes; that
    // is no new opening, and it keeps its sliders and tint.
    bool activeSinceShown_ = false;
};

// The save dialog's filter.
inline constexpr const char* kIconFilter = " Icônes Windows (*.ICO)|*.ico";

} // namespace corvelane
