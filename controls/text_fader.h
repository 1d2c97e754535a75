#pragma once
// TTextFader: shows the lines of Lines one at a time inside its rectangle,
// each centred vertically, aligned by Alignment and word-wrapped. A line
// stays LineDelay milliseconds; then the next one (the first again after the
// last) cross-fades in over it, FadeStep percent every FadeDelay
// milliseconds. The cycle repeats RepeatCount times, or without end for 0;
// after the last cycle the last line stays. While the fader is not showing
// it does not move. Active starts and stops it;
// Transparent lets the parent's background show behind the text.

#include <memory>
#include <string>
#include <vector>

#include "toolkit/controls.h"

class QTimer;

namespace corvelane {

class TTextFader : public TGraphicControl {
public:
    explicit TTextFader(TComponent* owner);
    ~TTextFader() override;

    const std::vector<std::string>& Lines() const { return lines_; }
    // Takes the lines and starts again from the first.
    void SetLines(std::vector<std::string> lines);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool value);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);
    bool Active() const { return active_; }
    void SetActive(bool value);
    int LineDelay = 1000;
    int FadeStep = 4;
    int FadeDelay = 30;
    int RepeatCount = 0;

    // The line shown, and how far the next one has faded in over it (0 to
    // 100 percent; 0 while a line stays).
    int LineIndex() const { return line_; }
    int FadePercent() const { return fade_; }

    void PaintWidget(QPainter& painter) override;
    std::string ClassName() const override { return "TTextFader"; }

private:
    void Tick();
    void Schedule(int ms);
    int NextLine() const;
    std::vector<std::string> lines_;
    TAlignment alignment_ = TAlignment::taCenter;
    bool wordWrap_ = true;
    bool transparent_ = false;
    bool active_ = false;
    bool fading_ = false;
    int line_ = 0;
    int fade_ = 0;
    int cycles_ = 0;
    std::unique_ptr<QTimer> timer_;
};

} // namespace corvelane
