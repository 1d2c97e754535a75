/*
 * Runs a window where the user tints a picture with three sliders, previews it at icon size and
 * saves it as an icon file. ReadLayout builds the controls and ties their events to the handlers
 * below. The slider handler starts again from MainPictureAdjusted, tints it and shows it in
 * Image1; MakePreview scales Image1's bitmap into Image2, from which the save handler writes the
 * file. Handlers that work on Image1's picture return early while it holds none. activeSinceShown_
 * makes the sliders go back to 255 once per showing and not at each activation.
 */
#include "icon/icon_form.h"

#include "assets/icons/embedded_icon_picture.h"
#include "icon/tint.h"
#include "platform/exceptions.h"
#include "platform/file_names.h"
#include "toolkit/application.h"

namespace corvelane {

// The system's icon size is read here and kept by IconBuilder1, so the preview and the saved file
// share one size.
TIconForm::TIconForm(TComponent* owner)
    : TForm(owner), IconBuilder1(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)) {}

void TIconForm::ReadLayout() {
    // The colour is stored as the value 3755341: red 77, green 77, blue 57.
    ReadStoredWindow({TBorderStyle::bsDialog, biSystemMenu | biMinimize, " Icones", 684, 452, TColor(3755341),
                      TPosition::poScreenCenter});
    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnActivate = [this](TObject* s) { FormActivate(s); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
    PopupMenu1 = MakePopupMenu([this](TObject* s) { PopupMenu1Popup(s); });
    LeaveWithEscape([this](TObject* s) { PopupMenu1Popup(s); });

    Image1 = Make<TImageAdapter>();
    Image1->Name = "Image1";
    Image1->SetParent(this);
    Image1->SetBounds(8, 8, 308, 351);
    Image1->SetCenter(true);
    Image1->SetProportional(true);

    Image2 = Make<TImageAdapter>();
    Image2->Name = "Image2";
    Image2->SetParent(this);
    Image2->SetBounds(367, 30, 308, 308);
    Image2->SetCenter(true);
    Image2->SetProportional(true);
    // Starts stretched, so that a preview of icon size is enlarged to the box; Image2Click
    // switches this off and on.
    Image2->SetStretch(true);
    Image2->OnClick = [this](TObject* s) { Image2Click(s); };

    // image is the address of the form's member, which the loop fills once the control is set up.
    // click points to a virtual method, so an override in a derived form is the one that runs.
    struct Button {
        TImage** image;
        const char* name;
        const char* icon;
        int top;
        const char* hint;
        void (TIconForm::*click)(TObject*);
    };
    for (const Button& b :
         {Button{&Image4, "Image4", "refresh", 110, " Afficher ", &TIconForm::Image4Click},
          Button{&Image20, "Image20", "convert", 148, " Convertir ", &TIconForm::Image20Click},
          Button{&Image18, "Image18", "band_disk", 186, " Enregistrer ", &TIconForm::Image18Click},
          Button{&Image8, "Image8", "clear", 224, " Effacer ", &TIconForm::Image8Click}}) {
        auto* image = Make<TImage>();
        image->Name = b.name;
        image->SetParent(this);
        image->SetBounds(326, b.top, 32, 32);
        image->SetAutoSize(true);
        image->SetTransparent(true);
        // The hand cursor is stored on " Afficher " alone.
        if (b.image == &Image4) image->SetCursor(crHandPoint);
        image->SetHint(b.hint);
        image->SetShowHint(true);
        LoadEmbeddedIcon(image->Picture(), b.icon);
        // click is copied into the handler, since b refers to a table entry that is gone once the
        // loop ends.
        image->OnClick = [this, click = b.click](TObject* s) { (this->*click)(s); };
        *b.image = image;
    }

    Panel1 = Make<TPanel>();
    Panel1->Name = "Panel1";
    Panel1->SetParent(this);
    Panel1->SetBounds(0, 368, 684, 73);
    Panel1->SetBevelOuter(TBevelCut::bvNone);

    struct Channel {
        TLabel** name;
        const char* nameName;
        const char* caption;
        int nameLeft;
        TLabel** value;
        const char* valueName;
        int valueLeft, valueTop;
        TExTrackBar** bar;
        const char* barName;
        int barLeft;
    };
    for (const Channel& c : {Channel{&Label1, "Label1", "Rouge", 26, &LabelROUGE, "LabelROUGE", 145, 8,
                                     &TrackBarROUGE, "TrackBarROUGE", 16},
                             Channel{&Label5, "Label5", "Vert", 244, &LabelVERT, "LabelVERT", 363, 6,
                                     &TrackBarVERT, "TrackBarVERT", 234},
                             Channel{&Label2, "Label2", "Bleu", 462, &LabelBLEU, "LabelBLEU", 580, 8,
                                     &TrackBarBLEU, "TrackBarBLEU", 452}}) {
        auto* name = Make<TLabel>();
        name->Name = c.nameName;
        name->SetParent(Panel1);
        name->SetLeft(c.nameLeft);
        name->SetTop(8);
        name->SetCaption(c.caption);
        *c.name = name;

        auto* value = Make<TLabel>();
        value->Name = c.valueName;
        value->SetParent(Panel1);
        value->SetAutoSize(false);
        value->SetBounds(c.valueLeft, c.valueTop, 77, 13);
        value->SetAlignment(TAlignment::taRightJustify);
        value->SetCaption("255");
        *c.value = value;

        auto* bar = Make<TExTrackBar>();
        bar->Name = c.barName;
        bar->SetParent(Panel1);
        bar->SetBounds(c.barLeft, 22, 217, 41);
        bar->SetMin(0);
        bar->SetMax(255);
        bar->SetPosition(255);
        bar->SetFrequency(15);
        bar->SetLineSize(10);
        bar->SetLabelsInterval(255);
        // Tied after SetPosition, so that the start value does not run the handler while the later
        // sliders' members are still null. The three sliders share it because it reads all three
        // positions.
        bar->OnChange = [this](TObject* s) { TrackBarROUGEChange(s); };
        bar->OnEnter = [this](TObject* s) { TrackBarROUGEEnter(s); };
        *c.bar = bar;
    }

    // Off the visible client area; it holds the focus when the window is made.
    Edit1 = Make<TEdit>();
    Edit1->Name = "Edit1";
    Edit1->SetParent(this);
    Edit1->SetBounds(700, 8, 121, 21);

    SaveDialogICO = Make<TSaveDialog>();
    SaveDialogICO->Name = "SaveDialogICO";
    SaveDialogICO->Filter = kIconFilter;
    SaveDialogICO->DefaultExt = "*.ico";
    // The overwrite question belongs to the dialog: saving replaces an existing file without
    // asking.
    SaveDialogICO->Options = ofHideReadOnly | ofOverwritePrompt;
    SaveDialogICO->FormatName = "ICO";
    SaveDialogICO->OptionsEx = ofExNoPlacesBar;
    SaveDialogICO->OnShow = [this](TObject* s) { SaveDialogICOShow(s); };

    Titlebar1 = RemoveTitleBar(*this);
    SetActiveControl(Edit1);
}

void TIconForm::DoShow() {
    // Cleared before the base call, so that an activation coming during that call already counts
    // as the first of this showing.
    activeSinceShown_ = false;
    TForm::DoShow();
}

void TIconForm::FormCreate(TObject*) {
    DoubleBuffered = true;
}

// From 100, 50 and 200 the tints are (255, 50, 200), (255, 255, 200) and (255, 255, 255). The last
// leaves the picture as it was, since c x 255 div 255 is c.
void TIconForm::ResetSliders() {
    // Each slider whose position changes tints again, with 255 once all are back.
    TrackBarROUGE->SetPosition(255);
    TrackBarVERT->SetPosition(255);
    TrackBarBLEU->SetPosition(255);
    // Written here as well, because the change handler does not reach its labels when Image1 has
    // no picture.
    LabelROUGE->SetCaption("255");
    LabelVERT->SetCaption("255");
    LabelBLEU->SetCaption("255");
}

// The result is a reference, so the case without a dialog needs a string that outlives the call:
// the static empty one.
const std::string& TIconForm::OpenedFileName() const {
    static const std::string none;
    return MainOpenDialog ? MainOpenDialog->FileName : none;
}

void TIconForm::FormActivate(TObject*) {
    SetActiveControl(Panel1);
    if (activeSinceShown_) return;
    activeSinceShown_ = true;
    ResetSliders();
}

// Drops the preview, so the next showing starts without one. Image1 keeps its picture.
void TIconForm::FormClose(TObject*, TCloseAction&) {
    activeSinceShown_ = false;
    Image2->Picture().Assign(nullptr);
    Image2->SetStretch(true);
}

// With the red slider at 128, a red value of 200 becomes 200 x 128 div 255 = 100. Back at 255 it
// is 200 again, as nothing is computed from the picture on screen.
void TIconForm::TrackBarROUGEChange(TObject*) {
    if (Image1->Picture().Graphic() == nullptr) return;
    LabelROUGE->SetCaption(std::to_string(TrackBarROUGE->Position()));
    LabelVERT->SetCaption(std::to_string(TrackBarVERT->Position()));
    LabelBLEU->SetCaption(std::to_string(TrackBarBLEU->Position()));
    // Always from the untinted picture.
    Image1->Picture().Assign(MainPictureAdjusted);
    // Tested again because the assignment has replaced the picture, and the adjusted picture may
    // hold no graphic.
    if (Image1->Picture().Graphic() == nullptr) return;
    TBitmap& bitmap = Image1->Picture().Bitmap();
    TintBitmap(bitmap, bitmap,
               RGB(static_cast<std::uint8_t>(TrackBarROUGE->Position()),
                   static_cast<std::uint8_t>(TrackBarVERT->Position()),
                   static_cast<std::uint8_t>(TrackBarBLEU->Position())));
    Image1->Repaint();
}

// A slider passes the focus on to Panel1 as soon as it gets it, so none of them stays the active
// control.
void TIconForm::TrackBarROUGEEnter(TObject*) {
    SetActiveControl(Panel1);
}

// Assigning here, before the sliders move, also brings a picture back when Image1 held none; the
// slider handler alone would return early.
void TIconForm::Image4Click(TObject*) {
    Image1->Picture().Assign(nullptr);
    Image1->Picture().Assign(MainPictureAdjusted);
    ResetSliders();
}

// Needs a graphic in Image1, which both callers test first. Width and height are scaled
// separately: with 32 x 32 icons a 640 x 480 picture loses its proportions.
void TIconForm::MakePreview() {
    TBitmap preview;
    preview.SetWidth(IconBuilder1.IconWidth());
    preview.SetHeight(IconBuilder1.IconHeight());
    preview.Canvas().StretchDraw(Rect(0, 0, preview.Width(), preview.Height()), Image1->Picture().Bitmap());
    Image2->Picture().Assign(&preview);
}

void TIconForm::Image20Click(TObject*) {
    if (Image1->Picture().Graphic() == nullptr) return;
    Image2->SetStretch(true);
    MakePreview();
}

void TIconForm::Image18Click(TObject*) {
    if (Image1->Picture().Graphic() == nullptr) return;
    Image2->SetStretch(true);
    SaveDialogICO->InitialDir = ExportDialogFolder(OpenedFileName());
    SaveDialogICO->FileName = ExportDialogFileName(OpenedFileName(), ".ico");
    if (!SaveDialogICO->Execute()) return;
    // Made anew once the dialog is accepted, so the file has the tint now in Image1 even if Image2
    // held an older preview. The builder draws at (0, 0) without scaling, and a preview of exactly
    // the icon size is neither cut nor leaves a black margin.
    MakePreview();
    IconBuilder1.SaveGraphicAsIcon(Image2->Picture().Bitmap(), SaveDialogICO->FileName);
}

void TIconForm::Image8Click(TObject*) {
    Image2->Picture().Assign(nullptr);
}

void TIconForm::Image2Click(TObject*) {
    Image2->SetStretch(!Image2->Stretch());
}

// Moves the dialog to 135, 97 from the main window's corner and keeps its size. The window to move
// is the parent of the dialog's handle. Without a main form the move is left out, but Abort still
// runs.
void TIconForm::SaveDialogICOShow(TObject* sender) {
    auto* dialog = dynamic_cast<TOpenDialog*>(sender);
    const TForm* main = Application->MainForm();
    if (dialog && main) {
        HWND window = GetParent(dialog->Handle());
        TRect r;
        if (GetWindowRect(window, r))
            MoveWindow(window, main->Left() + 135, main->Top() + 97, r.Width(), r.Height(), true);
    }
    // Ends the handling of the dialog's initialisation here, so that the
    // default placement (centred on the screen) does not run.
    Abort();
}

// Closes the window; ReadLayout gives this handler both to PopupMenu1 and to LeaveWithEscape.
void TIconForm::PopupMenu1Popup(TObject*) {
    Close();
}

} // namespace corvelane
