#pragma once
// Conversions between the picture model's plain values and Qt's: text
// (UTF-8 std::string), colours (0x00BBGGRR with system colours), fonts
// (negative heights are pixel sizes), rectangles.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <string>

#include "platform/graphics.h"

namespace corvelane {

inline QString ToQString(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::string FromQString(const QString& s) {
    return s.toUtf8().toStdString();
}

QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);
QFont ToQFont(const TFont& font);
// Sets the font's size so that its height is `height` (negative: character
// height in pixels, as the stored layouts give it).
void SetFontHeight(TFont& font, int height);

inline QRect ToQRect(const TRect& r) {
    return QRect(r.Left, r.Top, r.Width(), r.Height());
}
inline TRect FromQRect(const QRect& r) {
    return Bounds(r.x(), r.y(), r.width(), r.height());
}

} // namespace corvelane
