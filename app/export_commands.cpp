// The six export commands: the export pane saved in one format each, through
// a save dialog that proposes the folder and name of the file the pane's
// picture came from, with the format's extension; « Sans titre » in the
// Pictures folder for a pasted picture.
//
// A failure reaches the application's default handling as a sentence that
// names the file and says why, and the atomic save leaves the target file as
// it was. A cancelled dialog, a « &Non » to the question before replacing
// a file (the one a picture on screen came from, or any other) or « Annuler »
// to the one about another format's extension, and « Annuler » in the
// progress dialog end the command quietly.

#include "app/export/export_picture.h"
#include "app/file_information.h"
#include "app/program_form.h"
#include "app/user_messages.h"
#include "formats/tga/targa.h"
#include "platform/file_names.h"
#include "toolkit/progress_work.h"

namespace corvelane {

namespace {

// Before a 1-bit or 4-bit picture becomes a TGA of 256 colours, the
// warning dialog (OK, Cancel) asks, on the interface thread before the
// export starts; the answer goes to the writer in the save options.
TSaveOptions AskSaveQuestions(const TPicture& pane, TExportFormat format) {
    TSaveOptions options;
    // The TGA row copies the pane's bitmap as it is; another graphic is drawn at 32 bits.
    const auto* bitmap = dynamic_cast<const TBitmap*>(pane.Graphic());
    if (format == TExportFormat::efTGA && bitmap != nullptr)
        if (const std::string question = TargaSaveQuestion(*bitmap); !question.empty())
            options.ConvertLowDepth = MessageDlg(question, TMsgDlgType::mtWarning, mbOKCancel) == mrOk;
    return options;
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
    case TExportFormat::efJPG:
        return "JPEG";
    case TExportFormat::efWEBP:
        return "WebP";
    case TExportFormat::efAVIF:
        return "AVIF";
    case TExportFormat::efJXL:
        return "JPEG XL";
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
    // The dialog asks before it gives an existing file's name or another
    // format's extension; the files on screen with a question of their own.
    dialog.FormatName = FormatName(format);
    dialog.ReplaceQuestion = [&form](const std::string& fileName) { return form.ShownFileQuestion(fileName); };
    if (!dialog.Execute()) return;
    const std::string target = dialog.FileName;
    const TSaveOptions options = AskSaveQuestions(pane, format);
    // The interface takes no input while the worker reads the pane.
    ExplainFailures(
        [&] {
            RunWithProgress(std::string("Exportation en ") + FormatName(format) + "…",
                            [&](TWorkProgress& progress) {
                                ExportPicture(
                                    format, pane, target, [&progress](int percent) { progress.Report(percent); },
                                    options);
                            });
        },
        SaveFailureText, target);
    form.ExportPaneSaved();
}

} // namespace

std::string ReplaceShownFileQuestion(const std::string& fileName) {
    return "Le fichier « " + ExtractFileName(fileName) +
           " » est celui de l'image affichée à gauche.\nVoulez-vous vraiment le remplacer ?           ";
}

std::string ReplaceConvertedFileQuestion(const std::string& fileName) {
    return "Le fichier « " + ExtractFileName(fileName) +
           " » est celui de l'image convertie.\nVoulez-vous vraiment le remplacer ?           ";
}

std::string TProgramForm::ShownFileQuestion(const std::string& fileName) const {
    if (IsSameFile(fileName, leftPaneFile_)) return ReplaceShownFileQuestion(fileName);
    if (IsSameFile(fileName, exportPaneFile_)) return ReplaceConvertedFileQuestion(fileName);
    return {};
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
    ExportPane(*this, *SaveDialogTGA, TExportFormat::efTGA);
}

void TProgramForm::ImageTIFClick(TObject*) {
    ExportPane(*this, *SaveDialogTIF, TExportFormat::efTIF);
}

} // namespace corvelane
