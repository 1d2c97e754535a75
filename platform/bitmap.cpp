/*
 * Keeps bitmaps as rows stored from the bottom up, each padded to 4 bytes, and holds the
 * notifications and file access common to graphics. Copies of a TBitmap share one Pixels block
 * until the non-const ScanLine is called on one of them, which then gets its own. A new size or
 * pixel layout goes through Reallocate, which makes the storage and settles the colour table;
 * SetPixelFormat then carries the colours over with DecodeRow and RowEncoder, by way of 32-bit
 * values with blue in the lowest byte. Setters end in Changed, which marks the graphic as modified
 * and runs OnChange.
 */
#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <utility>

#include "platform/byte_order.h"
#include "platform/colour_profile.h"
#include "platform/exceptions.h"
#include "platform/graphics.h"
#include "platform/persistent_access.h"
#include "platform/pixel_rows.h"

namespace corvelane {

// ---------------------------------------------------------------------------
// Sizes and the one guard before allocating pixels

int BitsPerPixel(TPixelFormat pf) {
    // 15-bit pixels are stored in 16 bits, so both formats count as 16. pfDevice and pfCustom
    // leave the switch and count as 32.
    switch (pf) {
    case TPixelFormat::pf1bit:
        return 1;
    case TPixelFormat::pf4bit:
        return 4;
    case TPixelFormat::pf8bit:
        return 8;
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit:
        return 16;
    case TPixelFormat::pf24bit:
        return 24;
    case TPixelFormat::pfDevice:
    case TPixelFormat::pf32bit:
    case TPixelFormat::pfCustom:
        break;
    }
    return 32;
}

// Rounds a row up to whole 32-bit units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
// units, so 12 bytes. A negative width, a bit count below 1 or a width above 2^40 gives -1; that
// upper limit keeps the product within 64 bits for the bit counts used here.
std::int64_t BytesPerScanline(std::int64_t width, int bitsPerPixel) {
    if (width < 0 || bitsPerPixel <= 0 || width > (std::int64_t(1) << 40)) return -1;
    return ((width * bitsPerPixel + 31) / 32) * 4;
}

// ---------------------------------------------------------------------------
// Row codecs

namespace detail {

namespace {

// An index past the table's end reads as black instead of touching memory beyond it, so a short
// table can go with any pixel data. The top byte of the result stays 0.
inline std::uint32_t TableArgb(const TRGBQuad* table, int tableSize, unsigned index) {
    if (static_cast<int>(index) >= tableSize) return 0;
    const TRGBQuad& q = table[index];
    return (std::uint32_t(q.rgbRed) << 16) | (std::uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
}

// 5 and 6-bit channels scaled to 0..255 with rounding, as BMP readers render them.
inline std::uint32_t Expand5(unsigned v) {
    // Adding half the divisor rounds to the nearest value: 1 gives (255 + 15) / 31 = 8, and 31
    // gives 7920 / 31 = 255, so full intensity stays full.
    return (v * 255 + 15) / 31;
}
inline std::uint32_t Expand6(unsigned v) {
    return (v * 255 + 31) / 63;
}

} // namespace

// Decodes count pixels starting at column x0. The caller must keep x0 + count within the row, as
// nothing is checked here. Only the 32-bit formats bring their fourth byte along; the others leave
// it 0.
void DecodeRow(TPixelFormat pf, const std::uint8_t* row, const TRGBQuad* table, int tableSize, int x0,
               int count, std::uint32_t* out) {
    switch (pf) {
    case TPixelFormat::pf1bit:
        for (int i = 0; i < count; ++i) {
            const int x = x0 + i;
            // The leftmost pixel is the highest bit: for x = 10, byte 1 is shifted right by 7 - 2
            // = 5.
            out[i] = TableArgb(table, tableSize, (row[x >> 3] >> (7 - (x & 7))) & 1u);
        }
        break;
    case TPixelFormat::pf4bit:
        for (int i = 0; i < count; ++i) {
            const int x = x0 + i;
            // The even column of a pair is the high half of the byte, the odd one the low half.
            out[i] = TableArgb(table, tableSize, (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4));
        }
        break;
    case TPixelFormat::pf8bit:
        for (int i = 0; i < count; ++i)
            out[i] = TableArgb(table, tableSize, row[x0 + i]);
        break;
    case TPixelFormat::pf15bit:
        for (int i = 0; i < count; ++i) {
            const unsigned w = GetLE16(row + 2 * (x0 + i));
            out[i] = (Expand5((w >> 10) & 31) << 16) | (Expand5((w >> 5) & 31) << 8) | Expand5(w & 31);
        }
        break;
    case TPixelFormat::pf16bit:
        for (int i = 0; i < count; ++i) {
            const unsigned w = GetLE16(row + 2 * (x0 + i));
            out[i] = (Expand5((w >> 11) & 31) << 16) | (Expand6((w >> 5) & 63) << 8) | Expand5(w & 31);
        }
        break;
    case TPixelFormat::pf24bit: {
        const std::uint8_t* p = row + 3 * x0;
        for (int i = 0; i < count; ++i, p += 3)
            out[i] = p[0] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
        break;
    }
    case TPixelFormat::pfDevice:
    case TPixelFormat::pf32bit:
    case TPixelFormat::pfCustom:
        std::memcpy(out, row + 4 * x0, 4 * static_cast<std::size_t>(count));
        break;
    }
}

RowEncoder::RowEncoder(TPixelFormat pf, const std::vector<TRGBQuad>& table)
    : pf_(pf), table_(table),
      indexed_(pf == TPixelFormat::pf1bit || pf == TPixelFormat::pf4bit || pf == TPixelFormat::pf8bit) {}

// Sets up an empty cache and the table's indices in order of green, which Search needs. Cached
// keys are 24-bit colours, so 0xFFFFFFFF can equal none of them and marks a free slot. At most 256
// entries take part, because an index is kept in one byte.
void RowEncoder::Prepare() {
    cacheKey_.assign(std::size_t(1) << kCacheBits, 0xFFFFFFFFu);
    cacheIndex_.assign(std::size_t(1) << kCacheBits, 0);
    byGreen_.resize(std::min<std::size_t>(table_.size(), 256));
    for (std::size_t i = 0; i < byGreen_.size(); ++i)
        byGreen_[i] = static_cast<std::uint8_t>(i);
    std::stable_sort(byGreen_.begin(), byGreen_.end(), [this](std::uint8_t a, std::uint8_t b) {
        return table_[a].rgbGreen < table_[b].rgbGreen;
    });
}

// The same answer as NearestPaletteIndex (squared distance, lowest index on
// a tie), walking outwards from the entries of nearest green and stopping
// once the green difference alone exceeds the best distance.
int RowEncoder::Search(int r, int g, int b) const {
    // Take g = 100 and entries of green 0, 90, 130 and 255 that match in red and blue. hi starts
    // at 130 (distance 900), lo at 90 (distance 100). Next, 255 and 0 differ by 155 and 100 in
    // green alone, whose squares exceed 100, so both walks end with two of four entries measured.
    const int n = static_cast<int>(byGreen_.size());
    int hi =
        static_cast<int>(std::lower_bound(byGreen_.begin(), byGreen_.end(), g,
                                          [this](std::uint8_t i, int v) { return table_[i].rgbGreen < v; }) -
                         byGreen_.begin());
    int lo = hi - 1;
    int best = 1 << 30, bestIndex = 0;
    const auto consider = [&](int k) {
        const int i = byGreen_[static_cast<std::size_t>(k)];
        const TRGBQuad& q = table_[static_cast<std::size_t>(i)];
        const int dr = q.rgbRed - r, dg = q.rgbGreen - g, db = q.rgbBlue - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < best || (d == best && i < bestIndex)) best = d, bestIndex = i;
    };
    while (lo >= 0 || hi < n) {
        if (hi < n) {
            // Equality must pass as well: an entry at the same distance but with a lower index
            // still wins the tie.
            const int dg = table_[byGreen_[static_cast<std::size_t>(hi)]].rgbGreen - g;
            if (dg * dg <= best)
                consider(hi++);
            else
                hi = n;
        }
        if (lo >= 0) {
            const int dg = g - table_[byGreen_[static_cast<std::size_t>(lo)]].rgbGreen;
            if (dg * dg <= best)
                consider(lo--);
            else
                lo = -1;
        }
    }
    return bestIndex;
}

// Until Prepare has run there is no cache and the table is searched directly. After that a colour
// belongs to one slot, found by a multiplicative hash. Two colours meeting in a slot overwrite
// each other, which costs another search but never gives a wrong index, since the whole key is
// compared.
int RowEncoder::IndexOf(std::uint32_t argb) {
    const std::uint32_t key = argb & 0xFFFFFFu;
    const int r = int(key >> 16), g = int((key >> 8) & 0xFF), b = int(key & 0xFF);
    if (cacheKey_.empty())
        return NearestPaletteIndex(table_, std::uint8_t(r), std::uint8_t(g), std::uint8_t(b));
    const std::uint32_t slot = (key * 2654435761u) >> (32 - kCacheBits);
    if (cacheKey_[slot] == key) return cacheIndex_[slot];
    const int index = Search(r, g, b);
    cacheKey_[slot] = key;
    cacheIndex_[slot] = static_cast<std::uint8_t>(index);
    return index;
}

void RowEncoder::Encode(const std::uint32_t* in, std::uint8_t* row, int x0, int count) {
    // Preparing pays only over many pixels, so the count adds up across calls until it reaches
    // kPrepareFrom. Formats that are not indexed stop at the first test, and a filled cacheKey_
    // keeps Prepare from running twice.
    if (indexed_ && cacheKey_.empty() && (encoded_ += count) >= kPrepareFrom && !table_.empty()) Prepare();
    switch (pf_) {
    case TPixelFormat::pf1bit:
        // Only the addressed bit changes, so a span may begin or end inside a byte without
        // disturbing its neighbours.
        for (int i = 0; i < count; ++i) {
            const int x = x0 + i;
            const auto bit = static_cast<std::uint8_t>(0x80u >> (x & 7));
            if (IndexOf(in[i]) & 1)
                row[x >> 3] |= bit;
            else
                row[x >> 3] &= static_cast<std::uint8_t>(~bit);
        }
        break;
    case TPixelFormat::pf4bit:
        for (int i = 0; i < count; ++i) {
            const int x = x0 + i;
            const auto v = static_cast<std::uint8_t>(IndexOf(in[i]) & 0x0F);
            std::uint8_t& b = row[x >> 1];
            b = (x & 1) ? static_cast<std::uint8_t>((b & 0xF0) | v)
                        : static_cast<std::uint8_t>((b & 0x0F) | (v << 4));
        }
        break;
    case TPixelFormat::pf8bit:
        for (int i = 0; i < count; ++i)
            row[x0 + i] = static_cast<std::uint8_t>(IndexOf(in[i]));
        break;
    case TPixelFormat::pf15bit:
        for (int i = 0; i < count; ++i) {
            const std::uint32_t c = in[i];
            // Each channel keeps its upper 5 bits without rounding: 200 becomes 25, which
            // DecodeRow reads back as (25 x 255 + 15) / 31 = 206.
            const unsigned w = (((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) | ((c >> 3) & 31);
            row[2 * (x0 + i)] = std::uint8_t(w);
            row[2 * (x0 + i) + 1] = std::uint8_t(w >> 8);
        }
        break;
    case TPixelFormat::pf16bit:
        for (int i = 0; i < count; ++i) {
            const std::uint32_t c = in[i];
            const unsigned w = (((c >> 19) & 31) << 11) | (((c >> 10) & 63) << 5) | ((c >> 3) & 31);
            row[2 * (x0 + i)] = std::uint8_t(w);
            row[2 * (x0 + i) + 1] = std::uint8_t(w >> 8);
        }
        break;
    case TPixelFormat::pf24bit: {
        std::uint8_t* p = row + 3 * x0;
        for (int i = 0; i < count; ++i, p += 3) {
            p[0] = std::uint8_t(in[i]);
            p[1] = std::uint8_t(in[i] >> 8);
            p[2] = std::uint8_t(in[i] >> 16);
        }
        break;
    }
    case TPixelFormat::pfDevice:
    case TPixelFormat::pf32bit:
    case TPixelFormat::pfCustom:
        std::memcpy(row + 4 * x0, in, 4 * static_cast<std::size_t>(count));
        break;
    }
}

// Formats that are not indexed get an empty table. With 1 bit, index 1 is white, so the set bits
// of a mask show as white.
std::vector<TRGBQuad> DefaultColorTable(TPixelFormat pf) {
    switch (pf) {
    case TPixelFormat::pf1bit:
        return {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}};
    case TPixelFormat::pf4bit:
        return ToColorTable(VGAPaletteEntries16());
    case TPixelFormat::pf8bit:
        return ToColorTable(HalftonePaletteEntries());
    default:
        return {};
    }
}

} // namespace detail

// ---------------------------------------------------------------------------
// TGraphic

TAlphaKind DeclaredAlpha(const TBitmap& picture) {
    // One non-zero fourth byte is enough and ends the scan. Where all of them are 0 the byte
    // counts as unused; read as alpha, it would make the whole picture transparent.
    if (BitsPerPixel(picture.PixelFormat()) != 32) return TAlphaKind::akNone;
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < picture.Width(); ++x)
            if (row[4 * x + 3] != 0) return TAlphaKind::akStraight;
    }
    return TAlphaKind::akNone;
}

void TGraphic::SetTransparent(bool value) {
    if (value == transparent_) return;
    transparent_ = value;
    Changed();
}

// Setting the flag goes through Changed and so runs OnChange; clearing it tells no one.
void TGraphic::SetModified(bool v) {
    if (v)
        Changed();
    else
        modified_ = false;
}

// Converts the decoded bitmap in place and returns whether it did. Without a bitmap, with an empty
// one or at 16 bits per pixel the colours stay as they are and the answer is false.
bool TGraphic::ConvertDecodedColours(TSRGBConversion& conversion) {
    TBitmap* bitmap = DecodedBitmap();
    if (bitmap == nullptr || bitmap->Empty()) return false;
    const int bits = BitsPerPixel(bitmap->PixelFormat());
    if (bits <= 8) {
        // The colours live in the table; the indices stay.
        std::vector<TRGBQuad> table = bitmap->ColorTable();
        conversion.ConvertColours(table.data(), table.size());
        bitmap->SetColorTable(table);
        return true;
    }
    if (bits != 24 && bits != 32) return false;
    // The first ScanLine call gives the bitmap its own pixels if they were shared. The later calls
    // find them unshared, so all the pointers collected here stay valid together.
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(bitmap->Height()));
    for (int y = 0; y < bitmap->Height(); ++y)
        rows[static_cast<std::size_t>(y)] = bitmap->ScanLine(y);
    conversion.ConvertRows(rows.data(), bitmap->Height(), bitmap->Width(),
                           bits == 32 ? TSRGBConversion::TLayout::BGRA8 : TSRGBConversion::TLayout::BGR8);
    // The rows were written through raw pointers, which the bitmap cannot notice; SetColorTable
    // above does its own notifying.
    bitmap->NotifyChanged();
    return true;
}

void TGraphic::LoadFromFile(const std::string& fileName) {
    // Read whole: the decoders then work on memory instead of many small system calls.
    TMemoryStream stream;
    stream.LoadFromFile(fileName);
    LoadFromStream(stream);
}

void RequirePixels(const TGraphic& graphic) {
    if (graphic.Width() <= 0 || graphic.Height() <= 0) throw EInvalidGraphic(msg::NoPixelsToSave);
}

void TGraphic::SaveToFile(const std::string& fileName) const {
    // Comes before AtomicSave, so a graphic without pixels raises its error while an existing file
    // is still untouched.
    RequirePixels(*this);
    AtomicSave(fileName, [this](TStream& stream) { SaveToStream(stream); });
}

void TGraphic::Changed() {
    modified_ = true;
    if (OnChange) OnChange(this);
}

void TGraphic::LoadWarning(const std::string& message) {
    if (OnLoadWarning) OnLoadWarning(this, message);
}

void TGraphic::Progress(TProgressStage stage, std::uint8_t percent, bool redrawNow, const TRect& r,
                        const std::string& msg) {
    if (OnProgress) OnProgress(this, stage, percent, redrawNow, r, msg);
}

// ---------------------------------------------------------------------------
// TBitmap

// Pixel storage. Large pictures get their own zeroed mapping, aligned and
// marked for huge pages: filling a fresh 36 MB picture otherwise costs one
// page fault per 4 KiB, a third of the time a JPEG decode takes.
struct TBitmap::Pixels {
    // Maps one huge page more than needed and returns both ends, so that data starts on a 2 MiB
    // boundary. For n = 5 MiB, mappedSize is 6 MiB and 8 MiB are mapped; if raw lies 0.5 MiB past
    // a boundary, 1.5 MiB go back at the front and 0.5 MiB at the end.
    explicit Pixels(std::size_t n) : size(n), memory(n) {
        if (n >= kMappedFrom) {
            mappedSize = (n + kHugePage - 1) / kHugePage * kHugePage;
            void* p = ::mmap(nullptr, mappedSize + kHugePage, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) throw EOutOfMemory(msg::OutOfMemory);
            auto* raw = static_cast<std::uint8_t*>(p);
            // The outer remainder matters when raw is already aligned: skip is then 0 and not a
            // whole page, and the spare page is returned at the end.
            const std::size_t skip =
                (kHugePage - reinterpret_cast<std::uintptr_t>(raw) % kHugePage) % kHugePage;
            if (skip != 0) ::munmap(raw, skip);
            if (kHugePage - skip != 0) ::munmap(raw + skip + mappedSize, kHugePage - skip);
            data = raw + skip;
            ::madvise(data, mappedSize, MADV_HUGEPAGE);
            return;
        }
        // calloc: a new bitmap is black.
        data = static_cast<std::uint8_t*>(std::calloc(n, 1));
        if (data == nullptr) throw EOutOfMemory(msg::OutOfMemory);
    }
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;
    ~Pixels() {
        // mappedSize also records where data came from, and the two sources need different calls
        // to release it.
        if (mappedSize != 0)
            ::munmap(data, mappedSize);
        else
            std::free(data);
    }
    static constexpr std::size_t kMappedFrom = std::size_t(4) << 20;
    static constexpr std::size_t kHugePage = std::size_t(2) << 20;
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    TPictureMemory memory; // counted against the account of the thread that made them
    std::size_t mappedSize = 0; // non-zero when data is a mapping of that size
};

using detail::IsIndexed;

TBitmap::TBitmap() = default;

TBitmap::TBitmap(const TBitmap& other) : TGraphic() {
    *this = other;
}

// Shares the pixels instead of copying them. canvas_ stays out, since it is tied to the bitmap it
// was made for. Changed is reached only if the transparent flag differs, which is why Assign calls
// it afterwards.
TBitmap& TBitmap::operator=(const TBitmap& other) {
    if (this == &other) return *this;
    pixels_ = other.pixels_;
    width_ = other.width_;
    height_ = other.height_;
    stride_ = other.stride_;
    pixelFormat_ = other.pixelFormat_;
    colorTable_ = other.colorTable_;
    paletteCache_ = other.paletteCache_;
    transparentColor_ = other.transparentColor_;
    transparentMode_ = other.transparentMode_;
    alphaKind_ = other.alphaKind_;
    if (other.Transparent() != Transparent()) TGraphic::SetTransparent(other.Transparent());
    return *this;
}

TBitmap::~TBitmap() = default;

// Gives the bitmap zeroed storage for w x h pixels and sets the fields that depend on it. Negative
// sizes count as 0, and an empty picture has no storage. With keep, the part common to both sizes
// is carried over, provided the format stays. Calling Changed is left to the callers.
void TBitmap::Reallocate(int w, int h, TPixelFormat pf, bool keep) {
    w = std::max(0, w);
    h = std::max(0, h);
    const int bpp = BitsPerPixel(pf);
    const std::size_t size = CheckPictureSize(w, h, bpp);
    const auto stride = static_cast<std::size_t>(BytesPerScanline(w, bpp));
    // No field has been touched up to here, so a failed allocation leaves the bitmap as it was.
    std::shared_ptr<Pixels> fresh = size != 0 ? std::make_shared<Pixels>(size) : nullptr;
    if (keep && fresh && pixels_ && pf == pixelFormat_) {
        const int rows = std::min(h, height_);
        const int cols = std::min(w, width_);
        const std::size_t fullBytes = static_cast<std::size_t>(cols) * bpp / 8;
        const int restBits = static_cast<int>((static_cast<std::size_t>(cols) * bpp) % 8);
        for (int y = 0; y < rows; ++y) {
            // Each side counts from its own height because rows lie bottom-up. When 2 rows grow to
            // 3, the top row moves from stored row 1 to stored row 2 and the new black row appears
            // at the bottom.
            const std::uint8_t* from = pixels_->data + static_cast<std::size_t>(height_ - 1 - y) * stride_;
            std::uint8_t* to = fresh->data + static_cast<std::size_t>(h - 1 - y) * stride;
            std::memcpy(to, from, fullBytes);
            // Below 8 bits the last column can end inside a byte. With 11 columns of 1 bit, one
            // full byte is copied and 3 bits remain; the mask is 0xE0, so bits beyond the new
            // width stay 0.
            if (restBits != 0)
                to[fullBytes] = static_cast<std::uint8_t>(from[fullBytes] & (0xFF00u >> restBits));
        }
    }
    pixels_ = std::move(fresh);
    width_ = w;
    height_ = h;
    stride_ = stride;
    if (bpp != 32) alphaKind_ = TAlphaKind::akNone;
    // A plain resize keeps the table and its palette. A new format, or an indexed one whose table
    // has the wrong length, starts from the default table.
    if (pf != pixelFormat_ || (IsIndexed(pf) && colorTable_.size() != (std::size_t(1) << bpp))) {
        colorTable_ = detail::DefaultColorTable(pf);
        paletteCache_ = HPALETTE();
    }
    pixelFormat_ = pf;
}

void TBitmap::SetWidth(int w) {
    if (std::max(0, w) == width_) return;
    Reallocate(w, height_, pixelFormat_, true);
    Changed();
}

void TBitmap::SetHeight(int h) {
    if (std::max(0, h) == height_) return;
    Reallocate(width_, h, pixelFormat_, true);
    Changed();
}

void TBitmap::SetSize(int w, int h) {
    if (std::max(0, w) == width_ && std::max(0, h) == height_) return;
    Reallocate(w, h, pixelFormat_, true);
    Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat pf) {
    if (pf == TPixelFormat::pfCustom) throw EInvalidGraphicOperation("Format de pixel non pris en charge");
    if (pf == pixelFormat_) return;
    const auto is32 = [](TPixelFormat f) {
        return f == TPixelFormat::pf32bit || f == TPixelFormat::pfDevice;
    };
    if (pixels_ && is32(pf) && is32(pixelFormat_)) {
        // The same 32-bit bytes under another name.
        pixelFormat_ = pf;
        Changed();
        return;
    }
    if (!pixels_) {
        Reallocate(width_, height_, pf, false);
        Changed();
        return;
    }
    // old shares the pixels and remembers their format and table. Reallocate then gives this
    // bitmap new storage, while old keeps the previous pixels alive for reading.
    const TBitmap old(*this);
    // The alpha goes with the fourth byte: resolved over black first.
    const bool overBlack = alphaKind_ == TAlphaKind::akStraight;
    Reallocate(width_, height_, pf, false);
    if (old.pixelFormat_ == TPixelFormat::pf8bit && pf == TPixelFormat::pf24bit && !overBlack) {
        // The common indexed picture, through the table's bytes with no call
        // per row: a picture of one-pixel rows has millions of them.
        std::uint8_t bgr[256][3] = {}; // indices past the table are black
        for (std::size_t i = 0; i < std::min<std::size_t>(old.colorTable_.size(), 256); ++i) {
            const TRGBQuad& q = old.colorTable_[i];
            bgr[i][0] = q.rgbBlue, bgr[i][1] = q.rgbGreen, bgr[i][2] = q.rgbRed;
        }
        for (int y = 0; y < height_; ++y) {
            const std::uint8_t* in = old.pixels_->data + static_cast<std::size_t>(height_ - 1 - y) * old.stride_;
            std::uint8_t* out = pixels_->data + static_cast<std::size_t>(height_ - 1 - y) * stride_;
            for (int x = 0; x < width_; ++x, out += 3) {
                const std::uint8_t* c = bgr[in[x]];
                out[0] = c[0], out[1] = c[1], out[2] = c[2];
            }
        }
        Changed();
        return;
    }
    // Spans of a row at a time: a picture of one very long row needs no
    // buffer of a row's size beside its two bitmaps.
    constexpr int kSpan = 4096;
    std::vector<std::uint32_t> span(static_cast<std::size_t>(std::min(width_, kSpan)));
    // Built after Reallocate, so colorTable_ is already the new format's default: a 4-bit picture
    // turned into 8 bits is matched to the halftone table, not to its former colours.
    detail::RowEncoder encoder(pf, colorTable_);
    for (int y = 0; y < height_; ++y) {
        const std::uint8_t* in = old.ScanLine(y);
        std::uint8_t* out = pixels_->data + static_cast<std::size_t>(height_ - 1 - y) * stride_;
        // A row of 10000 pixels is done as spans of 4096, 4096 and 1808.
        for (int x0 = 0; x0 < width_; x0 += kSpan) {
            const int count = std::min(kSpan, width_ - x0);
            detail::DecodeRow(old.pixelFormat_, in, old.colorTable_.data(),
                              static_cast<int>(old.colorTable_.size()), x0, count, span.data());
            // There is no blending: a pixel with alpha below kAlphaPaints turns black, and any
            // other keeps its full colour.
            if (overBlack)
                for (int i = 0; i < count; ++i)
                    if ((span[std::size_t(i)] >> 24) < kAlphaPaints) span[std::size_t(i)] = 0;
            encoder.Encode(span.data(), out, x0, count);
        }
    }
    Changed();
}

// Only 32-bit formats have a byte for alpha, so elsewhere a request for any kind ends as akNone.
void TBitmap::SetAlphaKind(TAlphaKind kind) {
    if (BitsPerPixel(pixelFormat_) != 32) kind = TAlphaKind::akNone;
    if (kind == alphaKind_) return;
    alphaKind_ = kind;
    Changed();
}

TBitmapHandleType TBitmap::HandleType() const {
    return pixelFormat_ == TPixelFormat::pfDevice ? TBitmapHandleType::bmDDB : TBitmapHandleType::bmDIB;
}

void TBitmap::SetHandleType(TBitmapHandleType t) {
    if (t == HandleType()) return;
    // The display is true colour: a device-dependent bitmap is 32 bits, and
    // so is the device-independent bitmap made from one.
    SetPixelFormat(t == TBitmapHandleType::bmDDB ? TPixelFormat::pfDevice : TPixelFormat::pf32bit);
}

// Separates shared pixels before handing out a writable row. A pointer taken before the bitmap was
// copied must not be used for writing afterwards, as it would change the copy too. A picture 0
// wide and 5 high has valid row numbers but no storage, hence nullptr.
std::uint8_t* TBitmap::ScanLine(int y) {
    if (y < 0 || y >= height_) throw EInvalidGraphicOperation(msg::ScanLineOutOfRange);
    if (!pixels_) return nullptr;
    Unshare();
    return pixels_->data + static_cast<std::size_t>(height_ - 1 - y) * stride_;
}

const std::uint8_t* TBitmap::ScanLine(int y) const {
    if (y < 0 || y >= height_) throw EInvalidGraphicOperation(msg::ScanLineOutOfRange);
    if (!pixels_) return nullptr;
    return pixels_->data + static_cast<std::size_t>(height_ - 1 - y) * stride_;
}

void TBitmap::Unshare() {
    if (pixels_ && pixels_.use_count() > 1) {
        auto copy = std::make_shared<Pixels>(pixels_->size);
        std::memcpy(copy->data, pixels_->data, pixels_->size);
        pixels_ = std::move(copy);
    }
}

// The table is fitted to the format: at 4 bits, 20 colours are cut to 16 and 10 are filled up with
// black. The cached palette is dropped because it was made from the old table.
void TBitmap::SetColorTable(const std::vector<TRGBQuad>& table) {
    if (!IsIndexed(pixelFormat_)) return;
    colorTable_ = table;
    colorTable_.resize(std::size_t(1) << BitsPerPixel(pixelFormat_));
    paletteCache_ = HPALETTE();
    Changed();
}

HPALETTE TBitmap::Palette() const {
    if (!IsIndexed(pixelFormat_)) return HPALETTE();
    // Made at the first request and reused until the colour table is replaced.
    if (!paletteCache_) paletteCache_ = CreatePalette(ToPaletteEntries(colorTable_));
    return paletteCache_;
}

void TBitmap::SetPalette(HPALETTE palette) {
    if (!IsIndexed(pixelFormat_) || !palette) return;
    SetColorTable(ToColorTable(palette.Entries()));
    SetPaletteModified(true);
}

bool TBitmap::Monochrome() const {
    return pixelFormat_ == TPixelFormat::pf1bit;
}

void TBitmap::SetMonochrome(bool value) {
    if (value == Monochrome()) return;
    SetPixelFormat(value ? TPixelFormat::pf1bit : TPixelFormat::pfDevice);
}

TColor TBitmap::TransparentColor() const {
    if (transparentMode_ == TTransparentMode::tmFixed && transparentColor_ != clDefault)
        return ColorToRGB(transparentColor_);
    // A 1-bit bitmap in automatic mode answers white without looking at its pixels.
    if (Monochrome()) return clWhite;
    // Automatic: the colour of the bottom-left pixel.
    if (Empty()) return clBlack;
    return PixelColor(0, height_ - 1);
}

void TBitmap::SetTransparentColor(TColor color) {
    if (color == transparentColor_) return;
    transparentColor_ = color;
    // Passing clDefault is the way back to the automatic choice; any other colour fixes it.
    transparentMode_ = color == clDefault ? TTransparentMode::tmAuto : TTransparentMode::tmFixed;
    Changed();
}

TColor TBitmap::PixelColor(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || !pixels_) return 0xFFFFFFFFu;
    std::uint32_t argb;
    detail::DecodeRow(pixelFormat_, ScanLine(y), colorTable_.data(), static_cast<int>(colorTable_.size()), x,
                      1, &argb);
    return detail::ToColor(argb);
}

// The mask has 1 (white) where a pixel has the transparent colour and 0 elsewhere. A new mask is
// all 0, so the loop only sets bits.
std::unique_ptr<TBitmap> TBitmap::CreateMask() const {
    auto mask = std::make_unique<TBitmap>();
    mask->SetPixelFormat(TPixelFormat::pf1bit);
    mask->SetSize(width_, height_);
    if (!pixels_) return mask;
    // The fourth byte is cut off on both sides of the comparison, so 32-bit pixels match whatever
    // it holds.
    const std::uint32_t key = detail::ToArgb(TransparentColor()) & 0xFFFFFFu;
    std::vector<std::uint32_t> row(static_cast<std::size_t>(width_));
    for (int y = 0; y < height_; ++y) {
        detail::DecodeRow(pixelFormat_, ScanLine(y), colorTable_.data(), static_cast<int>(colorTable_.size()),
                          0, width_, row.data());
        std::uint8_t* out = mask->ScanLine(y);
        for (int x = 0; x < width_; ++x)
            if ((row[static_cast<std::size_t>(x)] & 0xFFFFFFu) == key)
                out[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
    }
    return mask;
}

// The address of the pixel block serves as the handle: null without pixels, equal for bitmaps that
// share them, and different once Unshare or Reallocate has made a new block.
HBITMAP TBitmap::Handle() const {
    return reinterpret_cast<HBITMAP>(pixels_.get());
}

TCanvas& TBitmap::Canvas() {
    if (!canvas_) canvas_ = std::make_unique<TBitmapCanvas>(*this);
    return *canvas_;
}

void TBitmap::Assign(const TPersistent* source) {
    if (source == nullptr) {
        // The pixel format and the colour table stay, so a later SetSize gives a bitmap of the
        // same kind.
        pixels_.reset();
        width_ = height_ = 0;
        stride_ = 0;
        alphaKind_ = TAlphaKind::akNone;
        Changed();
        return;
    }
    if (const auto* other = dynamic_cast<const TBitmap*>(source)) {
        *this = *other;
        Changed();
        return;
    }
    // The source may fill this bitmap by its own means first; drawing is the fallback for
    // graphics, and what is left goes to TGraphic::Assign.
    if (TPersistentAccess::AssignTo(*source, this)) return;
    if (const auto* graphic = dynamic_cast<const TGraphic*>(source)) {
        // Any other graphic is drawn onto a black true-colour bitmap of its size.
        pixels_.reset();
        width_ = height_ = 0;
        alphaKind_ = TAlphaKind::akNone;
        Reallocate(graphic->Width(), graphic->Height(), TPixelFormat::pfDevice, false);
        if (!Empty()) graphic->Draw(Canvas(), Rect(0, 0, width_, height_));
        Changed();
        return;
    }
    TGraphic::Assign(source);
}

void TBitmap::Draw(TCanvas& canvas, const TRect& r) const {
    if (Empty()) return;
    const TRect all = Rect(0, 0, width_, height_);
    if (alphaKind_ == TAlphaKind::akStraight && pixels_) {
        // The canvas ANDed with the mask keeps it where the picture leaves
        // it; XOR with the colours, black there, paints the rest.
        TBitmap colour;
        // Set before the size, while there are no pixels to convert.
        colour.SetPixelFormat(TPixelFormat::pf32bit);
        colour.SetSize(width_, height_);
        TBitmap mask;
        mask.SetPixelFormat(TPixelFormat::pf1bit);
        mask.SetSize(width_, height_);
        mask.SetColorTable({TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}});
        for (int y = 0; y < height_; ++y) {
            const std::uint8_t* in = ScanLine(y);
            std::uint8_t* c = colour.ScanLine(y);
            std::uint8_t* m = mask.ScanLine(y);
            for (int x = 0; x < width_; ++x) {
                // Alpha decides only whether a pixel is painted; partly transparent ones are not
                // mixed with the canvas.
                if (in[4 * x + 3] < kAlphaPaints)
                    m[x >> 3] = static_cast<std::uint8_t>(m[x >> 3] | (0x80u >> (x & 7)));
                else
                    std::memcpy(c + 4 * x, in + 4 * x, 4);
            }
        }
        // The AND has to come first: XOR with a colour gives that colour only over black. The
        // canvas's own CopyMode plays no part here, unlike in the plain drawing below.
        canvas.StretchBitmap(r, mask, all, cmSrcAnd);
        canvas.StretchBitmap(r, colour, all, cmSrcInvert);
        return;
    }
    if (Transparent())
        canvas.StretchBitmapTransparent(r, *this, all, TransparentColor());
    else
        canvas.StretchBitmap(r, *this, all, canvas.CopyMode);
}

void TBitmap::Changed() {
    TGraphic::Changed();
}

} // namespace corvelane
