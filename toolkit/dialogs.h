#pragma once
// File dialogs over Qt's own (non-native) file dialog, so that placing them
// works alike everywhere, and the message dialogs.
//
// Filter is in the old form "description|pattern|description|pattern...".
// OnShow runs once the dialog has been set up and shown; the platform's
// default placement (centred on the screen) follows it unless the handler
// raised the silent Abort, which ends the handler and leaves the dialog
// where the handler put it.

#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/component.h"
#include "toolkit/forms.h"

#include <QFileDialog>
#include <QMessageBox>
class QWidget;

namespace corvelane {

enum TOpenOption : unsigned {
    ofReadOnly = 1u << 0,
    ofOverwritePrompt = 1u << 1,
    ofHideReadOnly = 1u << 2,
    ofNoChangeDir = 1u << 3,
    ofAllowMultiSelect = 1u << 9,
    ofPathMustExist = 1u << 11,
    ofFileMustExist = 1u << 12,
    ofEnableSizing = 1u << 24,
};
enum TOpenOptionEx : unsigned { ofExNoPlacesBar = 1 };

// A folder as stored in the old layouts, for this system: "C:\Corvelane"
// becomes the user's Pictures folder, a drive root ("C:\") is "/"; other
// Windows paths lose their drive and use forward slashes.
std::string MapStoredFolder(const std::string& folder);
// The user's Pictures folder (the home folder when the system names none).
std::string PicturesFolder();

class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* owner);
    ~TOpenDialog() override;

    std::string Filter;
    int FilterIndex = 1;
    std::string DefaultExt;
    std::string InitialDir;
    std::string FileName;
    std::string Title;
    unsigned Options = ofHideReadOnly | ofEnableSizing;
    unsigned OptionsEx = 0;
    TNotifyEvent OnShow;
    TNotifyEvent OnClose;

    // Shows the dialog modally; true when the user confirmed a file, which is
    // then in FileName.
    virtual bool Execute();
    // While the dialog is shown: the window the component handles (its
    // parent, through GetParent, is the dialog's window); null otherwise.
    HWND Handle() const;
    // The Qt dialog while it is shown (tests answer it).
    QFileDialog* DialogWidget() const { return dialog_.data(); }

    // The Qt name filters for Filter (patterns kept; matching ignores case).
    static QStringList NameFilters(const std::string& filter);

    std::string ClassName() const override { return "TOpenDialog"; }

protected:
    virtual bool IsSave() const { return false; }

private:
    void DialogShown();
    QPointer<QFileDialog> dialog_;
    QPointer<QWidget> handle_;
};

// With ofOverwritePrompt in Options, Execute asks, once the dialog has
// closed on a name and before it gives that name to the caller:
// - when FormatName is set and the name ends in the extension of another
//   picture format (« x.jpg » in a PNG dialog), whether to use the format's
//   own extension, DefaultExt, instead: « &Oui » (the default) takes it,
//   « &Non » keeps the typed name, « Annuler » ends the save;
// - when a file exists under the name (through links), whether to replace
//   it: ReplaceQuestion's text when it gives one, else « « photo.png »
//   existe déjà. Voulez-vous le remplacer ? », « &Non » the default.
// Any answer that ends the save makes Execute return false, as a cancelled
// dialog does.
class TSaveDialog : public TOpenDialog {
public:
    explicit TSaveDialog(TComponent* owner) : TOpenDialog(owner) {}

    // The format the caller writes, as the question names it ("PNG").
    std::string FormatName;
    // The caller's own question for a file it knows (the file a picture on
    // screen came from); an empty text leaves the usual question.
    std::function<std::string(const std::string& fileName)> ReplaceQuestion;

    bool Execute() override;
    std::string ClassName() const override { return "TSaveDialog"; }

protected:
    bool IsSave() const override { return true; }
};

class TOpenPictureDialog : public TOpenDialog {
public:
    explicit TOpenPictureDialog(TComponent* owner);
    std::string ClassName() const override { return "TOpenPictureDialog"; }
};

class TSavePictureDialog : public TSaveDialog {
public:
    explicit TSavePictureDialog(TComponent* owner);
    std::string ClassName() const override { return "TSavePictureDialog"; }
};

// ---------------------------------------------------------------------------
// Message dialogs

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
    mbHelp = 1u << 10,
};
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo;
constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;

// The form of a message dialog: a caption by kind ("Confirmation" for the
// confirmation kind, the application's title for the custom kind), the
// kind's icon, French buttons ("&Oui", "&Non", "OK", "Annuler"...).
// ShowModal returns the result of the button pressed (mrYes only for "&Oui");
// any other way of closing it returns mrCancel, or mrNo when there is no
// cancel button.
class TMessageForm : public TComponent {
public:
    TMessageForm(TComponent* owner, const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons);
    ~TMessageForm() override;

    TPosition Position = TPosition::poScreenCenter;
    std::string Caption() const;
    void SetCaption(const std::string& caption);
    // The button that Enter presses; the first one unless set.
    void SetDefaultButton(TMsgDlgBtn button);
    TModalResult ShowModal();
    QMessageBox* Box() const { return box_.data(); }
    std::string ClassName() const override { return "TMessageForm"; }

private:
    QPointer<QMessageBox> box_;
    TModalResult escapeResult_ = mrCancel;
};

// Makes a message dialog (the caller owns it).
std::unique_ptr<TMessageForm> CreateMessageDialog(const std::string& message, TMsgDlgType type,
                                                  TMsgDlgButtons buttons);
// The question before a save replaces an existing file: « « photo.png »
// existe déjà. Voulez-vous le remplacer ? ».
std::string ReplaceExistingFileQuestion(const std::string& fileName);
// The question about a name whose extension belongs to another format:
// « « x.jpg » sera enregistré au format PNG sous un nom en .jpg. Voulez-vous
// plutôt l'enregistrer sous « x.png » ? », on three lines.
std::string ForeignExtensionQuestion(const std::string& fileName, const std::string& formatName,
                                     const std::string& formatExtension);
// Shows a message dialog centred on the screen and returns its result.
TModalResult MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons,
                        int helpContext = 0);

} // namespace corvelane
