#pragma once
// The system clipboard: pictures go out as image data, bitmaps come in from
// image data.

#include "platform/graphics.h"

namespace corvelane {

constexpr unsigned CF_BITMAP = 2;
constexpr unsigned CF_DIB = 8;
constexpr unsigned CF_PALETTE = 9;

class TClipboard : public TPersistent {
public:
    // Empties the clipboard and places the picture's or graphic's pixels
    // (nothing for an empty picture, which leaves the clipboard empty).
    void Assign(const TPersistent* source) override;
    // Places the bitmap's pixels under the bitmap format (the handle form of
    // the old platform, which named the bitmap by its handle).
    void SetAsHandle(unsigned format, const TBitmap& bitmap);
    // True when the clipboard offers the format (CF_BITMAP, CF_DIB: image data).
    bool HasFormat(unsigned format) const;
    void Clear();
    std::string ClassName() const override { return "TClipboard"; }

protected:
    // Fills a TBitmap (24 bits per pixel) or a TPicture from the image data.
    bool AssignTo(TPersistent* dest) const override;
};

TClipboard& Clipboard();

} // namespace corvelane
