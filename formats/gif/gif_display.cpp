/*
 * Turns a GIF frame's colour indices into bitmaps and stretches frame 0 onto a canvas. Draw asks
 * for the mask and bitmap, which Render makes on first use and stores in the frame's
 * TGIFFrameDisplay; a transparent frame also gets a keyed copy in which one spare index stands for
 * the masked pixels. Palettes are looked up from the frame outwards to the picture, and the
 * picture may in turn fall back on frame 0, so a flag stops that loop. Cached results stay until
 * Clear or another Render, so Clear must follow a change to the frame.
 */
#include "formats/gif/gif_display.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include "formats/gif/gif_exception.h"

namespace corvelane {

namespace {

// One entry for every value a byte can hold, so tables of this size can be indexed by an 8-bit
// pixel without a range check.
constexpr int kTableEntries = 256;

// Clears a flag on every way out of a scope.
class FlagGuard {
public:
    explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = false; }
    // A copy would clear the flag when it died, while the first guard's scope was still running.
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& flag_;
};

// a * b / c rounded to the nearest integer, halves to even; c > 0.
std::int64_t MulDivRound(std::int64_t a, std::int64_t b, std::int64_t c) {
    const std::int64_t n = a * b;
    std::int64_t q = n / c;
    std::int64_t rem = n % c;
    // C++ division truncates toward zero, so a negative remainder is moved into 0..c-1 and the
    // quotient down to the floor. For -3 / 2, q = -1 and rem = -1 become q = -2 and rem = 1.
    if (rem < 0) {
        rem += c;
        --q;
    }
    const std::int64_t twice = 2 * rem;
    // Comparing twice the remainder with c avoids fractions. 5 / 2 gives q = 2 with a tie and
    // stays 2; 7 / 2 gives q = 3 with a tie and becomes 4.
    if (twice > c || (twice == c && (q & 1) != 0)) ++q;
    return q;
}

// Frames may lie far outside a small screen: the edge is kept within int.
int ScaleEdge(int origin, int extent, int offset, int screen) {
    const std::int64_t edge = origin + MulDivRound(offset, extent, screen);
    return int(
        std::clamp<std::int64_t>(edge, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// An 8-bit bitmap of the given size whose 256-entry colour table holds the
// palette's entries followed by black.
std::unique_ptr<TBitmap> MakeIndexedBitmap(int width, int height, const HPALETTE& palette) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(TPixelFormat::pf8bit);
    bitmap->SetSize(width, height);
    // The entries start zeroed, so a pixel whose index lies past the palette shows black. The loop
    // below swaps the order, because palette entries go red to blue and colour table quads blue to
    // red.
    std::vector<TRGBQuad> table(kTableEntries);
    if (palette) {
        const auto& entries = palette.Entries();
        const int count = std::min<int>(int(entries.size()), kTableEntries);
        for (int i = 0; i < count; ++i)
            table[i] = TRGBQuad{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
    }
    bitmap->SetColorTable(table);
    return bitmap;
}

// The frame's true colours through its local table, else the global table.
std::unique_ptr<TBitmap> MakeTrueColourBitmap(const GIFDisplaySource& source, const GIFFrameView& frame) {
    GIFColorTableView table = frame.localTable;
    if (table.count <= 0) table = source.GlobalTable();
    // When dithering, FramePalette returns the cube without looking at the colour tables, so a
    // picture with no table at all is first noticed here.
    if (table.count <= 0) throw GIFException(gifmsg::NoColorTable);
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(TPixelFormat::pf24bit);
    bitmap->SetSize(frame.width, frame.height);
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* in = frame.pixels + std::size_t(y) * std::size_t(frame.width);
        std::uint8_t* out = bitmap->ScanLine(y);
        for (int x = 0; x < frame.width; ++x) {
            // An index past the table shows its first entry.
            const int index = in[x] < table.count ? in[x] : 0;
            const std::uint8_t* rgb = table.rgb + 3 * index;
            // Rows of a 24-bit bitmap hold blue, green, red, the reverse of the GIF table.
            out[3 * x] = rgb[2];
            out[3 * x + 1] = rgb[1];
            out[3 * x + 2] = rgb[0];
        }
    }
    return bitmap;
}

// The 1-bit mask, set where the pixel is the transparent index; null when no
// pixel is.
std::unique_ptr<TBitmap> MakeMask(const GIFFrameView& frame) {
    const std::size_t rowBytes = (std::size_t(frame.width) + 7) / 8;
    // The bits are gathered in a plain buffer first, so that no bitmap is created when the frame
    // turns out to have no transparent pixel. A width of 10 needs (10 + 7) / 8 = 2 bytes a row.
    std::vector<std::uint8_t> bits(rowBytes * std::size_t(frame.height));
    bool any = false;
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* in = frame.pixels + std::size_t(y) * std::size_t(frame.width);
        std::uint8_t* out = bits.data() + std::size_t(y) * rowBytes;
        for (int x = 0; x < frame.width; ++x) {
            if (in[x] == frame.transparentIndex) {
                // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
                // MaskBit must read in the same order.
                out[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
                any = true;
            }
        }
    }
    if (!any) return nullptr;
    auto mask = std::make_unique<TBitmap>();
    mask->SetPixelFormat(TPixelFormat::pf1bit);
    mask->SetSize(frame.width, frame.height);
    mask->SetColorTable({TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}});
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(mask->ScanLine(y), bits.data() + std::size_t(y) * rowBytes, rowBytes);
    return mask;
}

bool MaskBit(const TBitmap& mask, int x, int y) {
    return (mask.ScanLine(y)[x >> 3] & (0x80 >> (x & 7))) != 0;
}

bool HasPixels(const GIFFrameView& frame) {
    return frame.pixels != nullptr && frame.width > 0 && frame.height > 0;
}

} // namespace

HPALETTE GIFColorTablePalette(const GIFColorTableView& table) {
    // The null handle tests false, which is how Palette and FramePalette know to try the next
    // source.
    if (table.count <= 0 || table.rgb == nullptr) return HPALETTE();
    std::vector<TPaletteEntry> entries(std::min(table.count, kTableEntries));
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i] =
            TPaletteEntry{table.rgb[3 * i], table.rgb[3 * i + 1], table.rgb[3 * i + 2], PC_NOCOLLAPSE};
    return CreatePalette(entries);
}

HPALETTE GIFCubePalette() {
    // Built on the first call and returned by every later one. Blue varies fastest, so entry 36 *
    // 5 + 6 * 0 + 2 = 182 is (255, 0, 102).
    static const HPALETTE cube = [] {
        std::vector<TPaletteEntry> entries;
        entries.reserve(216);
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    entries.push_back(
                        TPaletteEntry{std::uint8_t(51 * r), std::uint8_t(51 * g), std::uint8_t(51 * b), 0});
        return CreatePalette(entries);
    }();
    return cube;
}

bool GIFIsPaletteDisplay() {
    // Bitmaps on the display are 32 bits per pixel in one plane.
    constexpr int kDisplayBitsPerPixel = 32;
    constexpr int kDisplayPlanes = 1;
    // 32 * 1 exceeds 8, so this is false, and GIFDithers is true only with dither on and
    // autoDither off.
    return kDisplayBitsPerPixel * kDisplayPlanes <= 8;
}

bool GIFDithers(const GIFDisplayOptions& options) {
    return options.dither && (!options.autoDither || GIFIsPaletteDisplay());
}

TRect GIFFrameRect(const TRect& r, int screenWidth, int screenHeight, const GIFFrameView& frame) {
    TRect out = r;
    if (screenWidth > 0) {
        // Both edges are scaled from the origin of r, not the width by itself, so frames that
        // touch on the logical screen still touch after rounding. With r 200 wide from 0 and a
        // screen of 100, a frame at 10 of width 25 runs from 20 to 70.
        out.Left = ScaleEdge(r.Left, r.Width(), frame.left, screenWidth);
        out.Right = ScaleEdge(r.Left, r.Width(), frame.left + frame.width, screenWidth);
    }
    if (screenHeight > 0) {
        out.Top = ScaleEdge(r.Top, r.Height(), frame.top, screenHeight);
        out.Bottom = ScaleEdge(r.Top, r.Height(), frame.top + frame.height, screenHeight);
    }
    return out;
}

void TGIFFrameDisplay::Clear() {
    palette_ = HPALETTE();
    bitmap_.reset();
    mask_.reset();
    keyed_.reset();
    // keyColor_ may keep its old value, since it is read only after KeyedBitmap has returned a
    // bitmap and set it.
    maskNeeded_ = true;
}

HPALETTE TGIFPictureDisplay::Palette(const GIFDisplaySource& source) {
    // This palette is asked for anew each time and not stored in palette_, so it takes precedence
    // even after another one has been worked out.
    if (HPALETTE cached = source.CachedBitmapPalette()) return cached;
    if (palette_) return palette_;
    if (GIFDithers(source.DisplayOptions())) {
        palette_ = GIFCubePalette();
        return palette_;
    }
    if (HPALETTE global = GIFColorTablePalette(source.GlobalTable())) {
        palette_ = global;
        return palette_;
    }
    // Frame 0 without a local table asks for the picture's palette again.
    if (resolvingPalette_ || source.FrameCount() == 0) throw GIFException(gifmsg::NoColorTable);
    // FramePalette(source, 0) calls back into Palette when frame 0 has no table of its own. The
    // flag turns that second call into the NoColorTable error instead of endless recursion, and
    // the guard resets it when the error passes through.
    FlagGuard guard(resolvingPalette_);
    palette_ = FramePalette(source, 0);
    return palette_;
}

HPALETTE TGIFPictureDisplay::FramePalette(const GIFDisplaySource& source, int index) {
    TGIFFrameDisplay& display = source.FrameDisplay(index);
    if (display.bitmap_) {
        if (HPALETTE own = display.bitmap_->Palette()) return own;
    }
    if (display.palette_) return display.palette_;
    if (GIFDithers(source.DisplayOptions())) {
        display.palette_ = GIFCubePalette();
        return display.palette_;
    }
    if (HPALETTE local = GIFColorTablePalette(source.Frame(index).localTable)) {
        display.palette_ = local;
        return local;
    }
    // The picture's palette is not copied into display.palette_, so the frame asks for it again on
    // the next call.
    return Palette(source);
}

void TGIFPictureDisplay::Render(const GIFDisplaySource& source, int index) {
    TGIFFrameDisplay& display = source.FrameDisplay(index);
    GIFFrameView frame = source.Frame(index);
    // The old results go first, so a cancelled or failed rendering leaves nothing stale, and
    // FramePalette below cannot take its answer from the old bitmap.
    display.bitmap_.reset();
    display.mask_.reset();
    display.keyed_.reset();
    if (!HasPixels(frame)) return;

    std::unique_ptr<TBitmap> bitmap;
    std::unique_ptr<TBitmap> mask;
    bool cancelled = false;
    std::exception_ptr failure;
    // Results are built in locals, and a failure is held back rather than thrown at once, so that
    // psEnding is still reported after psStarting.
    try {
        source.RenderProgress(TProgressStage::psStarting, 0);
        const HPALETTE palette = FramePalette(source, index);
        // Working out the palette may have looked at frame 0, which can reuse
        // the buffers behind this frame's view.
        frame = source.Frame(index);
        if (GIFDithers(source.DisplayOptions())) {
            bitmap = source.DitherToCube(*MakeTrueColourBitmap(source, frame));
        } else {
            bitmap = MakeIndexedBitmap(frame.width, frame.height, palette);
            for (int y = 0; y < frame.height; ++y)
                std::memcpy(bitmap->ScanLine(y), frame.pixels + std::size_t(y) * std::size_t(frame.width),
                            std::size_t(frame.width));
        }
        // The mask comes from the frame's own indices, not from the bitmap, whose pixels are cube
        // indices after dithering.
        if (frame.transparent) mask = MakeMask(frame);
    } catch (const EAbort&) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        source.RenderProgress(TProgressStage::psEnding, 100);
    } catch (const EAbort&) {
        cancelled = true;
    }
    // A real failure outranks a cancellation: it is raised even if the psEnding handler aborted. A
    // cancellation alone returns quietly with the caches empty, so the next request renders again.
    if (failure) std::rethrow_exception(failure);
    if (cancelled) return;
    display.bitmap_ = std::move(bitmap);
    display.mask_ = std::move(mask);
    display.maskNeeded_ = false;
}

const TBitmap* TGIFPictureDisplay::FrameBitmap(const GIFDisplaySource& source, int index) {
    TGIFFrameDisplay& display = source.FrameDisplay(index);
    if (!display.bitmap_) Render(source, index);
    return display.bitmap_.get();
}

const TBitmap* TGIFPictureDisplay::FrameMask(const GIFDisplaySource& source, int index) {
    TGIFFrameDisplay& display = source.FrameDisplay(index);
    // A null mask can also mean that no pixel is transparent. maskNeeded_ tells that apart from a
    // mask not yet made and saves rendering such a frame on every draw.
    if (display.maskNeeded_ || !display.bitmap_) Render(source, index);
    return display.mask_.get();
}

const TBitmap* TGIFPictureDisplay::KeyedBitmap(const GIFDisplaySource& source, int index) {
    TGIFFrameDisplay& display = source.FrameDisplay(index);
    if (display.keyed_) return display.keyed_.get();
    // This call may run Render, which replaces mask_, so the mask pointer is fetched only
    // afterwards.
    const TBitmap* bitmap = FrameBitmap(source, index);
    const TBitmap* mask = display.mask_.get();
    if (bitmap == nullptr || mask == nullptr) return nullptr;

    // The masked stretch is a stretch that skips one colour: every masked
    // pixel gets an index that no unmasked pixel uses, and that index a
    // colour that no unmasked pixel shows.
    const int width = bitmap->Width();
    const int height = bitmap->Height();
    std::array<bool, kTableEntries> used{};
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = bitmap->ScanLine(y);
        for (int x = 0; x < width; ++x)
            if (!MaskBit(*mask, x, y)) used[row[x]] = true;
    }
    const auto freeIndex = std::find(used.begin(), used.end(), false);
    // Never the case: the masked pixels are exactly those of the transparent
    // index, or the cube leaves 40 indices unused.
    if (freeIndex == used.end()) return nullptr;
    const int key = int(freeIndex - used.begin());

    std::vector<TRGBQuad> table = bitmap->ColorTable();
    // The table may be shorter than 256 entries, while key and the pixel values can be anything up
    // to 255.
    table.resize(kTableEntries);
    auto shown = [&](TColor c) {
        for (int i = 0; i < kTableEntries; ++i)
            if (used[i] && RGB(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue) == c) return true;
        return false;
    };
    TColor keyColor = RGB(1, 254, 3);
    // At least one index is unused, so at most 255 colours are taken. Adding the odd step 0x010101
    // modulo 2^24 does not repeat a value within that many tries, so the search ends.
    while (shown(keyColor))
        keyColor = (keyColor + 0x010101) & 0xFFFFFF;
    table[key] = TRGBQuad{GetBValue(keyColor), GetGValue(keyColor), GetRValue(keyColor), 0};

    // The change is made on a copy, because bitmap_ must keep its real indices and colours for
    // plain drawing.
    auto keyed = std::make_unique<TBitmap>(*bitmap);
    keyed->SetColorTable(table);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = keyed->ScanLine(y);
        for (int x = 0; x < width; ++x)
            if (MaskBit(*mask, x, y)) row[x] = std::uint8_t(key);
    }
    display.keyed_ = std::move(keyed);
    display.keyColor_ = keyColor;
    return display.keyed_.get();
}

void TGIFPictureDisplay::Draw(const GIFDisplaySource& source, TCanvas& canvas, const TRect& r) {
    // Rendering reports progress to a handler; if that handler repaints the picture, the nested
    // Draw returns here instead of rendering the same frame again.
    if (drawing_ || source.FrameCount() == 0) return;
    FlagGuard guard(drawing_);
    // Animation of several frames is not shown: the first frame stands for
    // the picture.
    constexpr int index = 0;
    // Only the size and position are used once rendering has begun, since Render asks for views of
    // its own and the pixel pointer may then no longer be valid.
    const GIFFrameView frame = source.Frame(index);
    if (!HasPixels(frame)) return;
    const TRect dest = GIFFrameRect(r, source.ScreenWidth(), source.ScreenHeight(), frame);
    const TRect whole = Rect(0, 0, frame.width, frame.height);

    if (source.DisplayOptions().transparent && frame.transparent && FrameMask(source, index) != nullptr) {
        if (const TBitmap* keyed = KeyedBitmap(source, index)) {
            canvas.StretchBitmapTransparent(dest, *keyed, whole, source.FrameDisplay(index).keyColor_);
            return;
        }
    }
    // Reached for opaque drawing and for a frame without any transparent pixel. After a cancelled
    // rendering this tries once more, and draws nothing if that is cancelled too.
    if (const TBitmap* bitmap = FrameBitmap(source, index))
        canvas.StretchBitmap(dest, *bitmap, whole, cmSrcCopy);
}

} // namespace corvelane
