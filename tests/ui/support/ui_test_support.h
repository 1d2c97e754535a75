#pragma once
// Support for the interface tests: one QApplication on Qt's offscreen
// platform (set up by the test main), answering modal windows from a timer,
// and a watchdog that fails the running test when a modal window appears
// that no test asked to answer, then closes it so that nothing waits.

#include <QString>
#include <QWidget>
#include <functional>
#include <string>

class QAbstractButton;

namespace corvelane::test {

// Runs answer on the next modal window that appears (within timeoutMs of
// the previous answer, not counting time spent behind the progress dialog),
// from the event loop; answer must close it. Fails the test when none comes.
void AnswerNextModal(std::function<void(QWidget* modal)> answer, int timeoutMs = 5000);
// Runs answer on the next progress dialog of a long load or export; answer
// need not close it (the dialog goes when the work ends).
void AnswerProgressDialog(std::function<void(QWidget* dialog)> answer, int timeoutMs = 5000);
// True once every answer asked for has run.
bool AllModalsAnswered();
// Lets Qt handle pending events for ms milliseconds.
void Pump(int ms = 0);
// Lets Qt handle events until done() holds, for at most timeoutMs; returns
// done(). For what comes from another thread or a timer of the program's.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Saves a screenshot of the widget as build/screenshots/<name>.png; returns the path.
QString SaveScreenshot(QWidget* widget, const QString& name);
// Dismisses the next message box (its OK button, else rejecting it),
// recording its caption and text; fails the test when it is no message box.
void DismissNextMessageBox(QString* title, QString* text);
// Answers the next file dialog 150 ms after it shows: runs inside(dialog)
// when given, then types path and accepts, or cancels for an empty path.
void AnswerFileDialog(const std::string& path, std::function<void(QWidget* dialog)> inside = {});
// Answers the next message box 100 ms after it shows with its button press
// ("&Oui"), or with Enter, its default button, when press is null; records
// its text and default button's text, and saves a screenshot when named.
void AnswerMessageBox(const char* press, QString* text = nullptr, QString* defaultButton = nullptr,
                      const char* screenshot = nullptr);
// The push button of a dialog whose text is text (mnemonic kept), or null.
QAbstractButton* FindButton(QWidget* dialog, const QString& text);

} // namespace corvelane::test
