#pragma once
// TApplication: the title, the forms created at start-up (the first is the
// main form), the message loop, and the default handling of errors.
//
// Every handler of the program runs through Dispatch(), the one place where
// exceptions are caught: no exception ever crosses Qt's event loop. An error
// shows its text in a message box captioned with the title, with the error
// icon, a period added when the text's last character sorts above "."; the
// silent EAbort shows nothing. The program then goes on.

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "toolkit/component.h"

class QApplication;

namespace corvelane {

class TForm;

// The text the default error handling shows for an error message: the
// message with a period added when its last character sorts above ".".
std::string ExceptionDisplayText(const std::string& message);

// Runs fn and returns true; when fn raises, hands the exception to the
// application's default handling and returns false. Never throws.
bool Dispatch(const std::function<void()>& fn) noexcept;

class TApplication : public TComponent {
public:
    // Uses the QApplication that already exists, or makes one from argc/argv.
    TApplication(int& argc, char** argv);
    TApplication();
    ~TApplication() override;

    // Installs the fonts, their substitutions and Qt's French translations.
    void Initialize();

    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title);

    // Creates a form owned by the application and stores it in reference
    // before its layout is read, so that its handlers can already use it;
    // the first form created becomes the main form.
    template <class T> void CreateForm(T*& reference);
    // The same for a component that is not a form (a report).
    template <class T> void CreateComponent(T*& reference) {
        auto component = std::make_unique<T>(this);
        reference = component.get();
        Adopt(std::move(component));
    }

    TForm* MainForm() const { return mainForm_; }
    // Shows the main form and runs the message loop until Terminate.
    void Run();
    // Ends the message loop after the current message.
    void Terminate();
    bool Terminated() const { return terminated_; }
    void ProcessMessages();

    // Called by Dispatch for an exception other than EAbort.
    void HandleException(std::exception_ptr error);
    // Shows the default error box for message (already given its period).
    void ShowException(const std::string& message);
    // When set, replaces the default error box.
    std::function<void(TObject* sender, const std::string& message)> OnException;

    bool ShowHint = true;

    std::string ClassName() const override { return "TApplication"; }

private:
    void Register(TForm* form);
    std::string title_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    std::unique_ptr<QApplication> ownApp_;
};

// The one application object (null before it is made and after it is gone).
extern TApplication* Application;

} // namespace corvelane

#include "toolkit/forms.h"

namespace corvelane {

template <class T> void TApplication::CreateForm(T*& reference) {
    auto form = std::make_unique<T>(this);
    reference = form.get();
    T* raw = form.get();
    Adopt(std::move(form));
    Register(raw);
    raw->InitializeForm();
}

} // namespace corvelane
