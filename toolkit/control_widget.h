#pragma once
// The QWidget side of a control: a widget class template that hands every
// event to its control first, and the link by which the layer finds the
// control of any widget.

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include "toolkit/controls.h"

namespace corvelane {

class ControlWidgetLink {
public:
    virtual ~ControlWidgetLink() = default;
    TControl* LinkedControl() const { return control_; }
    void DetachControl() { control_ = nullptr; }
    // Whether the control paints the widget itself (false: the Qt widget does).
    bool paintsItself = true;

protected:
    explicit ControlWidgetLink(TControl* control) : control_(control) {}
    TControl* control_;
};

template <class Base> class TControlWidget : public Base, public ControlWidgetLink {
public:
    explicit TControlWidget(TControl* control, QWidget* parent = nullptr)
        : Base(parent), ControlWidgetLink(control) {
        this->setMouseTracking(true);
    }

protected:
    bool event(QEvent* e) override {
        if (control_ && e->type() != QEvent::Paint && control_->HandleEvent(e)) return true;
        return Base::event(e);
    }
    void paintEvent(QPaintEvent* e) override {
        if (!control_ || !paintsItself) {
            Base::paintEvent(e);
            return;
        }
        QPainter painter(this);
        painter.setClipRegion(e->region());
        control_->PaintWidget(painter);
    }
};

// The control a widget belongs to: the widget's own or that of the nearest
// parent widget that has one.
TControl* ControlOfWidget(QWidget* widget);

} // namespace corvelane
