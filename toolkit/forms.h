#pragma once
// Forms: top-level windows without Qt's title bar. The layer paints the
// window frame itself around a client area of the stored size: a thin dialog
// frame, and a caption bar only while the window's style holds both caption
// bits (WS_BORDER and WS_DLGFRAME). Forms cannot be resized; they can be
// dragged only by a caption bar they show. A right click anywhere on a form
// raises its popup menu's OnPopup. A system close of the main form ends the
// program at once.
//
// A form's Left, Top, Width and Height are those of the whole window, frame
// included, as on the old platform; ClientWidth and ClientHeight are the
// inside. Changing the style keeps the outer size, so the client area
// changes, unless the caller adjusts the height as TTitlebar does.

#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/controls.h"

class QWidget;
class QEventLoop;

namespace corvelane {

class TPopupMenu;

enum class TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum class TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};
enum class TFormStyle { fsNormal, fsStayOnTop };
enum class TCloseAction { caNone, caHide, caFree, caMinimize };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };

using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrAll = 8;
constexpr TModalResult mrNoToAll = 9;
constexpr TModalResult mrYesToAll = 10;

using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;
using TCloseQueryEvent = std::function<void(TObject* sender, bool& canClose)>;
// Files dropped on a form from the file manager, in the order given.
using TDropFilesEvent = std::function<void(TObject* sender, const std::vector<std::string>& files)>;

// Window styles and the calls that read and change them.
using HWND = QWidget*;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr std::uint32_t WS_POPUP = 0x80000000u;
constexpr std::uint32_t WS_CAPTION = 0x00C00000u;
constexpr std::uint32_t WS_BORDER = 0x00800000u;
constexpr std::uint32_t WS_DLGFRAME = 0x00400000u;
constexpr std::uint32_t WS_SYSMENU = 0x00080000u;
constexpr std::uint32_t WS_THICKFRAME = 0x00040000u;
constexpr std::uint32_t WS_MINIMIZEBOX = 0x00020000u;
constexpr std::uint32_t WS_MAXIMIZEBOX = 0x00010000u;
constexpr std::uint32_t DS_MODALFRAME = 0x00000080u;
constexpr std::uint32_t WS_EX_TOPMOST = 0x00000008u;
constexpr std::uint32_t WS_EX_TOOLWINDOW = 0x00000080u;

class TForm;
// The form whose window is hwnd, or null.
TForm* FormOfWindow(HWND hwnd);
std::uint32_t GetWindowLongA(HWND hwnd, int index);
std::uint32_t SetWindowLongA(HWND hwnd, int index, std::uint32_t value);
// The window's rectangle in screen pixels (false for a null window).
bool GetWindowRect(HWND hwnd, TRect& rect);
HWND GetParent(HWND hwnd);
bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint);

class TForm : public TWinControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    // Reads the layout (ReadLayout) in the loading state, calls Loaded on
    // every component, then raises OnCreate. Called once, by
    // TApplication::CreateForm or MakeForm.
    void InitializeForm();

    HWND Handle() const { return Widget(); }
    QWidget* ClientWidget() const override;
    TRect ClientRect() const override;
    void SetClientWidth(int width);
    void SetClientHeight(int height);

    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle style);
    unsigned BorderIcons() const { return borderIcons_; }
    void SetBorderIcons(unsigned icons);
    TFormStyle FormStyle() const { return formStyle_; }
    void SetFormStyle(TFormStyle style);
    // The window style bits (GWL_STYLE), as the border style gave them.
    std::uint32_t WindowStyle() const { return style_; }
    void SetWindowStyle(std::uint32_t style);
    std::uint32_t ExStyle() const { return exStyle_; }
    // Width of the frame on each side and height of the caption bar.
    int FrameWidth() const;
    int CaptionHeight() const;

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    TPosition Position = TPosition::poDesigned;
    bool KeyPreview = false;
    bool DoubleBuffered = false;
    TPopupMenu* FormPopupMenu() const { return PopupMenu(); }

    TWinControl* ActiveControl() const { return activeControl_; }
    void SetActiveControl(TWinControl* control);
    // Records the control that took the focus.
    void FocusChanged(TWinControl* control);

    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult result);
    bool Modal() const { return modal_; }
    TModalResult ShowModal();
    void Close();
    bool Active() const;
    // Asks the form to realise its picture palette; the display is true
    // colour, so there is none to realise. sendNow: handled at once, else
    // after the current message.
    void QueryNewPalette(bool sendNow);

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TNotifyEvent OnResize;
    TNotifyEvent OnPaint;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;
    // While set, the form accepts files dropped anywhere on it (local files
    // only: a drag that carries none is refused).
    TDropFilesEvent OnDropFiles;

    void SetBounds(int left, int top, int width, int height) override;
    void SetVisible(bool visible) override;
    bool HandleEvent(QEvent* event) override;
    void PaintWidget(QPainter& painter) override;
    // The form's key preview: called before the focused control sees a key.
    void PreviewKeyDown(std::uint16_t& key, TShiftState shift);

    std::string ClassName() const override { return "TForm"; }

protected:
    // Builds the form's controls and sets its properties, as the stored
    // layout of the old platform did. Runs in the loading state.
    virtual void ReadLayout() {}

    // The settings every stored window begins with, in the order the layouts
    // stored them; the font is "MS Sans Serif" of height -11.
    struct TStoredWindow {
        TBorderStyle border;
        unsigned borderIcons;
        const char* caption;
        int clientWidth, clientHeight;
        TColor color;
        TPosition position;
    };
    void ReadStoredWindow(const TStoredWindow& settings);
    // Makes the form's popup menu "PopupMenu1", whose OnPopup is onPopup.
    TPopupMenu* MakePopupMenu(TNotifyEvent onPopup);
    // Escape without a modifier runs leave (the handler that closes the
    // window), through the form's key preview: a frameless window has no
    // close box, and a full-screen one leaves nothing else to click.
    void LeaveWithEscape(TNotifyEvent leave);
    void Resize() override;
    void ColorChanged() override;
    virtual void DoShow();
    virtual void DoHide();
    virtual void Activate();
    virtual void Deactivate();
    void PlaceOnShow();
    void ApplyWindowFlags();
    void LayoutClient();

private:
    friend class FormClientWidget;
    std::uint32_t StyleForBorder(TBorderStyle style) const;
    TBorderStyle borderStyle_ = TBorderStyle::bsSizeable;
    unsigned borderIcons_ = biSystemMenu | biMinimize | biMaximize;
    TFormStyle formStyle_ = TFormStyle::fsNormal;
    std::uint32_t style_ = 0;
    std::uint32_t exStyle_ = 0;
    std::string caption_;
    TWinControl* activeControl_ = nullptr;
    TModalResult modalResult_ = mrNone;
    bool modal_ = false;
    bool active_ = false;
    bool created_ = false;
    QEventLoop* modalLoop_ = nullptr;
    QWidget* client_ = nullptr;
};

// Makes a form owned by owner and reads its layout (forms made after start-up
// and in tests).
template <class T, class... Args> T* MakeForm(TComponent* owner, Args&&... args) {
    T* form = owner->Make<T>(std::forward<Args>(args)...);
    form->InitializeForm();
    return form;
}

// The screen: the primary screen's size and the active form.
struct TScreen {
    int Width() const;
    int Height() const;
    TForm* ActiveForm() const;
};
TScreen& Screen();

// Window system metrics of the old platform.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXVIRTUALSCREEN = 78;
constexpr int SM_CYVIRTUALSCREEN = 79;
int GetSystemMetrics(int index);

// Installs the application-wide filter that raises popup menus on a right
// click and gives forms with KeyPreview the keys first.
void InstallFormEventFilter();

} // namespace corvelane
