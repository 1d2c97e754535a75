// The main window's icon and print commands: the adjusted picture into the
// icon window, the unadjusted picture onto one printed page.

#include "app/program_form.h"
#include "app/startup.h"

namespace corvelane {

void TProgramForm::Image11Click(TObject*) {
    if (Image1->PictureAdjusted().Graphic() == nullptr || OpenDialogJPG->FileName.empty()) return;
    IconForm->MainPictureAdjusted = &Image1->PictureAdjusted();
    IconForm->MainOpenDialog = OpenDialogJPG;
    // Saving the icon over a file a picture on screen came from asks as the exports do.
    IconForm->SaveDialogICO->ReplaceQuestion = [this](const std::string& fileName) {
        return ShownFileQuestion(fileName);
    };
    IconForm->Image1->SetPicture(&Image1->PictureAdjusted());
    IconForm->ShowModal();
}

void TProgramForm::Image14Click(TObject*) {
    if (Image1->PictureAdjusted().Graphic() == nullptr) return;
    if (ConfirmDialog(kPrintConfirmation, TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes) return;
    // The slider adjustments are not printed.
    QuickReportImage->QRImage1->SetPicture(&Image1->PictureOriginal());
    QuickReportImage->Print();
}

} // namespace corvelane
