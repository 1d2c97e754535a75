/*
 * Keeps a PCX picture as an inner bitmap and converts between that bitmap and the file's bytes.
 * Saving fills the header, then sends header, encoded rows and, for indexed pictures, the palette
 * block through one writer. Loading reads the whole stream, decodes into a temporary bitmap and
 * replaces the inner one only when that succeeded. Both directions record what they found or wrote
 * in file_, which is mutable because saving is const. Code that changes the picture here ends with
 * Changed().
 */
#include "formats/pcx/pcx_image.h"

#include <vector>

#include "formats/pcx/pcx_codec.h"
#include "formats/raster_io/raster_io.h"
#include "platform/exceptions.h"
#include "platform/picture_format.h"

namespace corvelane {

namespace {

constexpr int kMaxSide = 0xFFFF; // XMax and the bytes per line are 16-bit fields

constexpr PcxMessages kImageMessages{pcx_msg::Unsupported,  pcx_msg::IllegalIdentification,
                                     pcx_msg::IllegalWidth, pcx_msg::IllegalHeight,
                                     pcx_msg::TooWide,      pcx_msg::Unsupported};

// The buffer allows two bytes for each source byte, the worst case of PCX run-length coding, where
// a lone byte of C0h or above needs a count byte in front of it.
void WriteIndexedRows(const TBitmap& picture, std::size_t bytesPerLine, CheckedWriter& out) {
    WriteEncodedRows(out, picture.Height(), 2 * bytesPerLine, [&](int y, std::uint8_t* packed) {
        return EncodePcxRun(picture.ScanLine(y), bytesPerLine, packed);
    });
}

// Each row as its red plane, then green, then blue, taken straight from the
// interleaved blue-green-red pixels.
void WriteTrueColourRows(const TBitmap& picture, CheckedWriter& out) {
    // The rows are read through source, so a format that needs conversion is converted in a copy
    // and the caller's picture stays as it was. The copy is declared at function level because the
    // row callback below still reads from it.
    const TBitmap* source = &picture;
    TBitmap converted;
    std::size_t step = 3;
    // These rows are read in place with four bytes a pixel; the fourth byte is stepped over and
    // never written.
    if (picture.PixelFormat() == TPixelFormat::pf32bit || picture.PixelFormat() == TPixelFormat::pfDevice) {
        step = 4;
    } else if (picture.PixelFormat() != TPixelFormat::pf24bit) {
        converted.Assign(&picture);
        converted.SetPixelFormat(TPixelFormat::pf24bit);
        source = &converted;
    }
    const std::size_t width = std::size_t(picture.Width());
    // Three planes of width bytes, each at worst doubled: a row 100 pixels wide needs room for 600
    // bytes.
    WriteEncodedRows(out, picture.Height(), 6 * width, [&](int y, std::uint8_t* packed) {
        const std::uint8_t* row = source->ScanLine(y);
        // Pixels lie as blue, green, red, so red starts at offset 2. Each plane is encoded by its
        // own call, which keeps a run from crossing into the next plane, and n is where the next
        // plane's bytes begin.
        std::size_t n = EncodePcxRun(row + 2, width, step, packed);
        n += EncodePcxRun(row + 1, width, step, packed + n);
        return n + EncodePcxRun(row, width, step, packed + n);
    });
}

} // namespace

// The inner bitmap exists from construction on, so the other methods use bitmap_ without a null
// test.
TPCXImage::TPCXImage() : bitmap_(std::make_unique<TBitmap>()) {}
TPCXImage::~TPCXImage() = default;

void TPCXImage::SetWidth(int w) {
    bitmap_->SetWidth(w);
    Changed();
}

void TPCXImage::SetHeight(int h) {
    bitmap_->SetHeight(h);
    Changed();
}

void TPCXImage::Assign(const TPersistent* source) {
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
        bitmap_->Assign(bitmap);
        if (HPALETTE palette = bitmap->Palette()) bitmap_->SetPalette(palette);
    } else if (const auto* other = dynamic_cast<const TPCXImage*>(source)) {
        // Copying a picture that holds a PCX (TPicture's copy, the
        // clipboard) must keep its pixels, not give an empty image.
        bitmap_->Assign(other->bitmap_.get());
        // The file facts travel with the pixels, so File() and PixelFormat() of the copy answer as
        // they do for the source.
        file_ = other->file_;
        pixelFormat_ = other->pixelFormat_;
    } else if (const auto* picture = dynamic_cast<const TPicture*>(source)) {
        // A bitmap freshly sized this way is in the display's format, so the
        // picture's colours pass through the display's depth.
        bitmap_->SetWidth(picture->Width());
        bitmap_->SetHeight(picture->Height());
        // A picture without a graphic, or one of zero size, leaves nothing to draw, but the inner
        // bitmap has still taken its size.
        if (picture->Graphic() && !bitmap_->Empty()) bitmap_->Canvas().Draw(0, 0, *picture->Graphic());
    } else {
        // A null source ends here too, since dynamic_cast of null gives null. Nothing has changed,
        // so Changed() is skipped.
        return;
    }
    Changed();
}

// Returns true or raises; it never returns false.
bool TPCXImage::AssignTo(TPersistent* dest) const {
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        bitmap->Assign(bitmap_.get());
        return true;
    }
    if (auto* picture = dynamic_cast<TPicture*>(dest)) {
        picture->Assign(bitmap_.get());
        return true;
    }
    throw Exception(TMessageCode::PcxWriteFailed, pcx_msg::AssignToError);
}

void TPCXImage::SaveToFile(const std::string& fileName) const {
    if (bitmap_->Empty()) throw Exception(TMessageCode::PcxWriteFailed, pcx_msg::BitmapEmpty);
    TGraphic::SaveToFile(fileName);
}

void TPCXImage::SaveToStream(TStream& stream) const {
    using namespace pcx;
    const TBitmap& picture = *bitmap_;
    if (picture.Empty()) throw Exception(TMessageCode::PcxWriteFailed, pcx_msg::BitmapEmpty);
    // A width of 65536 would still fit XMax, which stores the width less one, but not the bytes
    // per line, which equal the width for pictures of 8 bits a plane.
    if (picture.Width() > kMaxSide || picture.Height() > kMaxSide)
        throw Exception(TMessageCode::PcxWriteFailed, pcx_msg::TooLarge);

    const TPixelFormat format = picture.PixelFormat();
    // A 4-bit picture is not counted as indexed: it takes the three-plane path and is converted to
    // 24 bits there.
    const bool indexed = format == TPixelFormat::pf1bit || format == TPixelFormat::pf8bit;
    const int bits = format == TPixelFormat::pf1bit ? 1 : 8;
    const int planes = indexed ? 1 : 3;
    // One-bit rows round up to whole bytes: 10 pixels give (10 + 7) / 8 = 2 bytes.
    const std::size_t bytesPerLine = format == TPixelFormat::pf1bit ? (std::size_t(picture.Width()) + 7) / 8
                                                                    : std::size_t(picture.Width());

    TPCXFile& file = file_;
    file.Header.fill(0);
    std::uint8_t* h = file.Header.data();
    h[Manufacturer] = kManufacturer;
    h[Version] = 5;
    h[Encoding] = 1;
    h[PlaneBits] = static_cast<std::uint8_t>(bits);
    // The last column and row are stored, not the counts. The left and top edges stay 0 from the
    // fill above, so a reader gets the width back as XMax + 1.
    PutLE16(h + XMax, static_cast<std::uint16_t>(picture.Width() - 1));
    PutLE16(h + YMax, static_cast<std::uint16_t>(picture.Height() - 1));
    PutLE16(h + HorizontalDpi, 72);
    PutLE16(h + VerticalDpi, 72);
    h[Planes] = static_cast<std::uint8_t>(planes);
    PutLE16(h + BytesPerLine, static_cast<std::uint16_t>(bytesPerLine));
    PutLE16(h + PaletteInfo, 1);
    file.TotalBits = static_cast<std::uint8_t>(bits * planes);
    // Gives 2, 256 or 16777216 for 1, 8 or 24 bits. The test keeps the shift below 32, where it
    // would be undefined.
    file.ColorCount = file.TotalBits >= 32 ? 0 : std::uint32_t(1) << file.TotalBits;
    // Stays false until the block has been written, so a save that raises midway does not claim a
    // palette.
    file.PaletteWritten = false;

    CheckedWriter out(stream);
    out.Write(h, HeaderSize);
    if (indexed)
        WriteIndexedRows(picture, bytesPerLine, out);
    else
        WriteTrueColourRows(picture, out);
    // Must be taken before the palette block goes out, or its 769 bytes would count as pixel data.
    file.DataLength = out.Written() - HeaderSize;

    if (indexed) {
        file.PaletteBlock.fill(0);
        file.PaletteBlock[0] = kPaletteMarker;
        const std::vector<TRGBQuad>& table = picture.ColorTable();
        // Entry i starts at byte 1 + 3i, so entry 255 fills bytes 766 to 768, the end of the
        // block. A 1-bit picture fills two entries at most; the rest stay zero, and the block
        // keeps its full length.
        for (std::size_t i = 0; i < table.size() && i < file.ColorCount; ++i) {
            file.PaletteBlock[1 + i * 3] = table[i].rgbRed;
            file.PaletteBlock[2 + i * 3] = table[i].rgbGreen;
            file.PaletteBlock[3 + i * 3] = table[i].rgbBlue;
        }
        out.Write(file.PaletteBlock.data(), file.PaletteBlock.size());
        file.PaletteWritten = true;
    }
    out.Flush();
}

void TPCXImage::LoadFromStream(TStream& stream) {
    const std::vector<std::uint8_t> data = ReadToEnd(stream);
    // Decoding goes into a local bitmap, so a file that raises here leaves the current picture and
    // its file facts untouched.
    TBitmap picture;
    bool incomplete = false;
    const int totalBits = DecodePcx(data, kImageMessages, picture, incomplete);
    bitmap_->Assign(&picture);
    pixelFormat_ = picture.PixelFormat();
    // The copy needs at least HeaderSize bytes in data, so it has to stay after the decoder's
    // checks.
    std::copy(data.begin(), data.begin() + pcx::HeaderSize, file_.Header.begin());
    file_.Width = picture.Width();
    file_.Height = picture.Height();
    file_.TotalBits = static_cast<std::uint8_t>(totalBits);
    file_.ColorCount = totalBits >= 32 ? 0 : std::uint32_t(1) << totalBits;
    file_.DataLength = 0;
    file_.PaletteWritten = totalBits == 8 || totalBits == 1;
    Changed();
    // The warning comes last, when the picture is in place and Changed() has run.
    if (incomplete) LoadWarning(msg::PictureEndsEarly);
}

void TPCXImage::Draw(TCanvas& canvas, const TRect& r) const {
    bitmap_->Draw(canvas, r);
}

namespace {
// Manufacturer 10, a version of 0 to 5 other than 1, encoding 0 or 1 and 1,
// 2, 4 or 8 bits a pixel in each plane.
bool IsPCX(const std::uint8_t* data, std::size_t size) {
    // The size test stands first, so the four bytes are looked at only when they exist.
    return size >= 4 && data[0] == pcx::kManufacturer && data[1] <= 5 && data[1] != 1 && data[2] <= 1 &&
           (data[3] == 1 || data[3] == 2 || data[3] == 4 || data[3] == 8);
}
} // namespace

const TPictureFormat& PCXPictureFormat() {
    static const TPictureFormat format{
        "PCX",
        {{"pcx", "PCX V3.0+ image", registry_place::kPCX, "image/vnd.zbrush.pcx", "Paintbrush"}},
        ClassOf<TPCXImage>("TPCXImage"),
        ClassOf<TPCXImage>("TPCXImage"),
        IsPCX,
        0,
    };
    return format;
}



} // namespace corvelane
