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
#include <QPointer>
#include <QTimer>
#include <deque>
#include <gtest/gtest.h>

namespace corvelane::test {

namespace {
struct PendingAnswer {
    std::function<void(QWidget*)> answer;
    QElapsedTimer since;
    int timeoutMs;
};
std::deque<PendingAnswer>& Pending() {
    static std::deque<PendingAnswer> pending;
    return pending;
}

QWidget* OpenModal() {
    if (QWidget* w = QApplication::activeModalWidget()) return w;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isModal()) return w;
    return nullptr;
}
} // namespace

void AnswerNextModal(std::function<void(QWidget*)> answer, int timeoutMs) {
    PendingAnswer p{std::move(answer), QElapsedTimer(), timeoutMs};
    p.since.start();
    Pending().push_back(std::move(p));
}

bool AllModalsAnswered() {
    return Pending().empty();
}

void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (t.elapsed() < ms);
}

QString SaveScreenshot(QWidget* widget, const QString& name) {
    QDir dir(QStringLiteral(CORVELANE_BUILD_DIR "/screenshots"));
    dir.mkpath(".");
    QString path = dir.filePath(name + ".png");
    widget->grab().save(path);
    return path;
}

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
        QTimer::singleShot(150, fd, [fd, path, inside] {
            if (inside) inside(fd);
            if (path.empty()) {
                fd->reject();
                return;
            }
            fd->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(path));
            QMetaObject::invokeMethod(fd, "accept");
        });
    });
}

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
        if (!pending.empty()) {
            if (modal && modal != lastAnswered_) {
                auto answer = std::move(pending.front().answer);
                pending.pop_front();
                lastAnswered_ = modal;
                answer(modal);
                return;
            }
            if (pending.front().since.elapsed() > pending.front().timeoutMs) {
                ADD_FAILURE() << "An expected modal window did not appear";
                pending.pop_front();
            }
            if (!modal) lastAnswered_ = nullptr;
            return;
        }
        if (!modal) {
            lastAnswered_ = nullptr;
            seen_ = nullptr;
            return;
        }
        if (modal == lastAnswered_) return; // still closing after its answer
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
    QTimer timer_;
    QPointer<QWidget> seen_;
    // Guarded pointers: a closed box on the stack may be followed by another at the same address.
    QPointer<QWidget> lastAnswered_;
    QElapsedTimer seenFor_;
};

// Fails a test that ends with answers still waiting.
class PendingAnswerCheck : public ::testing::EmptyTestEventListener {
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
