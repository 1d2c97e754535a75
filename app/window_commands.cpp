// The main window's commands that show a secondary window: file information
// (the " Informer " button and a click on the left pane), zoom (" Agrandir ")
// and About. Each refills its window, then shows it modally. They catch no
// errors: a file whose date cannot be read stops the information command
// before its window shows, with the labels filled so far keeping their text.

#include "app/file_information.h"
#include "app/startup.h"

namespace corvelane {

void TProgramForm::Image29Click(TObject*) {
    const TPicture& adjusted = Image1->PictureAdjusted();
    if (!adjusted.Graphic()) return;
    const std::string fileName = OpenDialogJPG->FileName;
    if (fileName.empty() || !InformationForm) return;
    TInformationForm& form = *InformationForm;
    form.Image1->SetPicture(&adjusted);
    if (leftPaneFile_.empty()) {
        // A pasted picture has a size but no file: none of the opened
        // file's facts belong to it.
        form.LabelNOM->SetCaption("Image collée");
        for (TLabel* label : {form.LabelREPERTOIRE, form.LabelFORMAT, form.LabelDATE, form.LabelTAILLE})
            label->SetCaption("");
        form.LabelHAUTEUR->SetCaption(PixelsText(adjusted.Height()));
        form.LabelLARGEUR->SetCaption(PixelsText(adjusted.Width()));
        form.ShowModal();
        Panel1->SetFocus();
        return;
    }
    const std::string extension = ExtractFileExt(fileName);
    form.LabelNOM->SetCaption(ExtractFileName(fileName));
    form.LabelREPERTOIRE->SetCaption(ExtractFileDir(fileName));
    form.LabelHAUTEUR->SetCaption(PixelsText(adjusted.Height()));
    form.LabelLARGEUR->SetCaption(PixelsText(adjusted.Width()));
    form.LabelTAILLE->SetCaption(OctetsText(FileSizeByName(fileName)));
    // An extension of no known format leaves the format shown before.
    if (const char* caption = PictureFormatCaption(extension)) form.LabelFORMAT->SetCaption(caption);
    form.LabelDATE->SetCaption(ShortDateText(FileDateByName(fileName)));
    form.ShowModal();
    Panel1->SetFocus();
}

void TProgramForm::Image28Click(TObject*) {
    const TPicture& adjusted = Image1->PictureAdjusted();
    if (!adjusted.Graphic() || OpenDialogJPG->FileName.empty() || !ViewForm) return;
    ViewForm->Image1->SetPicture(&adjusted);
    ViewForm->ShowModal();
}

void TProgramForm::Image30Click(TObject*) {
    if (ProposForm) ProposForm->ShowModal();
}

} // namespace corvelane
