// The icon builder.
//
// The file it writes, all numbers little-endian (W, H: the colour image's size):
//
//   offset  size  field
//   0       2     reserved, 0
//   2       2     resource type, 1 (icon)
//   4       2     image count, 1
//   6       1     width, W's lowest byte
//   7       1     height, H's lowest byte
//   8       2     planes x bits per pixel of the colour header (1 x 8 = 8):
//                 what readers take for a colour count of 8 and a reserved 0
//   10      2     0 (where readers look for the plane count)
//   12      2     0 (where readers look for the bit count)
//   14      4     image size: colour header + colour pixels + mask pixels
//   18      4     image offset, 22
//   22      40    colour image's bitmap information header, height 2 x H
//   62      1024  colour table, 256 entries of blue, green, red, 0
//   1086    ...   colour rows, bottom row first, one index a pixel, padded to 4 bytes
//   ...     ...   mask rows, bottom row first, 1 bit a pixel (1 = transparent),
//                 padded to 4 bytes; the mask has no header of its own
//
// A 32 x 32 icon: image size 1064 + 1024 + 128 = 2216, file 2238 bytes.

#include "icon/icon_builder.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/exceptions.h"

namespace corvelane {

namespace {

constexpr const char* kInvalidBitmap = "Bitmap image is not valid";

// Field offsets in a bitmap information header.
enum InfoHeaderField : std::size_t {
    kHeaderSize = 0,         // 4
    kHeaderWidth = 4,        // 4
    kHeaderHeight = 8,       // 4
    kHeaderPlanes = 12,      // 2
    kHeaderBits = 14,        // 2
    kHeaderCompression = 16, // 4
    kHeaderImageSize = 20,   // 4
};
constexpr std::size_t kInfoHeaderBytes = 40;
constexpr std::uint32_t kIconDirectoryBytes = 6 + 16;

std::uint32_t Get(const std::vector<std::uint8_t>& v, std::size_t at, int bytes) {
    std::uint32_t x = 0;
    for (int i = bytes - 1; i >= 0; --i)
        x = (x << 8) | v[at + std::size_t(i)];
    return x;
}
void Put(std::vector<std::uint8_t>& v, std::size_t at, int bytes, std::uint32_t x) {
    for (int i = 0; i < bytes; ++i)
        v[at + std::size_t(i)] = static_cast<std::uint8_t>(x >> (8 * i));
}

TPixelFormat FormatOfBits(int bits, TPixelFormat own) {
    switch (bits) {
    case 1:
        return TPixelFormat::pf1bit;
    case 4:
        return TPixelFormat::pf4bit;
    case 8:
        return TPixelFormat::pf8bit;
    default:
        return own;
    }
}

// One bitmap of the icon as a device-independent bitmap: its information
// header with the colour table, and its rows bottom-up.
struct DeviceIndependentBitmap {
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> pixels;
};

// Queries the bitmap and fetches it with as many colours as asked: 2 give 1
// bit per pixel, 16 give 4 and 256 give 8; 0 keeps the bitmap's own bits.
DeviceIndependentBitmap FetchBitmap(const TBitmap& bitmap, int colors) {
    if (bitmap.Empty()) throw EInvalidGraphic(TMessageCode::IconBitmapInvalid, kInvalidBitmap);
    int bits = BitsPerPixel(bitmap.PixelFormat());
    if (colors == 2) bits = 1;
    if (colors == 16) bits = 4;
    if (colors == 256) bits = 8;
    // The platform's conversion to that bit count, with no palette selected:
    // nearest colours of its fixed table (the halftone table for 8 bits).
    TBitmap converted(bitmap);
    const TPixelFormat pf = FormatOfBits(bits, bitmap.PixelFormat());
    if (converted.PixelFormat() != pf) converted.SetPixelFormat(pf);
    DeviceIndependentBitmap dib;
    if (!GetDIB(converted, HPALETTE(), dib.header, dib.pixels) || dib.header.size() < kInfoHeaderBytes)
        throw EInvalidGraphic(TMessageCode::IconBitmapInvalid, kInvalidBitmap);
    Put(dib.header, kHeaderPlanes, 2, 1);
    if (Get(dib.header, kHeaderImageSize, 4) == 0) {
        const auto height = static_cast<std::int32_t>(Get(dib.header, kHeaderHeight, 4));
        const std::int64_t rowBytes = BytesPerScanline(Get(dib.header, kHeaderWidth, 4), bits);
        Put(dib.header, kHeaderImageSize, 4, static_cast<std::uint32_t>(rowBytes * std::abs(height)));
    }
    // The header with its colour table (bit fields for 16 and 32 bits).
    std::size_t headerBytes = kInfoHeaderBytes;
    const auto headerBits = static_cast<int>(Get(dib.header, kHeaderBits, 2));
    if (headerBits <= 8)
        headerBytes += 4u << headerBits;
    else if ((Get(dib.header, kHeaderCompression, 4) & 3) != 0)
        headerBytes += 12;
    dib.header.resize(headerBytes, 0);
    dib.pixels.resize(Get(dib.header, kHeaderImageSize, 4), 0);
    return dib;
}

// Copies src into dest, painting every pixel of colour `from` with the
// canvas's brush colour, which the fill before it has just used.
void ReplaceColor(TBitmap& dest, const TBitmap& src, TColor fill, TColor from) {
    TCanvas& canvas = dest.Canvas();
    const TRect all = Rect(0, 0, dest.Width(), dest.Height());
    canvas.Brush.Color = fill;
    canvas.Brush.Style = TBrushStyle::bsSolid;
    canvas.FillRect(all);
    canvas.BrushCopy(all, src, all, from);
}

} // namespace

TIconBuilder::TIconBuilder(int iconWidth, int iconHeight) : iconWidth_(iconWidth), iconHeight_(iconHeight) {}

std::unique_ptr<TIcon> TIconBuilder::GraphicToIcon(const TGraphic& graphic) const {
    const int w = iconWidth_, h = iconHeight_;
    const TRect all = Rect(0, 0, w, h);
    // P: the graphic at its own size; where a smaller one leaves P
    // uncovered, P keeps a new bitmap's black.
    TBitmap picture;
    picture.SetWidth(w);
    picture.SetHeight(h);
    picture.Canvas().Draw(0, 0, graphic);
    const TColor transparent = picture.PixelColor(0, h - 1);

    TBitmap mask;
    mask.SetWidth(w);
    mask.SetHeight(h);
    mask.Canvas().Brush.Color = clWhite;
    mask.Canvas().FillRect(all);
    TBitmap work;
    work.SetWidth(w);
    work.SetHeight(h);

    // True black becomes the guard colour, so that black can mark the
    // transparent pixels without taking black pixels with them.
    if (transparent != clBlack) {
        ReplaceColor(work, picture, kIconGuardColor, clBlack);
        picture.Assign(&work);
    }
    ReplaceColor(work, picture, clBlack, transparent);
    picture.Assign(&work);

    // The mask: P drawn with black as its transparent colour leaves M white
    // where P is transparent; XOR with P then blackens every opaque pixel
    // (each meets its own colour) and leaves the transparent ones white.
    picture.SetTransparentColor(clBlack);
    picture.SetTransparent(true);
    mask.Canvas().Draw(0, 0, picture);
    mask.Canvas().CopyMode = cmSrcInvert;
    mask.Canvas().CopyRect(all, picture.Canvas(), all);
    mask.Canvas().CopyMode = cmSrcCopy;
    mask.SetPixelFormat(TPixelFormat::pf1bit); // white 1, black 0

    // True black back; the transparent pixels stay black in the colour image.
    ReplaceColor(work, picture, clBlack, kIconGuardColor);
    picture.Assign(&work);

    auto icon = std::make_unique<TIcon>();
    icon->SetBitmaps(picture, mask);
    return icon;
}

void TIconBuilder::SaveIconToStream(const TIcon& icon, TStream& stream) const {
    const DeviceIndependentBitmap mask = FetchBitmap(icon.MaskBitmap(), 2);
    DeviceIndependentBitmap color = FetchBitmap(icon.ColorBitmap(), 256);

    const auto width = Get(color.header, kHeaderWidth, 4);
    const auto height = Get(color.header, kHeaderHeight, 4);
    const auto planesTimesBits =
        static_cast<std::uint16_t>(Get(color.header, kHeaderPlanes, 2) * Get(color.header, kHeaderBits, 2));
    const auto imageSize =
        static_cast<std::uint32_t>(color.header.size() + color.pixels.size() + mask.pixels.size());

    stream.WriteWord(0);
    stream.WriteWord(1);
    stream.WriteWord(1);
    stream.WriteByte(static_cast<std::uint8_t>(width));
    stream.WriteByte(static_cast<std::uint8_t>(height));
    stream.WriteWord(planesTimesBits);
    stream.WriteWord(0);
    stream.WriteWord(0);
    stream.WriteDWord(imageSize);
    stream.WriteDWord(kIconDirectoryBytes);

    // The colour header covers the colour rows and the mask rows below them.
    Put(color.header, kHeaderHeight, 4, 2 * height);
    stream.WriteBuffer(color.header.data(), color.header.size());
    stream.WriteBuffer(color.pixels.data(), color.pixels.size());
    stream.WriteBuffer(mask.pixels.data(), mask.pixels.size());
}

void TIconBuilder::SaveIconToFile(const TIcon& icon, const std::string& fileName) const {
    AtomicSave(fileName, [&](TStream& stream) { SaveIconToStream(icon, stream); });
}

void TIconBuilder::SaveGraphicAsIcon(const TGraphic& graphic, const std::string& fileName) const {
    RequirePixels(graphic);
    const std::unique_ptr<TIcon> icon = GraphicToIcon(graphic);
    SaveIconToFile(*icon, fileName);
}

} // namespace corvelane
