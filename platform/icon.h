#pragma once
// Windows icons (.ico) and cursors (.cur, whose hot spots are ignored):
// entries of 1, 4, 8, 24 and 32 bits with their AND masks, or stored as PNG.
// Loading keeps the largest entry, the deepest of those of that size, or the
// entry nearest a size asked for before loading; drawing honours the mask.

#include <memory>

#include "platform/graphics.h"

namespace corvelane {

// Decodes a PNG-compressed icon entry into a 32-bit bitmap with straight
// alpha. The picture model knows no PNG; the PNG code installs its decoder
// when it registers its format. Until one is installed, a PNG entry is passed
// over for another entry, or refused when it is the only kind there is.
using TPngIconDecoder = void (*)(const std::uint8_t* data, std::size_t size, TBitmap& bitmap);
void SetIconPngDecoder(TPngIconDecoder decoder);

class TIcon : public TGraphic {
public:
    TIcon();
    ~TIcon() override;

    int Width() const override;
    int Height() const override;
    void SetWidth(int) override;
    void SetHeight(int) override;
    bool Empty() const override;
    bool Transparent() const override { return true; }

    // Asks the next loads for the entry nearest this size (0 for a dimension
    // that does not matter); SetWidth and SetHeight ask for one dimension.
    void SetRequestedSize(int width, int height);
    void LoadFromStream(TStream& stream) override;
    // Writes the icon as a one-entry .ico.
    void SaveToStream(TStream& stream) const override;
    void Assign(const TPersistent* source) override;
    void Draw(TCanvas& canvas, const TRect& r) const override;
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TIcon>(); }
    std::string ClassName() const override { return "TIcon"; }

    // The colour bitmap (32 bits, alpha kept) and the 1-bit AND mask of the loaded entry.
    const TBitmap& ColorBitmap() const;
    const TBitmap& MaskBitmap() const;
    // Makes the icon from a colour bitmap and its mask (the platform's CreateIconIndirect).
    void SetBitmaps(const TBitmap& color, const TBitmap& mask);

private:
    std::unique_ptr<TBitmap> color_;
    std::unique_ptr<TBitmap> mask_;
    int requestedWidth_ = 0; // 0: no size asked for, the largest entry
    int requestedHeight_ = 0;
};

} // namespace corvelane
