// The main window's own commands: open, the three sliders, reset, clear,
// convert, copy, cut, paste, help, quit, the keyboard shortcuts and the
// placement of the file dialogs. F1 reaches the help through HHComp1, which
// takes over the window's key-down event when it is loaded and passes every
// key on to the shortcuts.
//
// The commands catch no errors: what they raise reaches the application's
// default handling through the dispatcher, and the rest of the command does
// not run. So a failed open leaves the left pane empty (it was emptied
// first) and the sliders where they were.

#include <algorithm>
#include <string>
#include <vector>

#include "app/file_information.h"
#include "app/program_form.h"
#include "app/user_messages.h"
#include "platform/exceptions.h"
#include "platform/file_names.h"
#include "platform/load_pipeline.h"
#include "toolkit/application.h"
#include "toolkit/clipboard.h"
#include "toolkit/progress_work.h"
#include "toolkit/qt_text.h"

namespace corvelane {

std::string OpenDialogFilter() {
    std::string patterns;
    std::vector<std::string> seen;
    for (const TPicture::FileFormat& format : TPicture::FileFormats()) {
        if (std::find(seen.begin(), seen.end(), format.extension) != seen.end()) continue;
        seen.push_back(format.extension);
        patterns += (patterns.empty() ? "*." : ";*.") + format.extension;
    }
    std::string filter = " Images File Interchange Format (*.JPG *.JPEG)|*.jpg;*.jpeg";
    if (!patterns.empty()) filter += "|Toutes les images|" + patterns;
    return filter;
}

void TProgramForm::MakeSliders() {
    TFont font;
    font.Name = "MS Sans Serif";
    font.Color = clBlack;
    SetFontHeight(font, -11);
    struct Slider {
        TExTrackBar** bar;
        const char* name;
        int left, tabOrder;
        void (TProgramForm::*change)(TObject*);
        void (TProgramForm::*enter)(TObject*);
    };
    for (const Slider& s :
         {Slider{&TrackBarLUMINOSITE, "TrackBarLUMINOSITE", 16, 2, &TProgramForm::TrackBarLUMINOSITEChange,
                 &TProgramForm::TrackBarLUMINOSITEEnter},
          Slider{&TrackBarCONTRASTE, "TrackBarCONTRASTE", 268, 0, &TProgramForm::TrackBarCONTRASTEChange,
                 &TProgramForm::TrackBarCONTRASTEEnter},
          Slider{&TrackBarSATURATION, "TrackBarSATURATION", 520, 1, &TProgramForm::TrackBarSATURATIONChange,
                 &TProgramForm::TrackBarSATURATIONEnter}}) {
        auto* bar = Make<TExTrackBar>();
        bar->Name = s.name;
        bar->SetParent(Panel1);
        bar->SetBounds(s.left, 22, 241, 41);
        bar->SetTabOrder(s.tabOrder);
        bar->SetMax(255);
        bar->SetMin(-255);
        bar->SetPosition(0);
        bar->SetLineSize(10);
        bar->SetFrequency(51);
        bar->SetTickMarks(TTickMark::tmBottomRight);
        bar->SetTickStyle(TTickStyle::tsAuto);
        bar->SetLabelsFactor(1);
        bar->SetLabelsFactorOperation(TLabelsFactorOperation::foMul);
        bar->SetLabelsInterval(255);
        bar->SetSelEnable(false);
        bar->SetColor(clBtnFace);
        bar->SetFont(font);
        bar->OnChange = [this, change = s.change](TObject* sender) { (this->*change)(sender); };
        bar->OnEnter = [this, enter = s.enter](TObject* sender) { (this->*enter)(sender); };
        *s.bar = bar;
    }
}

TModalResult TProgramForm::ConfirmDialog(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons,
                                         TMsgDlgBtn defaultButton) {
    std::unique_ptr<TMessageForm> dialog = CreateMessageDialog(message, type, buttons);
    dialog->Position = TPosition::poOwnerFormCenter;
    if (defaultButton != 0) dialog->SetDefaultButton(defaultButton);
    return dialog->ShowModal();
}

void TProgramForm::ResetSliders() {
    // Each slider whose position changes re-renders through its change handler.
    TrackBarLUMINOSITE->SetPosition(0);
    TrackBarCONTRASTE->SetPosition(0);
    TrackBarSATURATION->SetPosition(0);
    LabelLUMINOSITE->SetCaption("0");
    LabelCONTRASTE->SetCaption("0");
    LabelSATURATION->SetCaption("0");
    SetActiveControl(Panel1);
}

void TProgramForm::LoadLeftPane(const std::string& fileName) {
    Image1->PictureOriginal().SetGraphic(nullptr);
    leftPaneFile_.clear();
    std::unique_ptr<TGraphic> graphic;
    // Written by the worker while the interface thread waits for it.
    std::vector<std::string> warnings;
    ExplainFailures(
        [&] {
            RunWithProgress(
                "Ouverture de « " + ExtractFileName(fileName) + " »…", [&](TWorkProgress& progress) {
                    TLoadOptions options;
                    options.Progress = progress.Event();
                    options.Warning = [&warnings](TObject*, const std::string& warning) {
                        warnings.push_back(warning);
                    };
                    graphic = LoadPicture(fileName, options);
                });
        },
        OpenFailureText, fileName);
    // Showing it renders the adjusted copy, which the memory budget may
    // refuse: that failure names the file too, and leaves the pane empty.
    try {
        ExplainFailures([&] { Image1->PictureOriginal().SetGraphic(std::move(graphic)); }, OpenFailureText,
                        fileName);
    } catch (...) {
        Image1->PictureOriginal().SetGraphic(nullptr);
        throw;
    }
    leftPaneFile_ = fileName;
    // One notice, after the picture is shown.
    if (!warnings.empty()) {
        Application->ProcessMessages();
        MessageDlg(PartialLoadNotice(fileName, warnings.front()), TMsgDlgType::mtWarning, mbOK);
    }
}

void TProgramForm::Image8Click(TObject*) {
    // Formats registered after the window was made are offered too.
    OpenDialogJPG->Filter = OpenDialogFilter();
    if (OpenDialogJPG->Execute()) LoadOpenedFile();
    ResetSliders();
}

// The open command's load: the left pane empties first, so that a file that
// fails leaves it empty.
void TProgramForm::LoadOpenedFile() {
    LoadLeftPane(OpenDialogJPG->FileName);
}

void TProgramForm::OpenFile(const std::string& fileName) {
    OpenDialogJPG->FileName = fileName;
    LoadOpenedFile();
    ResetSliders();
}

void TProgramForm::FormDropFiles(TObject*, const std::vector<std::string>& files) {
    if (!files.empty()) OpenFile(files.front());
}

void TProgramForm::TrackBarLUMINOSITEChange(TObject*) {
    Image1->SetPicBrightness(TrackBarLUMINOSITE->Position());
    LabelLUMINOSITE->SetCaption(std::to_string(TrackBarLUMINOSITE->Position()));
}

void TProgramForm::TrackBarCONTRASTEChange(TObject*) {
    Image1->SetPicContrast(TrackBarCONTRASTE->Position());
    LabelCONTRASTE->SetCaption(std::to_string(TrackBarCONTRASTE->Position()));
}

void TProgramForm::TrackBarSATURATIONChange(TObject*) {
    Image1->SetPicSaturation(TrackBarSATURATION->Position());
    LabelSATURATION->SetCaption(std::to_string(TrackBarSATURATION->Position()));
}

// The sliders are driven by the mouse only: none keeps the focus.
void TProgramForm::TrackBarLUMINOSITEEnter(TObject*) {
    SetActiveControl(Panel1);
}
void TProgramForm::TrackBarCONTRASTEEnter(TObject*) {
    SetActiveControl(Panel1);
}
void TProgramForm::TrackBarSATURATIONEnter(TObject*) {
    SetActiveControl(Panel1);
}

void TProgramForm::Image12Click(TObject*) {
    ResetSliders();
}

void TProgramForm::Image6Click(TObject*) {
    Image1->SetPictureOriginal(nullptr);
    leftPaneFile_.clear();
}

void TProgramForm::Image20Click(TObject*) {
    ImageEXPORT->SetPicture(&Image1->PictureAdjusted());
    exportPaneFile_ = Image1->PictureAdjusted().Graphic() ? leftPaneFile_ : std::string();
    exportPaneUnsaved_ = Image1->PictureAdjusted().Graphic() != nullptr;
    SetActiveControl(Panel1);
}

void TProgramForm::Image32Click(TObject*) {
    const TGraphic* graphic = Image1->PictureAdjusted().Graphic();
    // With nothing in the left pane the clipboard keeps what it holds.
    if (graphic == nullptr) return;
    const std::string extension = ExtractFileExt(OpenDialogJPG->FileName);
    if (extension == ".WMF" || extension == ".wmf") {
        // A metafile goes out drawn on a bitmap, without a palette.
        TBitmap bitmap;
        bitmap.SetWidth(graphic->Width());
        bitmap.SetHeight(graphic->Height());
        bitmap.Canvas().Draw(0, 0, *graphic);
        Clipboard().SetAsHandle(CF_BITMAP, bitmap);
    } else {
        Clipboard().Assign(&Image1->PictureAdjusted());
    }
}

void TProgramForm::Image4Click(TObject* sender) {
    Image32Click(sender);
    Image1->PictureOriginal().SetGraphic(nullptr);
    leftPaneFile_.clear();
}

void TProgramForm::Image5Click(TObject*) {
    Image1->SetPictureOriginal(nullptr);
    leftPaneFile_.clear();
    if (Clipboard().HasFormat(CF_BITMAP)) Image1->PictureOriginal().Bitmap().Assign(&Clipboard());
}

void TProgramForm::Image15Click(TObject*) {
    HHComp1->ShowHelp();
}

std::string TProgramForm::QuitQuestion() const {
    if (!exportPaneUnsaved_) return kQuitConfirmation;
    // Broken by hand after a file's name, which may be long.
    const std::string what = exportPaneFile_.empty()
                                 ? std::string("L'image convertie ")
                                 : "L'image convertie de « " + ExtractFileName(exportPaneFile_) + " »\n";
    return what + "n'a pas été enregistrée.\n" + kQuitConfirmation;
}

void TProgramForm::PopupMenu1Popup(TObject*) {
    // « &Non » is the default while quitting would lose a picture.
    if (ConfirmDialog(QuitQuestion(), TMsgDlgType::mtConfirmation, mbYes | mbNo,
                      exportPaneUnsaved_ ? mbNo : TMsgDlgBtn(0)) == mrYes)
        Application->Terminate();
    SetActiveControl(Panel1);
}

void TProgramForm::FormCloseQuery(TObject*, bool& canClose) {
    // A close from the window system quits; it asks only when that would
    // lose the converted picture.
    canClose = !exportPaneUnsaved_ ||
               ConfirmDialog(QuitQuestion(), TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) == mrYes;
}

void TProgramForm::FormKeyDown(TObject*, std::uint16_t& key, TShiftState shift) {
    struct Shortcut {
        std::uint16_t key;
        TShiftState shift;
        TImage* TProgramForm::*button;
    };
    // The help lists the same keys (assets/help/clavier.html). No key moves
    // a slider: they stay driven by the mouse and the wheel.
    static constexpr Shortcut kShortcuts[] = {
        {'O', ssCtrl, &TProgramForm::Image8},  // Ouvrir
        {'C', ssCtrl, &TProgramForm::Image32}, // Copier
        {'X', ssCtrl, &TProgramForm::Image4},  // Couper
        {'V', ssCtrl, &TProgramForm::Image5},  // Coller
        {'I', ssCtrl, &TProgramForm::Image29}, // Informer
        {VK_F11, 0, &TProgramForm::Image28},   // Agrandir
        {'Q', ssCtrl, &TProgramForm::Image18}, // Quitter
        {VK_DELETE, 0, &TProgramForm::Image6}, // Effacer
    };
    for (const Shortcut& s : kShortcuts) {
        if (s.key != key || s.shift != shift) continue;
        // Taken before the command runs, so that no control sees the key,
        // even when the command shows a modal window.
        key = 0;
        (this->*s.button)->Click();
        return;
    }
}

void TProgramForm::PlaceFileDialog(TObject* sender) {
    auto* dialog = dynamic_cast<TOpenDialog*>(sender);
    if (dialog) {
        HWND window = GetParent(dialog->Handle());
        TRect r;
        if (GetWindowRect(window, r))
            MoveWindow(window, Left() + 51, Top() + 40, r.Width(), r.Height(), true);
    }
    // Ends the handling of the dialog's initialisation here, so that the
    // default placement (centred on the screen) does not run.
    Abort();
}

void TProgramForm::OpenDialogJPGShow(TObject* sender) {
    PlaceFileDialog(sender);
}
void TProgramForm::SaveDialogBMPShow(TObject* sender) {
    PlaceFileDialog(sender);
}

} // namespace corvelane
