#include "ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <vector>
#include <gtest/gtest.h>

#include "toolkit/progress_work.h"

namespace corvelane::test {

namespace {
// An answer in the queue, with the time allowed for its window to appear. The progressDialog flag
// must match the kind of window, so an answer meant for a message box is not spent on the progress
// dialog.
struct PendingAnswer {
    std::function<void(QWidget*)> answer;
    // Counts from the moment this answer is the next one to give.
    QElapsedTimer since;
    int timeoutMs;
    bool progressDialog;
};
std::deque<PendingAnswer>& Pending() {
    static std::deque<PendingAnswer> pending;
    return pending;
}

// Falls back to a search of the visible top-level windows when Qt reports no active modal widget;
// null means none is open.
QWidget* OpenModal() {
    if (QWidget* w = QApplication::activeModalWidget()) return w;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isModal()) return w;
    return nullptr;
}

bool IsWorkProgressDialog(const QWidget* w) {
    return w && w->objectName() == QLatin1String(kWorkProgressDialogName);
}

// The clock started here counts only for an answer that is first in the queue; for a later one it
// restarts when the answer ahead is given or times out.
void Expect(std::function<void(QWidget*)> answer, int timeoutMs, bool progressDialog) {
    PendingAnswer p{std::move(answer), QElapsedTimer(), timeoutMs, progressDialog};
    p.since.start();
    Pending().push_back(std::move(p));
}
} // namespace

void AnswerNextModal(std::function<void(QWidget*)> answer, int timeoutMs) {
    Expect(std::move(answer), timeoutMs, false);
}

void AnswerProgressDialog(std::function<void(QWidget*)> answer, int timeoutMs) {
    Expect(std::move(answer), timeoutMs, true);
}

// The queue is also empty after an answer has timed out; that case has already recorded its own
// failure.
bool AllModalsAnswered() {
    return Pending().empty();
}

// The body runs before the time is checked, so Pump(0) still processes one round of events.
void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (t.elapsed() < ms);
}

// The condition is tested before the clock, so success in the last round counts. A timeout returns
// false and records no failure itself.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

QString SaveScreenshot(QWidget* widget, const QString& name) {
    QDir dir(QStringLiteral(CORVELANE_BUILD_DIR "/screenshots"));
    dir.mkpath(".");
    QString path = dir.filePath(name + ".png");
    widget->grab().save(path);
    return path;
}

// Both strings are written later, when the box appears, so they must outlive this call.
void DismissNextMessageBox(QString* title, QString* text) {
    AnswerNextModal([title, text](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        *title = box->windowTitle();
        *text = box->text();
        box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
    });
}

void AnswerFileDialog(const std::string& path, std::function<void(QWidget* dialog)> inside) {
    AnswerNextModal([path, inside](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(fd, nullptr);
        // The delay lets the dialog finish opening. With fd as context, the call is dropped if the
        // dialog is destroyed first.
        QTimer::singleShot(150, fd, [fd, path, inside] {
            if (inside) inside(fd);
            if (path.empty()) {
                fd->reject();
                return;
            }
            // This child belongs to Qt's own file dialog, so the dialog must not be a native one.
            fd->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(path));
            // Called by name because accept is protected in QFileDialog.
            QMetaObject::invokeMethod(fd, "accept");
        });
    });
}

void AnswerMessageBox(const char* press, QString* text, QString* defaultButton, const char* screenshot) {
    AnswerNextModal([=](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        QTimer::singleShot(100, box, [=] {
            if (text) *text = box->text();
            if (defaultButton) *defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            if (screenshot) SaveScreenshot(box, screenshot);
            QAbstractButton* button = press ? FindButton(box, press) : nullptr;
            if (press && !button) {
                ADD_FAILURE() << "No button " << press;
                box->reject();
            } else if (button) {
                button->click();
            } else {
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
    });
}

// The text must match exactly, mnemonic included: "&Non", not "Non". Returns null when no button
// matches.
QAbstractButton* FindButton(QWidget* dialog, const QString& text) {
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// Runs from a timer all the time the tests run.
class ModalWatchdog : public QObject {
public:
    ModalWatchdog() {
        timer_.setInterval(50);
        connect(&timer_, &QTimer::timeout, this, &ModalWatchdog::Check);
        timer_.start();
    }

private:
    void Check() {
        auto& pending = Pending();
        QWidget* modal = OpenModal();
        const bool working = IsWorkProgressDialog(modal);
        if (!pending.empty()) {
            PendingAnswer& next = pending.front();
            if (modal && !Answered(modal) && working == next.progressDialog) {
                auto answer = std::move(next.answer);
                pending.pop_front();
                if (!pending.empty()) pending.front().since.restart();
                answered_.emplace_back(modal);
                // Hidden, it may be shown again for a new answer (a dialog
                // object kept for its next use).
                modal->installEventFilter(this);
                answer(modal);
                return;
            }
            // Behind the progress dialog the program is busy, not missing a window.
            if (working) next.since.restart();
            if (next.since.elapsed() > next.timeoutMs) {
                ADD_FAILURE() << "An expected modal window did not appear";
                pending.pop_front();
                if (!pending.empty()) pending.front().since.restart();
            }
        }
        if (!modal || working) {
            // The progress dialog stays until the work ends, as it should.
            if (!modal) answered_.clear();
            seen_ = nullptr;
            return;
        }
        // Still closing after its answer, or a modal window answered before
        // (the icon window, say) that its own dialogs have closed back to.
        if (Answered(modal)) return;
        // A window no answer waits for (or not the one the next answer
        // waits for): fail, and close it so that the test does not hang.
        if (modal != seen_) {
            seen_ = modal;
            seenFor_.start();
            return;
        }
        if (seenFor_.elapsed() > 300) {
            ADD_FAILURE() << "Unexpected modal window: " << modal->metaObject()->className() << " \""
                          << modal->windowTitle().toStdString() << "\"";
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
            seen_ = nullptr;
        }
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide) {
            watched->removeEventFilter(this);
            answered_.erase(std::remove_if(answered_.begin(), answered_.end(),
                                           [watched](const QPointer<QWidget>& a) { return !a || a == watched; }),
                            answered_.end());
        }
        return false;
    }
    // Each window takes one answer: a window answered earlier that is on top
    // again, between one of its dialogs and the next, must not take the
    // answer that waits for that next dialog.
    bool Answered(const QWidget* w) const {
        for (const QPointer<QWidget>& a : answered_)
            if (a == w) return true;
        return false;
    }
    QTimer timer_;
    QPointer<QWidget> seen_;
    // Guarded pointers: a closed box on the stack may be followed by another
    // at the same address, and a closed one drops out by itself.
    std::vector<QPointer<QWidget>> answered_;
    QElapsedTimer seenFor_;
};

// Fails a test that ends with answers still waiting.
class PendingAnswerCheck : public ::testing::EmptyTestEventListener {
    // Leftover answers are cleared so that they cannot act on the next test's windows through
    // captured variables that no longer exist.
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (!Pending().empty()) {
            Pending().clear();
            ADD_FAILURE() << "A modal window the test expected never appeared";
        }
    }
};

void InstallWatchdog() {
    // Owned by the application, which outlives every test.
    auto* watchdog = new ModalWatchdog;
    watchdog->setParent(QCoreApplication::instance());
    ::testing::UnitTest::GetInstance()->listeners().Append(new PendingAnswerCheck);
}

} // namespace corvelane::test
