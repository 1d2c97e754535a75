#pragma once
// Basic types of the picture model: colours, rectangles, the object roots and
// the event types every class uses.

#include <cstdint>
#include <functional>
#include <string>

namespace corvelane {

// Colour value 0x00BBGGRR (red in the lowest byte). A high byte of 0x80
// marks a system colour, resolved by ColorToRGB.
using TColor = std::uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// System colours: 0x80000000 | the Windows COLOR_ index.
constexpr TColor clSystemColor = 0x80000000;
constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;

// Resolves a system colour through the fixed table of the classic Windows
// scheme; any other value is returned with its high byte cleared.
TColor ColorToRGB(TColor color);

constexpr std::uint8_t GetRValue(TColor c) {
    return static_cast<std::uint8_t>(c);
}
constexpr std::uint8_t GetGValue(TColor c) {
    return static_cast<std::uint8_t>(c >> 8);
}
constexpr std::uint8_t GetBValue(TColor c) {
    return static_cast<std::uint8_t>(c >> 16);
}
constexpr TColor RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}

struct TPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Left and Top inclusive, Right and Bottom exclusive, as on the old platform.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

inline TRect Rect(int left, int top, int right, int bottom) {
    return TRect{left, top, right, bottom};
}

// The size of a pw x ph picture fitted into cw x ch with its aspect ratio:
// the longer side takes the client's, the other is truncated, and when that
// one is then too long it takes the client's instead. A picture without a
// width or height fills the client area.
void FitProportional(int pw, int ph, int cw, int ch, int& w, int& h);
inline TRect Bounds(int left, int top, int width, int height) {
    return TRect{left, top, left + width, top + height};
}

class TObject {
public:
    virtual ~TObject() = default;
    // The class name as the old platform gave it ("TBitmap", "TGIFImage").
    virtual std::string ClassName() const { return "TObject"; }
};

class TPersistent : public TObject {
public:
    // Copies source into this object. The default asks the source to
    // AssignTo this object, then fails with EConvertError
    // ("Impossible d'affecter un %s à un %s").
    virtual void Assign(const TPersistent* source);
    std::string ClassName() const override { return "TPersistent"; }

protected:
    // Returns true when the destination was filled; the default fills nothing.
    virtual bool AssignTo(TPersistent* dest) const;
    friend class TPersistentAccess;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

enum class TProgressStage { psStarting, psRunning, psEnding };
using TProgressEvent = std::function<void(TObject* sender, TProgressStage stage, std::uint8_t percentDone,
                                          bool redrawNow, const TRect& r, const std::string& msg)>;

// A warning of a load that went on: the file was read only in part, say.
using TLoadWarningEvent = std::function<void(TObject* sender, const std::string& message)>;

// printf-style formatting of the fixed messages ("Extension de fichier image
// inconnue (.%s)"); only %s, %d, %u, %x and %% are used.
std::string Format(const char* pattern, std::initializer_list<std::string> args);

} // namespace corvelane
