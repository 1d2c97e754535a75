#pragma once
// JPEG pictures through libjpeg-turbo: decoded at full size into a 24-bit
// bitmap, fancy upsampling on. The embedded colour profile and the Exif
// orientation are handed over to the load pipeline. Its format entry is
// JPEGPictureFormat (picture_format.h).

#include <memory>

#include "platform/graphics.h"
#include "platform/save_options.h"

namespace corvelane {

// The load warning of a file whose data ends before its picture does (the
// library's own words): the rows not reached are the library's grey.
inline constexpr const char* kJPEGIncomplete = "Premature end of JPEG file";

class TJPEGImage : public TGraphic {
public:
    TJPEGImage();
    ~TJPEGImage() override;

    int Width() const override;
    int Height() const override;
    void SetWidth(int) override;
    void SetHeight(int) override;
    bool Empty() const override;

    // A corrupt file raises EInvalidGraphic with the library's message; a
    // picture too large for memory raises EOutOfMemory before decoding. A
    // file that ends early keeps what was read and raises OnLoadWarning.
    void LoadFromStream(TStream& stream) override;
    // Writes the picture as a JFIF file with optimised Huffman tables:
    // quality SaveOptions.Quality, else CompressionQuality; the chroma and
    // the progressive scans of SaveOptions.
    void SaveToStream(TStream& stream) const override;
    void Assign(const TPersistent* source) override;
    void Draw(TCanvas& canvas, const TRect& r) const override;
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TJPEGImage>(); }
    std::string ClassName() const override { return "TJPEGImage"; }

    // The decoded picture, 24 bits per pixel.
    const TBitmap& Bitmap() const;
    TBitmap* DecodedBitmap() override { return bitmap_.get(); }
    int CompressionQuality = kDefaultQuality;
    TSaveOptions SaveOptions;

protected:
    bool AssignTo(TPersistent* dest) const override;

private:
    std::unique_ptr<TBitmap> bitmap_;
};

} // namespace corvelane
