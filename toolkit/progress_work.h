#pragma once
// Long loads and exports off the interface thread. The work runs on a
// worker thread while the interface thread waits in an event loop of its
// own: the windows go on painting, but the program's windows take no mouse
// or key input, so no other command starts meanwhile (dialogs, among them
// the progress dialog, still do). Once the work has run for half a second,
// a modal progress dialog shows what is being done, the percentage and
// « Annuler ».
//
// The work talks back only through TWorkProgress, from its own thread;
// the core code it runs knows nothing of Qt, and reports through the
// graphic's progress notification.

#include <atomic>
#include <functional>
#include <string>

#include "platform/types.h"

namespace corvelane {

class TWorkProgress {
public:
    // From the work, on any thread: the percentage done (clamped to 0..100).
    // Once the user cancelled, raises the silent EAbort, so that the work
    // stops at its next report and undoes what it must on the way out.
    void Report(int percent);
    // The graphic's progress notification, fed into Report.
    TProgressEvent Event();
    int Percent() const { return percent_; }
    bool Cancelled() const { return cancelled_; }
    void Cancel() { cancelled_ = true; }

private:
    std::atomic<int> percent_{0};
    std::atomic<bool> cancelled_{false};
};

// How long the work runs before the progress dialog shows.
inline constexpr int kProgressDialogDelayMs = 500;
// The progress dialog's object name, by which tests tell it from the
// windows that ask the user something.
inline constexpr const char* kWorkProgressDialogName = "WorkProgressDialog";

// Runs work on a worker thread and returns when it has ended, as described
// above; label is the dialog's text (« Exportation en PNG… »). The work's
// exception is raised again here: EAbort after « Annuler ».
void RunWithProgress(const std::string& label, const std::function<void(TWorkProgress&)>& work);

// For tests: called on the worker thread at each report, before the check
// for a cancel (a test holds the work there to look at the dialog).
void SetWorkProgressHookForTesting(std::function<void(int percent)> hook);

} // namespace corvelane
