#pragma once
// TOleGraphic: the class of a file name without extension. The content's
// first bytes say which registered format it is (every format whose entry
// has a signature); that format's reader then loads it, with the OLE
// graphic's progress and warning handlers, and the OLE graphic shows, saves
// and assigns what that reader read.

#include <memory>

#include "platform/graphics.h"

namespace corvelane {

namespace ole_msg {
inline constexpr const char* Unrecognised =
    "Image non reconnue : le fichier n'a pas d'extension et son contenu n'est celui d'aucun format d'image connu";
} // namespace ole_msg

class TOleGraphic : public TGraphic {
public:
    TOleGraphic();
    ~TOleGraphic() override;

    int Width() const override;
    int Height() const override;
    void SetWidth(int w) override;
    void SetHeight(int h) override;
    bool Empty() const override;
    bool Transparent() const override;
    HPALETTE Palette() const override;

    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    void Assign(const TPersistent* source) override;
    void Draw(TCanvas& canvas, const TRect& r) const override;
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TOleGraphic>(); }
    std::string ClassName() const override { return "TOleGraphic"; }
    // The load pipeline's steps reach the pixels of the graphic read.
    TBitmap* DecodedBitmap() override { return graphic_ ? graphic_->DecodedBitmap() : nullptr; }
    std::unique_ptr<TBitmap> DecodedBitmapCopy() const override {
        return graphic_ ? graphic_->DecodedBitmapCopy() : nullptr;
    }
    bool ConvertDecodedColours(TSRGBConversion& conversion) override {
        return graphic_ && graphic_->ConvertDecodedColours(conversion);
    }

    // The picture read, of the class that read it; null before a load.
    const TGraphic* Graphic() const { return graphic_.get(); }

protected:
    bool AssignTo(TPersistent* dest) const override;

private:
    std::unique_ptr<TGraphic> graphic_;
};

// The entry of names without extension: an empty extension and an empty
// description.
const TPictureFormat& OleGraphicPictureFormat();

} // namespace corvelane
