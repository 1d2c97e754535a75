#pragma once
// TOleGraphic: the class of a file name without extension. The content's
// first bytes say which picture it is (BMP, JPEG, GIF, PNG, TIFF, icon,
// Windows or enhanced metafile); the class the registry gives that kind's
// extension then loads it, and the OLE graphic shows, saves and assigns
// what that class read.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/graphics.h"

namespace corvelane {

namespace ole_msg {
inline constexpr const char* Unrecognised =
    "Image non reconnue : le fichier n'a pas d'extension et son contenu n'est ni BMP, ni JPEG, ni GIF, "
    "ni PNG, ni TIFF, ni une icône, ni un métafichier";
} // namespace ole_msg

// The extension whose registry entry reads content starting with these bytes
// ("bmp", "jpg", "gif", "png", "tif", "ico", "wmf", "emf"), or null.
const char* PictureExtensionOf(const std::uint8_t* data, std::size_t size);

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

    // The picture read, of the class that read it; null before a load.
    const TGraphic* Graphic() const { return graphic_.get(); }

protected:
    bool AssignTo(TPersistent* dest) const override;

private:
    std::unique_ptr<TGraphic> graphic_;
};

// Appends the entry with an empty extension and an empty description.
void RegisterOleGraphicFormat();

} // namespace corvelane
