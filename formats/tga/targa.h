#pragma once
// Truevision TGA pictures: TTargaGraphic is a bitmap that reads TGA files of
// image types 1, 2, 3, 9, 10 and 11 (any origin; grey of 8 bits, or of 16
// bits holding grey and alpha, read as a 32-bit picture with its alpha) and
// writes run-length compressed (or, on request, uncompressed) TGA files.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/graphics.h"
#include "platform/save_options.h"

namespace corvelane {

namespace tga_msg {
inline constexpr const char* InvalidImage = "Targa: invalid image";
inline constexpr const char* WriteFailed = "Targa: could not write image data";
inline constexpr const char* TooLarge = "Targa: the picture is larger than 65535 x 65535 pixels";
inline constexpr const char* ConvertQuestion =
    "Targa image: 1 or 4 bit color depth not allowed. Convert to 256 colors?";
} // namespace tga_msg

// The question to ask before the picture is saved as TGA (ConvertQuestion
// for a 1-bit or 4-bit picture, which is written at 8 bits per pixel), empty
// when there is none. The interface asks it with its warning dialog (OK,
// Cancel) and passes the answer as TSaveOptions::ConvertLowDepth.
std::string TargaSaveQuestion(const TBitmap& picture);

class TTargaGraphic : public TBitmap {
public:
    TTargaGraphic() = default;

    // The image identification of a file that was read; empty for a new picture.
    const std::string& ImageID() const { return imageID_; }
    void SetImageID(std::string id) { imageID_ = std::move(id); }

    void LoadFromStream(TStream& stream) override;
    // A run-length compressed TGA.
    void SaveToStream(TStream& stream) const override;
    // Writes the TGA; with compressed false, image type 1 or 2 and raw rows.
    void SaveTargaToStream(TStream& stream, bool compressed) const;

    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TTargaGraphic>(); }
    std::string ClassName() const override { return "TTargaGraphic"; }

    // The choices of the next save (a 1-bit or 4-bit picture converted or not).
    TSaveOptions SaveOptions;

private:
    std::string imageID_;
};

// Cuts one row of pixelCount pixels of bytesPerPixel bytes into raw and run
// packets of at most 128 pixels each, writes them to out (which must hold
// 2 x pixelCount x bytesPerPixel bytes) and returns the bytes produced.
std::size_t EncodeTargaRow(const std::uint8_t* source, std::uint8_t* out, int pixelCount, int bytesPerPixel);

// The TGA format entry. TGA files have no signature at their start.
const TPictureFormat& TGAPictureFormat();

} // namespace corvelane
