#pragma once
// TExTrackBar: the track bar with value labels painted under or beside its
// ticks, after the bar itself has painted. It labels Min and Max at the two
// ends and every interior value that is a multiple of LabelsInterval; each
// label shows the value multiplied or divided by LabelsFactor, rounded half
// to even, followed by LabelsText. A disabled bar shows its labels engraved.

#include <memory>
#include <string>

#include "controls/ex_trackbar_geometry.h"
#include "controls/track_bar.h"

namespace corvelane {

class TQtCanvas;

class TExTrackBar : public TTrackBar {
public:
    explicit TExTrackBar(TComponent* owner);
    ~TExTrackBar() override;

    bool Labels() const { return labels_; }
    // Writing true moves top-left ticks to the bottom or right and makes any
    // tick style automatic (labels need automatic ticks).
    void SetLabels(bool value);
    bool LabelsFirstLast() const { return settings_.FirstLast; }
    void SetLabelsFirstLast(bool value);
    int LabelsLeftTop() const { return settings_.LeftTop; }
    void SetLabelsLeftTop(int value);
    const std::string& LabelsText() const { return settings_.Text; }
    void SetLabelsText(const std::string& value);
    int LabelsFactor() const { return settings_.Factor; }
    // A write of 0 is ignored.
    void SetLabelsFactor(int value);
    TLabelsFactorOperation LabelsFactorOperation() const { return settings_.FactorOperation; }
    void SetLabelsFactorOperation(TLabelsFactorOperation value);
    int LabelsInterval() const { return settings_.Interval; }
    // Values below 1 are stored as 1.
    void SetLabelsInterval(int value);
    bool SelEnable() const { return selEnable_; }
    // Sets or clears the selection-range style on the existing window.
    void SetSelEnable(bool value);

    const TrackBarLabelSettings& LabelSettings() const { return settings_; }

    bool HandleEvent(QEvent* event) override;
    std::string ClassName() const override { return "TExTrackBar"; }

protected:
    void CreateParams(TCreateParams& params) override;
    void PaintWindow(QPainter& painter) override;
    // The bar's own colour or its parent's changed: recreate the window so
    // the bar repaints with the new colour.
    void ColorChanged() override;

private:
    std::unique_ptr<TQtCanvas> labelCanvas_;
    bool labels_ = true;
    TrackBarLabelSettings settings_;
    bool selEnable_ = false;
};

} // namespace corvelane
