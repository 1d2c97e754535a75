#pragma once
// The main window ProgramForm: the adjustable picture Image1 on the left,
// the export pane ImageEXPORT on the right, three columns of picture buttons,
// the slider panel below the left pane and the decorative band along the
// bottom. Every control and event is wired to the handler named after it;
// the handlers are virtual, so that the commands can be followed in tests.

#include <array>
#include <string>
#include <vector>

#include "assets/icons/embedded_icon_picture.h"
#include "controls/ex_trackbar.h"
#include "controls/image_colorizer.h"
#include "controls/picture_view.h"
#include "controls/titlebar.h"
#include "toolkit/dialogs.h"
#include "toolkit/forms.h"
#include "toolkit/help/hh_comp.h"
#include "toolkit/std_controls.h"
#include "toolkit/url_label.h"

namespace corvelane {

class TProgramForm : public TForm {
public:
    explicit TProgramForm(TComponent* owner) : TForm(owner) {}

    // The two panes and the slider panel.
    TImageColorizer* Image1 = nullptr;
    TImageAdapter* ImageEXPORT = nullptr;
    TPanel* Panel1 = nullptr;
    TLabel* Label4 = nullptr;
    TLabel* Label3 = nullptr;
    TLabel* Label2 = nullptr;
    TLabel* LabelLUMINOSITE = nullptr;
    TLabel* LabelCONTRASTE = nullptr;
    TLabel* LabelSATURATION = nullptr;
    TExTrackBar* TrackBarLUMINOSITE = nullptr;
    TExTrackBar* TrackBarCONTRASTE = nullptr;
    TExTrackBar* TrackBarSATURATION = nullptr;
    TLabel* Label5 = nullptr;

    // The buttons: left column, middle column, export column.
    TImage* Image6 = nullptr;
    TImage* Image12 = nullptr;
    TImage* Image4 = nullptr;
    TImage* Image32 = nullptr;
    TImage* Image5 = nullptr;
    TImage* Image14 = nullptr;
    TImage* Image8 = nullptr;
    TImage* Image20 = nullptr;
    TImage* Image29 = nullptr;
    TImage* Image28 = nullptr;
    TImage* Image11 = nullptr;
    TImage* Image15 = nullptr;
    TImage* Image30 = nullptr;
    TImage* Image18 = nullptr;
    TImage* ImageBMP = nullptr;
    TImage* ImageGIF = nullptr;
    TImage* ImagePCX = nullptr;
    TImage* ImagePNG = nullptr;
    TImage* ImageTGA = nullptr;
    TImage* ImageTIF = nullptr;

    // The bottom band.
    TImage* Image3 = nullptr;
    TImage* Image17 = nullptr;
    TImage* Image13 = nullptr;
    TImage* Image2 = nullptr;
    TImage* Image7 = nullptr;
    TImage* Image9 = nullptr;
    TImage* Image31 = nullptr;
    TImage* Image10 = nullptr;
    TImage* Image33 = nullptr;
    TImage* Image24 = nullptr;
    TLabel* Label38 = nullptr;
    TAsUrlLabel* AsUrlLabel3 = nullptr;

    // Non-visual components.
    TOpenPictureDialog* OpenDialogJPG = nullptr;
    TSavePictureDialog* SaveDialogBMP = nullptr;
    TSavePictureDialog* SaveDialogGIF = nullptr;
    TSavePictureDialog* SaveDialogPCX = nullptr;
    TSavePictureDialog* SaveDialogPNG = nullptr;
    TSavePictureDialog* SaveDialogTGA = nullptr;
    TSavePictureDialog* SaveDialogTIF = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;
    TTitlebar* Titlebar1 = nullptr;
    THHComp* HHComp1 = nullptr;

    // The twenty buttons in the order of their columns.
    std::array<TImage*, 20> Buttons() const;

    // Handlers.
    virtual void FormCreate(TObject* sender);
    virtual void PopupMenu1Popup(TObject* sender);
    // The window system's close: asks first only while quitting would lose
    // the export pane's picture.
    virtual void FormCloseQuery(TObject* sender, bool& canClose);
    virtual void Image6Click(TObject* sender);
    virtual void Image12Click(TObject* sender);
    virtual void Image4Click(TObject* sender);
    virtual void Image32Click(TObject* sender);
    virtual void Image5Click(TObject* sender);
    virtual void Image14Click(TObject* sender);
    virtual void Image8Click(TObject* sender);
    virtual void Image20Click(TObject* sender);
    virtual void Image29Click(TObject* sender);
    virtual void Image28Click(TObject* sender);
    virtual void Image11Click(TObject* sender);
    virtual void Image15Click(TObject* sender);
    virtual void Image30Click(TObject* sender);
    virtual void ImageBMPClick(TObject* sender);
    virtual void ImageGIFClick(TObject* sender);
    virtual void ImagePCXClick(TObject* sender);
    virtual void ImagePNGClick(TObject* sender);
    virtual void ImageTGAClick(TObject* sender);
    virtual void ImageTIFClick(TObject* sender);
    virtual void TrackBarLUMINOSITEChange(TObject* sender);
    virtual void TrackBarCONTRASTEChange(TObject* sender);
    virtual void TrackBarSATURATIONChange(TObject* sender);
    virtual void TrackBarLUMINOSITEEnter(TObject* sender);
    virtual void TrackBarCONTRASTEEnter(TObject* sender);
    virtual void TrackBarSATURATIONEnter(TObject* sender);
    virtual void OpenDialogJPGShow(TObject* sender);
    virtual void SaveDialogBMPShow(TObject* sender);
    // The window's keyboard shortcuts, reached through its key preview after
    // the help component has seen F1: each clicks one button.
    virtual void FormKeyDown(TObject* sender, std::uint16_t& key, TShiftState shift);
    // Files dropped from the file manager: the first opens as below.
    virtual void FormDropFiles(TObject* sender, const std::vector<std::string>& files);

    // Opens fileName as the open command does once its dialog is confirmed
    // with it (the program's command line, a drop): it becomes the opened
    // file name, the left pane empties and loads it, the sliders go back to
    // 0. A failing load raises, leaving the pane empty and the sliders alone.
    void OpenFile(const std::string& fileName);

    // The main window's yes/no confirmation: a message dialog centred over
    // this window, shown modally and freed; any answer but "&Oui" is no.
    // The first button is the default unless defaultButton names another.
    TModalResult ConfirmDialog(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons,
                               TMsgDlgBtn defaultButton = TMsgDlgBtn(0));

    // Loads fileName into the left pane off the interface thread (behind the
    // progress dialog when it takes long), then says so when the file could
    // be read only in part. A failure says what, with which file and why.
    void LoadLeftPane(const std::string& fileName);
    // The file whose picture the left pane shows: empty after a clear, a
    // cut, a paste or a failed open.
    const std::string& LeftPaneFileName() const { return leftPaneFile_; }
    // The file the export pane's picture came from when it was converted:
    // empty for a pasted picture, or when the left pane was empty.
    const std::string& ExportPaneFileName() const { return exportPaneFile_; }
    // Whether the export pane holds a picture not saved since it was
    // converted; the quit question then says it would be lost.
    bool ExportPaneUnsaved() const { return exportPaneUnsaved_; }
    // An export of the pane's picture succeeded.
    void ExportPaneSaved() { exportPaneUnsaved_ = false; }
    // The question before a save replaces fileName when a picture on screen
    // came from it (the left pane's, then the export pane's); empty for any
    // other file.
    std::string ShownFileQuestion(const std::string& fileName) const;
    // The quit question: the fixed one, or, while the export pane is
    // unsaved, one that names what would be lost.
    std::string QuitQuestion() const;

    std::string ClassName() const override { return "TProgramForm"; }

protected:
    void ReadLayout() override;

private:
    TImage* MakeButton(const char* name, const char* icon, int left, int top, const char* hint,
                       void (TProgramForm::*handler)(TObject*));
    TImage* MakeBandPicture(const char* name, const char* icon, int left, int top, int width, int height);
    TLabel* MakeSliderLabel(const char* name, const char* caption, int left, int top);
    TSavePictureDialog* MakeSaveDialog(const char* name, const char* filter, const char* defaultExt);
    // The three sliders of the slider panel.
    void MakeSliders();
    // Sliders to 0, value labels "0", focus to the slider panel.
    void ResetSliders();
    // Empties the left pane and loads the opened file name into it.
    void LoadOpenedFile();
    // Moves a shown file dialog to this window's left + 51, top + 40.
    void PlaceFileDialog(TObject* sender);
    std::string leftPaneFile_;
    std::string exportPaneFile_;
    bool exportPaneUnsaved_ = false;
};

// The help file of the help button and the F1 key.
inline constexpr const char* kHelpFileName = "Corvelane.chm";

// The questions before a save replaces the file shown in the left pane, or
// the file the export pane's picture was converted from.
std::string ReplaceShownFileQuestion(const std::string& fileName);
std::string ReplaceConvertedFileQuestion(const std::string& fileName);

// The open dialog's filter: the JPEG entry first (.jpg and .jpeg, matched
// in any case), then « Toutes les images » with every extension of the
// format registry as it stands.
std::string OpenDialogFilter();

// The confirmation messages; their trailing blanks belong to them.
inline constexpr const char* kQuitConfirmation = "Voulez-vous vraiment quitter le programme ?           ";
inline constexpr const char* kPrintConfirmation = "Voulez-vous vraiment imprimer cette image ?            ";

} // namespace corvelane
