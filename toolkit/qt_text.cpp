#include "toolkit/qt_text.h"

#include <cmath>

namespace corvelane {

QColor ToQColor(TColor color) {
    TColor rgb = ColorToRGB(color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

TColor FromQColor(const QColor& color) {
    return RGB(static_cast<std::uint8_t>(color.red()), static_cast<std::uint8_t>(color.green()),
               static_cast<std::uint8_t>(color.blue()));
}

QFont ToQFont(const TFont& font) {
    QFont f(ToQString(font.Name));
    int height = font.Height();
    if (height < 0)
        f.setPixelSize(-height);
    else if (height > 0)
        // A positive height counts the internal leading too; about 8/9 of it is the em.
        f.setPixelSize(std::max(1, height * 8 / 9));
    else
        f.setPixelSize(11);
    f.setBold((font.Style & fsBold) != 0);
    f.setItalic((font.Style & fsItalic) != 0);
    f.setUnderline((font.Style & fsUnderline) != 0);
    f.setStrikeOut((font.Style & fsStrikeOut) != 0);
    // The stored layouts were drawn without anti-aliasing at these small sizes.
    f.setStyleStrategy(QFont::PreferDefault);
    return f;
}

void SetFontHeight(TFont& font, int height) {
    // Height = -MulDiv(Size, PixelsPerInch, 72); invert it exactly.
    int ppi = font.PixelsPerInch > 0 ? font.PixelsPerInch : 96;
    int pixels = height < 0 ? -height : height;
    int size = static_cast<int>(std::lround(pixels * 72.0 / ppi));
    // Pick the size whose rounded height gives the asked pixels back.
    for (int candidate : {size, size - 1, size + 1}) {
        TFont probe = font;
        probe.Size = candidate;
        if (probe.Height() == -pixels) {
            size = candidate;
            break;
        }
    }
    font.Size = size;
}

} // namespace corvelane
