#pragma once
// The reader interface: a header that says what the picture is (its size,
// pixel format, orientation tag, colour profile and alpha kind), then its
// rows, each with its index. A reader decodes and hands these over; what
// every format must honour is applied by the load pipeline
// (platform/load_pipeline.h), so that a later step can take rows from a
// reader to a writer without holding the whole picture.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/graphics.h"

namespace corvelane {

struct TPictureHeader {
    int Width = 0;
    int Height = 0;
    // The layout of each row: Width pixels as a TBitmap row of this format.
    TPixelFormat PixelFormat = TPixelFormat::pf24bit;
    // The colours of an indexed format.
    std::vector<TRGBQuad> ColorTable;
    // The orientation tag, the colour profile and the alpha kind.
    TDecodedFacts Facts;
};

// Receives row y (0 the top row) of the header's layout; rows may come in
// any order, each once.
using TRowSink = std::function<void(int y, const std::uint8_t* row)>;

class TPictureReader {
public:
    virtual ~TPictureReader() = default;
    // Reads as far as the header; the size guard runs on it before any
    // picture-sized buffer is allocated.
    virtual TPictureHeader ReadHeader() = 0;
    // Hands over every row to sink, after ReadHeader.
    virtual void ReadRows(const TRowSink& sink) = 0;
};

// A reader over a graphic that decodes whole (each TGraphic reader of the
// registry): the header comes from its size and the facts it recorded, the
// rows from its decoded bitmap (DecodedBitmap, else DecodedBitmapCopy).
// The graphic must be loaded already.
class TGraphicReader : public TPictureReader {
public:
    explicit TGraphicReader(TGraphic& graphic) : graphic_(graphic) {}
    TPictureHeader ReadHeader() override;
    void ReadRows(const TRowSink& sink) override;

private:
    const TBitmap* Rows();
    TGraphic& graphic_;
    std::unique_ptr<TBitmap> copy_;
};

// The rows of a reader gathered into one bitmap of its header's layout.
// Null for a reader whose header has no pixel.
std::unique_ptr<TBitmap> CollectRows(TPictureReader& reader);

} // namespace corvelane
