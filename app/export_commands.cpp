// The six export commands: the export pane saved in one format each, through
// a save dialog that proposes the opened file's folder and name with the
// format's extension.
//
// The commands catch no errors: a failure reaches the application's default
// handling, and the atomic save leaves the target file as it was. A
// cancelled dialog ends the command quietly.

#include "app/export/export_picture.h"
#include "app/program_form.h"
#include "app/wait_cursor.h"
#include "formats/tga/targa.h"
#include "platform/file_names.h"

namespace corvelane {

namespace {

// The TGA writer asks before it turns a 1-bit or 4-bit picture into 256
// colours; the answer comes from the warning dialog (OK, Cancel).
void AskTargaQuestionsInADialog() {
    SetTargaQuestionHandler([](const std::string& question) {
        return MessageDlg(question, TMsgDlgType::mtWarning, mbOKCancel) == mrOk;
    });
}

void ExportPane(TProgramForm& form, TSavePictureDialog& dialog, TExportFormat format) {
    const TPicture& pane = form.ImageEXPORT->Picture();
    if (pane.Graphic() == nullptr) return;
    const std::string& opened = form.OpenDialogJPG->FileName;
    dialog.InitialDir = ExportDialogFolder(opened);
    // A name typed without an extension gets the dialog's default one, the row's.
    dialog.FileName = ExportDialogFileName(opened, ExportRow(format).extension);
    if (!dialog.Execute()) return;
    TWaitCursor wait;
    ExportPicture(format, pane, dialog.FileName);
}

} // namespace

void TProgramForm::ImageBMPClick(TObject*) {
    ExportPane(*this, *SaveDialogBMP, TExportFormat::efBMP);
}

void TProgramForm::ImageGIFClick(TObject*) {
    ExportPane(*this, *SaveDialogGIF, TExportFormat::efGIF);
}

void TProgramForm::ImagePCXClick(TObject*) {
    ExportPane(*this, *SaveDialogPCX, TExportFormat::efPCX);
}

void TProgramForm::ImagePNGClick(TObject*) {
    ExportPane(*this, *SaveDialogPNG, TExportFormat::efPNG);
}

void TProgramForm::ImageTGAClick(TObject*) {
    AskTargaQuestionsInADialog();
    ExportPane(*this, *SaveDialogTGA, TExportFormat::efTGA);
}

void TProgramForm::ImageTIFClick(TObject*) {
    ExportPane(*this, *SaveDialogTIF, TExportFormat::efTIF);
}

} // namespace corvelane
