#pragma once
// The display of a GIF picture's frames: each frame's 8-bit bitmap with its
// palette, its monochrome mask when the frame is transparent, and the drawing
// of the first frame into a rectangle of a canvas.
//
// The GIF classes hold the picture (logical screen, global table, frames);
// they hand it to this code through GIFDisplaySource and keep one
// TGIFPictureDisplay per picture and one TGIFFrameDisplay per frame for the
// cached bitmaps, masks and palettes.

#include <cstdint>
#include <memory>

#include "platform/graphics.h"
#include "platform/palette.h"

namespace corvelane {

namespace gifmsg {
// Error: a frame without a local table in a picture without a global one.
inline constexpr const char* NoColorTable = "No global or local color table defined";
inline constexpr const char* Rendering = "Rendering...";
} // namespace gifmsg

// A colour table as the file holds it: `count` entries of red, green, blue.
struct GIFColorTableView {
    const std::uint8_t* rgb = nullptr;
    int count = 0;
};

// The palette of a colour table (entries red, green, blue, flags
// no-collapse); a null handle for an empty table.
HPALETTE GIFColorTablePalette(const GIFColorTableView& table);
// The 216-colour cube a dithering display renders into: six levels 0, 51,
// 102, 153, 204, 255 per channel, index 36 r + 6 g + b, flags 0.
HPALETTE GIFCubePalette();

// The drawing options of a GIF picture.
struct GIFDisplayOptions {
    bool transparent = true;
    bool animate = true;
    bool tile = false;
    bool dither = true;
    // Dither only on a palette display.
    bool autoDither = true;
};

// Whether the screen is a palette display (bits per pixel times colour planes
// at most 8). The display of this platform is always 32-bit true colour.
bool GIFIsPaletteDisplay();
// Whether a picture with these options dithers its frames for display.
bool GIFDithers(const GIFDisplayOptions& options);

// One frame as the display needs it.
struct GIFFrameView {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    // width x height colour indices, rows top to bottom; null when the frame
    // has no pixels.
    const std::uint8_t* pixels = nullptr;
    GIFColorTableView localTable;
    bool transparent = false;
    std::uint8_t transparentIndex = 0;
};

class TGIFFrameDisplay;

// What the display asks of a GIF picture. The tables a view points to need
// only stay valid until the source is asked for another view or table.
class GIFDisplaySource {
public:
    virtual ~GIFDisplaySource() = default;
    virtual int ScreenWidth() const = 0;
    virtual int ScreenHeight() const = 0;
    virtual GIFColorTableView GlobalTable() const = 0;
    virtual int FrameCount() const = 0;
    virtual GIFFrameView Frame(int index) const = 0;
    // The caches of frame `index`; they live as long as the frame.
    virtual TGIFFrameDisplay& FrameDisplay(int index) const = 0;
    virtual GIFDisplayOptions DisplayOptions() const = 0;
    // The palette of the picture's own cached bitmap, if it keeps one.
    virtual HPALETTE CachedBitmapPalette() const { return HPALETTE(); }
    // Reports "Rendering..." through the picture's progress notification
    // (psStarting with 0, psEnding with 100). A handler may raise EAbort to
    // cancel the rendering.
    virtual void RenderProgress(TProgressStage stage, std::uint8_t percentDone) const = 0;
    // Floyd-Steinberg dithering of a 24-bit bitmap into the cube of
    // GIFCubePalette(), as an 8-bit bitmap; asked for only when the picture
    // dithers (GIFDithers).
    virtual std::unique_ptr<TBitmap> DitherToCube(const TBitmap& trueColour) const = 0;
};

// The caches of one frame: dropped (Clear) whenever the frame changes.
class TGIFFrameDisplay {
public:
    void Clear();
    // What the last rendering made; null before the first or after a
    // cancelled one, and the mask also when no pixel is transparent.
    const TBitmap* Bitmap() const { return bitmap_.get(); }
    const TBitmap* Mask() const { return mask_.get(); }

private:
    friend class TGIFPictureDisplay;
    HPALETTE palette_;
    std::unique_ptr<TBitmap> bitmap_;
    std::unique_ptr<TBitmap> mask_;
    // The bitmap with every masked pixel set to one index of a colour that
    // no unmasked pixel shows, for the masked stretch.
    std::unique_ptr<TBitmap> keyed_;
    TColor keyColor_ = clBlack;
    bool maskNeeded_ = true;
};

// The display state of one picture.
class TGIFPictureDisplay {
public:
    // Drops the picture's palette (the header or the frame list changed).
    void Clear() { palette_ = HPALETTE(); }

    // The picture's palette: the cached bitmap's, the one worked out before,
    // the cube when dithering, the global table's, else frame 0's.
    HPALETTE Palette(const GIFDisplaySource& source);
    // A frame's palette: its bitmap's, the one worked out before, the cube
    // when dithering, its local table's, else the picture's.
    HPALETTE FramePalette(const GIFDisplaySource& source, int index);
    // The frame's 8-bit bitmap, made on first use; null for a frame without
    // pixels or when the rendering was cancelled.
    const TBitmap* FrameBitmap(const GIFDisplaySource& source, int index);
    // The frame's mask (set where the pixel is the transparent index), made
    // again with the bitmap while it is still needed; null when the frame
    // has no transparent pixel.
    const TBitmap* FrameMask(const GIFDisplaySource& source, int index);

    // Draws the picture's first frame into r, scaled to its place in the
    // logical screen; with transparent drawing on, the pixels of a
    // transparent frame's transparent index leave the canvas as it was.
    // Does nothing while a draw of this picture is running.
    void Draw(const GIFDisplaySource& source, TCanvas& canvas, const TRect& r);
    bool Drawing() const { return drawing_; }

private:
    void Render(const GIFDisplaySource& source, int index);
    const TBitmap* KeyedBitmap(const GIFDisplaySource& source, int index);

    HPALETTE palette_;
    bool resolvingPalette_ = false;
    bool drawing_ = false;
};

// The frame's destination inside r: its place in the logical screen scaled
// to r, each product divided and rounded to the nearest integer (halves to
// even). A screen dimension of 0 leaves that dimension of r unscaled.
TRect GIFFrameRect(const TRect& r, int screenWidth, int screenHeight, const GIFFrameView& frame);

} // namespace corvelane
