// The six export commands: the export pane saved in one format each, through
// a save dialog that proposes the folder and name of the file the pane's
// picture came from, with the format's extension; « Sans titre » in the
// Pictures folder for a pasted picture.
//
// A failure reaches the application's default handling as a sentence that
// names the file and says why, and the atomic save leaves the target file as
// it was. A cancelled dialog, a « &Non » to the question before replacing
// the picture shown, and « Annuler » in the progress dialog end the command
// quietly.

#include <QCoreApplication>
#include <QThread>

#include "app/export/export_picture.h"
#include "app/file_information.h"
#include "app/program_form.h"
#include "app/user_messages.h"
#include "formats/tga/targa.h"
#include "platform/file_names.h"
#include "toolkit/progress_work.h"

namespace corvelane {

namespace {

// The TGA writer asks before it turns a 1-bit or 4-bit picture into 256
// colours; the answer comes from the warning dialog (OK, Cancel), shown by
// the interface thread while the export runs on its worker.
void AskTargaQuestionsInADialog() {
    SetTargaQuestionHandler([](const std::string& question) {
        bool ok = false;
        const auto ask = [&] { ok = MessageDlg(question, TMsgDlgType::mtWarning, mbOKCancel) == mrOk; };
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ask();
        else
            QMetaObject::invokeMethod(QCoreApplication::instance(), ask, Qt::BlockingQueuedConnection);
        return ok;
    });
}

const char* FormatName(TExportFormat format) {
    switch (format) {
    case TExportFormat::efBMP:
        return "BMP";
    case TExportFormat::efGIF:
        return "GIF";
    case TExportFormat::efPCX:
        return "PCX";
    case TExportFormat::efPNG:
        return "PNG";
    case TExportFormat::efTGA:
        return "TGA";
    case TExportFormat::efTIF:
        return "TIFF";
    case TExportFormat::efICO:
        return "ICO";
    }
    return "";
}

void ExportPane(TProgramForm& form, TSavePictureDialog& dialog, TExportFormat format) {
    const TPicture& pane = form.ImageEXPORT->Picture();
    if (pane.Graphic() == nullptr) return;
    const std::string& source = form.ExportPaneFileName();
    dialog.InitialDir = source.empty() ? PicturesFolder() : ExportDialogFolder(source);
    // A name typed without an extension gets the dialog's default one, the row's.
    dialog.FileName = ExportDialogFileName(source, ExportRow(format).extension);
    if (!dialog.Execute()) return;
    const std::string target = dialog.FileName;
    // Other files are replaced silently; the photograph on screen is asked for.
    if (IsSameFile(target, form.LeftPaneFileName()) &&
        form.ConfirmDialog(ReplaceShownFileQuestion(target), TMsgDlgType::mtConfirmation, mbYes | mbNo,
                           mbNo) != mrYes)
        return;
    // The interface takes no input while the worker reads the pane.
    ExplainFailures(
        [&] {
            RunWithProgress(std::string("Exportation en ") + FormatName(format) + "…",
                            [&](TWorkProgress& progress) {
                                ExportPicture(format, pane, target,
                                              [&progress](int percent) { progress.Report(percent); });
                            });
        },
        SaveFailureText, target);
}

} // namespace

std::string ReplaceShownFileQuestion(const std::string& fileName) {
    return "Le fichier « " + ExtractFileName(fileName) +
           " » est celui de l'image affichée à gauche.\nVoulez-vous vraiment le remplacer ?           ";
}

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
