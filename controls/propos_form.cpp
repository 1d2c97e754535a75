/*
 * Builds the About window in code, at fixed pixel positions, and draws its banner bitmap.
 * ReadLayout sets up the window first, then creates the controls from top to bottom, with
 * MakeLabel and MakeLink giving labels and links their common settings. The title bar is removed
 * last. Right click and Escape share one handler, which closes the form.
 */
#include "controls/propos_form.h"

#include <algorithm>

#include "formats/gif/gif_image.h"
#include "toolkit/qt_text.h"
#include "assets/gif/gif_artwork.h"

namespace corvelane {

namespace {
// The credits the fader goes through.
const std::vector<std::string> kFaderLines = {
    "CORVELANE 1.2",
    "Ouvrez une photographie JPEG",
    "Réglez la luminosité, le contraste et la saturation",
    "Exportez en BMP, GIF, PCX, PNG, TGA ou TIFF",
    "Créez des icônes à partir de vos images",
    "Imprimez vos images sur une page A4",
    "Agrandissez-les sur tout l'écran",
    "Copiez, coupez et collez par le presse-papiers",
    "Merci d'utiliser CORVELANE !",
};
constexpr const char* kWebCaption = "corvelane.example.org";
constexpr const char* kWebUrl = "https://corvelane.example.org/";
constexpr const char* kMailCaption = "contact@corvelane.example.org";
constexpr const char* kMailUrl = "mailto:contact@corvelane.example.org";

TFont ArialFont(int height, TColor color, unsigned style = 0) {
    TFont font;
    font.Name = "Arial";
    font.Color = color;
    font.Style = style;
    SetFontHeight(font, height);
    return font;
}
} // namespace

// The caller owns the bitmap. A width of 1 takes the left colour throughout, which avoids dividing
// by zero, and a height below 2 makes the whole picture rule-coloured.
std::unique_ptr<TBitmap> MakeAboutBanner(int width, int height) {
    auto banner = std::make_unique<TBitmap>();
    banner->SetPixelFormat(TPixelFormat::pf24bit);
    banner->SetSize(width, height);
    const int rule = std::max(0, height - 2);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = banner->ScanLine(y);
        for (int x = 0; x < width; ++x) {
            // From (40, 34, 30) at the left to (170, 120, 70) at the right,
            // lighter toward the top.
            const int t = width > 1 ? x * 256 / (width - 1) : 0;
            // The lift falls from 24 in the top row to 0 near the bottom: with height 48, row 24
            // gets 12 and row 47 gets 0.
            const int lift = (height - y) * 24 / std::max(1, height);
            // At x = 200 of width 401, t is 128, so the colour before the lift is (105, 77, 50).
            // The largest sum is 170 + 24 = 194, which fits a byte.
            int r = 40 + (130 * t >> 8) + lift, g = 34 + (86 * t >> 8) + lift, b = 30 + (40 * t >> 8) + lift;
            if (y >= rule) r = g = b = 230;
            // A 24-bit row stores blue, green, red in that order.
            row[3 * x] = static_cast<std::uint8_t>(std::min(255, b));
            row[3 * x + 1] = static_cast<std::uint8_t>(std::min(255, g));
            row[3 * x + 2] = static_cast<std::uint8_t>(std::min(255, r));
        }
    }
    return banner;
}

void TProposForm::ReadLayout() {
    ReadStoredWindow({TBorderStyle::bsDialog, biSystemMenu, " A propos", 401, 236, RGB(102, 94, 85),
                      TPosition::poScreenCenter});
    // Both ways of closing go through the virtual PopupMenu1Popup, so an override changes both.
    PopupMenu1 = MakePopupMenu([this](TObject* s) { PopupMenu1Popup(s); });
    LeaveWithEscape([this](TObject* s) { PopupMenu1Popup(s); });

    Image1 = Make<TImage>();
    Image1->Name = "Image1";
    Image1->SetParent(this);
    Image1->SetBounds(0, 0, 401, 48);
    // The bitmap is made at the size of Image1's bounds and needs no scaling; change the two sizes
    // together.
    Image1->Picture().SetGraphic(MakeAboutBanner(401, 48));

    Label1 = MakeLabel("Label1", "CORVELANE 1.2", 14, 8, 30, true);
    Label1->SetFont(ArialFont(-24, clWhite, fsBold));
    Label2 = MakeLabel("Label2", "Convertisseur d'images", 196, 18, 18, false);
    Label2->SetAlignment(TAlignment::taRightJustify);
    // Replaces the 270 pixel width from MakeLabel, which would run to 466, past the 401 pixel
    // window. The right-justified text now ends at 386.
    Label2->SetBounds(196, 18, 190, 18);
    Label3 = MakeLabel("Label3", "Ajustez, convertissez, exportez :", 12, 58, 18, true);

    TextFader1 = Make<TTextFader>();
    TextFader1->Name = "TextFader1";
    TextFader1->SetParent(this);
    TextFader1->SetBounds(12, 80, 266, 62);
    TextFader1->SetColor(clWhite);
    TextFader1->SetFont(ArialFont(-13, clWhite));
    // Set before SetActive, which starts the timer with the current LineDelay; a later change
    // would wait for the next scheduling.
    TextFader1->LineDelay = 1250;
    TextFader1->SetTransparent(true);
    TextFader1->SetLines(kFaderLines);
    TextFader1->SetActive(true);

    // The white frame, and the picture inside it.
    LabelBorder1 = Make<TLabelBorder>();
    LabelBorder1->Name = "LabelBorder1";
    LabelBorder1->SetParent(this);
    LabelBorder1->SetBounds(290, 56, 100, 100);
    LabelBorder1->SetCaption("");
    LabelBorder1->SetBorderColor(clWhite);
    LabelBorder1->SetBorderWidth(1);
    Image2 = Make<TImage>();
    Image2->Name = "Image2";
    Image2->SetParent(this);
    // Inset by 2 pixels on each side of the 100 x 100 frame, which leaves room for its 1 pixel
    // border and a 1 pixel gap.
    Image2->SetBounds(292, 58, 96, 96);
    Image2->SetCenter(true);
    Image2->SetTransparent(true);
    TMemoryStream artwork(GIFArtwork("about.gif"));
    auto gif = std::make_unique<TGIFImage>();
    gif->LoadFromStream(artwork);
    Image2->Picture().SetGraphic(std::move(gif));

    // The links below the frame: they paint their background.
    Label4 = MakeLabel("Label4", "Site :", 12, 168, 20, false);
    AsUrlLabel1 = MakeLink("AsUrlLabel1", kWebCaption, kWebUrl, 166, TTextLayout::tlTop);
    Label5 = MakeLabel("Label5", "Courriel :", 12, 196, 20, false);
    AsUrlLabel2 = MakeLink("AsUrlLabel2", kMailCaption, kMailUrl, 194, TTextLayout::tlCenter);

    // Needs the bsDialog border set by ReadStoredWindow, since HideTitle does nothing for border
    // styles it does not handle.
    Titlebar1 = RemoveTitleBar(*this);
}

TLabel* TProposForm::MakeLabel(const char* name, const char* caption, int left, int top, int height,
                               bool bold) {
    auto* label = Make<TLabel>();
    label->Name = name;
    label->SetParent(this);
    // Turned off before the bounds are set, so that the font and caption assigned afterwards do
    // not resize the label.
    label->SetAutoSize(false);
    label->SetBounds(left, top, 270, height);
    label->SetFont(ArialFont(-13, clWhite, bold ? unsigned(fsBold) : 0u));
    label->SetTransparent(true);
    label->SetCaption(caption);
    return label;
}

TAsUrlLabel* TProposForm::MakeLink(const char* name, const char* caption, const char* url, int top,
                                   TTextLayout layout) {
    auto* link = Make<TAsUrlLabel>();
    link->Name = name;
    link->SetParent(this);
    link->SetAutoSize(false);
    link->SetBounds(84, top, 300, 22);
    link->SetFont(ArialFont(-16, clWhite));
    link->SetAlignment(TAlignment::taLeftJustify);
    link->SetLayout(layout);
    link->SetCaption(caption);
    link->Url = url;
    // The hover state repeats the font height, alignment and layout of the normal one, so the text
    // keeps its place and changes just its colours and underline.
    link->HoverFont = ArialFont(-16, 5755391, fsUnderline);
    link->HoverColor = clBtnFace;
    link->HoverAlignment = TAlignment::taLeftJustify;
    link->HoverLayout = layout;
    return link;
}

void TProposForm::PopupMenu1Popup(TObject*) {
    Close();
}

} // namespace corvelane
