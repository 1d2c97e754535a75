/*
 * Turns the string-and-flag properties of dialog components into Qt dialogs, runs them modally and
 * maps the outcome back to FileName or a modal result. An open or save dialog lives on the stack
 * of TOpenDialog::Execute, and the component sees it through guarded pointers that are set just
 * before the modal loop and cleared just after. A zero-delay timer started before the loop does
 * the work that needs a visible window: the OnShow handler and the centring. Saving builds on this
 * by putting up to two questions to the user after the file dialog has closed, each one a
 * TMessageForm. Message forms draw their buttons, results and default from one static table.
 */
#include "toolkit/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <filesystem>
#include <map>

#include "platform/file_names.h"
#include "platform/graphics.h"
#include "toolkit/application.h"
#include "toolkit/qt_text.h"

namespace corvelane {

// Text that does not start with a drive, or has something other than a separator after the colon
// ("C:abc"), comes back untouched, outer spaces included. Otherwise "D:\Images\Old\" loses "D:",
// becomes "/Images/Old/" and ends as "/Images/Old".
std::string MapStoredFolder(const std::string& folder) {
    QString f = ToQString(folder).trimmed();
    static const QRegularExpression drive("^[A-Za-z]:([\\\\/].*)?$");
    if (!drive.match(f).hasMatch()) return folder;
    QString rest = f.mid(2);
    rest.replace('\\', '/');
    // Trailing slashes go before the comparisons below, so "C:\Corvelane\" and "C:\Corvelane" map
    // alike. The size test keeps the single slash of a root.
    while (rest.endsWith('/') && rest.size() > 1)
        rest.chop(1);
    if (rest.isEmpty() || rest == "/") return "/";
    if (rest.compare("/Corvelane", Qt::CaseInsensitive) == 0) return PicturesFolder();
    return FromQString(rest);
}

std::string PicturesFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return FromQString(pictures.isEmpty() ? QDir::homePath() : pictures);
}

// Reads the filter in pairs, so a last description without a pattern is dropped and an empty
// filter gives an empty list. "Bitmaps|*.bmp;*.dib" gives "Bitmaps (*.bmp *.dib)", since Qt
// separates patterns by spaces.
QStringList TOpenDialog::NameFilters(const std::string& filter) {
    QStringList parts = ToQString(filter).split('|');
    QStringList result;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        QString patterns = parts[i + 1].trimmed();
        patterns.replace(';', ' ');
        // Qt reads the patterns from the last parenthesised group; a
        // description already ending in the same patterns (in any case, since
        // the dialog matches without case) is kept as it is.
        if (description.endsWith("(" + patterns + ")", Qt::CaseInsensitive))
            result << description;
        else
            result << description + " (" + patterns + ")";
    }
    return result;
}

namespace {

// The default extension completes a typed name that has none; in an open
// dialog a file of exactly the typed name opens as it is (a picture without
// an extension is recognised by its content) instead of being looked for
// with the extension added.
class FileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override {
        // The line edit is found by the object name Qt gives it inside its own dialog. If the
        // lookup finds nothing, the suffix stays and accepting works as usual.
        const auto* edit = findChild<QLineEdit*>("fileNameEdit");
        // The dialog serves one Execute, whose answer is read after this
        // accept: the suffix is dropped for good, not restored.
        if (acceptMode() == AcceptOpen && edit && !edit->text().isEmpty() &&
            QFileInfo(directory(), edit->text()).isFile())
            setDefaultSuffix(QString());
        QFileDialog::accept();
    }
};

} // namespace

TOpenDialog::TOpenDialog(TComponent* owner) : TComponent(owner) {}

TOpenDialog::~TOpenDialog() {
    if (dialog_) dialog_->reject();
}

HWND TOpenDialog::Handle() const {
    return handle_.data();
}

// Sets up the dialog from the properties, runs it and writes FileName only on acceptance. The
// order matters: filters, folder and name are in place before the dialog shows, so that OnShow
// finds them ready.
bool TOpenDialog::Execute() {
    QWidget* parent = Application && Application->MainForm() ? Application->MainForm()->Widget() : nullptr;
    FileDialog dialog(parent);
    // The lookups of "fileNameEdit" and "sidebar" need Qt's widget dialog; a native one would not
    // offer these children.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setObjectName(ToQString(Name.empty() ? ClassName() : Name));
    dialog.setAcceptMode(IsSave() ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (IsSave())
        dialog.setFileMode(QFileDialog::AnyFile);
    else
        dialog.setFileMode((Options & ofAllowMultiSelect) ? QFileDialog::ExistingFiles
                                                          : QFileDialog::ExistingFile);
    // A save dialog asks its own questions once it has closed (TSaveDialog).
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!Title.empty()) dialog.setWindowTitle(ToQString(Title));
    QStringList filters = NameFilters(Filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // FilterIndex counts from 1 and is forced into range: with three filters, 0 selects the
        // first and 9 the third. The property itself is not changed.
        int index = std::clamp(FilterIndex, 1, static_cast<int>(filters.size()));
        dialog.selectNameFilter(filters[index - 1]);
    }
    // The stored default extensions come as "*.bmp" or ".jpg": the suffix
    // appended to a name typed without one is the bare "bmp".
    QString suffix = ToQString(DefaultExt);
    while (suffix.startsWith('*') || suffix.startsWith('.'))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);

    // The folder of FileName wins if it exists. A bare name has the path "." and so falls through
    // to InitialDir, as does a name whose folder is gone. When neither gives an existing folder,
    // Qt's own starting folder stays.
    QFileInfo current(ToQString(FileName));
    QString folder;
    if (!FileName.empty() && current.path() != "." && QDir(current.path()).exists())
        folder = current.path();
    else if (!InitialDir.empty())
        folder = ToQString(MapStoredFolder(InitialDir));
    if (!folder.isEmpty() && QDir(folder).exists()) dialog.setDirectory(folder);
    // Only the bare name is passed, so the folder chosen above remains the current one.
    if (!FileName.empty()) dialog.selectFile(current.fileName());
    if (OptionsEx & ofExNoPlacesBar)
        if (auto* sidebar = dialog.findChild<QWidget*>("sidebar")) sidebar->hide();

    // The window the component handles lies inside the dialog's window.
    auto* handle = new QWidget(&dialog);
    handle->setObjectName("dialogHandle");
    handle->setGeometry(0, 0, 0, 0);
    // The dialog is the parent and destroys this widget; handle_ merely observes it.
    handle_ = handle;
    dialog_ = &dialog;
    // The timer fires once exec runs its event loop, by which time the dialog is shown. With the
    // dialog as context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, &dialog, [this] { DialogShown(); });
    int result = dialog.exec();
    // Both pointers are cleared before OnClose, so its handler sees no dialog or handle. It runs
    // for a cancelled dialog too, and FileName still holds the old value then.
    dialog_ = nullptr;
    handle_ = nullptr;
    if (OnClose) Dispatch([&] { OnClose(this); });
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    // When several files are selected, just the first reaches FileName.
    FileName = FromQString(QDir::toNativeSeparators(dialog.selectedFiles().first()));
    return true;
}

// Runs from the timer in Execute, inside the modal loop.
void TOpenDialog::DialogShown() {
    QFileDialog* dialog = dialog_.data();
    if (!dialog) return;
    bool completed = true;
    if (OnShow) completed = Dispatch([&] { OnShow(this); });
    // The handler may have ended the dialog, so the guarded pointer is tested again before the raw
    // one is used.
    if (!completed || !dialog_) return;
    // The platform's own handling of the initialisation: centre the dialog
    // on the screen.
    QScreen* screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        QRect area = screen->geometry();
        QRect frame = dialog->frameGeometry();
        // The frame, not the client area, is centred: 800x600 on a 1920x1080 screen at the origin
        // goes to (560, 240). Adding the screen's own x and y keeps this right on a second
        // monitor.
        dialog->move(area.x() + (area.width() - frame.width()) / 2,
                     area.y() + (area.height() - frame.height()) / 2);
    }
}

namespace {

// A question over the main window, with its default button.
TModalResult Ask(const std::string& question, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) {
    std::unique_ptr<TMessageForm> box = CreateMessageDialog(question, TMsgDlgType::mtConfirmation, buttons);
    box->Position = TPosition::poOwnerFormCenter;
    // This must follow the construction of the form, which has already made the first button the
    // default.
    box->SetDefaultButton(defaultButton);
    return box->ShowModal();
}

// Whether extension (".jpg") is that of a registered picture format other
// than the one of own (".png"). Two extensions of one class (".tif" and
// ".tiff") are the same format; an extension of no format is no other's.
bool IsAnotherFormatsExtension(const std::string& extension, const std::string& own) {
    // An extension needs a dot and at least one more character. This also rejects the lone "."
    // that TSaveDialog::Execute builds from an empty DefaultExt.
    if (extension.size() < 2 || own.size() < 2) return false;
    const TPicture::FileFormat* typed = TPicture::FindFileFormat(extension.substr(1));
    if (typed == nullptr) return false;
    if (const TPicture::FileFormat* mine = TPicture::FindFileFormat(own.substr(1)))
        return typed->graphicClass.name != mine->graphicClass.name;
    // Reached when own belongs to no registered format: there is no class to compare, so any
    // difference in the text beyond case counts as another format.
    return QString::fromStdString(extension).compare(QString::fromStdString(own), Qt::CaseInsensitive) != 0;
}

} // namespace

std::string ReplaceExistingFileQuestion(const std::string& fileName) {
    return "« " + ExtractFileName(fileName) + " » existe déjà.\nVoulez-vous le remplacer ?";
}

std::string ForeignExtensionQuestion(const std::string& fileName, const std::string& formatName,
                                     const std::string& formatExtension) {
    // The extension keeps its dot, and so must formatExtension: "x.jpg" is cut by 4 characters to
    // "x", and ".png" makes it "x.png".
    const std::string name = ExtractFileName(fileName);
    const std::string extension = ExtractFileExt(name);
    // Broken by hand: the box would wrap the long line between "en" and ".jpg".
    return "« " + name + " » sera enregistré au format " + formatName + "\nsous un nom en " + extension +
           ".\nVoulez-vous plutôt l'enregistrer sous « " + name.substr(0, name.size() - extension.size()) +
           formatExtension + " » ?";
}

// The base class has already stored the chosen name in FileName when the questions start. A false
// result therefore does not mean that FileName is unchanged, and callers must go by the return
// value.
bool TSaveDialog::Execute() {
    if (!TOpenDialog::Execute()) return false;
    // Without this option neither question is asked, not even the one about the extension.
    if (!(Options & ofOverwritePrompt)) return true;
    // Brings DefaultExt to one form with a single leading dot: "*.png", ".png" and "png" all
    // become ".png".
    std::string own = DefaultExt;
    while (!own.empty() && (own.front() == '*' || own.front() == '.'))
        own.erase(0, 1);
    own = "." + own;
    const std::string extension = ExtractFileExt(FileName);
    if (!FormatName.empty() && IsAnotherFormatsExtension(extension, own)) {
        // This question comes before the one about replacing, because a yes changes the name:
        // "photo.jpg" becomes "photo.png", and it is that file whose existence must be checked.
        switch (Ask(ForeignExtensionQuestion(FileName, FormatName, own), mbYesNoCancel, mbYes)) {
        case mrYes:
            FileName = FileName.substr(0, FileName.size() - extension.size()) + own;
            break;
        case mrNo:
            break;
        default:
            return false;
        }
    }
    std::error_code error;
    // With an error_code the check returns false instead of throwing, so a path that cannot be
    // examined goes on without a question. A link whose target is missing also counts as no file.
    if (!std::filesystem::exists(FileName, error)) return true;
    std::string question = ReplaceQuestion ? ReplaceQuestion(FileName) : std::string();
    if (question.empty()) question = ReplaceExistingFileQuestion(FileName);
    // There is no cancel button here, so closing the box yields mrNo and ends the save like a
    // plain no.
    return Ask(question, mbYes | mbNo, mbNo) == mrYes;
}

namespace {
// Builds one entry for all formats together, then one for each. With bmp and png the result starts
// "Tous (*.bmp;*.png)|*.bmp;*.png|"; each later entry brings its own leading bar, so the parts
// simply join.
std::string AllPicturesFilter() {
    std::string patterns, entries;
    for (const auto& f : TPicture::FileFormats()) {
        // The entry of names without extension has no pattern to offer.
        if (f.extension.empty()) continue;
        std::string pattern = "*." + f.extension;
        patterns += (patterns.empty() ? "" : ";") + pattern;
        entries += "|" + f.description + " (" + pattern + ")|" + pattern;
    }
    // With no patterns the filter stays empty, and Execute then sets no name filters at all.
    if (patterns.empty()) return std::string();
    return "Tous (" + patterns + ")|" + patterns + entries;
}
} // namespace

// The list is taken once, at construction; a format registered later does not appear in this
// dialog's Filter.
TOpenPictureDialog::TOpenPictureDialog(TComponent* owner) : TOpenDialog(owner) {
    Filter = AllPicturesFilter();
}

TSavePictureDialog::TSavePictureDialog(TComponent* owner) : TSaveDialog(owner) {
    Filter = AllPicturesFilter();
}

// ---------------------------------------------------------------------------
// Message dialogs

namespace {
// Ties a button flag to its label, the result it yields and the role by which Qt places it.
struct ButtonInfo {
    TMsgDlgBtn button;
    const char* text;
    TModalResult result;
    QMessageBox::ButtonRole role;
};
// The order of rows decides the initial default button, as the constructor takes the first one
// requested. Labels must stay distinct, because SetDefaultButton finds a button by its text.
constexpr ButtonInfo kButtons[] = {
    {mbYes, "&Oui", mrYes, QMessageBox::YesRole},
    {mbNo, "&Non", mrNo, QMessageBox::NoRole},
    {mbOK, "OK", mrOk, QMessageBox::AcceptRole},
    {mbCancel, "Annuler", mrCancel, QMessageBox::RejectRole},
    {mbAbort, "&Abandonner", mrAbort, QMessageBox::RejectRole},
    {mbRetry, "&Réessayer", mrRetry, QMessageBox::AcceptRole},
    {mbIgnore, "&Ignorer", mrIgnore, QMessageBox::AcceptRole},
    {mbAll, "&Tous", mrAll, QMessageBox::AcceptRole},
    {mbNoToAll, "Non à &tout", mrNoToAll, QMessageBox::NoRole},
    {mbYesToAll, "Oui à t&out", mrYesToAll, QMessageBox::YesRole},
    {mbHelp, "&Aide", mrNone, QMessageBox::HelpRole},
};
} // namespace

TMessageForm::TMessageForm(TComponent* owner, const std::string& message, TMsgDlgType type,
                           TMsgDlgButtons buttons)
    : TComponent(owner) {
    // The box gets no Qt parent, so the destructor of this form has to delete it.
    auto* box = new QMessageBox;
    box->setObjectName("MessageForm");
    box->setText(ToQString(message));
    switch (type) {
    case TMsgDlgType::mtWarning:
        box->setIcon(QMessageBox::Warning);
        box->setWindowTitle("Avertissement");
        break;
    case TMsgDlgType::mtError:
        box->setIcon(QMessageBox::Critical);
        box->setWindowTitle("Erreur");
        break;
    case TMsgDlgType::mtInformation:
        box->setIcon(QMessageBox::Information);
        box->setWindowTitle("Information");
        break;
    case TMsgDlgType::mtConfirmation:
        box->setIcon(QMessageBox::Question);
        box->setWindowTitle("Confirmation");
        break;
    case TMsgDlgType::mtCustom:
        box->setIcon(QMessageBox::NoIcon);
        box->setWindowTitle(ToQString(Application ? Application->Title() : std::string()));
        break;
    }
    QAbstractButton* escape = nullptr;
    QAbstractButton* no = nullptr;
    bool first = true;
    for (const ButtonInfo& info : kButtons) {
        if (!(buttons & info.button)) continue;
        QPushButton* b = box->addButton(QString::fromUtf8(info.text), info.role);
        // The result travels with the button as a property, which ShowModal reads back from
        // whichever button was clicked.
        b->setProperty("modalResult", info.result);
        if (first) box->setDefaultButton(b);
        first = false;
        if (info.button == mbCancel) escape = b;
        if (info.button == mbNo) no = b;
    }
    // Cancel is preferred as the answer to Escape, then No. With neither, QMessageBox is left to
    // decide and escapeResult_ keeps its initial mrCancel.
    if (!escape) escape = no;
    if (escape) {
        box->setEscapeButton(escape);
        escapeResult_ = escape->property("modalResult").toInt();
    }
    box_ = box;
}

TMessageForm::~TMessageForm() {
    // The guarded pointer is null if the box was destroyed elsewhere, and deleting null does
    // nothing.
    delete box_.data();
}

std::string TMessageForm::Caption() const {
    return box_ ? FromQString(box_->windowTitle()) : std::string();
}

void TMessageForm::SetCaption(const std::string& caption) {
    if (box_) box_->setWindowTitle(ToQString(caption));
}

// Asking for a button that the box does not have leaves the present default as it was.
void TMessageForm::SetDefaultButton(TMsgDlgBtn button) {
    if (!box_) return;
    for (const ButtonInfo& info : kButtons)
        if (info.button == button)
            for (QAbstractButton* b : box_->buttons())
                if (b->text() == QString::fromUtf8(info.text))
                    if (auto* push = qobject_cast<QPushButton*>(b)) box_->setDefaultButton(push);
}

TModalResult TMessageForm::ShowModal() {
    QMessageBox* box = box_.data();
    if (!box) return mrCancel;
    TPosition position = Position;
    // Placement waits until the box is on screen, when its frame size is known. The lambda copies
    // the position and uses the box as context, so it does not depend on this form.
    QTimer::singleShot(0, box, [box, position] {
        QRect area;
        if (position == TPosition::poOwnerFormCenter || position == TPosition::poMainFormCenter) {
            if (Application && Application->MainForm() && Application->MainForm()->Visible())
                area = ToQRect(Application->MainForm()->BoundsRect());
        }
        // A hidden or absent main form leaves the area null, and the screen serves instead.
        // poDesigned is excluded, so the area stays null and the box is not moved.
        if (area.isNull() && position != TPosition::poDesigned)
            if (QScreen* s = box->screen() ? box->screen() : QGuiApplication::primaryScreen())
                area = s->geometry();
        if (!area.isNull()) {
            QRect frame = box->frameGeometry();
            box->move(area.x() + (area.width() - frame.width()) / 2,
                      area.y() + (area.height() - frame.height()) / 2);
        }
    });
    box->exec();
    QAbstractButton* clicked = box->clickedButton();
    // No button is recorded when the box was closed some other way; the result prepared in the
    // constructor stands in.
    if (!clicked) return escapeResult_;
    return clicked->property("modalResult").toInt();
}

std::unique_ptr<TMessageForm> CreateMessageDialog(const std::string& message, TMsgDlgType type,
                                                  TMsgDlgButtons buttons) {
    // No component owner is given, so the returned pointer alone decides how long the form lives.
    return std::make_unique<TMessageForm>(nullptr, message, type, buttons);
}

TModalResult MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons, int) {
    auto dialog = CreateMessageDialog(message, type, buttons);
    // Position keeps its default, the centre of the screen, and the form is destroyed once the
    // result has been obtained.
    return dialog->ShowModal();
}

} // namespace corvelane
