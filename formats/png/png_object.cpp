// TPNGObject: assignment from bitmaps and other PNG objects, saving, the
// conversion to a bitmap for drawing, and the format registration.

#include <cstring>

#include "formats/png/png_format.h"
#include "platform/colour_profile.h"
#include "platform/icon.h"
#include "platform/picture_format.h"

namespace corvelane {

using namespace png;

namespace {

void SetIdentity(std::array<std::uint8_t, 256>& table) {
    for (int i = 0; i < 256; ++i)
        table[std::size_t(i)] = std::uint8_t(i);
}

} // namespace

// The gamma tables are declared zero-filled, which would turn each sample that passes through them
// to 0, so both are set to the identity before the object can be used.
TPNGObject::TPNGObject() {
    SetIdentity(WriteGammaTable);
    SetIdentity(ReadGammaTable);
}

TPNGObject::~TPNGObject() = default;

// Only item 0 is tested, so a header chunk placed later in the list does not count. A true result
// is what makes the static_cast in Header() valid.
bool TPNGObject::HasHeader() const {
    return chunks_.Count() > 0 && dynamic_cast<TChunkIHDR*>(chunks_.Item(0)) != nullptr;
}

TChunkIHDR& TPNGObject::Header() const {
    if (!HasHeader()) throw EPNGHeaderNotPresent(pngmsg::HeaderNotPresent);
    return *static_cast<TChunkIHDR*>(chunks_.Item(0));
}

// Resets the gamma tables along with the chunks but leaves InterlaceMode, DeflateLevel, RowFilters
// and the IDAT limit as they are. It sends no notification; callers follow it with Changed() once
// the new content is in place.
void TPNGObject::Clear() {
    SetIdentity(WriteGammaTable);
    SetIdentity(ReadGammaTable);
    chunks_.Clear();
    drawColour_.reset();
    drawMask_.reset();
}

void TPNGObject::DropDrawingCache() const {
    drawColour_.reset();
    drawMask_.reset();
}

// The cached drawing bitmaps go before the base class is told, so that a repaint started by the
// notification is built from the new planes and not from the old picture.
void TPNGObject::Changed() {
    DropDrawingCache();
    TGraphic::Changed();
}

void TPNGObject::Assign(const TPersistent* source) {
    if (!source) {
        Clear();
        Changed();
        return;
    }
    if (const auto* png = dynamic_cast<const TPNGObject*>(source)) {
        // Self-assignment has to stop here, because the Clear() below would free the very chunks
        // that are about to be copied.
        if (png == this) return;
        InterlaceMode = png->InterlaceMode;
        idatLimit_ = png->idatLimit_;
        DeflateLevel = png->DeflateLevel;
        RowFilters = png->RowFilters;
        // The save settings above are copied, but the gamma tables are not: Clear() leaves them at
        // the identity, whatever the source had.
        Clear();
        for (int i = 0; i < png->chunks_.Count(); ++i) {
            const TChunk& from = *png->chunks_.Item(i);
            // The copy is created with this object as its owner and then filled from the source.
            // Adding in source order keeps the header at item 0, where HasHeader() looks for it.
            std::unique_ptr<TChunk> chunk = from.NewInstance(this);
            chunk->Assign(from);
            chunks_.Add(std::move(chunk));
        }
        Changed();
        return;
    }
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
        AssignBitmapHandle(*bitmap, bitmap->Transparent(), ColorToRGB(bitmap->TransparentColor()));
        return;
    }
    TGraphic::Assign(source);
}

// Builds the list in the order IHDR, PLTE (indexed only), tRNS (if it has data), IDAT, IEND, which
// is also the order SaveToStream writes. The header's planes and colour table are filled before
// the later chunks are made.
void TPNGObject::AssignBitmapHandle(const TBitmap& bitmap, bool transparent, TColor transparentColor) {
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    const TPixelFormat pf = bitmap.PixelFormat();
    // A custom format has no fixed bit count; taking it as 32 sends it down the RGB branch, where
    // its pixels are read one by one through PixelColor.
    const int bits = pf == TPixelFormat::pfCustom ? 32 : BitsPerPixel(pf);
    Clear();
    if (width <= 0 || height <= 0) {
        // Nothing to hold: the object stays empty, and saving it is refused.
        Changed();
        return;
    }

    auto header = std::make_unique<TChunkIHDR>(this);
    TChunkIHDR& h = *header;
    h.Width = width;
    h.Height = height;
    // A 16-bit or 32-bit source gives 8-bit samples of colour type 2, while a 4-bit source gives
    // colour type 3 with bit depth 4.
    if (bits >= 16) {
        h.BitDepth = 8;
        h.ColorType = ctRGB;
    } else {
        h.BitDepth = std::uint8_t(bits);
        h.ColorType = ctPalette;
    }
    // A 24-bit or indexed bitmap's rows are already the DIB's: they are
    // shared, not copied. Other formats are converted into a DIB of their own.
    const bool shared = pf == TPixelFormat::pf24bit || pf == TPixelFormat::pf1bit ||
                        pf == TPixelFormat::pf4bit || pf == TPixelFormat::pf8bit;
    if (shared)
        h.ShareImageData(bitmap);
    else
        h.PrepareImageData();
    // The list takes ownership here, but the chunk object itself does not move, so the reference h
    // stays valid for the rest of the method.
    chunks_.Add(std::move(header));

    // The other formats in the DIB's 24-bit rows, the fourth byte of 32-bit
    // pixels dropped.
    for (int y = 0; y < height && !shared; ++y) {
        const std::uint8_t* src = bitmap.ScanLine(y);
        std::uint8_t* dst = h.DibRow(y);
        if (pf == TPixelFormat::pf32bit || pf == TPixelFormat::pfDevice) {
            for (int x = 0; x < width; ++x) {
                dst[3 * x] = src[4 * x];
                dst[3 * x + 1] = src[4 * x + 1];
                dst[3 * x + 2] = src[4 * x + 2];
            }
        } else {
            for (int x = 0; x < width; ++x) {
                // DIB rows store blue first, so the three components of the colour go in the order
                // blue, green, red.
                const TColor c = bitmap.PixelColor(x, y);
                dst[3 * x] = GetBValue(c);
                dst[3 * x + 1] = GetGValue(c);
                dst[3 * x + 2] = GetRValue(c);
            }
        }
    }

    if (h.HasPalette()) {
        const auto& table = bitmap.ColorTable();
        // The palette is always full size: a 4-bit bitmap with 10 colours still gives 16 entries,
        // the last six black. Since bits is at most 8 here, the count fits the 256-entry table.
        const int count = 1 << bits;
        for (int i = 0; i < count; ++i)
            h.ColorTable()[std::size_t(i)] = i < int(table.size()) ? table[i] : TRGBQuad{};
        auto plte = std::make_unique<TChunkPLTE>(this);
        plte->Count = count;
        h.SetImagePalette(
            CreatePalette(ToPaletteEntries({h.ColorTable().begin(), h.ColorTable().begin() + count})));
        chunks_.Add(std::move(plte));
    }
    if (transparent) {
        auto trns = std::make_unique<TChunktRNS>(this);
        trns->TransparentRGB(transparentColor);
        // A palette without the transparent colour has nothing to make
        // transparent; a tRNS chunk without data would only confuse readers.
        if (trns->DataSize() > 0) chunks_.Add(std::move(trns));
    }
    // The IDAT chunk is added without data; the pixels stay in the header's planes and are
    // compressed when the chunk is saved.
    chunks_.Add(std::make_unique<TChunkIDAT>(this));
    chunks_.Add(std::make_unique<TChunkIEND>(this));
    Changed();
}

int TPNGObject::Width() const {
    return HasHeader() ? Header().Width : 0;
}
int TPNGObject::Height() const {
    return HasHeader() ? Header().Height : 0;
}

void TPNGObject::Resize(int width, int height) {
    if (width < 1 || height < 1) throw EPNGInvalidNewSize(pngmsg::InvalidNewSize);
    Header().Resize(width, height);
    Changed();
}
void TPNGObject::SetWidth(int w) {
    // The other dimension is read from the header first, so without a header this raises
    // EPNGHeaderNotPresent even when w is below 1.
    Resize(w, Header().Height);
}
void TPNGObject::SetHeight(int h) {
    Resize(Header().Width, h);
}

bool TPNGObject::Transparent() const {
    if (!HasHeader()) return false;
    const TChunkIHDR& h = Header();
    // The colour type decides, not the pixels: a picture with an alpha plane counts as transparent
    // even if each sample is fully opaque.
    if (h.ColorType == ctGreyAlpha || h.ColorType == ctRGBAlpha) return true;
    const auto* trns = chunks_.Find<TChunktRNS>();
    return trns && trns->DataSize() > 0;
}

HPALETTE TPNGObject::Palette() const {
    return HasHeader() ? Header().ImagePalette() : HPALETTE();
}

void TPNGObject::ReportRows(std::int64_t rows, std::int64_t total) const {
    // The test on total also keeps the divisions below from dividing by zero.
    if (!OnProgress || total <= 0) return;
    const auto percent = static_cast<std::uint8_t>(rows * 100 / total);
    // Compares with the previous row's percentage. With 1000 rows, row 15 gives 1 as row 14 did
    // and is skipped, while row 20 gives 2 after 1 and is reported. The first and last calls
    // always pass, so the starting and ending stages are not lost.
    if (rows != 0 && rows != total && percent == (rows - 1) * 100 / total) return;
    const TProgressStage stage = rows == 0       ? TProgressStage::psStarting
                                 : rows == total ? TProgressStage::psEnding
                                                 : TProgressStage::psRunning;
    const_cast<TPNGObject*>(this)->Progress(stage, percent, false, TRect{}, "");
}

void TPNGObject::SaveToStream(TStream& stream) const {
    // Without a header there is no picture, and a file of the signature alone
    // would be reported as written while no reader can open it.
    Header();
    stream.WriteBuffer(kSignature, sizeof kSignature);
    for (int i = 0; i < chunks_.Count(); ++i)
        chunks_.Item(i)->SaveToStream(stream);
}

void TPNGObject::ToBitmap(TBitmap& bitmap, bool alpha32) const {
    const TChunkIHDR& h = Header();
    const int w = h.Width;
    const int height = h.Height;
    const auto* trns = chunks_.Find<TChunktRNS>();
    const bool keyed = trns && trns->DataSize() > 0;
    const bool alphaPlane = h.HasAlphaPlane();
    const bool deep = h.BitDepth == 16;
    const auto& table = h.ColorTable();

    // Without transparency the DIB rows are copied as they are, keeping an indexed picture
    // indexed. Everything else is expanded to 32 bits pixel by pixel below.
    if (!alpha32 && !keyed && !alphaPlane) {
        bitmap.SetPixelFormat(h.DibPixelFormat());
        bitmap.SetSize(w, height);
        if (h.BitCount() != 24) bitmap.SetColorTable({table.begin(), table.begin() + h.ColorCount()});
        const std::size_t bytes = std::size_t(BytesPerScanline(w, h.BitCount()));
        for (int y = 0; y < height; ++y)
            std::memcpy(bitmap.ScanLine(y), h.DibRow(y), bytes);
        return;
    }

    bitmap.SetPixelFormat(TPixelFormat::pf32bit);
    bitmap.SetSize(w, height);
    const int bitCount = h.BitCount();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* dib = h.DibRow(y);
        const std::uint8_t* lo = h.HasExtraPlane() ? h.ExtraRow(y) : nullptr;
        const std::uint8_t* a = alphaPlane ? h.AlphaRow(y) : nullptr;
        std::uint8_t* dst = bitmap.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = dst + 4 * x;
            std::uint8_t alpha = 255;
            if (bitCount == 24) {
                p[0] = dib[3 * x];
                p[1] = dib[3 * x + 1];
                p[2] = dib[3 * x + 2];
                if (keyed) {
                    bool match = true;
                    for (int c = 0; c < 3; ++c) {
                        // Samples are numbered red, green, blue but stored blue first, hence 2 -
                        // c. At depth 16 the low byte comes from the extra plane: 0x12 and 0x34
                        // make 0x1234. Comparing high bytes alone would also clear colours that
                        // are merely close.
                        const unsigned v = deep ? (unsigned(dib[3 * x + 2 - c]) << 8) | lo[3 * x + 2 - c]
                                                : dib[3 * x + 2 - c];
                        match = match && v == trns->SampleValue(c);
                    }
                    if (match) alpha = 0;
                }
            } else {
                // For depth 2 the DIB has 4 bits a pixel, so the DIB's bit count is used and not
                // BitDepth. Pixel 3 of a 4-bit row is the low half of byte 1.
                const unsigned index = bitCount == 8 ? dib[x] : PackedSample(dib, std::size_t(x), bitCount);
                const TRGBQuad& q = table[index];
                p[0] = q.rgbBlue;
                p[1] = q.rgbGreen;
                p[2] = q.rgbRed;
                if (keyed) {
                    if (h.ColorType == ctPalette) {
                        alpha = trns->PaletteAlpha(int(index));
                    } else {
                        const unsigned v = deep ? (index << 8) | lo[x] : index;
                        if (v == trns->SampleValue(0)) alpha = 0;
                    }
                }
            }
            // An alpha plane overrides the value found above. Depth 16 stores two bytes a sample,
            // high byte first, so a[2 * x] is the high byte.
            if (a) alpha = deep ? a[2 * x] : a[x];
            p[3] = alpha;
        }
    }
}

bool TPNGObject::AssignTo(TPersistent* dest) const {
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        if (!HasHeader()) {
            bitmap->SetSize(0, 0);
            return true;
        }
        ToBitmap(*bitmap, false);
        // ToBitmap writes straight into the rows, so the destination is told of the change once
        // they are complete.
        bitmap->NotifyChanged();
        return true;
    }
    return TGraphic::AssignTo(dest);
}

// Does nothing while a cached picture exists; Changed() and Clear() drop it. The bitmaps are built
// in locals and stored last, so an exception midway leaves no half-made cache. An opaque picture
// gets no mask, which is how Draw tells the two cases apart.
void TPNGObject::PrepareDrawing() const {
    if (drawColour_) return;
    auto colour = std::make_unique<TBitmap>();
    if (!Transparent()) {
        ToBitmap(*colour, false);
        drawColour_ = std::move(colour);
        return;
    }
    ToBitmap(*colour, true);
    auto mask = std::make_unique<TBitmap>();
    mask->SetPixelFormat(TPixelFormat::pf1bit);
    mask->SetSize(colour->Width(), colour->Height());
    mask->SetColorTable({TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}});
    for (int y = 0; y < colour->Height(); ++y) {
        std::uint8_t* c = colour->ScanLine(y);
        std::uint8_t* m = mask->ScanLine(y);
        std::memset(m, 0, mask->RowStride());
        for (int x = 0; x < colour->Width(); ++x)
            if (c[4 * x + 3] < 128) {
                // Alpha 127 is masked and 128 is painted in full. The colour must become black,
                // because XOR with anything else would alter the background that the mask
                // preserved.
                std::memset(c + 4 * x, 0, 4);
                // The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1.
                m[x >> 3] = std::uint8_t(m[x >> 3] | (0x80 >> (x & 7)));
            }
    }
    drawColour_ = std::move(colour);
    drawMask_ = std::move(mask);
}

void TPNGObject::Draw(TCanvas& canvas, const TRect& r) const {
    if (!HasHeader()) return;
    PrepareDrawing();
    const TRect all = Rect(0, 0, drawColour_->Width(), drawColour_->Height());
    if (drawMask_) {
        // The canvas ANDed with the mask keeps it where the picture is
        // transparent; XOR with the colours, black there, paints the rest.
        canvas.StretchBitmap(r, *drawMask_, all, cmSrcAnd);
        // This must follow the AND, which has blackened the area to be painted; in the reverse
        // order the AND would erase the picture just drawn.
        canvas.StretchBitmap(r, *drawColour_, all, cmSrcInvert);
    } else {
        canvas.StretchBitmap(r, *drawColour_, all, canvas.CopyMode);
    }
}

namespace {
bool IsPNG(const std::uint8_t* data, std::size_t size) {
    return StartsWith(data, size, "\x89PNG\r\n\x1A\n", 8);
}
} // namespace

const TPictureFormat& PNGPictureFormat() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const TPictureFormat format{
        "PNG",
        {{"png", "Portable Network Graphics", registry_place::kPNG, "image/png", "Portable Network Graphics"}},
        ClassOf<TPNGObject>("TPNGObject"),
        ClassOf<TPNGObject>("TPNGObject"),
        IsPNG,
        fcAlpha | fcOrientation | fcProfile,
    };
    return format;
}

void DecodePngToBitmap32(const std::uint8_t* data, std::size_t size, TBitmap& bitmap) {
    TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
    TPNGObject png;
    png.LoadFromStream(stream);
    // An icon's entry is one picture of the icon's, whose own reader hands
    // over no profile: the entry's colours become sRGB here.
    const std::vector<std::uint8_t>& profile = png.DecodedFacts().ColourProfile;
    // The conversion changes the decoded planes or palette, so it has to run before ToBitmap
    // copies them out. When no conversion is made, the colours pass through unchanged.
    if (const auto conversion = TSRGBConversion::Make(profile.data(), profile.size()))
        png.ConvertDecodedColours(*conversion);
    png.ToBitmap(bitmap, true);
}



} // namespace corvelane
