/*
 * Carries the program from start-up to shutdown and gives its errors one way out. Construction
 * publishes the object through the global Application, Run shows the main form and enters Qt's
 * loop, and destruction frees the owned components before that global is cleared. An exception
 * caught by Dispatch goes to HandleException, which makes a text of it for OnException or, without
 * one, the message box. The terminated_ flag ties Terminate to Run.
 */
#include "toolkit/application.h"

#include <QApplication>
#include <QMessageBox>
#include <new>

#include "platform/exceptions.h"
#include "toolkit/environment.h"
#include "toolkit/forms.h"
#include "toolkit/qt_text.h"

namespace corvelane {

TApplication* Application = nullptr;

namespace {
// Decodes the last UTF-8 code point of s (0 for an empty string).
char32_t LastCodePoint(const std::string& s) {
    if (s.empty()) return 0;
    std::size_t i = s.size() - 1;
    // Steps back over continuation bytes (10xxxxxx) to the lead byte: for "é", C3 A9, i goes from
    // 1 to 0.
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
        --i;
    QString tail = QString::fromUtf8(s.data() + i, static_cast<qsizetype>(s.size() - i));
    auto codes = tail.toUcs4();
    return codes.isEmpty() ? char32_t(static_cast<unsigned char>(s.back())) : char32_t(codes.back());
}
} // namespace

std::string ExceptionDisplayText(const std::string& message) {
    // The period is U+002E: "Erreur" and "Quoi ?" gain one, while texts ending in "." or "!" stay
    // unchanged.
    if (!message.empty() && LastCodePoint(message) > U'.') return message + ".";
    return message;
}

bool Dispatch(const std::function<void()>& fn) noexcept {
    try {
        fn();
        return true;
    } catch (const EAbort&) {
        return false;
    } catch (...) {
        try {
            // With no application object the error is dropped, and only the false result reports
            // it.
            if (Application) Application->HandleException(std::current_exception());
        } catch (...) {
            // Showing the error failed as well: nothing more can be done here.
        }
        return false;
    }
}

TApplication::TApplication(int& argc, char** argv) : TComponent(nullptr) {
    if (!QApplication::instance()) {
        PrepareQtPlatform();
        ownApp_ = std::make_unique<QApplication>(argc, argv);
    }
    Application = this;
    // Otherwise Qt would leave the loop by itself once the last window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallFormEventFilter();
}

TApplication::TApplication() : TComponent(nullptr) {
    Application = this;
    QApplication::setQuitOnLastWindowClosed(false);
    InstallFormEventFilter();
}

TApplication::~TApplication() {
    // Forms go first, while the application object still exists for them.
    while (ComponentCount() > 0) {
        auto last = Release(Components(ComponentCount() - 1));
        last.reset();
    }
    mainForm_ = nullptr;
    if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
    InstallInterfaceResources();
}

void TApplication::SetTitle(const std::string& title) {
    title_ = title;
    QApplication::setApplicationDisplayName(ToQString(title));
    QApplication::setApplicationName(ToQString(title));
}

void TApplication::Register(TForm* form) {
    if (!mainForm_) mainForm_ = form;
}

void TApplication::Run() {
    if (terminated_) return;
    if (mainForm_) Dispatch([&] { mainForm_->Show(); });
    // Showing the form can already call Terminate, and an exit requested before exec has no effect
    // on it, so the flag is tested again.
    if (!terminated_) QApplication::exec();
    terminated_ = true;
}

void TApplication::Terminate() {
    terminated_ = true;
    QCoreApplication::exit(0);
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents();
}

void TApplication::HandleException(std::exception_ptr error) {
    std::string message;
    try {
        // Rethrowing recovers the type; bad_alloc derives from std::exception and so must be
        // caught before it.
        std::rethrow_exception(error);
    } catch (const EAbort&) {
        return;
    } catch (const std::bad_alloc&) {
        message = "Mémoire insuffisante";
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Exception inconnue";
    }
    std::string text = ExceptionDisplayText(message);
    if (OnException) {
        OnException(this, text);
        return;
    }
    ShowException(text);
}

void TApplication::ShowException(const std::string& message) {
    QMessageBox box(QMessageBox::Critical, ToQString(title_), ToQString(message), QMessageBox::Ok);
    box.setObjectName("ExceptionBox");
    box.exec();
}

} // namespace corvelane
