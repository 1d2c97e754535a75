/*
 * Runs a piece of work on a second thread while the calling thread spins an event loop and, if
 * needed, shows a progress dialog. The two threads share a TWorkProgress: the worker stores the
 * percentage and reads the cancel flag, while the interface thread polls the one and sets the
 * other. When the work ends, the worker posts a quit to the loop; RunWithProgress then joins it,
 * takes down the dialog, filter and cursor, and raises any exception the work left.
 */
#include "toolkit/progress_work.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProgressDialog>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <limits>
#include <thread>

#include "platform/exceptions.h"
#include "toolkit/application.h"
#include "toolkit/forms.h"
#include "toolkit/qt_text.h"

namespace corvelane {

namespace {

std::function<void(int)> g_hook;

// Swallows the user's input to the program's own windows while the work
// runs. Input is dropped, not queued: a click made meanwhile must not run
// once the work is done.
class ProgramInputBlocker : public QObject {
public:
    // Returning true drops the event. Events of types not listed, such as painting, pass through.
    bool eventFilter(QObject* object, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd: {
            auto* widget = qobject_cast<QWidget*>(object);
            // Only widgets in a window that belongs to a form are blocked, so the progress dialog
            // and message boxes still take input.
            return widget && FormOfWindow(widget->window()) != nullptr;
        }
        default:
            return false;
        }
    }
};

// Escape and the window's close cancel the work like « Annuler ».
class WorkProgressDialog : public QProgressDialog {
public:
    explicit WorkProgressDialog(QWidget* parent) : QProgressDialog(parent) {}

protected:
    // The signal does not stop the worker; RunWithProgress goes on waiting until the work has
    // ended.
    void reject() override { emit canceled(); }
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        emit canceled();
    }
};

} // namespace

void TWorkProgress::Report(int percent) {
    // A report of 120 is stored as 100 and one of -5 as 0.
    percent_ = std::clamp(percent, 0, 100);
    if (g_hook) g_hook(percent_);
    // Raised on the worker's thread, inside the work. A cancel that comes after the last report
    // therefore raises nothing.
    if (cancelled_) Abort();
}

TProgressEvent TWorkProgress::Event() {
    // The lambda keeps a pointer to this object, so the event must not be used after it is gone.
    // Only the percentage is used.
    return [this](TObject*, TProgressStage, std::uint8_t percent, bool, const TRect&, const std::string&) {
        Report(percent);
    };
}

// The worker reads the hook without a lock, so set it while no work is running.
void SetWorkProgressHookForTesting(std::function<void(int percent)> hook) {
    g_hook = std::move(hook);
}

void RunWithProgress(const std::string& label, const std::function<void(TWorkProgress&)>& work) {
    TWorkProgress progress;
    std::exception_ptr error;
    std::atomic<bool> done{false};
    QObject context;
    QEventLoop loop;

    QWidget* main = Application && Application->MainForm() ? Application->MainForm()->Widget() : nullptr;
    WorkProgressDialog dialog(main);
    dialog.setObjectName(kWorkProgressDialogName);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setWindowTitle(ToQString(Application ? Application->Title() : std::string()));
    dialog.setLabelText(ToQString(label));
    dialog.setCancelButtonText(QString::fromUtf8("Annuler"));
    dialog.setRange(0, 100);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    // The dialog is shown by the timer below, never by Qt's own estimate.
    dialog.setMinimumDuration(std::numeric_limits<int>::max());
    // The handler runs on the interface thread and only sets the flag; the work notices it at its
    // next report.
    QObject::connect(&dialog, &QProgressDialog::canceled, &context, [&progress, &dialog] {
        progress.Cancel();
        dialog.setLabelText(QString::fromUtf8("Annulation…"));
    });

    ProgramInputBlocker blocker;
    qApp->installEventFilter(&blocker);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Records whether our wait cursor is still in place, so that it is taken off exactly once.
    bool waitCursor = true;

    // The worker uses this function's locals by reference, which holds because it is joined before
    // they go.
    std::thread worker([&] {
        try {
            work(progress);
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is kept for
            // the caller.
            error = std::current_exception();
        }
        // Set before the quit is posted, so the waiting loop finds it true when it wakes.
        done = true;
        QMetaObject::invokeMethod(
            &context,
            [&loop] {
                if (loop.isRunning()) loop.quit();
            },
            Qt::QueuedConnection);
    });

    QTimer show;
    show.setSingleShot(true);
    QObject::connect(&show, &QTimer::timeout, &context, [&] {
        // The work may have ended just before the timer fired; the dialog then stays hidden.
        if (done) return;
        // The ordinary cursor over the dialog, whose button works.
        QGuiApplication::restoreOverrideCursor();
        waitCursor = false;
        dialog.setValue(progress.Percent());
        dialog.show();
    });
    show.start(kProgressDialogDelayMs);
    QTimer update;
    // Widgets may be touched only from the interface thread, so it polls the percentage every 50
    // ms instead of being called by the worker.
    QObject::connect(&update, &QTimer::timeout, &context, [&] {
        if (dialog.isVisible() && !progress.Cancelled()) dialog.setValue(progress.Percent());
    });
    update.start(50);

    // Something else may end the loop early, so it is entered again until the work is done.
    while (!done)
        loop.exec();
    // Once done is set, the worker may still be posting its quit; the join makes sure it has
    // finished with context and loop.
    worker.join();
    update.stop();
    show.stop();
    dialog.hide();
    qApp->removeEventFilter(&blocker);
    if (waitCursor) QGuiApplication::restoreOverrideCursor();
    // Comes last, so that the cursor, filter and dialog are cleared away on failure too.
    if (error) std::rethrow_exception(error);
}

} // namespace corvelane
