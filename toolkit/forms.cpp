/*
 * Implements frameless Qt windows as forms that draw their own frame and caption, plus Win32-style
 * window calls, screen metrics and an application-wide input filter. A form is two widgets: an
 * outer window, which paints the frame and turns close, drop and activation events into form
 * calls, and an inner client widget placed inside that frame. The style bits decide frame width
 * and caption height, and the client rectangle follows from them, so a change of style or bounds
 * goes through LayoutClient and then Resize. InitializeForm loads the layout before OnCreate is
 * raised. ShowModal runs a nested event loop that SetModalResult ends.
 */
#include "toolkit/forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <algorithm>

#include "platform/exceptions.h"
#include "toolkit/application.h"
#include "toolkit/control_widget.h"
#include "toolkit/qt_text.h"
#include "toolkit/std_controls.h"

namespace corvelane {

namespace {
// These sizes are in pixels and come out of a form's outer size. A form with a 3-pixel frame and a
// caption loses 6 pixels of width and 6 + 18 = 24 of height to them.
constexpr int kCaptionHeight = 18;
constexpr int kDialogFrame = 3;
constexpr int kThickFrame = 4;

// The local files a drag carries (a file manager gives file: URLs).
std::vector<std::string> DroppedFiles(const QMimeData* data) {
    // An empty result stands for null data, no URLs and remote URLs alike. The window's drag and
    // drop handling treats it as a refusal.
    std::vector<std::string> files;
    if (data == nullptr || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
    return files;
}
} // namespace

// The top-level window of a form: paints the frame and the caption bar,
// moves the window when its caption bar is dragged, and turns the window
// system's close and activation into the form's.
class FormWindowWidget : public QWidget, public ControlWidgetLink {
public:
    explicit FormWindowWidget(TForm* form)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), ControlWidgetLink(form) {}
    TForm* Form() const { return static_cast<TForm*>(control_); }

protected:
    bool event(QEvent* e) override {
        TForm* form = control_ ? Form() : nullptr;
        if (form) {
            switch (e->type()) {
            case QEvent::Close:
                // Ignoring the event stops Qt from hiding the window itself, so the form's Close
                // alone decides whether the window goes.
                e->ignore();
                Dispatch([&] { form->Close(); });
                return true;
            case QEvent::WindowActivate:
            case QEvent::WindowDeactivate:
                form->HandleEvent(e);
                break;
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                // Qt derives the drag-enter and drag-move events from QDropEvent, so this cast is
                // valid for both. Unless the drag is accepted here, Qt sends no drop afterwards.
                auto* de = static_cast<QDropEvent*>(e);
                if (form->OnDropFiles && !DroppedFiles(de->mimeData()).empty())
                    de->acceptProposedAction();
                else
                    de->ignore();
                return true;
            }
            case QEvent::Drop: {
                auto* de = static_cast<QDropEvent*>(e);
                const std::vector<std::string> files = DroppedFiles(de->mimeData());
                if (!form->OnDropFiles || files.empty()) {
                    de->ignore();
                    return true;
                }
                de->acceptProposedAction();
                Dispatch([&] { form->OnDropFiles(form, files); });
                return true;
            }
            case QEvent::MouseButtonPress: {
                auto* me = static_cast<QMouseEvent*>(e);
                int f = form->FrameWidth();
                int cap = form->CaptionHeight();
                QPoint p = me->position().toPoint();
                // Only the caption rows start a move. With a frame of 3 and a caption of 18 these
                // are y = 3 to 20; row 21 already belongs to the client area. A form without a
                // caption has cap 0 and is never moved from here.
                if (cap > 0 && me->button() == Qt::LeftButton && p.y() >= f && p.y() < f + cap &&
                    windowHandle())
                    windowHandle()->startSystemMove();
                return true;
            }
            default:
                break;
            }
        }
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent*) override {
        if (!control_) return;
        QPainter painter(this);
        Form()->PaintWidget(painter);
    }
};

// The client area of a form: its background in the form's colour; its
// events are the form's own.
// The main form has no caption bar to drag: a left-button drag on its
// background, where no control lies, moves the window instead.
class FormClientWidget : public TControlWidget<QWidget> {
public:
    explicit FormClientWidget(TForm* form, QWidget* parent) : TControlWidget<QWidget>(form, parent) {
        paintsItself = false;
    }

protected:
    bool event(QEvent* e) override {
        // The drag sees the event first and does not consume it, so the form's own mouse handling
        // still receives the same press, move and release.
        if (control_) DragWindow(e);
        return TControlWidget<QWidget>::event(e);
    }

    void DragWindow(QEvent* e) {
        auto* form = static_cast<TForm*>(control_);
        switch (e->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(e);
            // A press that a child control left unhandled also comes here.
            dragging_ = me->button() == Qt::LeftButton && Application && Application->MainForm() == form &&
                        !childAt(me->position().toPoint());
            if (dragging_) {
                dragFrom_ = me->globalPosition().toPoint();
                windowFrom_ = QPoint(form->Left(), form->Top());
            }
            break;
        }
        case QEvent::MouseMove:
            if (dragging_) {
                // Screen coordinates are used because the window moves under the pointer, which
                // would shift local ones. With the window at (100, 50), a press at (300, 200) and
                // the pointer now at (320, 190), the window goes to (120, 40). Counting from the
                // press rather than from the last move keeps errors from adding up.
                const QPoint to =
                    windowFrom_ + static_cast<QMouseEvent*>(e)->globalPosition().toPoint() - dragFrom_;
                form->SetBounds(to.x(), to.y(), form->Width(), form->Height());
            }
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) dragging_ = false;
            break;
        default:
            break;
        }
    }

    void paintEvent(QPaintEvent* e) override {
        if (!control_) return;
        QPainter painter(this);
        painter.fillRect(e->rect(), ToQColor(control_->Color()));
        auto* form = static_cast<TForm*>(control_);
        // OnPaint comes after the background fill, which would otherwise cover what the handler
        // draws.
        if (form->OnPaint) Dispatch([&] { form->OnPaint(form); });
    }

private:
    bool dragging_ = false;
    QPoint dragFrom_;   // the pointer on the screen at the press
    QPoint windowFrom_; // the window's top-left corner then
};

// ---------------------------------------------------------------------------

TForm::TForm(TComponent* owner) : TWinControl(owner) {
    // The order matters: the client needs the window as its parent, and style_ must be set before
    // SetBounds, because the layout derives the client area from it. With the default sizeable
    // border the frame is 4 and the caption 18, so 320 x 240 outside leaves 312 x 214 inside.
    auto* window = new FormWindowWidget(this);
    // Drops reach the window from every control that takes none itself;
    // the window refuses them while the form has no OnDropFiles.
    window->setAcceptDrops(true);
    SetWidget(window);
    client_ = new FormClientWidget(this, window);
    client_->show();
    client_->setFocusPolicy(Qt::NoFocus);
    visible_ = false;
    SetColor(clBtnFace);
    SetParentFont(false);
    style_ = StyleForBorder(borderStyle_);
    SetBounds(0, 0, 320, 240);
}

TForm::~TForm() {
    if (modalLoop_) modalLoop_->quit();
    // By now the derived class's part is already destroyed, so a virtual call made by the handler
    // reaches TForm's version. TForm's own members are still intact.
    if (OnDestroy) Dispatch([&] { OnDestroy(this); });
}

// The border must be set before the client size. SetClientHeight and SetClientWidth add the
// current frame to get the outer size, and a later style change would keep that outer size and
// alter the client area instead. For bsDialog, a stored client size of 200 x 100 gives a window of
// 206 x 124.
void TForm::ReadStoredWindow(const TStoredWindow& s) {
    SetBorderIcons(s.borderIcons);
    SetBorderStyle(s.border);
    SetCaption(s.caption);
    SetClientHeight(s.clientHeight);
    SetClientWidth(s.clientWidth);
    SetColor(s.color);
    TFont font;
    font.Name = "MS Sans Serif";
    font.Color = clWindowText;
    SetFontHeight(font, -11);
    SetFont(font);
    Position = s.position;
}

TPopupMenu* TForm::MakePopupMenu(TNotifyEvent onPopup) {
    auto* menu = Make<TPopupMenu>();
    menu->Name = "PopupMenu1";
    menu->OnPopup = std::move(onPopup);
    // Setting it as the form's own menu makes it the fallback for right clicks on child controls
    // that have none, since RaisePopup climbs the parent chain.
    SetPopupMenu(menu);
    return menu;
}

void TForm::LeaveWithEscape(TNotifyEvent leave) {
    KeyPreview = true;
    // This replaces an OnKeyDown handler set earlier, and a later assignment to OnKeyDown removes
    // the Escape handling again.
    OnKeyDown = [this, leave = std::move(leave)](TObject*, std::uint16_t& key, TShiftState shift) {
        if (key != VK_ESCAPE || shift != 0) return;
        // A zeroed key tells PreviewKey to swallow the event, so the focused control does not see
        // this Escape as well.
        key = 0;
        leave(this);
    };
}

void TForm::InitializeForm() {
    if (created_) return;
    BeginLoading();
    ReadLayout();
    EndLoading();
    // created_ holds back OnResize while the layout is read, since Resize checks it. It is set
    // before OnCreate, so size changes made by that handler are reported. It also makes a second
    // call of this method do nothing.
    created_ = true;
    if (OnCreate) Dispatch([&] { OnCreate(this); });
}

QWidget* TForm::ClientWidget() const {
    return client_;
}

// The tests run from the widest frame down, because a sizeable style also holds the WS_DLGFRAME
// bit inside WS_CAPTION. A form with a caption therefore gets 3 or 4 pixels, and 1 is left for
// WS_BORDER alone. Taking the caption bits from a bsDialog form keeps its 3 pixels through
// DS_MODALFRAME.
int TForm::FrameWidth() const {
    if (style_ & WS_THICKFRAME) return kThickFrame;
    if (style_ & (WS_DLGFRAME | DS_MODALFRAME)) return kDialogFrame;
    if (style_ & WS_BORDER) return 1;
    return 0;
}

int TForm::CaptionHeight() const {
    // WS_CAPTION is two bits (0x00800000 and 0x00400000), so the full mask is compared. A plain
    // nonzero test would show a caption for WS_BORDER alone.
    return (style_ & WS_CAPTION) == WS_CAPTION ? GetSystemMetrics(SM_CYCAPTION) : 0;
}

TRect TForm::ClientRect() const {
    int f = FrameWidth();
    // The lower limit of 0 keeps a window smaller than its own frame from yielding a negative
    // client size.
    return Rect(0, 0, std::max(0, Width() - 2 * f), std::max(0, Height() - 2 * f - CaptionHeight()));
}

void TForm::SetClientWidth(int width) {
    // Width() - ClientWidth() is what the frame takes at the current style, so the requested
    // inside width is turned into an outer one. The position does not change.
    SetBounds(Left(), Top(), width + Width() - ClientWidth(), Height());
}

void TForm::SetClientHeight(int height) {
    SetBounds(Left(), Top(), Width(), height + Height() - ClientHeight());
}

// Works out the style from the border style and the current borderIcons_. The default bsSizeable
// with its three icons gives 0x00C00000 + 0x00040000 + 0x00080000 + 0x00020000 + 0x00010000 =
// 0x00CF0000. Minimize and maximize bits are added for bsSingle and bsSizeable only, and bsNone
// gets no system menu.
std::uint32_t TForm::StyleForBorder(TBorderStyle style) const {
    std::uint32_t s = 0;
    switch (style) {
    case TBorderStyle::bsNone:
        s = WS_POPUP;
        break;
    case TBorderStyle::bsSingle:
    case TBorderStyle::bsToolWindow:
        s = WS_CAPTION;
        break;
    case TBorderStyle::bsSizeable:
    case TBorderStyle::bsSizeToolWin:
        s = WS_CAPTION | WS_THICKFRAME;
        break;
    case TBorderStyle::bsDialog:
        s = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
        break;
    }
    if (style != TBorderStyle::bsNone && (borderIcons_ & biSystemMenu)) s |= WS_SYSMENU;
    if (style == TBorderStyle::bsSingle || style == TBorderStyle::bsSizeable) {
        if (borderIcons_ & biMinimize) s |= WS_MINIMIZEBOX;
        if (borderIcons_ & biMaximize) s |= WS_MAXIMIZEBOX;
    }
    return s;
}

void TForm::SetBorderStyle(TBorderStyle style) {
    if (style == borderStyle_) return;
    borderStyle_ = style;
    exStyle_ = (style == TBorderStyle::bsToolWindow || style == TBorderStyle::bsSizeToolWin)
                   ? (exStyle_ | WS_EX_TOOLWINDOW)
                   : (exStyle_ & ~WS_EX_TOOLWINDOW);
    // The whole style is rebuilt here, so bits changed through SetWindowLongA are lost once the
    // border style changes.
    SetWindowStyle(StyleForBorder(style));
}

void TForm::SetBorderIcons(unsigned icons) {
    if (icons == borderIcons_) return;
    borderIcons_ = icons;
    // Only the three icon bits are exchanged. A caption that was taken away through SetWindowLongA
    // stays away, which rebuilding the full style would undo.
    std::uint32_t keep = style_ & ~(WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    std::uint32_t fresh = StyleForBorder(borderStyle_) & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    SetWindowStyle(keep | fresh);
}

void TForm::SetFormStyle(TFormStyle style) {
    if (style == formStyle_) return;
    formStyle_ = style;
    exStyle_ = style == TFormStyle::fsStayOnTop ? (exStyle_ | WS_EX_TOPMOST) : (exStyle_ & ~WS_EX_TOPMOST);
    ApplyWindowFlags();
}

void TForm::SetWindowStyle(std::uint32_t style) {
    if (style == style_) return;
    // The old client area is measured before style_ changes, since ClientRect depends on it.
    // Removing the caption of a 206 x 124 dialog grows the client area from 200 x 100 to 200 x 118
    // and calls Resize; switching only WS_MINIMIZEBOX leaves it equal and just repaints.
    TRect before = ClientRect();
    style_ = style;
    LayoutClient();
    if (QWidget* w = Widget()) w->update();
    if (ClientRect() != before) Resize();
}

void TForm::ApplyWindowFlags() {
    QWidget* w = Widget();
    if (!w) return;
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
    if (formStyle_ == TFormStyle::fsStayOnTop) flags |= Qt::WindowStaysOnTopHint;
    if (w->windowFlags() != flags) {
        // setWindowFlags hides a visible window, so visibility is noted first and restored
        // afterwards, with the form's recorded bounds applied in between. The comparison above
        // avoids this hide and show when the flags are already right.
        bool wasVisible = w->isVisible();
        w->setWindowFlags(flags);
        w->setGeometry(Left(), Top(), Width(), Height());
        if (wasVisible) w->show();
    }
}

void TForm::SetCaption(const std::string& caption) {
    caption_ = caption;
    if (QWidget* w = Widget()) {
        // The application's title, if there is one, replaces the caption of the main form in the
        // window title only. The painted caption bar still shows caption_.
        bool main = Application && Application->MainForm() == this;
        w->setWindowTitle(ToQString(main && !Application->Title().empty() ? Application->Title() : caption));
        w->update();
    }
}

void TForm::LayoutClient() {
    // There is no client widget until the constructor has made it. Later, a frame of 3 with a
    // caption of 18 puts the client's corner at (3, 21).
    if (!client_) return;
    TRect c = ClientRect();
    client_->setGeometry(FrameWidth(), FrameWidth() + CaptionHeight(), c.Width(), c.Height());
}

void TForm::SetBounds(int left, int top, int width, int height) {
    bool resized = width != Width() || height != Height();
    bool moved = left != Left() || top != Top();
    if (!resized && !moved) return;
    // The fields are stored before the widget is touched, so code that runs in response to the
    // move or the layout reads the new bounds. The widget is held to at least 1 x 1 pixel, while
    // the fields keep the requested size.
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    if (QWidget* w = Widget()) {
        // A fixed size keeps the user and the window system from resizing the window, so a new
        // size has to come through this method.
        w->setFixedSize(std::max(1, width), std::max(1, height));
        w->move(left, top);
    }
    LayoutClient();
    if (resized) Resize();
}

void TForm::Resize() {
    // Controls are realigned even while the layout is loading; only the OnResize event waits for
    // created_.
    AlignControls();
    if (OnResize && created_) OnResize(this);
}

void TForm::ColorChanged() {
    TControl::ColorChanged();
    // The client widget fills its own background with the form's colour, so it needs a repaint of
    // its own.
    if (client_) client_->update();
}

// Runs at each showing, so a centred form returns to the centre even if it was moved while last
// visible. The designed and default positions leave the bounds alone. Centring on a form falls
// back to the screen when that form is missing, hidden or this one; poOwnerFormCenter tries the
// main form if the owner is not a form.
void TForm::PlaceOnShow() {
    TRect area = Rect(0, 0, Screen().Width(), Screen().Height());
    TForm* center = nullptr;
    switch (Position) {
    case TPosition::poScreenCenter:
    case TPosition::poDesktopCenter:
        break;
    case TPosition::poMainFormCenter:
    case TPosition::poOwnerFormCenter:
        center = Application ? Application->MainForm() : nullptr;
        if (Position == TPosition::poOwnerFormCenter)
            if (auto* ownerForm = dynamic_cast<TForm*>(Owner())) center = ownerForm;
        if (center == this || !center || !center->Visible()) center = nullptr;
        if (center) area = center->BoundsRect();
        break;
    default:
        return;
    }
    // On a 1920 x 1080 screen a 320 x 240 form lands at (800, 420). A form larger than the screen
    // would get a negative corner, and the limit below keeps its top left visible. Centred on
    // another form, the result is not limited, as that form may itself lie at negative
    // coordinates.
    int left = area.Left + (area.Width() - Width()) / 2;
    int top = area.Top + (area.Height() - Height()) / 2;
    if (!center) {
        left = std::max(0, left);
        top = std::max(0, top);
    }
    SetBounds(left, top, Width(), Height());
}

void TForm::SetVisible(bool visible) {
    QWidget* w = Widget();
    // Both the recorded state and the widget's real one must match before the call is skipped, so
    // a widget shown or hidden behind the form's back is brought into line.
    if (visible == Visible() && w && w->isVisible() == visible) return;
    visible_ = visible;
    if (!w) return;
    if (visible) {
        PlaceOnShow();
        ApplyWindowFlags();
        w->move(Left(), Top());
        if (Application && Application->MainForm() && Application->MainForm() != this) {
            // winId makes Qt create the native window. Before that windowHandle is null, and the
            // form could not be tied to the main window, which keeps it above that window.
            w->winId();
            if (QWidget* main = Application->MainForm()->Widget();
                main && main->windowHandle() && w->windowHandle())
                w->windowHandle()->setTransientParent(main->windowHandle());
        }
        // OnShow runs before the window appears, so changes its handler makes are in place at the
        // first paint. On hiding the order is reversed: the window goes first, then OnHide.
        DoShow();
        w->show();
        w->raise();
        w->activateWindow();
        // A control chosen while the form was hidden was only recorded by SetActiveControl; it
        // gets the focus now.
        if (activeControl_ && activeControl_->CanFocus()) activeControl_->SetFocus();
    } else {
        w->hide();
        DoHide();
    }
}

void TForm::DoShow() {
    if (OnShow) Dispatch([&] { OnShow(this); });
}

void TForm::DoHide() {
    if (OnHide) Dispatch([&] { OnHide(this); });
}

bool TForm::Active() const {
    return active_;
}

void TForm::Activate() {
    active_ = true;
    if (OnActivate) OnActivate(this);
}

void TForm::Deactivate() {
    active_ = false;
    if (OnDeactivate) OnDeactivate(this);
}

void TForm::SetActiveControl(TWinControl* control) {
    activeControl_ = control;
    if (control && Visible() && control->CanFocus()) control->SetFocus();
}

void TForm::FocusChanged(TWinControl* control) {
    // The form itself is not recorded, so the last focused control inside it stays the active one.
    if (control != this) activeControl_ = control;
}

void TForm::SetModalResult(TModalResult result) {
    modalResult_ = result;
    // Outside a modal run the result is just stored. Setting mrNone clears an answer and leaves
    // the loop running.
    if (modal_ && result != mrNone && modalLoop_) modalLoop_->quit();
}

TModalResult TForm::ShowModal() {
    if (modal_ || (Widget() && Widget()->isVisible()))
        throw EInvalidOperation("Impossible de rendre modale une fenêtre visible");
    QWidget* w = Widget();
    modal_ = true;
    modalResult_ = mrNone;
    // Qt applies a change of modality only to a hidden window, so this comes before Show.
    w->setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    modalLoop_ = &loop;
    // Restores the form's state on each way out, including an exception from a handler. Otherwise
    // modal_ would stay set and the next ShowModal would throw.
    struct Restore {
        TForm* form;
        ~Restore() {
            form->modalLoop_ = nullptr;
            form->modal_ = false;
            if (QWidget* w = form->Widget()) w->setWindowModality(Qt::NonModal);
        }
    } restore{this};
    Show();
    while (!(Application && Application->Terminated())) {
        // A handler run during Show may have answered already. Its quit reaches a loop that is not
        // running yet and has no effect, so entering exec then would wait for an answer already
        // given.
        if (modalResult_ == mrNone) loop.exec();
        if (Application && Application->Terminated()) break;
        if (modalResult_ == mrNone) {
            // The loop ended without an answer (the form went away): cancel.
            modalResult_ = mrCancel;
        }
        // Closing a modal form asks its handlers, which may refuse.
        bool canClose = true;
        if (OnCloseQuery) Dispatch([&] { OnCloseQuery(this, canClose); });
        TCloseAction action = TCloseAction::caHide;
        if (canClose && OnClose) Dispatch([&] { OnClose(this, action); });
        if (!canClose || action == TCloseAction::caNone) {
            // A refusal discards the answer and goes back to waiting. If mrOk was set and
            // OnCloseQuery clears canClose, the form stays open and a new result is needed.
            modalResult_ = mrNone;
            continue;
        }
        break;
    }
    // The result can still be mrNone when the application terminates during the wait, and the
    // caller then gets mrCancel. An answer given before termination is returned without asking the
    // close handlers.
    TModalResult result = modalResult_ == mrNone ? mrCancel : modalResult_;
    Hide();
    return result;
}

void TForm::Close() {
    // A modal form is only cancelled here. ShowModal then asks OnCloseQuery and OnClose, so asking
    // them here too would raise them twice for one close.
    if (modal_) {
        SetModalResult(mrCancel);
        return;
    }
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    if (!canClose) return;
    bool main = Application && Application->MainForm() == this;
    // The default action goes to OnClose by reference, and a handler can veto with caNone.
    // Otherwise the main form ends the application, while another form is hidden and can be shown
    // again.
    TCloseAction action = main ? TCloseAction::caFree : TCloseAction::caHide;
    if (OnClose) OnClose(this, action);
    if (action == TCloseAction::caNone) return;
    if (main) {
        Application->Terminate();
        return;
    }
    Hide();
}

void TForm::QueryNewPalette(bool) {
    // A true-colour display has no palette to realise, whether the request
    // comes at once (from a paint) or after the current message.
}

void TForm::PreviewKeyDown(std::uint16_t& key, TShiftState shift) {
    if (OnKeyDown) OnKeyDown(this, key, shift);
}

bool TForm::HandleEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowActivate:
        Dispatch([&] { Activate(); });
        return false;
    case QEvent::WindowDeactivate:
        Dispatch([&] { Deactivate(); });
        return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // The form's own key handler runs as its key preview (or not at all):
        // keys reaching the client area are not handled a second time.
        return false;
    default:
        return TWinControl::HandleEvent(event);
    }
}

void TForm::PaintWidget(QPainter& painter) {
    QWidget* w = Widget();
    const int width = w->width(), height = w->height();
    const int f = FrameWidth();
    const QColor face = ToQColor(clBtnFace), light = ToQColor(clBtnHighlight), shadow = ToQColor(clBtnShadow),
                 dark = ToQColor(cl3DDkShadow);
    painter.fillRect(0, 0, width, height, face);
    if (f == 1) {
        painter.setPen(dark);
        painter.drawRect(0, 0, width - 1, height - 1);
    } else if (f >= 2) {
        // The raised frame of a dialog: light on the top and left, shadow on
        // the bottom and right.
        auto edge = [&](int inset, const QColor& topLeft, const QColor& bottomRight) {
            // The light lines stop one pixel short, which leaves the top right and bottom left
            // corners to the shadow colour. At width 100 and inset 0 the top line covers x = 0 to
            // 98 and the right edge is drawn at x = 99.
            painter.setPen(topLeft);
            painter.drawLine(inset, inset, width - 2 - inset, inset);
            painter.drawLine(inset, inset, inset, height - 2 - inset);
            painter.setPen(bottomRight);
            painter.drawLine(inset, height - 1 - inset, width - 1 - inset, height - 1 - inset);
            painter.drawLine(width - 1 - inset, inset, width - 1 - inset, height - 1 - inset);
        };
        edge(0, face, dark);
        edge(1, light, shadow);
    }
    int cap = CaptionHeight();
    if (cap > 0) {
        // The bar is one row shorter than the caption, so a line in face colour separates it from
        // the client area. With a frame of 3 and a caption of 18 it fills rows 3 to 19, row 20
        // stays free and the client begins at 21.
        QRect bar(f, f, width - 2 * f, cap - 1);
        painter.fillRect(bar, ToQColor(Active() ? clActiveCaption : clInactiveCaption));
        TFont captionFont = Font();
        captionFont.Style |= fsBold;
        painter.setFont(ToQFont(captionFont));
        painter.setPen(ToQColor(clCaptionText));
        painter.drawText(bar.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft, ToQString(caption_));
    }
}

// ---------------------------------------------------------------------------
// Window calls

TForm* FormOfWindow(HWND hwnd) {
    // The cast succeeds for a form's outer window only. The client widget, child controls, other
    // Qt windows and null give null.
    if (auto* w = dynamic_cast<FormWindowWidget*>(hwnd)) return w->Form();
    return nullptr;
}

std::uint32_t GetWindowLongA(HWND hwnd, int index) {
    TForm* form = FormOfWindow(hwnd);
    if (!form) return 0;
    // An index other than these two gives 0, as does a window that is no form, so 0 does not tell
    // an empty style from a failed call.
    return index == GWL_STYLE ? form->WindowStyle() : index == GWL_EXSTYLE ? form->ExStyle() : 0;
}

std::uint32_t SetWindowLongA(HWND hwnd, int index, std::uint32_t value) {
    // Only the style of a form can be written. Other requests change nothing and return 0; a
    // successful one returns the style as it was before.
    TForm* form = FormOfWindow(hwnd);
    if (!form || index != GWL_STYLE) return 0;
    std::uint32_t old = form->WindowStyle();
    form->SetWindowStyle(value);
    return old;
}

bool GetWindowRect(HWND hwnd, TRect& rect) {
    if (!hwnd) return false;
    if (TForm* form = FormOfWindow(hwnd)) {
        // A form reports its recorded bounds rather than Qt's geometry, so the result agrees with
        // Left, Top, Width and Height even before the window is shown.
        rect = form->BoundsRect();
        return true;
    }
    QRect g = hwnd->isWindow() ? hwnd->frameGeometry() : QRect(hwnd->mapToGlobal(QPoint(0, 0)), hwnd->size());
    rect = FromQRect(g);
    return true;
}

HWND GetParent(HWND hwnd) {
    return hwnd ? hwnd->parentWidget() : nullptr;
}

bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint) {
    if (!hwnd) return false;
    if (TForm* form = FormOfWindow(hwnd)) {
        // Going through SetBounds keeps the form's fields, fixed size and client layout in step
        // with the window. For other widgets x and y are relative to the parent, as Qt's move
        // takes them.
        form->SetBounds(x, y, width, height);
    } else {
        hwnd->resize(width, height);
        hwnd->move(x, y);
    }
    if (repaint) hwnd->update();
    return true;
}

// ---------------------------------------------------------------------------
// Screen

int TScreen::Width() const {
    QScreen* s = QGuiApplication::primaryScreen();
    // Without a screen the size is 0. PlaceOnShow then gets a negative corner for a screen-centred
    // form and limits it to (0, 0).
    return s ? s->geometry().width() : 0;
}

int TScreen::Height() const {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 0;
}

TForm* TScreen::ActiveForm() const {
    // The active window may be one that is no form, such as a file dialog, and the result is then
    // null.
    if (QWidget* w = QApplication::activeWindow()) return FormOfWindow(w);
    return nullptr;
}

TScreen& Screen() {
    static TScreen screen;
    return screen;
}

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN:
        return Screen().Width();
    case SM_CYSCREEN:
        return Screen().Height();
    case SM_CYCAPTION:
        // CaptionHeight reads this same value, so code that adjusts a window's height by this
        // metric matches the caption the form paints.
        return kCaptionHeight;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return kDialogFrame;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXVIRTUALSCREEN:
    case SM_CYVIRTUALSCREEN: {
        QScreen* s = QGuiApplication::primaryScreen();
        if (!s) return 0;
        // The virtual geometry spans the screens of the combined desktop, while SM_CXSCREEN and
        // SM_CYSCREEN give the primary screen alone.
        QRect v = s->virtualGeometry();
        return index == SM_CXVIRTUALSCREEN ? v.width() : v.height();
    }
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// The application-wide event filter

namespace {
// Sees events before their target does; returning true swallows them. Only a key that a preview
// handler has set to 0 is swallowed, while a right-button release goes on to its widget after the
// popup.
class FormEventFilter : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return PreviewKey(object, static_cast<QKeyEvent*>(event));
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::RightButton) RaisePopup(object, me->globalPosition().toPoint());
            return false;
        }
        default:
            return false;
        }
    }

private:
    static bool PreviewKey(QObject* object, QKeyEvent* event) {
        auto* widget = qobject_cast<QWidget*>(object);
        if (!widget) return false;
        // A key event travels up the widget tree; preview it only once, at
        // the widget it was first given to.
        QWidget* focus = QApplication::focusWidget();
        if (focus ? widget != focus : !widget->isWindow()) return false;
        TForm* form = OwnForm(widget);
        if (!form || !form->KeyPreview) return false;
        std::uint16_t key = VirtualKeyOf(*event);
        // A key without a virtual key code is left to the widget. Otherwise 0 would mean both
        // unknown and handled, and the return below would swallow it.
        if (key == 0) return false;
        TShiftState shift = ShiftStateOf(event->modifiers(), QApplication::mouseButtons());
        if (event->type() == QEvent::KeyPress)
            Dispatch([&] { form->PreviewKeyDown(key, shift); });
        else if (form->OnKeyUp)
            Dispatch([&] { form->OnKeyUp(form, key, shift); });
        return key == 0;
    }

    // The form of a widget whose own top-level window is that form's. A
    // file dialog is a child of the main form without being part of it: a
    // click or a key in it is not the form's.
    static TForm* OwnForm(QWidget* widget) {
        TControl* control = widget ? ControlOfWidget(widget) : nullptr;
        TForm* form = control ? control->ParentForm() : nullptr;
        return form && form->Widget() == widget->window() ? form : nullptr;
    }

    static void RaisePopup(QObject* object, QPoint globalPos) {
        auto* widget = qobject_cast<QWidget*>(object);
        if (!OwnForm(widget)) return;
        TControl* control = ControlOfWidget(widget);
        // The nearest control with a menu decides, starting at the clicked one. A menu with
        // AutoPopup off ends the search too, so a control can block its parents' menus that way.
        // PopupComponent names the control that was clicked, not the one that owns the menu.
        for (TControl* c = control; c; c = c->Parent()) {
            if (TPopupMenu* menu = c->PopupMenu()) {
                if (menu->AutoPopup) {
                    menu->PopupComponent = control;
                    Dispatch([&] { menu->Popup(globalPos.x(), globalPos.y()); });
                }
                return;
            }
        }
    }
};
} // namespace

void InstallFormEventFilter() {
    // The application owns the filter, and the QPointer turns null when the application deletes
    // it. Repeated calls therefore add no second filter, yet a new application object can get one.
    // A call before an application exists does nothing and may be repeated later.
    static QPointer<QObject> installed;
    if (installed || !QCoreApplication::instance()) return;
    auto* filter = new FormEventFilter;
    filter->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
    installed = filter;
}

} // namespace corvelane
