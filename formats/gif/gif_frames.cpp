// The frames of a GIF picture: their bounds and pixel indices, their colour
// table and extensions, and a bitmap's pixels taken in through the colour
// reduction.

#include "formats/gif/gif_image.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <numeric>
#include <utility>

#include "formats/gif/gif_decoder.h"
#include "formats/gif/gif_display.h"
#include "formats/gif/gif_internal.h"
#include "formats/gif/reduce/colour_reduction.h"
#include "platform/byte_order.h"
#include "platform/icon.h"

namespace corvelane {

using namespace gif_detail;

// ---------------------------------------------------------------------------
// Frames

TGIFSubImage::TGIFSubImage(TGIFImage* image)
    : TGIFItem(image), colorMap_(this), extensions_(this), display_(std::make_unique<TGIFFrameDisplay>()) {}

// The members would clear the list anyway, but a graphic control extension's destructor calls back
// into this frame, so the list is emptied here, before member destruction starts.
TGIFSubImage::~TGIFSubImage() {
    // Extensions let go of the frame's transparency link while it still exists.
    extensions_.Clear();
}

// The local colour table calls this through NotifyChanged, so a change to its entries also
// discards what was prepared for drawing.
void TGIFSubImage::FreeDisplayCache() {
    if (display_) display_->Clear();
}

bool TGIFSubImage::Empty() const {
    return pixels_.empty() || Width() == 0 || Height() == 0;
}

// The frame's own table wins when it has entries. Otherwise its pixel indices refer to the
// picture's global table; a frame without a picture gets its own empty table back.
const TGIFColorMap& TGIFSubImage::ActiveColorMap() const {
    if (colorMap_.Count() > 0 || !Image()) return colorMap_;
    return Image()->GlobalColorMap();
}

void TGIFSubImage::SetInterlaced(bool v) {
    descriptor_.PackedFields = static_cast<std::uint8_t>(v ? descriptor_.PackedFields | InterlaceBit
                                                           : descriptor_.PackedFields & ~InterlaceBit);
}

// Both the flag and the link to a graphic control extension must be set. Without either the answer
// is -1, which no pixel index can equal.
int TGIFSubImage::TransparentColorIndex() const {
    return transparent_ && transparency_ ? transparency_->TransparentColorIndex() : -1;
}

void TGIFSubImage::NewPixels() {
    MakePixels(0);
}

// Replaces the pixel buffer with one of the current size, every index set to fill. The old buffer
// and its share of the budget are given up first, so the two are not counted together. If the size
// check fails, the frame keeps its bounds but has no pixels, and Empty() reports true.
void TGIFSubImage::MakePixels(std::uint8_t fill) {
    pixels_.clear();
    pixels_.shrink_to_fit();
    pixelMemory_.Release();
    // Every frame of the picture counts against the one budget, so that a
    // small file cannot describe many large frames.
    if (Width() <= 0 || Height() <= 0) return;
    CheckPictureSize(Width(), Height(), 8);
    const std::size_t size = std::size_t(Width()) * std::size_t(Height());
    pixelMemory_ = TPictureMemory(size);
    pixels_.assign(size, fill);
}

// Checks everything before it changes anything, so refused bounds leave the frame as it was. A
// change of size discards the pixels; a mere move keeps them.
void TGIFSubImage::SetBounds(int left, int top, int width, int height) {
    for (int v : {left, top, width, height})
        if (v < 0 || v > MaxDimension) Fail(gifmsg::InvalidDimensions);
    // The logical screen is 16 bits wide too.
    if (left + width > MaxDimension || top + height > MaxDimension) Fail(gifmsg::InvalidDimensions);
    const bool resized = width != Width() || height != Height();
    descriptor_.Left = static_cast<std::uint16_t>(left);
    descriptor_.Top = static_cast<std::uint16_t>(top);
    descriptor_.Width = static_cast<std::uint16_t>(width);
    descriptor_.Height = static_cast<std::uint16_t>(height);
    // The descriptor already holds the new size here, and it must, because MakePixels takes its
    // dimensions from it.
    if (resized) {
        bitmap_.reset();
        FreeDisplayCache();
        NewPixels();
    }
    TGIFImage* image = Image();
    if (!image) return;
    bool warned = false;
    TGIFHeader& header = image->Header();
    // The logical screen grows to hold the frame. With left 300, width 400 and a screen 640 wide,
    // the edge is 700, so a warning is given and the screen becomes 700 wide. A screen width of 0
    // means none has been set yet, and it grows silently.
    if (left + width > header.Width()) {
        if (header.Width() > 0) {
            Warn(TGIFSeverity::gsWarning, gifmsg::ImageWidthTooSmall);
            warned = true;
        }
        header.SetWidth(left + width);
    }
    if (top + height > header.Height()) {
        if (header.Height() > 0) {
            Warn(TGIFSeverity::gsWarning, gifmsg::ImageHeightTooSmall);
            warned = true;
        }
        header.SetHeight(top + height);
    }
    if (warned) Warn(TGIFSeverity::gsWarning, gifmsg::ExceedsScreen);
}

// The caller may write through the returned pointer, so the display cache is dropped in advance.
// Later writes through a kept pointer do not drop it again: fetch the row anew after the frame has
// been drawn.
std::uint8_t* TGIFSubImage::Scanline(int y) {
    if (Empty()) Fail(gifmsg::ImageEmpty);
    if (y < 0 || y >= Height()) Fail(gifmsg::InvalidPixelCoordinates);
    FreeDisplayCache();
    return pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(Width());
}

std::uint8_t TGIFSubImage::Pixels(int x, int y) const {
    if (Empty()) Fail(gifmsg::ImageEmpty);
    if (x < 0 || x >= Width() || y < 0 || y >= Height()) Fail(gifmsg::InvalidPixelCoordinates);
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width()) +
                   static_cast<std::size_t>(x)];
}

TGIFVersion TGIFSubImage::RequiredVersion() const {
    return colorMap_.Optimized() || extensions_.Count() > 0 ? TGIFVersion::gv89a : TGIFVersion::gv87a;
}

// Resetting the descriptor makes the bounds zero, so a later SetBounds with a real size counts as
// a resize and makes fresh pixels.
void TGIFSubImage::Clear() {
    descriptor_ = TGIFImageDescriptor{};
    colorMap_.Clear();
    extensions_.Clear();
    pixels_.clear();
    pixels_.shrink_to_fit();
    pixelMemory_.Release();
    bitmap_.reset();
    transparent_ = false;
    transparency_ = nullptr;
    FreeDisplayCache();
}

// Picks a conversion by the source's class. A picture holder passes its graphic on, and a null
// graphic then clears the frame. Bitmaps are tested before general graphics, since a TBitmap is a
// TGraphic too and would otherwise take the longer way through a temporary.
void TGIFSubImage::Assign(const TPersistent* source) {
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    if (const auto* picture = dynamic_cast<const TPicture*>(source)) {
        Assign(picture->Graphic());
        return;
    }
    if (const auto* frame = dynamic_cast<const TGIFSubImage*>(source)) {
        AssignFrame(*frame);
        return;
    }
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
        AssignBitmap(*bitmap);
        return;
    }
    if (const auto* graphic = dynamic_cast<const TGraphic*>(source)) {
        Clear();
        if (graphic->Empty()) return;
        const int w = graphic->Width();
        const int h = graphic->Height();
        auto drawn = [&] {
            auto b = std::make_unique<TBitmap>();
            b->SetPixelFormat(TPixelFormat::pf24bit);
            b->SetSize(w, h);
            b->Canvas().StretchDraw(Rect(0, 0, w, h), *graphic);
            return b;
        };
        auto assigned = [&] {
            auto b = std::make_unique<TBitmap>();
            b->Assign(graphic);
            return b;
        };
        const auto* icon = dynamic_cast<const TIcon*>(graphic);
        std::unique_ptr<TBitmap> temporary;
        // Icons draw best; other graphics convert best by assignment.
        try {
            // Each kind has a first and a second way to become a bitmap. Only EConvertError leads
            // to the second; an error from that one reaches the caller with the frame already
            // cleared.
            temporary = icon ? drawn() : assigned();
        } catch (const EConvertError&) {
            temporary = icon ? assigned() : drawn();
        }
        AssignBitmap(*temporary);
        if (icon && !Empty()) ApplyMask(icon->MaskBitmap());
        return;
    }
    TGIFItem::Assign(source);
}

// Bitmaps of 1, 4 or 8 bits keep their own palette and indices. Deeper ones are reduced first, by
// the picture's settings or, without a picture, to the web palette with no dithering.
void TGIFSubImage::AssignBitmap(const TBitmap& source) {
    Clear();
    if (source.Empty()) return;
    SetWidth(source.Width());
    SetHeight(source.Height());
    std::unique_ptr<TBitmap> working;
    const TPixelFormat pf = source.PixelFormat();
    if (pf == TPixelFormat::pf1bit || pf == TPixelFormat::pf4bit || pf == TPixelFormat::pf8bit) {
        working = std::make_unique<TBitmap>(source);
    } else {
        // The reduction converts its argument to 24 bits in place: give it a
        // copy (sharing the pixels until then), so the caller's bitmap is untouched.
        TBitmap argument(source);
        const TGIFImage* image = Image();
        working = ReduceBitmap(argument, image ? image->PaletteReduction : TPaletteReduction::prWeb216,
                               image ? image->DitherKind : TDitherKind::dkNone,
                               image ? image->QuantizeBits : 8, HPALETTE());
    }
    // ImportPixels writes Width() times Height() indices straight into the buffer, so it has to
    // exist by now.
    if (pixels_.empty()) NewPixels();
    ImportPixels(*working);
    bitmap_ = std::move(working);
    if (source.Transparent()) ApplyMask(*source.CreateMask());
}

// Fills the colour table and the pixel buffer from a bitmap at least as large as the frame.
// Palette formats copy their table and unpack indices; other formats build the table colour by
// colour, starting from what it holds, which is why AssignBitmap clears the frame first.
void TGIFSubImage::ImportPixels(TBitmap& working) {
    const int w = Width();
    const int h = Height();
    if (working.Width() < w || working.Height() < h) Fail(gifmsg::InvalidDimensions);
    TGIFImage* image = Image();
    auto progress = [&](TProgressStage stage, int row) {
        if (image) image->ReportProgress(stage, Percent(row, h), gifmsg::Converting);
    };
    progress(TProgressStage::psStarting, 0);
    // pf keeps the format from before any conversion below. An unlisted format still reaches the
    // default case of the switch, which reads the converted 24-bit rows.
    const TPixelFormat pf = working.PixelFormat();
    if (pf == TPixelFormat::pf8bit)
        colorMap_.LoadFromDIBTable(working.ColorTable());
    else if (pf == TPixelFormat::pf4bit || pf == TPixelFormat::pf1bit)
        colorMap_.LoadFromPalette(working.Palette());
    else if (pf != TPixelFormat::pf24bit)
        working.SetPixelFormat(TPixelFormat::pf24bit);

    // The last 8 colours met, most recent first, to spare table searches.
    struct Cached {
        TColor color;
        int index;
    };
    Cached cache[8];
    int cached = 0;
    // The slots are filled in turn: the ninth colour missing from the cache overwrites slot 0. A
    // hit leaves the order alone.
    int cacheNext = 0;
    int lastPercent = 0;
    std::uint8_t* out = pixels_.data();
    for (int y = 0; y < h; ++y, out += w) {
        const std::uint8_t* row = std::as_const(working).ScanLine(y);
        switch (pf) {
        case TPixelFormat::pf8bit:
            std::memcpy(out, row, static_cast<std::size_t>(w));
            break;
        case TPixelFormat::pf4bit:
            // Two pixels share a byte, the left one in the high half: pixel 5 is the low half of
            // byte 2.
            for (int x = 0; x < w; ++x)
                out[x] = static_cast<std::uint8_t>((x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4);
            break;
        case TPixelFormat::pf1bit:
            // The leftmost pixel is the highest bit: pixel 10 is bit 5 of byte 1.
            for (int x = 0; x < w; ++x)
                out[x] = static_cast<std::uint8_t>((row[x >> 3] >> (7 - (x & 7))) & 1);
            break;
        default:
            for (int x = 0; x < w; ++x) {
                // Rows of 24-bit bitmaps store blue, green, red, hence the reversed offsets.
                const TColor c = RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                int index = -1;
                for (int i = 0; i < cached; ++i)
                    if (cache[i].color == c) {
                        index = cache[i].index;
                        break;
                    }
                if (index < 0) {
                    // A full table makes AppendColor fail, so a bitmap with too many colours is
                    // refused rather than given wrong indices.
                    index = colorMap_.FindOrAppend(c);
                    cache[cacheNext] = Cached{c, index};
                    cacheNext = (cacheNext + 1) % 8;
                    cached = std::min(cached + 1, 8);
                }
                out[x] = static_cast<std::uint8_t>(index);
            }
            break;
        }
        const int percent = Percent(y + 1, h);
        if (percent != lastPercent) {
            lastPercent = percent;
            progress(TProgressStage::psRunning, y + 1);
        }
    }
    progress(TProgressStage::psEnding, h);
}

// Gives masked pixels an index of their own and marks it transparent. Pixels beyond the mask's
// size keep their colour.
void TGIFSubImage::ApplyMask(const TBitmap& mask) {
    // When sorting reorders the table it also drops unused colours, which can free the entry
    // needed below.
    colorMap_.SortByUse();
    const int count = colorMap_.Count();
    // The new index equals count and must fit a byte, so 255 is the largest count that leaves
    // room. A fuller table leaves the frame opaque.
    if (count < 1 || count > 255) return;
    // Appended without a search: an existing black entry must not be reused, or its visible pixels
    // would turn transparent as well.
    const int index = colorMap_.AppendColor(clBlack);
    const int w = std::min(Width(), mask.Width());
    const int h = std::min(Height(), mask.Height());
    bool changed = false;
    const bool bits = mask.PixelFormat() == TPixelFormat::pf1bit;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* out = pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(Width());
        const std::uint8_t* row = mask.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            // A mask value other than 0 marks a transparent pixel.
            const bool masked =
                bits ? ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0 : (mask.PixelColor(x, y) & 0xFFFFFF) != 0;
            if (masked) {
                out[x] = static_cast<std::uint8_t>(index);
                changed = true;
            }
        }
    }
    if (!changed) {
        // No pixel took the index and it is the last one, so removing it shifts no other entry.
        colorMap_.RemoveColor(index);
        return;
    }
    // The constructor links the extension to the frame if no other is linked; the list then owns
    // it.
    auto gce = std::make_unique<TGIFGraphicControlExtension>(this);
    gce->SetTransparent(true);
    gce->SetTransparentColorIndex(static_cast<std::uint8_t>(index));
    extensions_.Add(std::move(gce));
    transparent_ = true;
    FreeDisplayCache();
}

void TGIFSubImage::AssignFrame(const TGIFSubImage& source) {
    Clear();
    // Clear() left the size at zero, so this makes a blank buffer, replaced below, and may enlarge
    // the target picture's screen.
    SetBounds(source.Left(), source.Top(), source.Width(), source.Height());
    descriptor_.PackedFields = source.descriptor_.PackedFields;
    transparent_ = source.transparent_;
    pixelMemory_ = TPictureMemory(source.pixels_.size());
    // Only indices are copied. A frame without its own table is read against the global table of
    // the picture it now belongs to.
    pixels_ = source.pixels_;
    colorMap_.Assign(&source.colorMap_);
    // Extensions are copied as the file holds them: written, then read back.
    TMemoryStream buffer;
    source.extensions_.SaveToStream(buffer);
    buffer.SetPosition(0);
    extensions_.LoadFromStream(buffer);
    // Set again after the extensions are loaded, so that the source's flag has the last word.
    transparent_ = source.transparent_;
    if (source.bitmap_) bitmap_ = std::make_unique<TBitmap>(*source.bitmap_);
}

} // namespace corvelane
