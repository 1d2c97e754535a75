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

class TSaveDialog : public TOpenDialog {
public:
    explicit TSaveDialog(TComponent* owner) : TOpenDialog(owner) {}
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
// Shows a message dialog centred on the screen and returns its result.
TModalResult MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons,
                        int helpContext = 0);

} // namespace corvelane
