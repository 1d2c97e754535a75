// Windows icon and cursor files.
//
//   ICONDIR, 6 bytes: reserved 0, type 1 (icon) or 2 (cursor), entry count
//   ICONDIRENTRY, 16 bytes each: width (0 = 256), height (0 = 256), colour
//     count, reserved, planes, bit count, bytes in resource, offset of the image;
//     a cursor keeps its hot spot's x and y where an icon has planes and bit count
//   each image: a BITMAPINFOHEADER whose height is twice the icon's (colour
//     rows then mask rows), the colour table, the colour (XOR) rows bottom-up,
//     then the 1-bit AND mask rows (1 = transparent), each row padded to 4 bytes;
//     or a whole PNG file, decoded by the PNG code once it has registered.

#include "platform/icon.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/picture_format.h"
#include "platform/pixel_rows.h"
#include "platform/stream_bytes.h"

namespace corvelane {

namespace {

constexpr const char* kPngIconMessage =
    "Image d'icône incorrecte : les icônes enregistrées au format PNG ne sont pas prises en charge";

[[noreturn]] void Invalid() {
    throw EInvalidGraphic(TMessageCode::IconInvalid, msg::InvalidIcon);
}

constexpr int kIconType = 1;
constexpr int kCursorType = 2;

// The largest entry the DIB decoder takes.
constexpr std::int32_t kMaxEntryWidth = 1024;
constexpr std::int32_t kMaxEntryHeight = 1024;

struct Entry {
    int width, height, bitCount;
    std::uint32_t size, offset;
};

bool IsPng(const std::uint8_t* p, std::size_t n) {
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return n >= 8 && std::memcmp(p, sig, 8) == 0;
}

// Bits a pixel of a PNG colour type at a sample depth.
int PngBitsPerPixel(int colourType, int depth) {
    switch (colourType) {
    case 2: return 3 * depth; // RGB
    case 4: return 2 * depth; // grey and alpha
    case 6: return 4 * depth; // RGBA
    default: return depth;    // grey, palette
    }
}

// Replaces the directory's size and depth of an entry by those of the entry's
// own header (a DIB's BITMAPINFOHEADER, a PNG's IHDR) when that header can be
// read: the header is what the decoder follows, and directories are often
// wrong (bit count 0, or a cursor's hot spot in its place).
void ReadEntryHeader(const std::uint8_t* p, std::size_t n, Entry& e) {
    if (IsPng(p, n)) {
        // signature, IHDR length and type, width, height, depth, colour type
        if (n < 8 + 8 + 10 || std::memcmp(p + 12, "IHDR", 4) != 0) return;
        const std::uint32_t width = GetBE32(p + 16), height = GetBE32(p + 20);
        if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return;
        e.width = static_cast<int>(width);
        e.height = static_cast<int>(height);
        e.bitCount = PngBitsPerPixel(p[25], p[24]);
        return;
    }
    if (n < 40 || GetLE32(p) < 40) return;
    const auto width = static_cast<std::int32_t>(GetLE32(p + 4));
    const auto doubleHeight = static_cast<std::int32_t>(GetLE32(p + 8));
    if (width <= 0 || width > kMaxEntryWidth || doubleHeight < 2 || doubleHeight / 2 > kMaxEntryHeight) return;
    e.width = width;
    e.height = doubleHeight / 2;
    e.bitCount = GetLE16(p + 14);
}

// The 1-bit mask of a 32-bit bitmap with alpha: 1 (transparent) where alpha
// is below half.
void MaskFromAlpha(TBitmap& color, TBitmap& mask) {
    for (int y = 0; y < color.Height(); ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(color.ScanLine(y));
        std::uint8_t* m = mask.ScanLine(y);
        for (int x = 0; x < color.Width(); ++x) {
            const auto bit = static_cast<std::uint8_t>(0x80u >> (x & 7));
            if ((in[x] >> 24) < 128)
                m[x >> 3] |= bit;
            else
                m[x >> 3] &= static_cast<std::uint8_t>(~bit);
        }
    }
}

// Decodes one DIB entry into a 32-bit colour bitmap and a 1-bit mask.
void DecodeEntry(const std::uint8_t* p, std::size_t n, TBitmap& color, TBitmap& mask) {
    if (n < 40) Invalid();
    const std::uint32_t headerSize = GetLE32(p);
    const auto width = static_cast<std::int32_t>(GetLE32(p + 4));
    const auto doubleHeight = static_cast<std::int32_t>(GetLE32(p + 8));
    const int bitCount = GetLE16(p + 14);
    const std::uint32_t compression = GetLE32(p + 16);
    std::uint32_t colorsUsed = GetLE32(p + 32);
    if (headerSize < 40 || headerSize > n || width <= 0 || width > kMaxEntryWidth || doubleHeight <= 0 ||
        doubleHeight > 2 * kMaxEntryHeight || compression != 0)
        Invalid();
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32) Invalid();
    const int height = doubleHeight / 2;
    if (height == 0) Invalid();
    std::size_t pos = headerSize;
    std::vector<TRGBQuad> table;
    if (bitCount <= 8) {
        const std::uint32_t full = 1u << bitCount;
        if (colorsUsed == 0 || colorsUsed > full) colorsUsed = full;
        if (n < pos + 4 * std::size_t(colorsUsed)) Invalid();
        table.resize(full);
        for (std::uint32_t i = 0; i < colorsUsed; ++i)
            table[i] = TRGBQuad{p[pos + 4 * i], p[pos + 4 * i + 1], p[pos + 4 * i + 2], 0};
        pos += 4 * std::size_t(colorsUsed);
    }
    const auto colorStride = static_cast<std::size_t>(BytesPerScanline(width, bitCount));
    const auto maskStride = static_cast<std::size_t>(BytesPerScanline(width, 1));
    const std::size_t colorBytes = colorStride * std::size_t(height);
    // Some writers leave out the mask of a 32-bit entry: the alpha then says it all.
    const bool hasMask = n >= pos + colorBytes + maskStride * std::size_t(height);
    if (n < pos + colorBytes || (!hasMask && bitCount != 32)) Invalid();

    color = TBitmap();
    color.SetPixelFormat(TPixelFormat::pf32bit);
    color.SetSize(width, height);
    mask = TBitmap();
    mask.SetPixelFormat(TPixelFormat::pf1bit);
    mask.SetSize(width, height);
    TPixelFormat pf = TPixelFormat::pf32bit;
    switch (bitCount) {
    case 1:
        pf = TPixelFormat::pf1bit;
        break;
    case 4:
        pf = TPixelFormat::pf4bit;
        break;
    case 8:
        pf = TPixelFormat::pf8bit;
        break;
    case 24:
        pf = TPixelFormat::pf24bit;
        break;
    default:
        break;
    }
    bool anyAlpha = false;
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        const int y = height - 1 - fileRow;
        auto* out = reinterpret_cast<std::uint32_t*>(color.ScanLine(y));
        detail::DecodeRow(pf, p + pos + std::size_t(fileRow) * colorStride, table.data(),
                          static_cast<int>(table.size()), 0, width, out);
        if (bitCount != 32)
            for (int x = 0; x < width; ++x)
                out[x] &= 0xFFFFFFu;
        else
            for (int x = 0; x < width && !anyAlpha; ++x)
                anyAlpha = (out[x] >> 24) != 0;
        if (hasMask)
            std::memcpy(mask.ScanLine(y), p + pos + colorBytes + std::size_t(fileRow) * maskStride,
                        maskStride);
    }
    // An entry with alpha: transparent where alpha is below half, whatever
    // the AND mask says (many writers leave it empty).
    if (bitCount == 32 && anyAlpha) MaskFromAlpha(color, mask);
}

TPngIconDecoder& PngDecoder() {
    static TPngIconDecoder decoder = nullptr;
    return decoder;
}

} // namespace

void SetIconPngDecoder(TPngIconDecoder decoder) {
    PngDecoder() = decoder;
}

TIcon::TIcon() = default;
TIcon::~TIcon() = default;

int TIcon::Width() const {
    return color_ ? color_->Width() : 0;
}
int TIcon::Height() const {
    return color_ ? color_->Height() : 0;
}
void TIcon::SetWidth(int w) {
    requestedWidth_ = w;
}
void TIcon::SetHeight(int h) {
    requestedHeight_ = h;
}
bool TIcon::Empty() const {
    return !color_ || color_->Empty();
}

void TIcon::SetRequestedSize(int width, int height) {
    requestedWidth_ = width;
    requestedHeight_ = height;
}

const TBitmap& TIcon::ColorBitmap() const {
    static const TBitmap empty;
    return color_ ? *color_ : empty;
}

const TBitmap& TIcon::MaskBitmap() const {
    static const TBitmap empty;
    return mask_ ? *mask_ : empty;
}

void TIcon::LoadFromStream(TStream& stream) {
    const detail::StreamBytes data(stream);
    const std::uint8_t* p = data.data();
    const std::size_t n = data.size();
    if (n < 6) Invalid();
    const int type = GetLE16(p + 2);
    const int count = GetLE16(p + 4);
    if (GetLE16(p) != 0 || (type != kIconType && type != kCursorType) || count == 0 ||
        n < 6 + 16 * std::size_t(count))
        Invalid();

    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* e = p + 6 + 16 * i;
        // A cursor's hot spot stands where an icon has its bit count.
        const int bitCount = type == kIconType ? GetLE16(e + 6) : 0;
        Entry entry{e[0] == 0 ? 256 : e[0], e[1] == 0 ? 256 : e[1], bitCount, GetLE32(e + 8), GetLE32(e + 12)};
        if (entry.offset >= n || entry.size > n - entry.offset) continue;
        ReadEntryHeader(p + entry.offset, entry.size, entry);
        entries.push_back(entry);
    }
    // The largest entry first, or the nearest to the asked size when one was
    // asked for; of equal sizes the deepest colours, then directory order.
    const auto distance = [this](const Entry& e) {
        const int dx = requestedWidth_ > 0 ? std::abs(e.width - requestedWidth_) : 0;
        const int dy = requestedHeight_ > 0 ? std::abs(e.height - requestedHeight_) : 0;
        return dx + dy;
    };
    const auto area = [](const Entry& e) { return std::int64_t(e.width) * e.height; };
    const bool nearest = requestedWidth_ > 0 || requestedHeight_ > 0;
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (nearest && distance(a) != distance(b)) return distance(a) < distance(b);
        if (!nearest && area(a) != area(b)) return area(a) > area(b);
        return a.bitCount > b.bitCount;
    });
    // An entry that does not decode gives way to the next one: a broken
    // large entry does not hide good smaller ones. When none decodes, the
    // best entry's error is the one raised.
    bool sawPng = false;
    std::exception_ptr firstError;
    for (const Entry& e : entries) {
        auto color = std::make_unique<TBitmap>();
        auto mask = std::make_unique<TBitmap>();
        try {
            if (IsPng(p + e.offset, e.size)) {
                sawPng = true;
                if (!PngDecoder()) continue;
                PngDecoder()(p + e.offset, e.size, *color);
                if (color->PixelFormat() != TPixelFormat::pf32bit) color->SetPixelFormat(TPixelFormat::pf32bit);
                mask->SetPixelFormat(TPixelFormat::pf1bit);
                mask->SetSize(color->Width(), color->Height());
                MaskFromAlpha(*color, *mask);
            } else {
                DecodeEntry(p + e.offset, e.size, *color, *mask);
            }
        } catch (const EAbort&) {
            throw;
        } catch (const Exception&) {
            if (!firstError) firstError = std::current_exception();
            continue;
        }
        color_ = std::move(color);
        mask_ = std::move(mask);
        Changed();
        return;
    }
    if (firstError) std::rethrow_exception(firstError);
    if (sawPng) throw EInvalidGraphic(TMessageCode::IconPngEntry, kPngIconMessage);
    Invalid();
}

void TIcon::SaveToStream(TStream& stream) const {
    if (Empty()) Invalid();
    const int w = color_->Width(), h = color_->Height();
    const auto colorStride = static_cast<std::size_t>(BytesPerScanline(w, 32));
    const auto maskStride = static_cast<std::size_t>(BytesPerScanline(w, 1));
    const auto imageSize = static_cast<std::uint32_t>(40 + (colorStride + maskStride) * std::size_t(h));
    std::vector<std::uint8_t> out;
    AppendLE16(out, 0);
    AppendLE16(out, 1);
    AppendLE16(out, 1);
    out.push_back(static_cast<std::uint8_t>(w >= 256 ? 0 : w));
    out.push_back(static_cast<std::uint8_t>(h >= 256 ? 0 : h));
    out.push_back(0); // colour count: 0 for more than 256 colours
    out.push_back(0);
    AppendLE16(out, 1);  // planes
    AppendLE16(out, 32); // bit count
    AppendLE32(out, imageSize);
    AppendLE32(out, 6 + 16);
    // BITMAPINFOHEADER with the doubled height.
    AppendLE32(out, 40);
    AppendLE32(out, static_cast<std::uint32_t>(w));
    AppendLE32(out, static_cast<std::uint32_t>(2 * h));
    AppendLE16(out, 1);
    AppendLE16(out, 32);
    AppendLE32(out, 0);
    AppendLE32(out, static_cast<std::uint32_t>((colorStride + maskStride) * std::size_t(h)));
    for (int i = 0; i < 4; ++i)
        AppendLE32(out, 0);
    for (int y = h - 1; y >= 0; --y) {
        const std::uint8_t* row = color_->ScanLine(y);
        out.insert(out.end(), row, row + colorStride);
    }
    for (int y = h - 1; y >= 0; --y) {
        const std::uint8_t* row = mask_ && y < mask_->Height() ? mask_->ScanLine(y) : nullptr;
        for (std::size_t i = 0; i < maskStride; ++i)
            out.push_back(row != nullptr && i < mask_->RowStride() ? row[i] : 0);
    }
    stream.WriteBuffer(out.data(), out.size());
}

void TIcon::Assign(const TPersistent* source) {
    if (const auto* other = dynamic_cast<const TIcon*>(source)) {
        color_ = other->color_ ? std::make_unique<TBitmap>(*other->color_) : nullptr;
        mask_ = other->mask_ ? std::make_unique<TBitmap>(*other->mask_) : nullptr;
        requestedWidth_ = other->requestedWidth_;
        requestedHeight_ = other->requestedHeight_;
        Changed();
        return;
    }
    TGraphic::Assign(source);
}

void TIcon::SetBitmaps(const TBitmap& color, const TBitmap& mask) {
    auto c = std::make_unique<TBitmap>(color);
    c->SetPixelFormat(TPixelFormat::pf32bit);
    auto m = std::make_unique<TBitmap>(mask);
    m->SetPixelFormat(TPixelFormat::pf1bit);
    m->SetSize(c->Width(), c->Height());
    color_ = std::move(c);
    mask_ = std::move(m);
    Changed();
}

void TIcon::Draw(TCanvas& canvas, const TRect& r) const {
    if (Empty()) return;
    // As the system draws icons: the destination ANDed with the mask, then
    // XORed with the colour, which is black wherever the mask is set.
    const TRect all = Rect(0, 0, color_->Width(), color_->Height());
    TBitmap colour(*color_);
    for (int y = 0; y < colour.Height(); ++y) {
        auto* c = reinterpret_cast<std::uint32_t*>(colour.ScanLine(y));
        const std::uint8_t* m = mask_->ScanLine(y);
        for (int x = 0; x < colour.Width(); ++x)
            // Where the mask is set nothing is drawn (the screen-inverting
            // colours of old cursors are not kept).
            if ((m[x >> 3] >> (7 - (x & 7))) & 1) c[x] &= 0xFF000000u;
    }
    canvas.StretchBitmap(r, *mask_, all, cmSrcAnd);
    canvas.StretchBitmap(r, colour, all, cmSrcInvert);
}

namespace {
// An icon directory: reserved 0, type 1 (icon) or 2 (cursor), then an entry
// count other than 0.
bool IsIconDirectory(const std::uint8_t* data, std::size_t size, std::uint8_t type) {
    return size >= 6 && data[0] == 0 && data[1] == 0 && data[2] == type && data[3] == 0 && (data[4] | data[5]) != 0;
}
bool IsIcon(const std::uint8_t* data, std::size_t size) {
    return IsIconDirectory(data, size, 1);
}
bool IsCursor(const std::uint8_t* data, std::size_t size) {
    return IsIconDirectory(data, size, 2);
}
} // namespace

const TPictureFormat& IconPictureFormat() {
    static const TPictureFormat format{
        "ICO",
        {{"ico", "Icônes", registry_place::kPlatform + 2, "image/vnd.microsoft.icon"}},
        ClassOf<TIcon>("TIcon"),
        ClassOf<TIcon>("TIcon"),
        IsIcon,
        fcAlpha | fcFrames,
    };
    return format;
}

// Cursors are icons with hot spots, which a picture has no use for.
const TPictureFormat& CursorPictureFormat() {
    static const TPictureFormat format{
        "CUR",
        {{"cur", "Curseurs", registry_place::kLater + 3, "image/x-win-bitmap"}},
        ClassOf<TIcon>("TIcon"),
        {},
        IsCursor,
        fcAlpha | fcFrames,
    };
    return format;
}

} // namespace corvelane
