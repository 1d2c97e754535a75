#include "platform/types.h"

#include "platform/exceptions.h"

namespace corvelane {

namespace {

// The classic Windows colour scheme, indexed by the COLOR_ constant.
constexpr TColor kSystemColors[] = {
    RGB(192, 192, 192), // 0 scroll bar
    RGB(0, 128, 128),   // 1 background (desktop)
    RGB(0, 0, 128),     // 2 active caption
    RGB(128, 128, 128), // 3 inactive caption
    RGB(192, 192, 192), // 4 menu
    RGB(255, 255, 255), // 5 window
    RGB(0, 0, 0),       // 6 window frame
    RGB(0, 0, 0),       // 7 menu text
    RGB(0, 0, 0),       // 8 window text
    RGB(255, 255, 255), // 9 caption text
    RGB(192, 192, 192), // 10 active border
    RGB(192, 192, 192), // 11 inactive border
    RGB(128, 128, 128), // 12 application work space
    RGB(0, 0, 128),     // 13 highlight
    RGB(255, 255, 255), // 14 highlight text
    RGB(192, 192, 192), // 15 button face
    RGB(128, 128, 128), // 16 button shadow
    RGB(128, 128, 128), // 17 grey text
    RGB(0, 0, 0),       // 18 button text
    RGB(192, 192, 192), // 19 inactive caption text
    RGB(255, 255, 255), // 20 button highlight
    RGB(0, 0, 0),       // 21 3D dark shadow
    RGB(192, 192, 192), // 22 3D light
    RGB(0, 0, 0),       // 23 tooltip text
    RGB(255, 255, 225), // 24 tooltip background
    RGB(0, 0, 0),       // 25 (unused)
    RGB(0, 0, 255),     // 26 hot-tracked item
    RGB(16, 132, 208),  // 27 active caption gradient
    RGB(181, 181, 181), // 28 inactive caption gradient
    RGB(0, 0, 128),     // 29 menu highlight
    RGB(192, 192, 192), // 30 menu bar
};

} // namespace

TColor ColorToRGB(TColor color) {
    if ((color & 0xFF000000u) == clSystemColor) {
        const std::uint32_t index = color & 0xFFu;
        // An unknown system colour index resolves to black, as the system's colour query gave.
        return index < std::size(kSystemColors) ? kSystemColors[index] : clBlack;
    }
    return color & 0x00FFFFFFu;
}

void TPersistent::Assign(const TPersistent* source) {
    if (source != nullptr && source->AssignTo(this)) return;
    throw EConvertError(
        Format(msg::AssignError, {source ? source->ClassName() : std::string("nil"), ClassName()}));
}

bool TPersistent::AssignTo(TPersistent*) const {
    return false;
}

std::string Format(const char* pattern, std::initializer_list<std::string> args) {
    std::string out;
    auto next = args.begin();
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            ++p;
            continue;
        }
        // Skip flags, width and precision up to the conversion letter.
        const char* q = p + 1;
        while (*q != '\0' && (*q == '-' || *q == '.' || *q == ':' || (*q >= '0' && *q <= '9')))
            ++q;
        if (*q == '\0') {
            out.append(p);
            break;
        }
        if (next != args.end()) out += *next++;
        p = q;
    }
    return out;
}

void FitProportional(int pw, int ph, int cw, int ch, int& w, int& h) {
    if (pw > 0 && ph > 0) {
        const double a = static_cast<double>(pw) / static_cast<double>(ph);
        if (pw > ph) {
            w = cw;
            h = static_cast<int>(cw / a);
            if (h > ch) {
                h = ch;
                w = static_cast<int>(ch * a);
            }
        } else {
            h = ch;
            w = static_cast<int>(ch * a);
            if (w > cw) {
                w = cw;
                h = static_cast<int>(cw / a);
            }
        }
    } else {
        w = cw;
        h = ch;
    }
}

} // namespace corvelane
