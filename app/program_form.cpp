/*
 * Builds the main window in code and wires its events. ReadLayout is the path through it: it sets
 * the window's own properties and events, then makes the panes, slider panel, buttons, band and
 * dialogs, with small Make helpers for what repeats. The helpers only return the new control;
 * ReadLayout stores it in the form's member, which is null until then. Order counts, because the
 * slider labels take Panel1 as their parent. Every event lambda captures the form and passes the
 * call on to a handler, so a command's behaviour is changed there and not in the layout.
 */
#include "app/program_form.h"

#include <vector>

#include "assets/icons/embedded_icons.h"
#include "formats/gif/gif_image.h"
#include "platform/exceptions.h"
#include "platform/icon.h"
#include "toolkit/qt_text.h"
#include "assets/gif/gif_artwork.h"

namespace corvelane {

namespace {
// The sign of height is passed on untouched to SetFontHeight; both fonts of the bottom band ask
// for -19.
TFont MakeFont(const char* name, int height, TColor color) {
    TFont font;
    font.Name = name;
    font.Color = color;
    SetFontHeight(font, height);
    return font;
}

// The credit line and the contact link of the bottom band.
constexpr const char* kCreditLine = "CORVELANE 1.2 : convertir, ajuster, exporter vos images";
// The text shown leaves out the scheme, while the target below carries it, so a change of site has
// to be made in both.
constexpr const char* kLinkCaption = "corvelane.example.org";
constexpr const char* kLinkUrl = "https://corvelane.example.org/";

// One of the build's GIF pictures, read and later drawn by our GIF classes.
void LoadGIFArtwork(TPicture& picture, const char* file) {
    TMemoryStream stream(GIFArtwork(file));
    auto gif = std::make_unique<TGIFImage>();
    gif->LoadFromStream(stream);
    // The move hands the GIF over to the picture; gif is null afterwards and must not be used
    // again.
    picture.SetGraphic(std::move(gif));
}
} // namespace

// Six buttons of the left column, eight of the middle one, six of the export column, each from top
// to bottom. The array is built anew from the members at each call, so before ReadLayout has run
// it holds null pointers.
std::array<TImage*, 20> TProgramForm::Buttons() const {
    return {Image6,  Image12, Image4,  Image32, Image5,   Image14,  Image8,   Image20,  Image29,  Image28,
            Image11, Image15, Image30, Image18, ImageBMP, ImageGIF, ImagePCX, ImagePNG, ImageTGA, ImageTIF};
}

// Makes one 32 by 32 picture that acts as a button. The handler comes as a pointer to member, so a
// row of the layout can name its command directly.
TImage* TProgramForm::MakeButton(const char* name, const char* icon, int left, int top, const char* hint,
                                 void (TProgramForm::*handler)(TObject*)) {
    auto* image = Make<TImage>();
    image->Name = name;
    image->SetParent(this);
    image->SetBounds(left, top, 32, 32);
    image->SetAutoSize(true);
    image->SetTransparent(true);
    image->SetCursor(crHandPoint);
    image->SetHint(hint);
    image->SetShowHint(true);
    LoadEmbeddedIcon(image->Picture(), icon);
    // A call through a pointer to a virtual member still picks the override, so a derived form's
    // handler runs here too.
    image->OnClick = [this, handler](TObject* sender) { (this->*handler)(sender); };
    return image;
}

// Makes a picture without a click handler or a hint.
TImage* TProgramForm::MakeBandPicture(const char* name, const char* icon, int left, int top, int width,
                                      int height) {
    auto* image = Make<TImage>();
    image->Name = name;
    image->SetParent(this);
    image->SetBounds(left, top, width, height);
    image->SetTransparent(true);
    // A null icon leaves the picture empty for the caller to fill, as is done for the three GIF
    // pictures.
    if (icon) LoadEmbeddedIcon(image->Picture(), icon);
    return image;
}

// Panel1 must exist before the first call. Positions count from the panel's corner, not the
// window's: with the panel at (-4, 352), a label at (26, 8) appears at (22, 360) in the window.
TLabel* TProgramForm::MakeSliderLabel(const char* name, const char* caption, int left, int top) {
    auto* label = Make<TLabel>();
    label->Name = name;
    label->SetParent(Panel1);
    label->SetLeft(left);
    label->SetTop(top);
    label->SetCaption(caption);
    return label;
}

TSavePictureDialog* TProgramForm::MakeSaveDialog(const char* name, const char* filter,
                                                 const char* defaultExt) {
    auto* dialog = Make<TSavePictureDialog>();
    dialog->Name = name;
    dialog->Filter = filter;
    dialog->DefaultExt = defaultExt;
    dialog->Options = ofHideReadOnly | ofOverwritePrompt;
    dialog->OptionsEx = ofExNoPlacesBar;
    // All the save dialogs share this one show handler, whatever its name suggests, so a change to
    // it affects every export format.
    dialog->OnShow = [this](TObject* s) { SaveDialogBMPShow(s); };
    return dialog;
}

void TProgramForm::ReadLayout() {
    ReadStoredWindow({TBorderStyle::bsDialog, biSystemMenu, "CORVELANE (Version 1.2)", 770, 568,
                      RGB(102, 94, 85), TPosition::poScreenCenter});
    // Lets the form see keys before the focused control does; without it FormKeyDown would miss
    // the shortcuts while a slider has the focus.
    KeyPreview = true;
    // Set before HHComp1 is loaded, which takes it over as its previous key handler.
    OnKeyDown = [this](TObject* s, std::uint16_t& key, TShiftState shift) { FormKeyDown(s, key, shift); };
    OnCreate = [this](TObject* s) { FormCreate(s); };
    // canClose goes through by reference, which is how the handler's refusal gets back to the
    // window and stops the close.
    OnCloseQuery = [this](TObject* s, bool& canClose) { FormCloseQuery(s, canClose); };
    OnDropFiles = [this](TObject* s, const std::vector<std::string>& files) { FormDropFiles(s, files); };
    PopupMenu1 = MakePopupMenu([this](TObject* s) { PopupMenu1Popup(s); });

    // The two panes.
    Image1 = Make<TImageColorizer>();
    Image1->Name = "Image1";
    Image1->SetParent(this);
    Image1->SetBounds(40, 16, 321, 321);
    Image1->SetCenter(true);
    Image1->SetProportional(true);
    // The layout stores every effect value, so each is written once.
    Image1->SetPicBrightness(0);
    Image1->SetPicContrast(0);
    Image1->SetPicGrayScale(false);
    Image1->SetPicLightness(0);
    Image1->SetPicDarkness(0);
    Image1->SetPicSaturation(0);
    Image1->SetPicSplitlight(0);
    Image1->SetPicInvert(false);
    Image1->SetPicColorNoise(0);
    Image1->SetPicMonoNoise(0);
    Image1->SetPicPosterize(0);
    Image1->SetPicSolorize(0);
    Image1->SetPicEmboss(false);
    Image1->SetPicMosaic(0);
    Image1->SetPicSplitBlur(0);
    Image1->SetPicGaussianBlur(0);
    Image1->SetPicAntiAlias(0);
    Image1->SetPicTrace(0);
    Image1->SetPicTile(0);
    // Clicking the picture runs the same command as the information button, Image29.
    Image1->OnClick = [this](TObject* s) { Image29Click(s); };

    ImageEXPORT = Make<TImageAdapter>();
    ImageEXPORT->Name = "ImageEXPORT";
    ImageEXPORT->SetParent(this);
    // The middle column of buttons fits between the panes: the left pane ends at 40 + 321 = 361,
    // the buttons run from 369 to 401, and this pane starts at 409, which leaves 8 on either side.
    ImageEXPORT->SetBounds(409, 16, 321, 321);
    ImageEXPORT->SetCenter(true);
    ImageEXPORT->SetProportional(true);

    // The slider panel with its labels; the sliders themselves join it with
    // the labelled track bar.
    Panel1 = Make<TPanel>();
    Panel1->Name = "Panel1";
    Panel1->SetParent(this);
    // Runs from -4 to 773, a little past both edges of the 770 wide layout.
    Panel1->SetBounds(-4, 352, 777, 73);
    Panel1->SetBevelOuter(TBevelCut::bvNone);
    Panel1->SetTabOrder(0);
    Label4 = MakeSliderLabel("Label4", "Luminosité", 26, 8);
    Label3 = MakeSliderLabel("Label3", "Contraste", 278, 8);
    Label2 = MakeSliderLabel("Label2", "Saturation", 530, 8);
    // One row per value label. It holds the address of the form's member, so that the loop can
    // both make the label and store it.
    struct ValueLabel {
        TLabel** label;
        const char* name;
        int left, width;
    };
    for (const ValueLabel& v : {ValueLabel{&LabelLUMINOSITE, "LabelLUMINOSITE", 196, 50},
                                ValueLabel{&LabelCONTRASTE, "LabelCONTRASTE", 453, 45},
                                ValueLabel{&LabelSATURATION, "LabelSATURATION", 701, 48}}) {
        TLabel* label = MakeSliderLabel(v.name, "0", v.left, 8);
        // With automatic sizing off, the width stays fixed while the number changes. Aligned
        // right, the digits keep their right edge, at 196 + 50 = 246 for the first label.
        label->SetAutoSize(false);
        label->SetBounds(v.left, 8, v.width, 13);
        label->SetAlignment(TAlignment::taRightJustify);
        *v.label = label;
    }
    // Needs Panel1, which the sliders join.
    MakeSliders();

    // The coloured ground of the bottom band, from 418 down to 418 + 150 = 568, the height of the
    // layout. It is made before the transparent pictures and labels that lie within its area.
    Label5 = Make<TLabel>();
    Label5->Name = "Label5";
    Label5->SetParent(this);
    Label5->SetAutoSize(false);
    Label5->SetBounds(0, 418, 770, 150);
    Label5->SetAlign(TAlign::alBottom);
    Label5->SetColor(RGB(77, 77, 57));

    // The buttons, each showing a hint that says what it does: the stored
    // hints, and for the help, About and four export buttons that stored
    // none, hints of their own; the PNG and TGA buttons keep " Exporter ".
    Image6 = MakeButton("Image6", "clear", 4, 64, " Effacer ", &TProgramForm::Image6Click);
    // Tops within a column go up in steps of 38, a 32 high button and a gap of 6: 64, 102, 140 and
    // so on.
    Image12 = MakeButton("Image12", "refresh", 4, 102, " Rafraîchir ", &TProgramForm::Image12Click);
    Image4 = MakeButton("Image4", "cut", 4, 140, " Couper ", &TProgramForm::Image4Click);
    Image32 = MakeButton("Image32", "copy", 4, 178, " Copier ", &TProgramForm::Image32Click);
    Image5 = MakeButton("Image5", "paste", 4, 216, " Coller ", &TProgramForm::Image5Click);
    Image14 = MakeButton("Image14", "print", 4, 254, " Imprimer ", &TProgramForm::Image14Click);
    // This column starts one step higher than the other two, at 26, and its eight buttons end with
    // the one at 26 + 7 * 38 = 292.
    Image8 = MakeButton("Image8", "open", 369, 26, " Ouvrir ", &TProgramForm::Image8Click);
    Image20 = MakeButton("Image20", "convert", 369, 64, " Convertir ", &TProgramForm::Image20Click);
    Image29 = MakeButton("Image29", "information", 369, 102, " Informer ", &TProgramForm::Image29Click);
    Image28 = MakeButton("Image28", "zoom", 369, 140, " Agrandir ", &TProgramForm::Image28Click);
    Image11 = MakeButton("Image11", "icon_maker", 369, 178, " Modifier ", &TProgramForm::Image11Click);
    Image15 = MakeButton("Image15", "help", 369, 216, " Aide ", &TProgramForm::Image15Click);
    Image30 = MakeButton("Image30", "about", 369, 254, " À propos ", &TProgramForm::Image30Click);
    // The quit button has no click handler of its own: it shares the popup menu's, so a change to
    // PopupMenu1Popup alters both.
    Image18 = MakeButton("Image18", "quit", 369, 292, " Quitter ", &TProgramForm::PopupMenu1Popup);
    ImageBMP =
        MakeButton("ImageBMP", "export_bmp", 734, 64, " Exporter en BMP ", &TProgramForm::ImageBMPClick);
    ImageGIF =
        MakeButton("ImageGIF", "export_gif", 734, 102, " Exporter en GIF ", &TProgramForm::ImageGIFClick);
    ImagePCX =
        MakeButton("ImagePCX", "export_pcx", 734, 140, " Exporter en PCX ", &TProgramForm::ImagePCXClick);
    ImagePNG = MakeButton("ImagePNG", "export_png", 734, 178, " Exporter ", &TProgramForm::ImagePNGClick);
    ImageTGA = MakeButton("ImageTGA", "export_tga", 734, 216, " Exporter ", &TProgramForm::ImageTGAClick);
    ImageTIF =
        MakeButton("ImageTIF", "export_tif", 734, 254, " Exporter en TIFF ", &TProgramForm::ImageTIFClick);

    // The bottom band: decorations only, among them the three GIF pictures
    // of the build's artwork.
    Image3 = MakeBandPicture("Image3", nullptr, 152, 428, 465, 78);
    Image17 = MakeBandPicture("Image17", nullptr, 16, 452, 177, 33);
    Image13 = MakeBandPicture("Image13", nullptr, 577, 452, 177, 33);
    LoadGIFArtwork(Image3->Picture(), "banner.gif");
    LoadGIFArtwork(Image17->Picture(), "band_left.gif");
    LoadGIFArtwork(Image13->Picture(), "band_right.gif");
    Image2 = MakeBandPicture("Image2", "band_wallpaper", 65, 448, 80, 80);
    Image2->SetCenter(true);
    // Same device as ValueLabel: image is the address of the member that receives the new picture.
    struct BandIcon {
        TImage** image;
        const char* name;
        const char* icon;
        int left, top;
    };
    // Two rows of three, 40 apart across and 37 apart down. The first row lies over Image13, which
    // covers 577 to 754 across and 452 to 485 down, so the icons are made after it.
    for (const BandIcon& b : {BandIcon{&Image7, "Image7", "band_camera", 609, 452},
                              BandIcon{&Image9, "Image9", "band_graphics", 649, 452},
                              BandIcon{&Image31, "Image31", "band_photos", 689, 452},
                              BandIcon{&Image10, "Image10", "band_picture", 609, 489},
                              BandIcon{&Image33, "Image33", "band_printer", 649, 489},
                              BandIcon{&Image24, "Image24", "band_disk", 689, 489}}) {
        TImage* image = MakeBandPicture(b.name, b.icon, b.left, b.top, 32, 32);
        image->SetCursor(crHandPoint);
        *b.image = image;
    }
    const TFont bandFont = MakeFont("Arial", -19, RGB(255, 255, 232));
    Label38 = Make<TLabel>();
    Label38->Name = "Label38";
    Label38->SetParent(this);
    Label38->SetAutoSize(false);
    // This label and the link below share one centre line: 129 + 513 / 2 and 272 + 227 / 2 both
    // give 385.5. Changing one left or width calls for the same care with the other.
    Label38->SetBounds(129, 512, 513, 25);
    Label38->SetAlignment(TAlignment::taCenter);
    Label38->SetFont(bandFont);
    Label38->SetTransparent(true);
    Label38->SetCaption(kCreditLine);
    AsUrlLabel3 = Make<TAsUrlLabel>();
    AsUrlLabel3->Name = "AsUrlLabel3";
    AsUrlLabel3->SetParent(this);
    AsUrlLabel3->SetAutoSize(false);
    AsUrlLabel3->SetBounds(272, 534, 227, 22);
    AsUrlLabel3->SetAlignment(TAlignment::taCenter);
    AsUrlLabel3->SetLayout(TTextLayout::tlCenter);
    AsUrlLabel3->SetFont(bandFont);
    AsUrlLabel3->SetTransparent(true);
    AsUrlLabel3->SetCaption(kLinkCaption);
    AsUrlLabel3->Url = kLinkUrl;
    // Same face and height as bandFont, and the same alignment and layout as the normal state, so
    // hovering changes the colours without moving the text.
    AsUrlLabel3->HoverFont = MakeFont("Arial", -19, 8454143);
    AsUrlLabel3->HoverColor = clBtnFace;
    AsUrlLabel3->HoverAlignment = TAlignment::taCenter;
    AsUrlLabel3->HoverLayout = TTextLayout::tlCenter;

    // The file dialogs.
    OpenDialogJPG = Make<TOpenPictureDialog>();
    OpenDialogJPG->Name = "OpenDialogJPG";
    // The filter text is built at this moment from the registered formats. A format registered
    // later is not in it, which is why RunProgram registers them before it makes the windows.
    OpenDialogJPG->Filter = OpenDialogFilter();
    OpenDialogJPG->DefaultExt = ".jpg";
    OpenDialogJPG->InitialDir = "C:\\Corvelane";
    OpenDialogJPG->Options = ofHideReadOnly;
    OpenDialogJPG->OptionsEx = ofExNoPlacesBar;
    OpenDialogJPG->OnShow = [this](TObject* s) { OpenDialogJPGShow(s); };
    SaveDialogBMP = MakeSaveDialog("SaveDialogBMP", " Images Bitmaps (*.BMP)|*.bmp", "*.bmp");
    SaveDialogGIF = MakeSaveDialog("SaveDialogGIF", " Images Compuserve Graphical (*.GIF)|*.gif", "*.gif");
    SaveDialogPCX = MakeSaveDialog("SaveDialogPCX", " Images Paintbrush (*.PCX)|*.pcx", "*.pcx");
    SaveDialogPNG =
        MakeSaveDialog("SaveDialogPNG", " Images Portable Network Graphic (*.PNG)|*.png", "*.png");
    SaveDialogTGA = MakeSaveDialog("SaveDialogTGA", " Images Truevision (*.TGA)|*.tga", "*.tga");
    SaveDialogTIF = MakeSaveDialog("SaveDialogTIF", " Images Tagged Image Files (*.TIF)|*.tif", "*.tif");

    Titlebar1 = RemoveTitleBar(*this);

    HHComp1 = Make<THHComp>();
    HHComp1->Name = "HHComp1";
    // The startup check looks for this same constant, so its warning concerns the file that the
    // help really uses.
    HHComp1->HelpFile = kHelpFileName;

    // The focus starts on the panel instead of one of its sliders, the same place ResetSliders
    // returns it to.
    SetActiveControl(Panel1);
}

// Reached through OnCreate. Double buffering draws the window off screen first, which avoids
// flicker when it repaints.
void TProgramForm::FormCreate(TObject*) {
    DoubleBuffered = true;
}

// The main window's own commands are in program_commands.cpp, the export
// commands in export_commands.cpp, those showing the information, zoom and
// About windows in window_commands.cpp, the icon and print commands in
// icon_print_commands.cpp.

} // namespace corvelane
