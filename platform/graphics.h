#pragma once
// The picture model: TGraphic and its bitmap, the canvas interface, TPicture
// and the picture format registry.
//
// Bitmaps are device-independent bitmaps of our own. Rows lie bottom-up in
// memory as on the old platform: ScanLine(0) is the top row and row 1 lies at
// a lower address than row 0. Rows are padded to 4 bytes. Pixel storage is
// shared between bitmaps assigned from one another and copied on the first
// write access (ScanLine, Canvas, a pixel format change), so an assigned copy
// is independent of its source.

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/budgets.h"
#include "platform/palette.h"
#include "platform/streams.h"
#include "platform/types.h"

namespace corvelane {

class TCanvas;
class TBitmap;

// ---------------------------------------------------------------------------
// Drawing tools

enum class TBrushStyle { bsSolid, bsClear };
enum class TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
};
struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = TPenStyle::psSolid;
};
struct TFont {
    std::string Name = "MS Sans Serif";
    int Size = 8; // points; Height = -Size * PixelsPerInch / 72
    TColor Color = clWindowText;
    unsigned Style = 0; // TFontStyle bits
    int PixelsPerInch = 96;
    int Height() const;
};

// Raster operations of CopyRect / CopyMode.
using TCopyMode = std::uint32_t;
constexpr TCopyMode cmBlackness = 0x00000042;
constexpr TCopyMode cmDstInvert = 0x00550009;
constexpr TCopyMode cmMergeCopy = 0x00C000CA;
constexpr TCopyMode cmMergePaint = 0x00BB0226;
constexpr TCopyMode cmNotSrcCopy = 0x00330008;
constexpr TCopyMode cmNotSrcErase = 0x001100A6;
constexpr TCopyMode cmPatCopy = 0x00F00021;
constexpr TCopyMode cmPatInvert = 0x005A0049;
constexpr TCopyMode cmPatPaint = 0x00FB0A09;
constexpr TCopyMode cmSrcAnd = 0x008800C6;
constexpr TCopyMode cmSrcCopy = 0x00CC0020;
constexpr TCopyMode cmSrcErase = 0x00440328;
constexpr TCopyMode cmSrcInvert = 0x00660046;
constexpr TCopyMode cmSrcPaint = 0x00EE0086;
constexpr TCopyMode cmWhiteness = 0x00FF0062;

// ---------------------------------------------------------------------------
// TCanvas: one interface, two kinds. TBitmapCanvas (below) draws into a
// bitmap in software, exactly; the interface layer's canvas draws on widgets
// and the printer through QPainter. Graphics draw themselves through the
// primitives StretchBitmap and StretchBitmapTransparent.

class TCanvas : public TPersistent {
public:
    TBrush Brush;
    TPen Pen;
    TFont Font;
    TCopyMode CopyMode = cmSrcCopy;

    // Fills r with the brush (nothing for bsClear).
    virtual void FillRect(const TRect& r) = 0;
    // Copies srcRect of src into dest with the raster operation rop. When the
    // sizes differ, destination pixel (x, y) of a w x h rectangle takes source
    // pixel (x * sw div w, y * sh div h) (nearest neighbour, 64-bit products).
    virtual void StretchBitmap(const TRect& dest, const TBitmap& src, const TRect& srcRect,
                               TCopyMode rop) = 0;
    // As StretchBitmap with cmSrcCopy, leaving unpainted every destination pixel
    // whose source pixel has colour transparentColor (an RGB value).
    virtual void StretchBitmapTransparent(const TRect& dest, const TBitmap& src, const TRect& srcRect,
                                          TColor transparentColor) = 0;
    virtual TColor GetPixel(int x, int y) = 0;
    virtual void SetPixel(int x, int y, TColor color) = 0;
    // Lines and frames with the pen; the pen position as MoveTo/LineTo.
    virtual void MoveTo(int x, int y) = 0;
    virtual void LineTo(int x, int y) = 0;
    // Outline with the pen and inside with the brush, as the platform's Rectangle.
    virtual void Rectangle(const TRect& r) = 0;
    // Text with the font; the background is filled with the brush unless bsClear.
    virtual void TextOut(int x, int y, const std::string& text) = 0;
    virtual int TextWidth(const std::string& text) = 0;
    virtual int TextHeight(const std::string& text) = 0;
    // The canvas's own bitmap when it draws into one (CopyRect's source); else null.
    virtual const TBitmap* SourceBitmap() const { return nullptr; }

    // Draw, StretchDraw: the graphic draws itself into the rectangle.
    void Draw(int x, int y, const class TGraphic& graphic);
    void StretchDraw(const TRect& r, const class TGraphic& graphic);
    // Copies srcRect of the source canvas's bitmap with CopyMode.
    void CopyRect(const TRect& dest, const TCanvas& source, const TRect& srcRect);
    // Copies srcRect of src into dest, painting pixels of colour `color` with
    // the brush colour instead.
    void BrushCopy(const TRect& dest, const TBitmap& src, const TRect& srcRect, TColor color);
    TColor Pixels(int x, int y) { return GetPixel(x, y); }
    void SetPixels(int x, int y, TColor c) { SetPixel(x, y, c); }
    // An unfilled rectangle with the pen.
    void FrameRectPen(const TRect& r);

    std::string ClassName() const override { return "TCanvas"; }
};

// ---------------------------------------------------------------------------
// What a reader hands over besides the pixels

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// The meaning of the fourth byte of a 32-bit pixel.
enum class TAlphaKind {
    akNone,     // no alpha: the byte means nothing
    akStraight, // alpha not multiplied into the colour (0 transparent, 255 opaque)
};

// The facts a reader found in the file besides its pixels, which the load
// pipeline (platform/load_pipeline.h) applies once for every format: the
// reader applies none of them itself.
struct TDecodedFacts {
    // The Exif orientation tag (1 to 8, see platform/orientation.h) of the
    // pixels as stored; 0 when the file has none.
    int Orientation = 0;
    // The ICC profile the stored numbers are in; empty when they are sRGB's
    // or the file says nothing (or what it says does not apply to them).
    std::vector<std::uint8_t> ColourProfile;
    TAlphaKind Alpha = TAlphaKind::akNone;
};

// The transparency rule of straight alpha: a pixel of alpha below this
// leaves the canvas under it, one at or above it paints its colour.
inline constexpr int kAlphaPaints = 128;

class TSRGBConversion;
class TBitmap;

// The alpha kind of a 32-bit picture whose format declares an alpha byte
// that writers are known to leave at 0 when they mean none (BMP, TGA):
// straight when some pixel's alpha is not 0.
TAlphaKind DeclaredAlpha(const TBitmap& picture);

// ---------------------------------------------------------------------------
// TGraphic

class TGraphic : public TPersistent {
public:
    TNotifyEvent OnChange;
    TProgressEvent OnProgress;
    // Raised when a load keeps what it could read of a damaged file; without
    // a handler the warning is dropped.
    TLoadWarningEvent OnLoadWarning;

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int w) = 0;
    virtual void SetHeight(int h) = 0;
    virtual bool Empty() const = 0;
    virtual bool Transparent() const { return transparent_; }
    virtual void SetTransparent(bool value);
    virtual HPALETTE Palette() const { return HPALETTE(); }
    virtual void SetPalette(HPALETTE) {}
    bool PaletteModified() const { return paletteModified_; }
    void SetPaletteModified(bool v) { paletteModified_ = v; }
    bool Modified() const { return modified_; }
    void SetModified(bool v);

    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) const = 0;
    virtual void LoadFromFile(const std::string& fileName);
    // Writes through AtomicSave: an existing file is replaced only when all of
    // it was written. A graphic without pixels is refused (RequirePixels).
    virtual void SaveToFile(const std::string& fileName) const;

    // Draws the graphic into r on the canvas.
    virtual void Draw(TCanvas& canvas, const TRect& r) const = 0;

    // A new, empty object of the same class (the registry's and Assign's factory).
    virtual std::unique_ptr<TGraphic> NewInstance() const = 0;
    std::string ClassName() const override { return "TGraphic"; }

    // What the last LoadFromStream found besides the pixels.
    const TDecodedFacts& DecodedFacts() const { return facts_; }
    // The bitmap the decoded pixels live in, which the load pipeline changes
    // in place; null when they live elsewhere (then see DecodedBitmapCopy).
    virtual TBitmap* DecodedBitmap() { return nullptr; }
    // For a graphic without DecodedBitmap whose pixels the pipeline must
    // turn: a bitmap of them (32 bits with straight alpha where they have
    // alpha) to take the graphic's place. Null when it has no such pixels.
    virtual std::unique_ptr<TBitmap> DecodedBitmapCopy() const { return nullptr; }
    // Converts the decoded colours through conversion (the profile's to
    // sRGB); false when the graphic holds none it can convert. The default
    // converts DecodedBitmap: the colour table of an indexed bitmap, the
    // pixels of a 24- or 32-bit one.
    virtual bool ConvertDecodedColours(TSRGBConversion& conversion);

protected:
    // What LoadFromStream records for the pipeline; cleared by ClearFacts,
    // which every reader calls as it starts.
    TDecodedFacts& Facts() { return facts_; }
    void ClearFacts() { facts_ = TDecodedFacts(); }
    // Sets Modified and raises OnChange.
    virtual void Changed();
    void Progress(TProgressStage stage, std::uint8_t percent, bool redrawNow, const TRect& r,
                  const std::string& msg);
    void LoadWarning(const std::string& message);

private:
    TDecodedFacts facts_;
    bool transparent_ = false;
    bool paletteModified_ = false;
    bool modified_ = false;
};

// Raises EInvalidGraphic (msg::NoPixelsToSave) for a graphic of no width or
// no height: every file writer calls it first, so that an empty picture
// never becomes an empty file in place of an old one.
void RequirePixels(const TGraphic& graphic);

// ---------------------------------------------------------------------------
// TBitmap

enum class TTransparentMode { tmAuto, tmFixed };
enum class TBitmapHandleType { bmDIB, bmDDB };

int BitsPerPixel(TPixelFormat pf); // pfDevice counts as 32
// Bytes in one row padded to 4 bytes; -1 on overflow.
std::int64_t BytesPerScanline(std::int64_t width, int bitsPerPixel);

// The one guard before any pixel buffer is allocated, called with the size a
// file's header announces, before anything is decoded. Refuses, with
// EOutOfMemory:
// - a picture of more than MaxMegapixels() million pixels
//   (msg::PictureTooManyPixels), whatever memory there is: a few bytes of
//   header can announce any size;
// - a buffer that, together with every picture buffer the calling thread's
//   memory account already holds (the pixels of every bitmap, and what
//   readers and writers reserve through TPictureMemory), would pass
//   PictureSizeLimit() (msg::PictureTooLarge): one load, render or export
//   is bounded as a whole, not block by block.
// width x height x bits is computed without overflow. Returns the byte size
// of the buffer (rows padded to 4 bytes); nothing is reserved.
std::size_t CheckPictureSize(std::int64_t width, std::int64_t height, int bitsPerPixel);
// The memory budget of one account in bytes: an eighth of the process's
// memory budget (physical memory or the cgroup limit, whichever is smaller)
// or 2 GiB, whichever is smaller.
std::size_t PictureSizeLimit();
// Lowers the budget for fuzzing and tests (0 restores the memory-based one).
void SetPictureSizeLimitForTesting(std::size_t bytes);

inline constexpr std::int64_t kDefaultMaxMegapixels = 256;
// The pixel-count limit of the calling thread's account (see
// TPictureBudget), in millions of pixels.
std::int64_t MaxMegapixels();
// Parses a megapixel count as the option and the environment variable take
// it: a whole number from 1 to 10^9; 0 when the text is anything else.
std::int64_t ParseMegapixels(const std::string& text);

// Bytes of picture buffers the calling thread's account holds now.
std::size_t PictureMemoryInUse();

// The budget of one job (a load, or a whole conversion from load to
// export): the picture memory it holds, counted together against
// PictureSizeLimit(), and the pixel-count limit CheckPictureSize applies.
// A TPictureMemoryScope makes it the calling thread's account; a job that
// runs on several threads installs the same budget on each.
class TPictureBudget {
public:
    // maxMegapixels 0 (or less) takes the environment variable
    // CORVELANE_MAX_MEGAPIXELS when it holds a whole number of at least 1,
    // else kDefaultMaxMegapixels.
    explicit TPictureBudget(std::int64_t maxMegapixels = 0);
    TPictureBudget(const TPictureBudget&) = delete;
    TPictureBudget& operator=(const TPictureBudget&) = delete;

    std::int64_t MaxMegapixels() const { return maxMegapixels_; }
    std::size_t InUse() const { return used_.load(std::memory_order_relaxed); }
    // Adds bytes unless that passes PictureSizeLimit(); false then.
    bool Charge(std::size_t bytes);
    void Release(std::size_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }

private:
    std::atomic<std::size_t> used_{0};
    std::int64_t maxMegapixels_;
};

// Picture memory reserved against the calling thread's account for as long
// as the object lives (a reader's pixel block, a writer's row buffers).
// Bitmaps reserve their own pixels.
class TPictureMemory {
public:
    TPictureMemory() = default;
    // Reserves bytes; EOutOfMemory ("Mémoire insuffisante") past the budget.
    explicit TPictureMemory(std::size_t bytes);
    // Checks the picture through CheckPictureSize, then reserves its size.
    TPictureMemory(std::int64_t width, std::int64_t height, int bitsPerPixel);
    TPictureMemory(TPictureMemory&& other) noexcept;
    TPictureMemory& operator=(TPictureMemory&& other) noexcept;
    TPictureMemory(const TPictureMemory&) = delete;
    TPictureMemory& operator=(const TPictureMemory&) = delete;
    ~TPictureMemory();
    std::size_t Bytes() const { return bytes_; }
    void Release();

private:
    std::shared_ptr<TPictureBudget> account_;
    std::size_t bytes_ = 0;
};

// While it lives, the calling thread reserves against the budget given (a
// fresh one with the default limits when none is), so that one conversion
// among several is bounded by what it holds itself. Without a scope a
// thread uses the process's account, with the default limits. Memory stays
// charged to the account it was reserved from, wherever it is freed. A
// scope given a processor budget also holds the thread's row loops to it
// (see TProcessorBudgetScope).
class TPictureMemoryScope {
public:
    TPictureMemoryScope();
    explicit TPictureMemoryScope(std::shared_ptr<TPictureBudget> budget);
    explicit TPictureMemoryScope(TProcessorBudget processors);
    TPictureMemoryScope(std::shared_ptr<TPictureBudget> budget, TProcessorBudget processors);
    ~TPictureMemoryScope();
    TPictureMemoryScope(const TPictureMemoryScope&) = delete;
    TPictureMemoryScope& operator=(const TPictureMemoryScope&) = delete;

private:
    std::shared_ptr<TPictureBudget> previous_;
    std::optional<TProcessorBudgetScope> processors_;
};

// The budget the calling thread reserves against now.
std::shared_ptr<TPictureBudget> CurrentPictureBudget();

// A handle-like value naming a bitmap (0 when it has no pixels).
using HBITMAP = std::uintptr_t;

class TBitmapCanvas;

class TBitmap : public TGraphic {
public:
    TBitmap();
    TBitmap(const TBitmap& other);
    TBitmap& operator=(const TBitmap& other);
    ~TBitmap() override;

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    // Resizing keeps the overlapping top-left pixels; new pixels are 0 (black).
    void SetWidth(int w) override;
    void SetHeight(int h) override;
    void SetSize(int w, int h);
    bool Empty() const override { return width_ == 0 || height_ == 0; }

    TPixelFormat PixelFormat() const { return pixelFormat_; }
    // Converts the pixels in place: down to 8 bits through the halftone
    // palette, 4 bits through the VGA colours, 1 bit to black and white, by
    // nearest colour; up through the colour table.
    void SetPixelFormat(TPixelFormat pf);
    TBitmapHandleType HandleType() const;
    void SetHandleType(TBitmapHandleType t);

    // Row y counted from the top; raises EInvalidGraphicOperation
    // ("Indice ligne hors limites") when y is outside [0, Height). The
    // non-const form unshares the pixels.
    std::uint8_t* ScanLine(int y);
    const std::uint8_t* ScanLine(int y) const;
    // Distance in bytes from one row to the next in memory (positive; rows go up).
    std::size_t RowStride() const { return stride_; }

    // The colour table of a 1, 4 or 8-bit bitmap (2^bits entries), empty otherwise.
    const std::vector<TRGBQuad>& ColorTable() const { return colorTable_; }
    void SetColorTable(const std::vector<TRGBQuad>& table);
    // The palette of an indexed bitmap; a null handle for other formats.
    HPALETTE Palette() const override;
    // Sets the colour table of an indexed bitmap from the palette (others ignore it).
    void SetPalette(HPALETTE palette) override;

    bool Monochrome() const;
    void SetMonochrome(bool value);
    TColor TransparentColor() const;
    void SetTransparentColor(TColor color);
    TTransparentMode TransparentMode() const { return transparentMode_; }
    void SetTransparentMode(TTransparentMode mode) { transparentMode_ = mode; }
    // A 1-bit mask of the bitmap: 1 (white) where the pixel has the transparent colour.
    std::unique_ptr<TBitmap> CreateMask() const;

    // What the fourth byte of a 32-bit bitmap's pixels means (akNone for
    // other formats). With straight alpha every format follows one rule:
    // a pixel of alpha below 128 leaves what lies under it, one of 128 or
    // more paints its colour. Drawing keeps the canvas there; a change to
    // another pixel format resolves the alpha over black, as drawing on a
    // new bitmap would, and the bitmap then has none.
    TAlphaKind AlphaKind() const { return alphaKind_; }
    void SetAlphaKind(TAlphaKind kind);

    HBITMAP Handle() const;
    TCanvas& Canvas();

    void Assign(const TPersistent* source) override;
    void LoadFromStream(TStream& stream) override;     // BMP
    void SaveToStream(TStream& stream) const override; // BMP in the bitmap's own bit count
    void Draw(TCanvas& canvas, const TRect& r) const override;
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TBitmap>(); }
    std::string ClassName() const override { return "TBitmap"; }
    TBitmap* DecodedBitmap() override { return this; }

    // Called after a change made through ScanLine when the caller wants the
    // change notification (the old platform's Modified := True).
    void NotifyChanged() { Changed(); }

    // Pixel colour at (x, y) as RGB, whatever the format.
    TColor PixelColor(int x, int y) const;

protected:
    void Changed() override;

private:
    struct Pixels;
    void Unshare();
    void Reallocate(int w, int h, TPixelFormat pf, bool keep);
    std::shared_ptr<Pixels> pixels_;
    int width_ = 0;
    int height_ = 0;
    std::size_t stride_ = 0;
    TPixelFormat pixelFormat_ = TPixelFormat::pfDevice;
    std::vector<TRGBQuad> colorTable_;
    mutable HPALETTE paletteCache_; // made on first use from colorTable_
    TColor transparentColor_ = clDefault;
    TTransparentMode transparentMode_ = TTransparentMode::tmAuto;
    TAlphaKind alphaKind_ = TAlphaKind::akNone;
    std::unique_ptr<TBitmapCanvas> canvas_;
};

// The software canvas of a bitmap: exact and deterministic.
class TBitmapCanvas : public TCanvas {
public:
    explicit TBitmapCanvas(TBitmap& bitmap) : bitmap_(bitmap) {}
    void FillRect(const TRect& r) override;
    void StretchBitmap(const TRect& dest, const TBitmap& src, const TRect& srcRect, TCopyMode rop) override;
    void StretchBitmapTransparent(const TRect& dest, const TBitmap& src, const TRect& srcRect,
                                  TColor transparentColor) override;
    TColor GetPixel(int x, int y) override;
    void SetPixel(int x, int y, TColor color) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void Rectangle(const TRect& r) override;
    // The core has no font engine: text on a bitmap canvas raises
    // EInvalidGraphicOperation; the interface layer's canvas draws text.
    void TextOut(int x, int y, const std::string& text) override;
    int TextWidth(const std::string& text) override;
    int TextHeight(const std::string& text) override;
    const TBitmap* SourceBitmap() const override { return &bitmap_; }

private:
    TBitmap& bitmap_;
    TPoint penPos_;
};

// ---------------------------------------------------------------------------
// Device-independent bitmap export

struct TBitmapInfoHeader {
    std::uint32_t biSize = 40;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0; // positive: bottom-up
    std::uint16_t biPlanes = 1;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0; // BI_RGB
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};

// Sizes of the bitmap as a bottom-up DIB in its own bit count (pfDevice as 32):
// infoHeaderSize is the 40-byte header plus the colour table, imageSize the rows.
void GetDIBSizes(const TBitmap& bitmap, std::size_t& infoHeaderSize, std::size_t& imageSize);
// Fills info (header then colour table, 4 bytes an entry) and bits (rows
// bottom-up, padded to 4 bytes). palette, when not null, gives the colour
// table of an indexed bitmap in place of its own. Returns false when the
// bitmap is empty.
bool GetDIB(const TBitmap& bitmap, const HPALETTE& palette, std::vector<std::uint8_t>& info,
            std::vector<std::uint8_t>& bits);

// ---------------------------------------------------------------------------
// TPicture and the registry

class TPicture;
struct TLoadOptions;
struct TPictureFormat;

struct TGraphicClass {
    std::string name; // "TJPEGImage"
    std::function<std::unique_ptr<TGraphic>()> create;
};

// The class entry of the graphic type T, registered under its class name.
template <class T> TGraphicClass ClassOf(const char* name) {
    return TGraphicClass{name, [] { return std::unique_ptr<TGraphic>(std::make_unique<T>()); }};
}

class TPicture : public TPersistent {
public:
    TNotifyEvent OnChange;
    TProgressEvent OnProgress;
    TLoadWarningEvent OnLoadWarning;

    TPicture();
    ~TPicture() override;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    TGraphic* Graphic() const { return graphic_.get(); }
    // Installs a copy of graphic (nothing for null).
    void SetGraphic(const TGraphic* graphic);
    // Installs graphic itself, taking ownership.
    void SetGraphic(std::unique_ptr<TGraphic> graphic);
    // The graphic as a bitmap: another kind is replaced by a new empty TBitmap.
    TBitmap& Bitmap();
    int Width() const { return graphic_ ? graphic_->Width() : 0; }
    int Height() const { return graphic_ ? graphic_->Height() : 0; }

    // Copies a picture, a graphic or nothing (null empties the picture).
    void Assign(const TPersistent* source) override;
    // Loads through the load pipeline (the registry's reader, then the load
    // steps), with the default load options or the ones given, whose
    // progress and warning sinks are this picture's OnProgress and
    // OnLoadWarning.
    void LoadFromFile(const std::string& fileName);
    void LoadFromFile(const std::string& fileName, const TLoadOptions& options);
    // The graphic of a file, made by the registry's class for its extension
    // (EInvalidGraphic for an unknown one) and decoded, its facts not yet
    // applied (the load pipeline, LoadPicture, does that), without a picture to
    // hold it: a load on another thread hands it over when done. progress
    // and warning, when set, receive the graphic's notifications meanwhile.
    // When that class refuses the file and its first bytes are another
    // registered format's, that format's reader loads it and warning first
    // hears msg::ActualFormat; should that reader fail too, the first
    // class's error passes on.
    static std::unique_ptr<TGraphic> LoadGraphicFromFile(const std::string& fileName,
                                                         TProgressEvent progress = {},
                                                         TLoadWarningEvent warning = {});
    void SaveToFile(const std::string& fileName) const;

    // The registry: entries kept in the order of their places (see
    // picture_format.h), entries of one place in the order they were
    // entered; a lookup lower-cases the extension and searches from the last
    // entry back, so the latest of an extension's entries wins. mimeType is
    // the shared MIME database's name of the format ("image/png"), for the
    // launcher and the dialogs; empty when it has none.
    //
    // An entry without a format entry, after every placed one.
    static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                   TGraphicClass graphicClass, const std::string& mimeType = {});
    // Enters each extension of format whose place lies in [fromPlace,
    // toPlace) at its place, once: an extension of the format already
    // entered at the same place is not entered again.
    static void RegisterFormat(const TPictureFormat& format, int fromPlace = INT_MIN, int toPlace = INT_MAX);
    static void UnregisterGraphicClass(const std::string& className);
    // Removes the entries whose place lies in [fromPlace, toPlace).
    static void UnregisterPlaces(int fromPlace, int toPlace);
    struct FileFormat {
        std::string extension;
        std::string description;
        TGraphicClass graphicClass;
        std::string mimeType;
        int place = INT_MAX;
        const TPictureFormat* format = nullptr; // null for an entry made without one
    };
    static const FileFormat* FindFileFormat(const std::string& extension);
    static const std::vector<FileFormat>& FileFormats();
    // The registered format whose signature the first bytes of a file show
    // (at most kSignatureBytes of them are looked at), tried in the
    // registry's order; null when none does.
    static const TPictureFormat* FormatOfContent(const std::uint8_t* data, std::size_t size);

    std::string ClassName() const override { return "TPicture"; }

protected:
    bool AssignTo(TPersistent* dest) const override;

private:
    void Changed(TObject* sender);
    void Attach();
    std::unique_ptr<TGraphic> graphic_;
};

} // namespace corvelane
