/*
 * Builds the file information window and formats the date it shows. ReadLayout creates the picture
 * area and, below it, a panel with seven rows, each a caption and a value made by MakeLabel. The
 * values start with placeholder texts and are reached through the form's public label fields,
 * which stay null until ReadLayout has run. The popup menu and the Escape hook share one handler,
 * which closes the window.
 */
#include "app/information_form.h"

#include <QDate>
#include <QLocale>

#include "toolkit/qt_text.h"

namespace corvelane {

std::string ShortDateText(TDateTime value) {
    int year = 0, month = 0, day = 0;
    // Only the calendar day is taken from the value; its fraction, the time of day, is dropped
    // here.
    DecodeDate(value, year, month, day);
    QLocale locale = QLocale::system();
    // Without a locale of their own (C or POSIX), users get the program's
    // French one rather than the C locale's month-first American order.
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::French, QLocale::France);
    return FromQString(locale.toString(QDate(year, month, day), QLocale::ShortFormat));
}

void TInformationForm::ReadLayout() {
    ReadStoredWindow({TBorderStyle::bsDialog, biSystemMenu, " Informations", 313, 452, RGB(77, 77, 57),
                      TPosition::poScreenCenter});
    PopupMenu1 = MakePopupMenu([this](TObject* s) { PopupMenu1Popup(s); });
    LeaveWithEscape([this](TObject* s) { PopupMenu1Popup(s); });

    Image1 = Make<TImageAdapter>();
    Image1->Name = "Image1";
    Image1->SetParent(this);
    // The picture's square ends at 305, leaving the same margin of 8 on the right of the 313-wide
    // window as on the left.
    Image1->SetBounds(8, 8, 297, 297);
    Image1->SetCenter(true);
    Image1->SetProportional(true);
    Panel1 = Make<TPanel>();
    Panel1->Name = "Panel1";
    Panel1->SetParent(this);
    Panel1->SetBounds(0, 313, 313, 129);
    Panel1->SetBevelOuter(TBevelCut::bvNone);

    // Captions at left 8; values right-justified, ending at x = 304.
    struct Row {
        // The address of the form's field, so that the loop can store each new label in it.
        TLabel** caption;
        const char* captionName;
        const char* captionText;
        TLabel** value;
        const char* valueName;
        const char* valueText;
        // For the first row, 71 + 233 = 304, and its caption gets 71 - 8 - 4 = 59, so it ends at
        // 67, four short of the value. A changed valueLeft needs valueWidth changed by the
        // opposite amount to keep the right edge.
        int top, valueLeft, valueWidth;
    };
    for (const Row& r : {
             Row{&Label15, "Label15", "Nom", &LabelNOM, "LabelNOM", "Nom", 8, 71, 233},
             Row{&Label3, "Label3", "Répertoire", &LabelREPERTOIRE, "LabelREPERTOIRE", "Répertoire", 24, 63,
                 241},
             Row{&Label16, "Label16", "Format", &LabelFORMAT, "LabelFORMAT", "Format", 40, 73, 231},
             Row{&Label17, "Label17", "Date de modification", &LabelDATE, "LabelDATE", "Date", 56, 191, 113},
             Row{&Label18, "Label18", "Largeur", &LabelLARGEUR, "LabelLARGEUR", "Largeur", 72, 175, 129},
             Row{&Label20, "Label20", "Hauteur", &LabelHAUTEUR, "LabelHAUTEUR", "Hauteur", 88, 175, 129},
             Row{&Label21, "Label21", "Taille", &LabelTAILLE, "LabelTAILLE", "Taille", 104, 151, 153},
         }) {
        // Each caption reaches to just before its value.
        *r.caption = MakeLabel(r.captionName, r.captionText, 8, r.top, r.valueLeft - 8 - 4, false);
        *r.value = MakeLabel(r.valueName, r.valueText, r.valueLeft, r.top, r.valueWidth, true);
    }
    Titlebar1 = RemoveTitleBar(*this);
}

TLabel* TInformationForm::MakeLabel(const char* name, const char* caption, int left, int top, int width,
                                    bool value) {
    TFont font;
    font.Name = "MS Sans Serif";
    font.Color = clBlack;
    SetFontHeight(font, -11);
    auto* label = Make<TLabel>();
    label->Name = name;
    // The label goes on Panel1, so left and top count from the panel's corner and Panel1 must
    // exist before the first call.
    label->SetParent(Panel1);
    // The size stays the one given below whatever the text, which the common right edge of the
    // values depends on.
    label->SetAutoSize(false);
    label->SetBounds(left, top, width, 17);
    label->SetFont(font);
    label->SetCaption(caption);
    if (value)
        label->SetAlignment(TAlignment::taRightJustify);
    else
        label->SetTransparent(true);
    return label;
}

void TInformationForm::PopupMenu1Popup(TObject*) {
    Close();
}

} // namespace corvelane
