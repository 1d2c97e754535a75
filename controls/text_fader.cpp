/*
 * Cross-fades through a list of text lines, driven by a one-shot timer. Each Tick advances the
 * state in line_, fade_ and fading_, arms the timer again and invalidates; PaintWidget draws from
 * that state without changing it. A Tick that returns without calling Schedule leaves the fader at
 * rest.
 */
#include "controls/text_fader.h"

#include <QPainter>
#include <QTimer>
#include <algorithm>

#include "toolkit/application.h"
#include "toolkit/qt_text.h"

namespace corvelane {

TTextFader::TTextFader(TComponent* owner) : TGraphicControl(owner), timer_(std::make_unique<QTimer>()) {
    timer_->setSingleShot(true);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { Dispatch([this] { Tick(); }); });
    SetBounds(Left(), Top(), 200, 60);
}

TTextFader::~TTextFader() = default;

void TTextFader::SetLines(std::vector<std::string> lines) {
    lines_ = std::move(lines);
    line_ = 0;
    fade_ = 0;
    fading_ = false;
    cycles_ = 0;
    // Restarts the wait for the new first line. A fader that has finished its cycles is inactive
    // and needs SetActive(true) to move again.
    if (active_) Schedule(LineDelay);
    Invalidate();
}

void TTextFader::SetAlignment(TAlignment value) {
    alignment_ = value;
    Invalidate();
}

void TTextFader::SetWordWrap(bool value) {
    wordWrap_ = value;
    Invalidate();
}

void TTextFader::SetTransparent(bool value) {
    transparent_ = value;
    Invalidate();
}

void TTextFader::SetActive(bool value) {
    if (value == active_) return;
    active_ = value;
    if (active_) {
        cycles_ = 0;
        // Stopping keeps line_ and fade_, so a fader stopped in mid-fade resumes there, with a new
        // count of cycles.
        Schedule(fading_ ? FadeDelay : LineDelay);
    } else {
        timer_->stop();
    }
}

void TTextFader::Schedule(int ms) {
    timer_->start(std::max(1, ms));
}

int TTextFader::NextLine() const {
    return lines_.empty() ? 0 : (line_ + 1) % static_cast<int>(lines_.size());
}

void TTextFader::Tick() {
    if (!active_ || lines_.size() < 2) return;
    // A hidden fader waits where it is, so that a window kept hidden from
    // start-up to the end costs no repaints.
    if (!Showing()) {
        Schedule(LineDelay);
        return;
    }
    if (!fading_) {
        // The last line of the last cycle stays.
        if (NextLine() == 0 && RepeatCount > 0 && cycles_ + 1 >= RepeatCount) {
            // With RepeatCount 2, the first arrival at the last line tests 1 >= 2 and wraps; the
            // second tests 2 >= 2 and stops.
            active_ = false;
            return;
        }
        fading_ = true;
        fade_ = 0;
    }
    // The step is at least 1, so a fade does end. A step of 4 takes 25 ticks, the first of them
    // directly after the line's wait.
    fade_ = std::min(100, fade_ + std::max(1, FadeStep));
    if (fade_ >= 100) {
        if (NextLine() == 0) ++cycles_;
        line_ = NextLine();
        fade_ = 0;
        fading_ = false;
        Schedule(LineDelay);
    } else {
        Schedule(FadeDelay);
    }
    Invalidate();
}

void TTextFader::PaintWidget(QPainter& painter) {
    const QRect area(0, 0, Width(), Height());
    if (!transparent_) painter.fillRect(area, ToQColor(Color()));
    if (lines_.empty()) return;
    int flags = Qt::AlignVCenter;
    switch (alignment_) {
    case TAlignment::taLeftJustify:
        flags |= Qt::AlignLeft;
        break;
    case TAlignment::taRightJustify:
        flags |= Qt::AlignRight;
        break;
    case TAlignment::taCenter:
        flags |= Qt::AlignHCenter;
        break;
    }
    if (wordWrap_) flags |= Qt::TextWordWrap;
    painter.setFont(ToQFont(Font()));
    painter.setPen(ToQColor(Font().Color));
    const auto draw = [&](int index, double opacity) {
        painter.setOpacity(opacity);
        painter.drawText(area, flags, ToQString(lines_[static_cast<std::size_t>(index)]));
    };
    // SetLines resets line_ to 0 and NextLine wraps, so both indexes stay inside the non-empty
    // list.
    draw(line_, 1.0 - fade_ / 100.0);
    if (fade_ > 0) draw(NextLine(), fade_ / 100.0);
    painter.setOpacity(1.0);
}

} // namespace corvelane
