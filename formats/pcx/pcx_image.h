#pragma once
// TPCXImage: ZSoft PCX pictures (version 5, run-length encoded). The picture
// lives in an inner bitmap; saving picks the layout from its pixel format:
//   1 bit:  1 bit per pixel, 1 plane, palette block of 2 entries
//   8 bits: 8 bits per pixel, 1 plane, palette block of 256 entries
//   other:  8 bits per pixel, 3 planes (red, green, blue), no palette block

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/graphics.h"

namespace corvelane {

namespace pcx_msg {
inline constexpr const char* BitmapEmpty = "The bitmap is empty";
inline constexpr const char* AssignToError = "Can only AssignTo a TBitmap";
inline constexpr const char* TooLarge =
    "The bitmap is too large for a PCX file (at most 65535 x 65535 pixels)";
inline constexpr const char* IllegalIdentification = "Illegal identification byte in PCX file header";
inline constexpr const char* IllegalWidth = "Illegal width entry in PCX file header";
inline constexpr const char* IllegalHeight = "Illegal height entry in PCX file header";
inline constexpr const char* TooWide = "Width of PCX image is too large to handle";
inline constexpr const char* Unsupported = "Unsupported PCX format";
} // namespace pcx_msg

// The file record: what the last save wrote or the last read found.
class TPCXFile : public TPersistent {
public:
    int Width = 0;
    int Height = 0;
    std::array<std::uint8_t, 128> Header{};
    // Marker 0Ch, then 256 x (red, green, blue).
    std::array<std::uint8_t, 769> PaletteBlock{};
    std::uint32_t ColorCount = 0; // 2^(planes x bits per pixel)
    std::uint8_t TotalBits = 0;   // planes x bits per pixel: 1, 8 or 24
    std::uint64_t DataLength = 0; // bytes of encoded pixel data
    bool PaletteWritten = false;
    std::string ClassName() const override { return "TPCXFile"; }
};

class TPCXImage : public TGraphic {
public:
    TPCXImage();
    ~TPCXImage() override;

    TBitmap& Bitmap() { return *bitmap_; }
    const TBitmap& Bitmap() const { return *bitmap_; }
    // The format of a file that was read (1, 8 or 24 bits); pfDevice before.
    TPixelFormat PixelFormat() const { return pixelFormat_; }
    const TPCXFile& File() const { return file_; }

    int Width() const override { return bitmap_->Width(); }
    int Height() const override { return bitmap_->Height(); }
    void SetWidth(int w) override;
    void SetHeight(int h) override;
    bool Empty() const override { return bitmap_->Empty(); }
    HPALETTE Palette() const override { return bitmap_->Palette(); }
    void SetPalette(HPALETTE palette) override { bitmap_->SetPalette(palette); }

    // A bitmap is copied (palette included), another PCX image with the
    // facts of the file it read; a TPicture is drawn at (0, 0) onto the inner
    // bitmap sized to it; anything else is ignored.
    void Assign(const TPersistent* source) override;
    // Raises "The bitmap is empty" before the file is touched.
    void SaveToFile(const std::string& fileName) const override;
    // Encodes the inner bitmap and writes header, pixel data and, for 1-bit
    // and 8-bit pictures, the palette block.
    void SaveToStream(TStream& stream) const override;
    void LoadFromStream(TStream& stream) override;
    void Draw(TCanvas& canvas, const TRect& r) const override;
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TPCXImage>(); }
    std::string ClassName() const override { return "TPCXImage"; }

protected:
    // A TBitmap or a TPicture receives the inner bitmap; other destinations
    // raise "Can only AssignTo a TBitmap".
    bool AssignTo(TPersistent* dest) const override;

private:
    std::unique_ptr<TBitmap> bitmap_;
    mutable TPCXFile file_;
    TPixelFormat pixelFormat_ = TPixelFormat::pfDevice;
};

// "PCX" ("PCX V3.0+ image") for TPCXImage, which reads and writes it.
const TPictureFormat& PCXPictureFormat();

} // namespace corvelane
