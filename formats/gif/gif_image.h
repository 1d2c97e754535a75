#pragma once
// GIF pictures as a tree of items: a header (logical screen descriptor and
// global colour table), a list of frames, each with its extensions, local
// colour table and pixel indices, and the trailer.
//
//   "GIF" "87a"|"89a"                       signature and version, 6 bytes
//   logical screen descriptor               7 bytes (below)
//   [global colour table]                   3 * 2^(size bits + 1) bytes
//   { extension }* { image descriptor       per frame
//     [local colour table] image data }
//   0x3B                                    trailer
//
// Logical screen descriptor:   Image descriptor:
//   0  screen width  (u16)       0  separator 0x2C
//   2  screen height (u16)       1  left   (u16)
//   4  packed: 7 global table,   3  top    (u16)
//      4-6 colour resolution,    5  width  (u16)
//      3 sorted, 0-2 size bits   7  height (u16)
//   5  background colour index   9  packed: 7 local table, 6 interlaced,
//   6  pixel aspect ratio            5 sorted, 3-4 reserved, 0-2 size bits
//
// Extensions: 0x21, a label byte, a body (see each class), 16-bit values
// little-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/gif/gif_exception.h"
#include "formats/gif/lzw_encoder.h"
#include "formats/gif/reduce/colour_reduction.h"
#include "platform/graphics.h"

namespace corvelane {

class TGIFImage;
class TGIFSubImage;

enum class TGIFVersion { gvUnknown, gv87a, gv89a };
enum class TGIFSeverity { gsInfo, gsWarning, gsError };

// Receives each warning: the item that raised it, its severity and its text.
using TGIFWarning = std::function<void(TObject* sender, TGIFSeverity severity, const std::string& message)>;

// Fixed messages of the GIF classes.
namespace gifmsg {
inline constexpr const char* UnsupportedVersion = "Unsupported GIF version";
inline constexpr const char* ColorTableOverflow = "Color table overflow";
inline constexpr const char* InvalidColorIndex = "Invalid color index";
inline constexpr const char* ColorTableEmpty = "Color table is empty";
inline constexpr const char* UnsupportedObject = "Object type not supported for operation";
inline constexpr const char* ImageWidthTooSmall = "Image width too small for contained frames";
inline constexpr const char* ImageHeightTooSmall = "Image height too small for contained frames";
inline constexpr const char* ExceedsScreen = "Image exceeds Logical Screen size";
inline constexpr const char* InvalidPixelCoordinates = "Invalid pixel coordinates";
inline constexpr const char* ImageEmpty = "Image is empty";
inline constexpr const char* InvalidDimensions = "Invalid image dimensions";
inline constexpr const char* InvalidSignature = "Invalid GIF signature";
inline constexpr const char* UnknownBlockType = "Unknown GIF block type";
inline constexpr const char* InvalidTrailer = "Invalid Image trailer";
inline constexpr const char* InvalidIntroducer = "Invalid extension introducer";
inline constexpr const char* ExtensionMismatch =
    "Internal error: Extension Instance does not match Extension Label";
inline constexpr const char* UnsupportedAppBlockSize = "Unsupported Application Extension block size";
inline constexpr const char* Converting = "Converting...";
inline constexpr const char* Saving = "Saving...";
inline constexpr const char* Copying = "Copying...";
inline constexpr const char* Loading = "Loading...";
} // namespace gifmsg

// ---------------------------------------------------------------------------
// Items

class TGIFItem : public TPersistent {
public:
    explicit TGIFItem(TGIFImage* image) : image_(image) {}
    virtual TGIFImage* Image() const { return image_; }
    void SetImage(TGIFImage* image) { image_ = image; }

    virtual TGIFVersion RequiredVersion() const { return TGIFVersion::gv87a; }
    // Hands the warning to the image's warning handler, when there is one.
    virtual void Warn(TGIFSeverity severity, const std::string& message) const;
    virtual void SaveToStream(TStream& stream) const = 0;
    virtual void LoadFromStream(TStream& stream) = 0;
    void SaveToFile(const std::string& fileName) const;
    void LoadFromFile(const std::string& fileName);
    std::string ClassName() const override { return "TGIFItem"; }

private:
    TGIFImage* image_;
};

// One raw data sub-block: a size byte and that many bytes.
class TGIFBlock : public TObject {
public:
    std::vector<std::uint8_t> Data;
    void SaveToStream(TStream& stream) const;
    // Reads the size byte and the data; a short read fails with "Premature end of data".
    void LoadFromStream(TStream& stream);
    std::string ClassName() const override { return "TGIFBlock"; }
};

// An owning list of items, in file order.
class TGIFList : public TPersistent {
public:
    explicit TGIFList(TGIFImage* image) : image_(image) {}
    int Count() const { return static_cast<int>(items_.size()); }
    TGIFItem& Item(int index) const { return *items_.at(static_cast<std::size_t>(index)); }
    int Add(std::unique_ptr<TGIFItem> item);
    void Insert(int index, std::unique_ptr<TGIFItem> item);
    void Delete(int index);
    // Takes the item out without freeing it.
    std::unique_ptr<TGIFItem> Extract(int index);
    int IndexOf(const TGIFItem* item) const;
    void Clear() { items_.clear(); }
    virtual TGIFImage* Image() const { return image_; }

    virtual void Warn(TGIFSeverity severity, const std::string& message) const;
    virtual void SaveToStream(TStream& stream) const;
    virtual void LoadFromStream(TStream& stream) = 0;
    std::string ClassName() const override { return "TGIFList"; }

protected:
    std::vector<std::unique_ptr<TGIFItem>> items_;

private:
    TGIFImage* image_;
};

// ---------------------------------------------------------------------------
// Colour tables

struct TGIFColor {
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;
    friend bool operator==(const TGIFColor&, const TGIFColor&) = default;
};
static_assert(sizeof(TGIFColor) == 3, "a table's entries lie as the file holds them");

class TGIFColorMap : public TPersistent {
public:
    static constexpr int MaxColors = 256;

    int Count() const { return count_; }
    // Storage reserved: 16 entries for up to 16, then the next multiple of 32, at most 256.
    int Capacity() const { return capacity_; }
    bool Optimized() const { return sorted_; }
    void SetOptimized(bool sorted) { sorted_ = sorted; }
    // 0 for an empty table, otherwise the smallest k >= 1 with 2^k >= Count.
    int BitsPerPixel() const;

    // Entry index as a colour value; outside the table: a warning and entry 0,
    // or "Color table is empty" when there is none.
    TColor Colors(int index) const;
    const TGIFColor& Data(int index) const { return data_[static_cast<std::size_t>(index)]; }
    // The entries as red, green, blue bytes; valid until the table changes.
    const std::uint8_t* RGBBytes() const { return reinterpret_cast<const std::uint8_t*>(data_.data()); }
    void SetColor(int index, TColor color);
    int AppendColor(TColor color);
    // The highest matching index, or the lowest when the table is marked sorted; -1 when absent.
    int FindColor(TColor color) const;
    int FindOrAppend(TColor color);
    void RemoveColor(int index);
    void Clear();
    void LoadFromPalette(const HPALETTE& palette);
    // Entries of a bitmap's colour table (blue, green, red, 0).
    void LoadFromDIBTable(const std::vector<TRGBQuad>& table);
    // A palette of the entries, each with the no-collapse flag; null when empty.
    HPALETTE ExportPalette() const;
    // Writes the entries, then black up to 2^BitsPerPixel.
    void SaveToStream(TStream& stream) const;
    void LoadFromStream(TStream& stream, int count);
    void Assign(const TPersistent* source) override;

    virtual void Warn(TGIFSeverity severity, const std::string& message) const = 0;
    // One use count per entry, from the pixels that use this table.
    virtual std::vector<std::int64_t> CountUses() const = 0;
    // Rewrites those pixels (and a transparent index) through oldToNew.
    virtual void RemapPixels(const std::vector<int>& oldToNew) = 0;
    // Orders the entries by use, most used first; entries of equal use keep
    // their index order. When the order changes, unused entries are dropped.
    virtual void SortByUse();
    virtual void NotifyChanged() = 0;
    std::string ClassName() const override { return "TGIFColorMap"; }

protected:
    void Grow(int count);

private:
    std::vector<TGIFColor> data_;
    int count_ = 0;
    int capacity_ = 0;
    bool sorted_ = false;
};

class TGIFGlobalColorMap : public TGIFColorMap {
public:
    explicit TGIFGlobalColorMap(class TGIFHeader* header) : header_(header) {}
    void Warn(TGIFSeverity severity, const std::string& message) const override;
    // Counts over the frames that have no table of their own.
    std::vector<std::int64_t> CountUses() const override;
    void RemapPixels(const std::vector<int>& oldToNew) override;
    void NotifyChanged() override;
    std::string ClassName() const override { return "TGIFGlobalColorMap"; }

private:
    class TGIFHeader* header_;
};

class TGIFLocalColorMap : public TGIFColorMap {
public:
    explicit TGIFLocalColorMap(TGIFSubImage* frame) : frame_(frame) {}
    void Warn(TGIFSeverity severity, const std::string& message) const override;
    std::vector<std::int64_t> CountUses() const override;
    void RemapPixels(const std::vector<int>& oldToNew) override;
    void NotifyChanged() override;
    std::string ClassName() const override { return "TGIFLocalColorMap"; }

private:
    TGIFSubImage* frame_;
};

// ---------------------------------------------------------------------------
// Header and trailer

class TGIFHeader : public TGIFItem {
public:
    explicit TGIFHeader(TGIFImage* image);
    int Width() const { return screenWidth_; }
    int Height() const { return screenHeight_; }
    void SetWidth(int w) { screenWidth_ = static_cast<std::uint16_t>(w); }
    void SetHeight(int h) { screenHeight_ = static_cast<std::uint16_t>(h); }
    std::uint8_t Packed() const { return packed_; }
    std::uint8_t BackgroundColorIndex() const { return background_; }
    void SetBackgroundColorIndex(std::uint8_t i) { background_ = i; }
    std::uint8_t AspectRatio() const { return aspect_; }
    void SetAspectRatio(std::uint8_t a) { aspect_ = a; }
    TGIFGlobalColorMap& ColorMap() { return colorMap_; }
    const TGIFGlobalColorMap& ColorMap() const { return colorMap_; }
    // The version written: the image's RequiredVersion.
    TGIFVersion Version() const;

    // Zeroes the screen descriptor and empties the table.
    void Clear();
    // Signature, version, screen descriptor (packed byte recomputed) and global table.
    void SaveToStream(TStream& stream) const override;
    void LoadFromStream(TStream& stream) override;
    void Assign(const TPersistent* source) override;
    std::string ClassName() const override { return "TGIFHeader"; }

private:
    std::uint16_t screenWidth_ = 0;
    std::uint16_t screenHeight_ = 0;
    mutable std::uint8_t packed_ = 0;
    std::uint8_t background_ = 0;
    std::uint8_t aspect_ = 0;
    TGIFGlobalColorMap colorMap_;
};

class TGIFTrailer : public TGIFItem {
public:
    using TGIFItem::TGIFItem;
    void SaveToStream(TStream& stream) const override;
    // Reads the trailer byte; another byte warns "Invalid Image trailer".
    void LoadFromStream(TStream& stream) override;
    std::string ClassName() const override { return "TGIFTrailer"; }
};

// ---------------------------------------------------------------------------
// Extensions

class TGIFExtension;
using TGIFExtensionFactory = std::function<std::unique_ptr<TGIFExtension>(TGIFSubImage* frame)>;

class TGIFExtension : public TGIFItem {
public:
    explicit TGIFExtension(TGIFSubImage* frame);
    // The image of the frame the extension belongs to.
    TGIFImage* Image() const override;
    TGIFSubImage* SubImage() const { return frame_; }
    void SetSubImage(TGIFSubImage* frame) { frame_ = frame; }

    TGIFVersion RequiredVersion() const override { return TGIFVersion::gv89a; }
    virtual std::uint8_t ExtensionLabel() const = 0;
    // The class that reads the extension at the stream's position (the
    // stream is left where it was); for a label that is not registered,
    // TGIFUnknownExtension, which keeps the block as it is.
    static TGIFExtensionFactory FindExtension(TStream& stream);
    // Introducer, label, body.
    void SaveToStream(TStream& stream) const override;
    // Checks introducer and label, then reads the body.
    void LoadFromStream(TStream& stream) override;
    std::string ClassName() const override { return "TGIFExtension"; }

protected:
    virtual void SaveBody(TStream& stream) const = 0;
    virtual void LoadBody(TStream& stream) = 0;

private:
    TGIFSubImage* frame_;
};

// Later registrations win: the registry is searched from the last entry back.
void RegisterExtension(std::uint8_t label, TGIFExtensionFactory factory);
// identifier: 8 bytes of application name and 3 of authentication code.
void RegisterAppExtension(const std::string& identifier, TGIFExtensionFactory factory);

enum class TDisposalMethod { dmNone, dmNoDisposal, dmBackground, dmPrevious };

// 0xF9: block size 4, packed (bit 0 transparent, bit 1 user input, bits 2-4
// disposal), delay (u16, 1/100 s), transparent colour index, terminator 0.
class TGIFGraphicControlExtension : public TGIFExtension {
public:
    static constexpr std::uint8_t Label = 0xF9;
    // The first one made for a frame becomes the frame's transparency extension.
    explicit TGIFGraphicControlExtension(TGIFSubImage* frame);
    ~TGIFGraphicControlExtension() override;
    TGIFGraphicControlExtension(const TGIFGraphicControlExtension&) = delete;
    TGIFGraphicControlExtension& operator=(const TGIFGraphicControlExtension&) = delete;
    std::uint8_t ExtensionLabel() const override { return Label; }
    bool Transparent() const { return (packed_ & 0x01) != 0; }
    void SetTransparent(bool v) { packed_ = static_cast<std::uint8_t>(v ? packed_ | 0x01 : packed_ & ~0x01); }
    std::uint8_t TransparentColorIndex() const { return transparentIndex_; }
    void SetTransparentColorIndex(std::uint8_t i) { transparentIndex_ = i; }
    TDisposalMethod Disposal() const { return static_cast<TDisposalMethod>((packed_ >> 2) & 0x07); }
    void SetDisposal(TDisposalMethod d) {
        packed_ = static_cast<std::uint8_t>((packed_ & ~0x1C) | ((static_cast<int>(d) & 0x07) << 2));
    }
    bool UserInput() const { return (packed_ & 0x02) != 0; }
    std::uint16_t Delay() const { return delay_; }
    void SetDelay(std::uint16_t d) { delay_ = d; }
    std::uint8_t Packed() const { return packed_; }
    void Assign(const TPersistent* source) override;
    std::string ClassName() const override { return "TGIFGraphicControlExtension"; }

protected:
    void SaveBody(TStream& stream) const override;
    void LoadBody(TStream& stream) override;

private:
    std::uint8_t blockSize_ = 4;
    std::uint8_t packed_ = 0;
    std::uint16_t delay_ = 0;
    std::uint8_t transparentIndex_ = 0;
    std::uint8_t terminator_ = 0;
};

// Lines as sub-blocks: each line cut into pieces of at most 255 characters;
// a new line starts a new sub-block; an empty line writes nothing.
void WriteTextLines(TStream& stream, const std::vector<std::string>& lines);
// Reads sub-blocks up to the zero block, each becoming a line.
std::vector<std::string> ReadTextLines(TStream& stream);

// 0x01: the 13-byte plain-text header, then text lines, then 0.
class TGIFTextExtension : public TGIFExtension {
public:
    static constexpr std::uint8_t Label = 0x01;
    using TGIFExtension::TGIFExtension;
    std::uint8_t ExtensionLabel() const override { return Label; }
    // Block size 12, grid left, top, width, height (u16), cell width, cell
    // height, foreground and background colour index.
    std::array<std::uint8_t, 13> Header{12};
    std::vector<std::string> Text;
    std::string ClassName() const override { return "TGIFTextExtension"; }

protected:
    void SaveBody(TStream& stream) const override;
    void LoadBody(TStream& stream) override;
};

// 0xFE: text lines, then 0.
class TGIFCommentExtension : public TGIFExtension {
public:
    static constexpr std::uint8_t Label = 0xFE;
    using TGIFExtension::TGIFExtension;
    std::uint8_t ExtensionLabel() const override { return Label; }
    std::vector<std::string> Text;
    std::string ClassName() const override { return "TGIFCommentExtension"; }

protected:
    void SaveBody(TStream& stream) const override;
    void LoadBody(TStream& stream) override;
};

// 0xFF: 11, the 8-byte application identifier and 3-byte authentication
// code, then a body of sub-blocks.
class TGIFApplicationExtension : public TGIFExtension {
public:
    static constexpr std::uint8_t Label = 0xFF;
    using TGIFExtension::TGIFExtension;
    std::uint8_t ExtensionLabel() const override { return Label; }
    std::array<std::uint8_t, 11> Identifier{};
    // The 11 identifier bytes as text.
    std::string IdentifierString() const { return std::string(Identifier.begin(), Identifier.end()); }
    void SetIdentifier(const std::string& text);
    std::string ClassName() const override { return "TGIFApplicationExtension"; }

protected:
    void SaveBody(TStream& stream) const final;
    void LoadBody(TStream& stream) final;
    virtual void WriteBody(TStream& stream) const = 0;
    virtual void ReadBody(TStream& stream) = 0;
};

// An application block of any other identifier, kept as raw sub-blocks.
class TGIFUnknownAppExtension : public TGIFApplicationExtension {
public:
    using TGIFApplicationExtension::TGIFApplicationExtension;
    std::vector<TGIFBlock> Blocks;
    std::string ClassName() const override { return "TGIFUnknownAppExtension"; }

protected:
    void WriteBody(TStream& stream) const override;
    void ReadBody(TStream& stream) override;
};

// An extension whose label no class is registered for: its sub-blocks are
// kept as they are and written back unchanged, so that a file with a
// private or newer extension opens and saves whole.
class TGIFUnknownExtension : public TGIFExtension {
public:
    TGIFUnknownExtension(TGIFSubImage* frame, std::uint8_t label) : TGIFExtension(frame), label_(label) {}
    std::uint8_t ExtensionLabel() const override { return label_; }
    std::vector<TGIFBlock> Blocks;
    std::string ClassName() const override { return "TGIFUnknownExtension"; }

protected:
    void SaveBody(TStream& stream) const override;
    void LoadBody(TStream& stream) override;

private:
    std::uint8_t label_;
};

// "NETSCAPE2.0": sub-block 1 carries the loop count (u16), sub-block 2 the
// buffer size (u32).
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
public:
    explicit TGIFAppExtNSLoop(TGIFSubImage* frame);
    std::uint16_t Loops = 0;
    std::uint32_t BufferSize = 0;
    std::string ClassName() const override { return "TGIFAppExtNSLoop"; }

protected:
    void WriteBody(TStream& stream) const override;
    void ReadBody(TStream& stream) override;
};

class TGIFExtensionList : public TGIFList {
public:
    explicit TGIFExtensionList(TGIFSubImage* frame);
    TGIFExtension& Extensions(int index) const { return static_cast<TGIFExtension&>(Item(index)); }
    TGIFImage* Image() const override;
    // Reads extensions until an image descriptor, the trailer or the end of the stream.
    void LoadFromStream(TStream& stream) override;
    std::string ClassName() const override { return "TGIFExtensionList"; }

private:
    TGIFSubImage* frame_;
};

// ---------------------------------------------------------------------------
// Frames

struct TGIFImageDescriptor {
    std::uint8_t Separator = 0x2C;
    std::uint16_t Left = 0;
    std::uint16_t Top = 0;
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;
    std::uint8_t PackedFields = 0;
};

class TGIFSubImage : public TGIFItem {
public:
    explicit TGIFSubImage(TGIFImage* image);
    ~TGIFSubImage() override;

    int Left() const { return descriptor_.Left; }
    int Top() const { return descriptor_.Top; }
    int Width() const { return descriptor_.Width; }
    int Height() const { return descriptor_.Height; }
    void SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
    void SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
    void SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
    void SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }
    // Stores the bounds (0..65535 each, else "Invalid image dimensions"); a
    // new size drops the pixels for a zero-filled block; the logical screen
    // grows to hold the frame, with warnings when it was not empty.
    void SetBounds(int left, int top, int width, int height);
    TRect BoundsRect() const { return Bounds(Left(), Top(), Width(), Height()); }
    bool Interlaced() const { return (descriptor_.PackedFields & 0x40) != 0; }
    void SetInterlaced(bool v);
    const TGIFImageDescriptor& Descriptor() const { return descriptor_; }
    // No pixels, or a width or height of 0.
    bool Empty() const;

    TGIFLocalColorMap& ColorMap() { return colorMap_; }
    const TGIFLocalColorMap& ColorMap() const { return colorMap_; }
    // The local table when it has entries, else the global one.
    const TGIFColorMap& ActiveColorMap() const;
    TGIFExtensionList& Extensions() { return extensions_; }
    const TGIFExtensionList& Extensions() const { return extensions_; }

    // One colour index per pixel, rows top to bottom; empty for an empty frame.
    const std::vector<std::uint8_t>& Data() const { return pixels_; }
    std::vector<std::uint8_t>& Data() { return pixels_; }
    // Row y of the pixels: "Invalid pixel coordinates" outside, "Image is empty" without any.
    std::uint8_t* Scanline(int y);
    std::uint8_t Pixels(int x, int y) const;

    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v) { transparent_ = v; }
    // The first graphic control extension made for the frame; it lives in the extension list.
    TGIFGraphicControlExtension* GraphicControlExtension() const { return transparency_; }
    void SetGraphicControlExtension(TGIFGraphicControlExtension* e) { transparency_ = e; }
    int TransparentColorIndex() const;
    // The bitmap the frame was made from, when it was assigned one.
    const TBitmap* WorkingBitmap() const { return bitmap_.get(); }

    // 89a when the table is marked sorted or the frame has an extension.
    TGIFVersion RequiredVersion() const override;
    void Clear();
    void Assign(const TPersistent* source) override;
    // Extensions, then (for a frame that is not empty) descriptor, local table and image data.
    void SaveToStream(TStream& stream) const override;
    void LoadFromStream(TStream& stream) override;
    // The image-data section: LZW minimum code size, sub-blocks, terminator.
    void WriteImageData(TStream& stream) const;
    std::string ClassName() const override { return "TGIFSubImage"; }

    // Dropped whenever the frame changes: what drawing made of it.
    void FreeDisplayCache();
    class TGIFFrameDisplay& Display() const {
        return *display_;
    }

private:
    friend class TGIFLocalColorMap;
    void AssignBitmap(const TBitmap& source);
    void ImportPixels(TBitmap& working);
    void ApplyMask(const TBitmap& mask);
    void AssignFrame(const TGIFSubImage& source);
    void NewPixels();
    // Reserves, then makes, a pixel block of the frame's size filled with fill.
    void MakePixels(std::uint8_t fill);
    // codedWidth x codedHeight: the frame as its code stream holds it, of
    // which the frame's own (clipped) size is kept.
    void DecodePixels(TStream& stream, int codedWidth, int codedHeight);

    // Saving recomputes the packed byte.
    mutable TGIFImageDescriptor descriptor_;
    TGIFLocalColorMap colorMap_;
    TGIFExtensionList extensions_;
    std::vector<std::uint8_t> pixels_;
    TPictureMemory pixelMemory_; // pixels_ counted in the picture memory budget
    std::unique_ptr<TBitmap> bitmap_;
    bool transparent_ = false;
    TGIFGraphicControlExtension* transparency_ = nullptr;

    // Made by drawing: the frame as an 8-bit bitmap, its mask, its palette.
    std::unique_ptr<class TGIFFrameDisplay> display_;
};

class TGIFImageList : public TGIFList {
public:
    explicit TGIFImageList(TGIFImage* image) : TGIFList(image) {}
    TGIFSubImage& SubImages(int index) const { return static_cast<TGIFSubImage&>(Item(index)); }
    void LoadFromStream(TStream& stream) override;
    std::string ClassName() const override { return "TGIFImageList"; }
};

// ---------------------------------------------------------------------------
// The picture

class TGIFImage : public TGraphic {
public:
    TGIFImage();
    ~TGIFImage() override;
    TGIFImage(const TGIFImage&) = delete;
    TGIFImage& operator=(const TGIFImage&) = delete;

    // Settings for assigning true-colour bitmaps.
    TPaletteReduction PaletteReduction = TPaletteReduction::prWeb216;
    TDitherKind DitherKind = TDitherKind::dkNone;
    int QuantizeBits = 8;
    TCodeStreamKind CodeStreamKind = TCodeStreamKind::csLZW;
    TGIFWarning OnWarning;
    // Display settings.
    bool DrawTransparent = true;
    bool DrawAnimate = true;
    bool DrawTile = false;
    bool DrawDither = true;
    bool DrawAutoDither = true;
    int ThreadPriority = 3;
    int AnimationSpeed = 100;

    // What a read keeps. Only the first frame is ever shown, so a file may
    // not make the picture hold more than this: frames after the first that
    // would pass these are skipped as they are read (their image data passed
    // over, not decoded, and their extensions with them), and extensions
    // past the allowance are read and dropped, except a frame's first
    // graphic control extension, which gives its transparency.
    struct TReadLimits {
        // The kept frames together, their pixel indices and a fixed cost
        // each: one logical screen of indices, or this much when that is less.
        std::size_t MinFrameBytes = std::size_t(16) << 20;
        // What the kept extensions read from the file, plus a fixed cost each.
        std::size_t ExtensionBytes = std::size_t(1) << 20;
    };
    TReadLimits ReadLimits;

    TGIFHeader& Header() { return *header_; }
    const TGIFHeader& Header() const { return *header_; }
    TGIFImageList& Images() { return *images_; }
    const TGIFImageList& Images() const { return *images_; }
    TGIFColorMap& GlobalColorMap() { return header_->ColorMap(); }
    const TGIFColorMap& GlobalColorMap() const { return header_->ColorMap(); }

    int Width() const override { return header_->Width(); }
    int Height() const override { return header_->Height(); }
    // Fails with "Image width/height too small for contained frames" when a frame would not fit.
    void SetWidth(int w) override;
    void SetHeight(int h) override;
    bool Empty() const override { return images_->Count() == 0; }
    // The highest version its frames need; gvUnknown without frames.
    TGIFVersion Version() const;
    // The largest bits per pixel over the global table and every frame's table.
    int BitsPerPixel() const;
    // The largest (bits per pixel - 1) over the same tables, an empty one counting -1.
    int ColorResolution() const;

    // A TGIFSubImage is taken as it is; any other graphic is first assigned
    // to a new frame; anything else fails with "Object type not supported for operation".
    int AddFrame(std::unique_ptr<TGIFSubImage> frame);
    int AddFrame(const TPersistent* source);
    void Clear();

    void Assign(const TPersistent* source) override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    void Draw(TCanvas& canvas, const TRect& r) const override;
    HPALETTE Palette() const override;
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TGIFImage>(); }
    std::string ClassName() const override { return "TGIFImage"; }

    void Warn(TObject* sender, TGIFSeverity severity, const std::string& message) const;
    void ReportProgress(TProgressStage stage, std::uint8_t percent, const std::string& message) const;
    // Drops the cached picture and raises the change notification.
    void FramesChanged();
    // Drops what drawing made of the picture (a table changed).
    void DropDisplayCache();

    // During a read: whether a frame of so many pixel indices is kept (once
    // one is refused, no later frame is), and whether an extension that took
    // so many bytes of the file is.
    bool KeepReadFrame(std::size_t pixelBytes);
    bool FramesSkipped() const { return read_.framesSkipped; }
    bool KeepReadExtension(std::size_t fileBytes);
    bool ExtensionsSkipped() const { return read_.framesSkipped || read_.extensionsSkipped; }

protected:
    bool AssignTo(TPersistent* dest) const override;

private:
    friend class TGIFHeader;
    struct ReadState {
        bool reading = false;
        int frames = 0;
        std::size_t frameBytes = 0;
        std::size_t extensionBytes = 0;
        bool framesSkipped = false;
        bool extensionsSkipped = false;
    };
    ReadState read_;
    std::unique_ptr<TGIFHeader> header_;
    std::unique_ptr<TGIFImageList> images_;
    class DisplaySource;
    std::unique_ptr<DisplaySource> displaySource_;
    std::unique_ptr<class TGIFPictureDisplay> display_;
};

// "GIF" ("GIF Image") for TGIFImage, which reads and writes it.
const TPictureFormat& GIFPictureFormat();

} // namespace corvelane
