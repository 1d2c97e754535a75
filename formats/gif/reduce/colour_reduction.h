#pragma once
// Colour reduction: turns any bitmap into an 8-bit bitmap whose colour table
// is a chosen palette, mapping every pixel to a palette index through a
// lookup and an optional error-diffusion ditherer.
//
//   row access   TDIB, TDIBReader, TDIBWriter
//   lookups      TColorLookup: TFastColorLookup, TNetscapeColorLookup,
//                TGrayScaleLookup, TMonochromeLookup
//   ditherers    TDitherEngine (nearest colour) and the diffusing kinds
//   quantiser    TColorQuantizer with TOctreeNode, BuildOctreePalette
//   entry point  ReduceBitmap
//
// Every object lives for one reduction and runs on the calling thread.
// Error terms are signed 32-bit integers; divisions truncate toward zero.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/graphics.h"
#include "platform/palette.h"

namespace corvelane {

// The palette a true-colour picture is reduced to.
enum class TPaletteReduction : std::uint8_t {
    prNone = 0,         // no reduction: a 24-bit copy
    prSystem20 = 1,     // the 20 stock default colours
    prHalftone = 2,     // the platform's halftone palette
    prGray4 = 3,        // greys 0, 128, 192, 255
    prBlackWhite = 4,   // black and white
    prGray256 = 5,      // grey i at index i
    prWeb216 = 6,       // the 6 x 6 x 6 cube, index 36r + 6g + b
    prOctree = 7,       // 2^QuantizeBits octree colours
    prOctreeSystem = 8, // 236 octree colours framed by the 20 stock colours
    prCustom = 9,       // the caller's palette
};

// The ditherer that maps the pixels.
enum class TDitherKind : std::uint8_t {
    dkNone = 0, // nearest colour, no diffusion
    dkFloydSteinberg = 1,
    dkStucki = 2,
    dkSierra = 3,
    dkJaJuNi = 4,
    dkSteveArche = 5,
    dkBurkes = 6,
};

// Fixed messages of the colour reduction.
namespace gifmsg {
inline constexpr const char* UnsupportedPixelFormat = "Unsupported PixelFormat";
inline constexpr const char* InvalidImageDimensions = "Invalid image dimensions";
inline constexpr const char* ImageHasNoDIB = "Image has no DIB";
inline constexpr const char* DIBAllocationFailed = "Failed to allocate memory for GIF DIB";
inline constexpr const char* UnknownDitherMode = "Unknown dithering mode";
} // namespace gifmsg

// ---------------------------------------------------------------------------
// Row access

// A bitmap seen as rows of one pixel format; row 0 is the top row.
class TDIB {
public:
    TDIB(TBitmap& bitmap, TPixelFormat pixelFormat) : bitmap_(bitmap), pixelFormat_(pixelFormat) {}
    virtual ~TDIB() noexcept(false) = default;
    TDIB(const TDIB&) = delete;
    TDIB& operator=(const TDIB&) = delete;

    virtual std::uint8_t* RowAddress(int row) = 0;
    TBitmap& Bitmap() const { return bitmap_; }
    TPixelFormat PixelFormat() const { return pixelFormat_; }

private:
    TBitmap& bitmap_;
    TPixelFormat pixelFormat_;
};

// Reads a bitmap at a given format: creating it converts the bitmap in place.
class TDIBReader final : public TDIB {
public:
    TDIBReader(TBitmap& bitmap, TPixelFormat pixelFormat);
    // The bitmap's ScanLine(row).
    std::uint8_t* RowAddress(int row) override;
    // The same row for reading only: a bitmap sharing its pixels with another
    // is not copied for it.
    const std::uint8_t* ConstRowAddress(int row) const;
};

// Builds a device-independent bitmap in memory and hands it to the target
// bitmap when finished (explicitly, or on destruction). The memory is made on
// the first RowAddress call as the image of a BMP file, so that handing it
// over is one load without copying it into a stream first:
//
//   offset 0   file header (14 bytes): "BM", file size, 0, 0, pixel offset
//   offset 14  info header (40 bytes): width, positive height (bottom-up),
//              1 plane, bits per pixel, no compression, image size 0, 0, 0,
//              colours used, colours important
//   offset 54  pf8bit only: 256 colour table entries, blue-green-red-0
//   then       the pixel block, rows bottom-up, each padded to 4 bytes
class TDIBWriter final : public TDIB {
public:
    // pixelFormat is pf8bit or pf24bit; width and height are positive;
    // palette (not owned) gives the colour table of a pf8bit bitmap.
    TDIBWriter(TBitmap& bitmap, TPixelFormat pixelFormat, int width, int height, HPALETTE palette);
    // Hands the pixels over unless that was done or an exception is unwinding
    // the stack (the target is then about to be thrown away with the rest).
    ~TDIBWriter() noexcept(false) override;

    // Row `row` from the top, making the memory on the first call.
    std::uint8_t* RowAddress(int row) override;
    // Loads the memory into the target bitmap and frees it; afterwards
    // RowAddress raises "Image has no DIB". Nothing happens when no row was
    // ever asked for.
    void Finish();

    int Width() const { return width_; }
    int Height() const { return height_; }
    std::size_t RowStride() const { return stride_; }
    std::size_t HeaderSize() const { return headerSize_; }
    std::size_t PixelBlockSize() const { return pixelSize_; }

private:
    void MakeMemory();

    int width_;
    int height_;
    HPALETTE palette_;
    std::size_t stride_ = 0;
    std::size_t headerSize_ = 0; // info header and colour table
    std::size_t pixelSize_ = 0;
    std::vector<std::uint8_t> file_;
    bool made_ = false;
    bool finished_ = false;
    int uncaughtAtCreation_;
};

// ---------------------------------------------------------------------------
// Palette lookups: FindIndex answers a palette index and gives back the
// palette colour chosen for it.

class TColorLookup {
public:
    virtual ~TColorLookup() = default;
    virtual int FindIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue, TPaletteEntry& colour) = 0;
    int ColorCount() const { return colorCount_; }

protected:
    int colorCount_ = 0;
};

// Nearest colour by |dr| + |dg| + |db|, the first entry of the smallest sum
// winning a tie, so a colour that is in the palette maps to itself. Behind
// it, the answer for every colour, worked out a box at a time: the colours
// sharing the top five bits of each channel (8 x 8 x 8 of them) get theirs
// the first time one of them is asked for, measured against only the few
// entries that can be the nearest somewhere in the box. Every answer is the
// one a search of the whole palette gives, and a repeated colour costs one
// table read. The colour given back is the entry's red, green and blue, with
// flags 0.
class TFastColorLookup final : public TColorLookup {
public:
    explicit TFastColorLookup(const HPALETTE& palette);
    int FindIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue, TPaletteEntry& colour) override {
        const int index = IndexOf(red, green, blue);
        const std::int16_t* lanes = Lanes(index);
        colour = TPaletteEntry{std::uint8_t(lanes[0]), std::uint8_t(lanes[1]), std::uint8_t(lanes[2]), 0};
        return index;
    }
    static int CacheKey(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        return (red >> 3) | ((green >> 3) << 5) | ((blue >> 3) << 10);
    }
    // A colour's place in its box: the low three bits of each channel.
    static int BoxPlace(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        return (red & 7) | ((green & 7) << 3) | ((blue & 7) << 6);
    }

private:
    // Floyd-Steinberg's row loop reads the tables directly.
    friend class TFloydSteinbergDitherer;

    int IndexOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        const int key = CacheKey(red, green, blue);
        return Answers(key)[BoxPlace(red, green, blue)];
    }
    // The 512 answers of a key's box, in BoxPlace order.
    const std::uint8_t* Answers(int key) {
        if (!done_[key]) [[unlikely]]
            WorkOutBox(key);
        return &answers_[std::size_t(key) << 9];
    }
    // Entry `index` as four 16-bit lanes red, green, blue, 0.
    const std::int16_t* Lanes(int index) const { return &lanes_[4 * std::size_t(index)]; }
    void WorkOutBox(int key);

    // 512 answers a box, boxes in key order: 16 MiB of address space, of
    // which only the boxes a picture meets are ever written, and so given
    // memory.
    struct FreeMemory {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t[], FreeMemory> answers_;
    std::array<bool, 32768> done_{};
    alignas(8) std::array<std::int16_t, 1024> lanes_{};
    // The entries' channels apart, for working out boxes; slots past
    // ColorCount hold Unused, farther from every box than any entry.
    static constexpr std::int16_t Unused = 4096;
    std::array<std::int16_t, 256> reds_{}, greens_{}, blues_{};
    // Minus seven times each entry's channels (0 past ColorCount), for the
    // carry of Floyd-Steinberg.
    std::array<std::int16_t, 256> minusSevenfoldReds_{}, minusSevenfoldGreens_{}, minusSevenfoldBlues_{};
};

// The 6 x 6 x 6 cube of prWeb216.
class TNetscapeColorLookup final : public TColorLookup {
public:
    TNetscapeColorLookup() { colorCount_ = 216; }
    int FindIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue, TPaletteEntry& colour) override {
        const int r = (red + 3) / 51;
        const int g = (green + 3) / 51;
        const int b = (blue + 3) / 51;
        colour = TPaletteEntry{std::uint8_t(51 * r), std::uint8_t(51 * g), std::uint8_t(51 * b), 0};
        return b + 6 * g + 36 * r;
    }
};

// Grey i at index i.
class TGrayScaleLookup final : public TColorLookup {
public:
    TGrayScaleLookup() { colorCount_ = 256; }
    int FindIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue, TPaletteEntry& colour) override {
        const std::uint8_t y = std::uint8_t((77 * red + 150 * green + 29 * blue) >> 8);
        colour = TPaletteEntry{y, y, y, 0};
        return y;
    }
};

// Black at 0, white at 1, split at half the weighted brightness.
class TMonochromeLookup final : public TColorLookup {
public:
    TMonochromeLookup() { colorCount_ = 2; }
    int FindIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue, TPaletteEntry& colour) override {
        if (77 * red + 150 * green + 29 * blue > 32512) {
            colour = TPaletteEntry{255, 255, 255, 0};
            return 1;
        }
        colour = TPaletteEntry{0, 0, 0, 0};
        return 0;
    }
};

// ---------------------------------------------------------------------------
// Ditherers. Driven one pixel at a time in serpentine order: the first row
// left to right, the second right to left, and so on. Column and Direction
// say which pixel comes next. MapPixel answers the palette index (and gives
// back the palette colour); EndRow follows the last pixel of every row.
//
// Each kind also has MapPixelWith(lookup, ...), a template over the lookup
// class, so that ReduceBitmap's loop calls a final lookup class directly
// instead of through a virtual call per pixel; MapPixel is MapPixelWith on
// the lookup given at creation. The results are the same.

// The nearest colour, no diffusion.
class TDitherEngine {
public:
    TDitherEngine(int width, TColorLookup& lookup) : lookup_(lookup), width_(width) {}
    virtual ~TDitherEngine() = default;
    TDitherEngine(const TDitherEngine&) = delete;
    TDitherEngine& operator=(const TDitherEngine&) = delete;

    virtual int MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, TPaletteEntry& colour);
    virtual void EndRow();

    template <class Lookup>
    int MapPixelWith(Lookup& lookup, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                     TPaletteEntry& colour) {
        const int index = lookup.FindIndex(red, green, blue, colour);
        column_ += direction_;
        return index;
    }

    int Width() const { return width_; }
    int Direction() const { return direction_; }
    int Column() const { return column_; }

protected:
    // Reverses the direction and puts Column at the first pixel of the next row.
    void TurnRow();
    void SetColumn(int column) { column_ = column; }
    TColorLookup& lookup_;

private:
    int width_;
    int direction_ = 1;
    int column_ = 0;
};

// Floyd-Steinberg with the running terms of the row in progress: carry (7/16
// to the next pixel), below and below-behind (the 5/16 and 1/16 shares that
// meet the next pixel's 3/16 in one error-row entry).
class TFloydSteinbergDitherer final : public TDitherEngine {
public:
    TFloydSteinbergDitherer(int width, TColorLookup& lookup);
    int MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, TPaletteEntry& colour) override;
    void EndRow() override;

    template <class Lookup>
    int MapPixelWith(Lookup& lookup, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                     TPaletteEntry& colour);
    // MapPixelWith for every pixel of the row in progress, from Column in
    // the scan direction: source holds the row's blue-green-red pixels, dest
    // receives the indices. The running terms stay in registers meanwhile.
    template <class Lookup> void MapRow(Lookup& lookup, const std::uint8_t* source, std::uint8_t* dest);

private:
    template <class Lookup> void MapRowScalar(Lookup& lookup, const std::uint8_t* source, std::uint8_t* dest);
    // MapRow on the cached lookup, by tables that keep short what each pixel
    // waits for.
    void MapFastRow(TFastColorLookup& lookup, const std::uint8_t* source, std::uint8_t* dest);

    // Width + 1 entries of red, green, blue and an unused fourth lane. The
    // terms are 32-bit by the rules, but none can leave -2295..2295 (at most
    // 9 x 255), so 16 bits hold them exactly in half the memory.
    std::vector<std::int16_t> errors_;
    int cursor_ = 0;
    std::array<std::int32_t, 3> carry_{};
    std::array<std::int32_t, 3> below_{};
    std::array<std::int32_t, 3> belowBehind_{};
};

// One share of a diffusion kernel: `weight` times the error goes to the pixel
// `offset` columns away in the scan direction (+1 is the next pixel to be
// visited), `row` rows below (0 is the row in progress).
struct TDiffusionTap {
    int row;
    int offset;
    int weight;
};

// The kernels of the other ditherers, as compile-time tables.
struct TStuckiKernel {
    static constexpr int Divisor = 42;
    static constexpr int Rows = 3;
    static constexpr int Guard = 2;
    static constexpr std::array<TDiffusionTap, 12> Taps{{{0, 1, 8},
                                                         {0, 2, 4},
                                                         {1, -2, 2},
                                                         {1, -1, 4},
                                                         {1, 0, 8},
                                                         {1, 1, 4},
                                                         {1, 2, 2},
                                                         {2, -2, 1},
                                                         {2, -1, 2},
                                                         {2, 0, 4},
                                                         {2, 1, 2},
                                                         {2, 2, 1}}};
};
struct TSierraKernel {
    static constexpr int Divisor = 32;
    static constexpr int Rows = 3;
    static constexpr int Guard = 2;
    static constexpr std::array<TDiffusionTap, 10> Taps{{{0, 1, 5},
                                                         {0, 2, 3},
                                                         {1, -2, 2},
                                                         {1, -1, 4},
                                                         {1, 0, 5},
                                                         {1, 1, 4},
                                                         {1, 2, 2},
                                                         {2, -1, 2},
                                                         {2, 0, 3},
                                                         {2, 1, 2}}};
};
struct TJaJuNiKernel {
    static constexpr int Divisor = 48;
    static constexpr int Rows = 3;
    static constexpr int Guard = 2;
    static constexpr std::array<TDiffusionTap, 12> Taps{{{0, 1, 7},
                                                         {0, 2, 5},
                                                         {1, -2, 3},
                                                         {1, -1, 5},
                                                         {1, 0, 7},
                                                         {1, 1, 5},
                                                         {1, 2, 3},
                                                         {2, -2, 1},
                                                         {2, -1, 3},
                                                         {2, 0, 5},
                                                         {2, 1, 3},
                                                         {2, 2, 1}}};
};
struct TBurkesKernel {
    static constexpr int Divisor = 32;
    static constexpr int Rows = 2;
    static constexpr int Guard = 2;
    static constexpr std::array<TDiffusionTap, 7> Taps{
        {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2}}};
};
struct TSteveArcheKernel {
    static constexpr int Divisor = 200;
    static constexpr int Rows = 4;
    static constexpr int Guard = 3;
    static constexpr std::array<TDiffusionTap, 12> Taps{{{0, 2, 32},
                                                         {1, -3, 12},
                                                         {1, -1, 26},
                                                         {1, 1, 30},
                                                         {1, 3, 16},
                                                         {2, -2, 12},
                                                         {2, 0, 26},
                                                         {2, 2, 12},
                                                         {3, -3, 5},
                                                         {3, -1, 12},
                                                         {3, 1, 12},
                                                         {3, 3, 5}}};
};

// Diffuses the error over a stack of error rows (the row in progress and the
// rows below it), each with Guard entries on both sides so that no share
// leaves its row. At the end of a row the row in progress is cleared and goes
// to the bottom of the stack.
template <class Kernel> class TDiffusionDitherer : public TDitherEngine {
public:
    TDiffusionDitherer(int width, TColorLookup& lookup);
    int MapPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, TPaletteEntry& colour) override;
    void EndRow() override;

    template <class Lookup>
    int MapPixelWith(Lookup& lookup, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                     TPaletteEntry& colour);

private:
    std::size_t RowEntries() const { return std::size_t(Width()) + 2 * Kernel::Guard; }
    // Kernel::Rows rows of RowEntries() entries, red, green and blue interleaved.
    std::vector<std::int32_t> errors_;
    // Where each row of the stack starts in errors_; rows_[0] is the row in progress.
    std::array<std::size_t, Kernel::Rows> rows_{};
};

class TStuckiDitherer final : public TDiffusionDitherer<TStuckiKernel> {
    using TDiffusionDitherer::TDiffusionDitherer;
};
class TSierraDitherer final : public TDiffusionDitherer<TSierraKernel> {
    using TDiffusionDitherer::TDiffusionDitherer;
};
class TJaJuNiDitherer final : public TDiffusionDitherer<TJaJuNiKernel> {
    using TDiffusionDitherer::TDiffusionDitherer;
};
class TBurkesDitherer final : public TDiffusionDitherer<TBurkesKernel> {
    using TDiffusionDitherer::TDiffusionDitherer;
};
class TSteveArcheDitherer final : public TDiffusionDitherer<TSteveArcheKernel> {
    using TDiffusionDitherer::TDiffusionDitherer;
};

// The ditherer of a kind on the lookup (borrowed); null for an unknown kind.
std::unique_ptr<TDitherEngine> CreateDitherer(TDitherKind kind, int width, TColorLookup& lookup);

// ---------------------------------------------------------------------------
// Octree quantiser

struct TOctreeNode {
    bool Leaf = false;
    // 64-bit sums: a leaf that gathers a whole large picture (more than
    // 2^32 / 255 pixels) would overflow 32 bits and come out the wrong colour.
    std::uint64_t PixelCount = 0;
    std::uint64_t RedSum = 0;
    std::uint64_t GreenSum = 0;
    std::uint64_t BlueSum = 0;
    TOctreeNode* NextReducible = nullptr;
    // Owned by the quantiser's node pool.
    std::array<TOctreeNode*, 8> Children{};
};

// Builds an octree of at most ColorLimit leaves, reducing as pixels arrive:
// after every pixel, while there are too many leaves, the newest node of the
// deepest level that still has reducible nodes is merged into a leaf.
class TColorQuantizer {
public:
    // colorLimit is at least 1; leafDepth is 0..8 (8 keeps exact colours
    // until the limit forces merging).
    TColorQuantizer(int colorLimit, int leafDepth);
    ~TColorQuantizer();
    TColorQuantizer(const TColorQuantizer&) = delete;
    TColorQuantizer& operator=(const TColorQuantizer&) = delete;

    // Adds every pixel of the reader: rows top to bottom, pixels left to
    // right. A bitmap not at 24 bits per pixel raises "Unsupported PixelFormat".
    void AddPicture(const TDIBReader& reader);
    // Adds one pixel and merges while there are more leaves than the limit.
    void AddColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    // Appends one blue-green-red-0 entry per leaf, depth first, children in
    // order 0..7; each the leaf's average colour (truncated), black for an
    // empty leaf.
    void CollectColors(std::vector<TRGBQuad>& table) const;

    int Leaves() const { return leaves_; }
    int ColorLimit() const { return colorLimit_; }
    int LeafDepth() const { return leafDepth_; }
    const TOctreeNode* Root() const { return root_; }

private:
    TOctreeNode* NewNode(int depth);
    void FreeNode(TOctreeNode* node);
    void MergeDeepest();
    void Collect(const TOctreeNode* node, std::vector<TRGBQuad>& table) const;

    TOctreeNode* root_ = nullptr;
    int leaves_ = 0;
    int colorLimit_;
    int leafDepth_;
    std::array<TOctreeNode*, 8> reducibleLists_{};

    // The nodes live in chunks owned here; freed nodes are reused.
    std::vector<std::unique_ptr<TOctreeNode[]>> chunks_;
    std::size_t usedInChunk_ = 0;
    std::vector<TOctreeNode*> freeNodes_;

    // A shortcut that changes no result: for each combination of the top
    // ShortcutDepth bits of the three channels, the node at that depth on
    // the colours' path, or the leaf above it that ends the path. An entry
    // holds until a merge above that depth frees nodes (generation_ counts
    // those merges). Where the entry is a leaf, leafFor_ holds it too (and
    // null elsewhere), so that AddPicture adds the pixel to it at the cost
    // of one read: such a pixel creates no node and so needs no merge. The
    // keys set there since the last such merge are cleared at the next.
    static constexpr int ShortcutDepth = 5;
    struct ShortcutEntry {
        TOctreeNode* node = nullptr;
        std::uint32_t generation = 0;
        std::uint8_t depth = 0;
        bool leaf = false;
    };
    static std::size_t ShortcutKey(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        constexpr int shift = 8 - ShortcutDepth;
        return (std::size_t(red >> shift) << (2 * ShortcutDepth)) |
               (std::size_t(green >> shift) << ShortcutDepth) | std::size_t(blue >> shift);
    }
    std::vector<ShortcutEntry> shortcut_;
    std::uint32_t generation_ = 1;
    std::vector<TOctreeNode*> leafFor_;
    std::vector<std::uint32_t> leafKeys_;
};

// A palette of `colorCount` octree colours of the picture read through
// `reader` (24-bit), owned by the caller. With system colours the palette has
// 256 entries: the 20 stock default colours at 0..9 and 246..255 framing 236
// quantised colours from entry 10. Entries past the last quantised colour are
// black (0, 0, 0, flags 0).
HPALETTE BuildOctreePalette(const TDIBReader& reader, int colorCount, int leafDepth, bool withSystemColors);

// A new bitmap owned by the caller: a 24-bit copy for prNone; otherwise an
// 8-bit bitmap with a 256-entry colour table holding the palette of the
// reduction (entries past the palette's count zero) and the mapped pixels.
// The argument is converted to 24 bits per pixel in place, except for prNone.
// An unknown reduction or dither kind, or a palette with no entries, gives an
// empty bitmap. quantizeBits (1..8) sets the 2^bits colours of prOctree;
// customPalette is copied for prCustom.
std::unique_ptr<TBitmap> ReduceBitmap(TBitmap& bitmap, TPaletteReduction reduction, TDitherKind dither,
                                      int quantizeBits = 8, HPALETTE customPalette = HPALETTE());

} // namespace corvelane
