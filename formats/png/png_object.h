#pragma once
// TPNGObject: the picture class of PNG files, held as a list of chunk objects
// (one class per chunk type). The image itself lives in the header chunk as a
// bottom-up device-independent bitmap; the image-data chunk compresses it only
// when the picture is saved, and decompresses into it when a file is read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/exceptions.h"
#include "platform/graphics.h"

namespace corvelane {

// ---------------------------------------------------------------------------
// Errors. Every one is an EPngError, itself an invalid-graphic error; each
// class says what its failures mean to the user (EPngError's own throw
// sites give their code).

CORVELANE_CODED_EXCEPTION(EPngError, EInvalidGraphic, TMessageCode::PngInvalid);
CORVELANE_CODED_EXCEPTION(EPNGHeaderNotPresent, EPngError, TMessageCode::PngOperation);
CORVELANE_CODED_EXCEPTION(EPNGInvalidNewSize, EPngError, TMessageCode::PngOperation);
CORVELANE_CODED_EXCEPTION(EPNGInvalidFileHeader, EPngError, TMessageCode::PngNotPng);
CORVELANE_CODED_EXCEPTION(EPNGInvalidCRC, EPngError, TMessageCode::PngDamaged);
CORVELANE_CODED_EXCEPTION(EPNGInvalidIHDR, EPngError, TMessageCode::PngInvalid);
CORVELANE_CODED_EXCEPTION(EPNGMissingPalette, EPngError, TMessageCode::PngInvalid);
CORVELANE_CODED_EXCEPTION(EPNGUnknownCriticalChunk, EPngError, TMessageCode::PngUnsupportedChunk);
CORVELANE_CODED_EXCEPTION(EPNGUnexpectedEnd, EPngError, TMessageCode::PngIncomplete);
CORVELANE_CODED_EXCEPTION(EPNGNoImageData, EPngError, TMessageCode::PngNoImage);
CORVELANE_CODED_EXCEPTION(EPNGInvalidImageData, EPngError, TMessageCode::PngDamaged);
// Raised by decompression; compression failures give PngWriteFailed.
CORVELANE_CODED_EXCEPTION(EPNGZlibError, EPngError, TMessageCode::PngDamaged);

namespace pngmsg {
inline constexpr const char* ChunksNotCompatible = "The chunks must be compatible to be assigned.";
inline constexpr const char* NoSuchPaletteEntry = "There is no such palette entry.";
inline constexpr const char* HeaderNotPresent =
    "This operation is not valid because the current image contains no valid header.";
inline constexpr const char* InvalidNewSize = "The new size provided for image resizing is invalid.";
inline constexpr const char* InvalidFileHeader =
    "This file is not a valid \"Portable Network Graphics\" image: its signature is wrong.";
inline constexpr const char* InvalidCRC =
    "This \"Portable Network Graphics\" image is damaged: the checksum of its %s chunk is wrong.";
inline constexpr const char* InvalidIHDR =
    "This \"Portable Network Graphics\" image has an invalid header (IHDR chunk).";
inline constexpr const char* MissingPalette =
    "This \"Portable Network Graphics\" image uses a colour palette that is missing or invalid.";
inline constexpr const char* UnknownCriticalChunk =
    "This \"Portable Network Graphics\" image contains a critical chunk (%s) that cannot be decoded.";
inline constexpr const char* UnexpectedEnd = "This \"Portable Network Graphics\" image ends unexpectedly.";
inline constexpr const char* NoImageData = "This \"Portable Network Graphics\" image contains no data.";
inline constexpr const char* InvalidChunkOrder =
    "This \"Portable Network Graphics\" image is invalid: its %s chunk is misplaced.";
inline constexpr const char* InvalidChunkName =
    "This \"Portable Network Graphics\" image is damaged: it contains a chunk with an invalid type code.";
inline constexpr const char* InvalidChunkLength =
    "This \"Portable Network Graphics\" image is invalid: its %s chunk has a wrong length.";
inline constexpr const char* InvalidFilter =
    "This \"Portable Network Graphics\" image is damaged: a row uses an unknown filter type.";
inline constexpr const char* NotEnoughImageData =
    "This \"Portable Network Graphics\" image is damaged: its image data is incomplete.";
inline constexpr const char* DecompressFailed =
    "The image data of this \"Portable Network Graphics\" image could not be decompressed (%s).";
inline constexpr const char* CompressFailed =
    "The image data of the \"Portable Network Graphics\" image could not be compressed (%s).";
} // namespace pngmsg

// ---------------------------------------------------------------------------
// Chunks

using TChunkName = std::array<char, 4>;

class TPNGObject;
class TChunkIHDR;

// The base of all chunk classes: the data bytes as written, the owner and the
// type code. A class named "TChunk" followed by exactly four characters takes
// those four as its type code; a chunk read from a file keeps the code it was
// read with.
class TChunk : public TObject {
public:
    explicit TChunk(TPNGObject* owner);
    ~TChunk() override;
    TChunk(const TChunk&) = delete;
    TChunk& operator=(const TChunk&) = delete;

    // The type code the class name gives ("TChunkIHDR" -> IHDR); nothing for
    // names of any other length.
    static bool TypeCodeOfClassName(std::string_view className, TChunkName& code);

    const TChunkName& Name() const { return name_; }
    std::string NameString() const { return std::string(name_.data(), 4); }
    void SetName(const TChunkName& name) { name_ = name; }
    const std::vector<std::uint8_t>& Data() const { return data_; }
    std::vector<std::uint8_t>& Data() { return data_; }
    std::uint32_t DataSize() const { return static_cast<std::uint32_t>(data_.size()); }
    TPNGObject* Owner() const { return owner_; }

    // Copies type code, data size and data.
    virtual void Assign(const TChunk& source);
    // Reads size data bytes and the CRC that follows them (the length and the
    // type code have been read); raises EPNGInvalidCRC on a wrong checksum.
    virtual void LoadFromStream(TStream& stream, const TChunkName& name, std::uint32_t size);
    // Writes length, type code, data and CRC.
    virtual void SaveToStream(TStream& stream);
    // A new chunk of the same class for owner (the virtual constructor).
    virtual std::unique_ptr<TChunk> NewInstance(TPNGObject* owner) const;
    std::string ClassName() const override { return "TChunk"; }

    // Critical chunks have an upper-case first letter.
    static bool IsCritical(const TChunkName& name) { return (name[0] & 0x20) == 0; }

protected:
    // Sets the type code from ClassName(); called by each class's constructor.
    void TakeNameFromClass();
    // Raises EPngError unless source is of this chunk's own class.
    void CheckCompatible(const TChunk& source) const;
    TChunkIHDR& Header() const;

    std::vector<std::uint8_t> data_;

private:
    TPNGObject* owner_;
    TChunkName name_{};
};

// Writes one chunk: big-endian length, type code, data, big-endian CRC-32 of
// type code and data.
void WritePngChunk(TStream& stream, const TChunkName& name, const std::uint8_t* data, std::uint32_t size);
// CRC-32 of the PNG standard over type code and data.
std::uint32_t PngChunkCrc(const TChunkName& name, const std::uint8_t* data, std::size_t size);

// Gives chunk class Derived (whose name is Derived::kClassName) its class
// name, hence its type code, and its virtual constructor. Assign copies the
// data and, beside it, the fields of Fields.
struct TNoChunkFields {};

template <class Derived, class Fields = TNoChunkFields, class Base = TChunk>
class TChunkOf : public Base, public Fields {
public:
    explicit TChunkOf(TPNGObject* owner) : Base(owner) { this->TakeNameFromClass(); }
    std::string ClassName() const override { return Derived::kClassName; }
    std::unique_ptr<TChunk> NewInstance(TPNGObject* owner) const override {
        return std::make_unique<Derived>(owner);
    }
    void Assign(const TChunk& source) override {
        this->CheckCompatible(source);
        Base::Assign(source);
        static_cast<Fields&>(*this) = static_cast<const Derived&>(source);
    }
};

// The header chunk. Holds the image: a bottom-up DIB whose bit count follows
// from the header (colour types 2 and 6: 24; 0, 3 and 4: the bit depth for
// depths 1, 4 and 8, 4 for depth 2, 8 for depth 16), the low bytes of 16-bit
// samples in an extra plane laid out like the DIB, and the alpha samples of
// colour types 4 and 6 in an alpha plane (top row first, one byte a sample,
// two for depth 16, high byte first). The DIB is a bitmap of that bit count,
// so that it can share the rows of the bitmap it was assigned from: a
// picture is then held once, and copied only when one side writes to it.
class TChunkIHDR : public TChunkOf<TChunkIHDR> {
public:
    static constexpr const char* kClassName = "TChunkIHDR";
    using TChunkOf::TChunkOf;

    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::uint8_t BitDepth = 8;
    std::uint8_t ColorType = 2;
    std::uint8_t CompressionMethod = 0;
    std::uint8_t FilterMethod = 0;
    std::uint8_t InterlaceMethod = 0;

    // Allocates the image planes for the header values (zero-filled), sets the
    // colour table's start (halftone palette for colour type 3, a grey ramp for
    // 0 and 4) and the palette flag. Raises EOutOfMemory for too large a picture.
    void PrepareImageData();
    // The same for a bitmap whose pixel format is the DIB's (24 bits for
    // colour types 2 and 6, the bit depth 1, 4 or 8 for colour type 3): the
    // DIB shares the bitmap's rows instead of being allocated.
    void ShareImageData(const TBitmap& rows);

    int BitCount() const { return bitCount_; }
    // The bitmap format of the DIB's bit count (pf1bit, pf4bit, pf8bit, pf24bit).
    TPixelFormat DibPixelFormat() const { return dib_.PixelFormat(); }
    std::size_t RowStride() const { return rowStride_; }
    bool HasPalette() const { return hasPalette_; }
    // Row y counted from the top of the picture.
    // The writable form first takes rows still shared with another bitmap
    // for the header's own (a copy).
    std::uint8_t* DibRow(int y) { return dib_.ScanLine(y); }
    const std::uint8_t* DibRow(int y) const { return std::as_const(dib_).ScanLine(y); }
    std::uint8_t* ExtraRow(int y) { return extraData_.data() + std::size_t(Height - 1 - y) * rowStride_; }
    const std::uint8_t* ExtraRow(int y) const {
        return extraData_.data() + std::size_t(Height - 1 - y) * rowStride_;
    }
    std::uint8_t* AlphaRow(int y) { return alphaData_.data() + std::size_t(y) * AlphaRowBytes(); }
    const std::uint8_t* AlphaRow(int y) const { return alphaData_.data() + std::size_t(y) * AlphaRowBytes(); }
    std::size_t AlphaRowBytes() const { return std::size_t(Width) * (BitDepth == 16 ? 2 : 1); }
    bool HasAlphaPlane() const { return !alphaData_.empty(); }
    bool HasExtraPlane() const { return !extraData_.empty(); }

    // The DIB's colour table (256 entries) and its colour count (2^bit count for
    // the indexed DIBs, 0 for 24-bit ones).
    std::array<TRGBQuad, 256>& ColorTable() { return colorTable_; }
    const std::array<TRGBQuad, 256>& ColorTable() const { return colorTable_; }
    int ColorCount() const { return colorCount_; }
    HPALETTE ImagePalette() const { return imagePalette_; }
    void SetImagePalette(HPALETTE palette) { imagePalette_ = std::move(palette); }

    // Resizes the planes, keeping the overlapping top-left pixels.
    void Resize(int width, int height);

    void Assign(const TChunk& source) override;
    void LoadFromStream(TStream& stream, const TChunkName& name, std::uint32_t size) override;
    void SaveToStream(TStream& stream) override;

private:
    // Checks the header values and sets up the planes and the colour table;
    // the DIB shares rows when they are given, else it is allocated.
    void Prepare(const TBitmap* rows);

    int bitCount_ = 0;
    std::size_t rowStride_ = 0;
    bool hasPalette_ = false;
    // Counts itself in the picture memory budget, as every bitmap does.
    TBitmap dib_;
    std::vector<std::uint8_t> extraData_;
    std::vector<std::uint8_t> alphaData_;
    // The extra and alpha planes, counted in the picture memory budget.
    TPictureMemory dataMemory_;
    std::array<TRGBQuad, 256> colorTable_{};
    int colorCount_ = 0;
    HPALETTE imagePalette_;
};

struct TPaletteChunkFields {
    // Number of entries written; 0 takes the DIB's colour count.
    int Count = 0;
};

class TChunkPLTE : public TChunkOf<TChunkPLTE, TPaletteChunkFields> {
public:
    static constexpr const char* kClassName = "TChunkPLTE";
    using TChunkOf::TChunkOf;
    // Entry index of the palette; raises EPngError ("There is no such palette
    // entry.") beyond Count.
    TRGBQuad Item(int index) const;

    void LoadFromStream(TStream& stream, const TChunkName& name, std::uint32_t size) override;
    void SaveToStream(TStream& stream) override;
};

struct TTransparencyChunkFields {
    // The transparency values: for colour type 3 the alpha of each palette
    // entry (255 beyond the data), for colour types 0 and 2 the bytes of the
    // one transparent colour's 16-bit samples.
    std::array<std::uint8_t, 256> PaletteValues{};
    bool BitTransparency = false;
};

class TChunktRNS : public TChunkOf<TChunktRNS, TTransparencyChunkFields> {
public:
    static constexpr const char* kClassName = "TChunktRNS";
    using TChunkOf::TChunkOf;

    // Makes colour (0x00BBGGRR) the transparent colour of the picture; for
    // colour type 3 the first palette entry of that colour alone becomes fully
    // transparent, and no entry matching leaves the chunk without data.
    void TransparentRGB(TColor color);
    // Alpha of palette entry index (colour type 3).
    std::uint8_t PaletteAlpha(int index) const {
        return index < int(DataSize()) ? PaletteValues[index] : 255;
    }
    // The transparent colour's 16-bit sample i (0: grey or red, 1: green, 2: blue).
    std::uint16_t SampleValue(int i) const;

    void LoadFromStream(TStream& stream, const TChunkName& name, std::uint32_t size) override;
    void SaveToStream(TStream& stream) override;
};

// The image data. Reading gathers the compressed bytes of every IDAT chunk of
// the file; saving compresses the header's image and writes IDAT chunks of
// exactly IdatLimit bytes but the last.
class TChunkIDAT : public TChunkOf<TChunkIDAT> {
public:
    static constexpr const char* kClassName = "TChunkIDAT";
    using TChunkOf::TChunkOf;
    void SaveToStream(TStream& stream) override;
};

class TChunkIEND : public TChunkOf<TChunkIEND> {
public:
    static constexpr const char* kClassName = "TChunkIEND";
    using TChunkOf::TChunkOf;
};

// The ancillary chunks: each reads its fields from its data and writes them back.
#define CORVELANE_PNG_FIELD_CHUNK(Name, Fields, Base)                                                        \
    class Name : public TChunkOf<Name, Fields, Base> {                                                       \
    public:                                                                                                  \
        static constexpr const char* kClassName = #Name;                                                     \
        using TChunkOf<Name, Fields, Base>::TChunkOf;                                                        \
        void LoadFromStream(TStream& stream, const TChunkName& name, std::uint32_t size) override;           \
        void SaveToStream(TStream& stream) override;                                                         \
    }

// Image gamma times 100000.
struct TGammaChunkFields {
    std::uint32_t Gamma = 100000;
};
// Pixels per unit; unit 1 is the metre, 0 leaves it unknown.
struct TPhysChunkFields {
    std::uint32_t PPUnitX = 0;
    std::uint32_t PPUnitY = 0;
    std::uint8_t UnitType = 0;
};
// Time of the last modification, in universal time.
struct TTimeChunkFields {
    std::uint16_t Year = 0;
    std::uint8_t Month = 1;
    std::uint8_t Day = 1;
    std::uint8_t Hour = 0;
    std::uint8_t Minute = 0;
    std::uint8_t Second = 0;
};
// tEXt: keyword and text (Latin-1 bytes) separated by one zero byte. zTXt:
// keyword, a zero byte, the compression method (0: deflate) and the text
// compressed with zlib.
struct TTextChunkFields {
    std::string Keyword;
    std::string Text;
};

CORVELANE_PNG_FIELD_CHUNK(TChunkgAMA, TGammaChunkFields, TChunk);
CORVELANE_PNG_FIELD_CHUNK(TChunkpHYs, TPhysChunkFields, TChunk);
CORVELANE_PNG_FIELD_CHUNK(TChunktIME, TTimeChunkFields, TChunk);
CORVELANE_PNG_FIELD_CHUNK(TChunktEXt, TTextChunkFields, TChunk);
CORVELANE_PNG_FIELD_CHUNK(TChunkzTXt, TNoChunkFields, TChunktEXt);
#undef CORVELANE_PNG_FIELD_CHUNK

// The chunk class registry: IEND, IHDR, IDAT, PLTE, gAMA, tRNS, pHYs, tIME,
// tEXt, zTXt in that order. A code not in it gets a plain TChunk.
std::unique_ptr<TChunk> CreateChunkForName(const TChunkName& name, TPNGObject* owner);
const std::vector<TChunkName>& RegisteredChunkNames();

// The owned, ordered list of chunks; item 0 is the header when there is one.
class TPNGList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    TChunk* Item(int index) const { return items_.at(static_cast<std::size_t>(index)).get(); }
    TChunk* Add(std::unique_ptr<TChunk> chunk);
    // Inserts chunk before item index (at the end for index = Count()).
    TChunk* Insert(int index, std::unique_ptr<TChunk> chunk);
    void Remove(int index);
    void Clear() { items_.clear(); }
    // The first chunk of class T, or null.
    template <class T> T* Find() const {
        for (const auto& c : items_)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }

private:
    std::vector<std::unique_ptr<TChunk>> items_;
};

// ---------------------------------------------------------------------------
// The picture

class TPNGObject : public TGraphic {
public:
    // Filter type bits of RowFilters: bit n = PNG filter type n.
    static constexpr std::uint8_t pfNone = 1 << 0;
    static constexpr std::uint8_t pfSub = 1 << 1;
    static constexpr std::uint8_t pfUp = 1 << 2;
    static constexpr std::uint8_t pfAverage = 1 << 3;
    static constexpr std::uint8_t pfPaeth = 1 << 4;
    static constexpr std::int32_t MinIdatLimit = 65535;

    TPNGObject();
    ~TPNGObject() override;
    TPNGObject(const TPNGObject&) = delete;
    TPNGObject& operator=(const TPNGObject&) = delete;

    // Every 8-bit colour sample and palette byte passes through it when saving.
    std::array<std::uint8_t, 256> WriteGammaTable{};
    // Applied to 8-bit colour samples and palette bytes when a file is read.
    std::array<std::uint8_t, 256> ReadGammaTable{};
    // Filter types tried for every row (bits pfNone..pfPaeth); Sub alone by default.
    std::uint8_t RowFilters = pfSub;
    // zlib compression level of the image data.
    std::uint8_t DeflateLevel = 7;
    // 0: rows in order; 1: Adam7.
    std::uint8_t InterlaceMode = 0;

    std::int32_t IdatLimit() const { return idatLimit_; }
    // A value below 65535 becomes 65535.
    void SetIdatLimit(std::int32_t value) { idatLimit_ = value < MinIdatLimit ? MinIdatLimit : value; }

    TPNGList& ChunkList() { return chunks_; }
    const TPNGList& ChunkList() const { return chunks_; }
    // The header chunk; raises EPNGHeaderNotPresent when the list does not start with one.
    TChunkIHDR& Header() const;
    bool HasHeader() const;

    // Sets both gamma tables to the identity and frees every chunk.
    void Clear();
    void Assign(const TPersistent* source) override;
    // Rebuilds the chunk list from a bitmap: 16 bits per pixel or more give
    // colour type 2 with 8-bit samples, 1, 4 and 8 bits colour type 3 with a
    // palette of 2^bits entries; transparent adds a tRNS chunk for
    // transparentColor (0x00BBGGRR).
    void AssignBitmapHandle(const TBitmap& bitmap, bool transparent, TColor transparentColor);

    int Width() const override;
    int Height() const override;
    // Raise EPNGInvalidNewSize below 1 and EPNGHeaderNotPresent without a header.
    void SetWidth(int w) override;
    void SetHeight(int h) override;
    void Resize(int width, int height);
    bool Empty() const override { return !HasHeader(); }
    // True for colour types with alpha and for pictures with a tRNS chunk.
    bool Transparent() const override;
    HPALETTE Palette() const override;

    // Reads a PNG file; on failure raises an EPngError and leaves the object empty.
    void LoadFromStream(TStream& stream) override;
    // Writes the signature and every chunk in list order. An object without a
    // header raises EPNGHeaderNotPresent rather than write a file no reader accepts.
    void SaveToStream(TStream& stream) const override;
    // Draws the picture stretched into r; pixels whose alpha is below half
    // leave the canvas as it was.
    void Draw(TCanvas& canvas, const TRect& r) const override;
    std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TPNGObject>(); }
    std::string ClassName() const override { return "TPNGObject"; }

    // The progress notification of the row loops: rows of total written.
    // Reported only when the percentage changes, so that it costs nothing
    // beside the row work.
    void ReportRows(std::int64_t rows, std::int64_t total) const;

    // The picture as a bitmap: pf32bit with straight alpha in the fourth byte
    // when it has any transparency (or when alpha32 asks for it), else the
    // indexed format of its DIB with its colour table, or pf24bit. 16-bit
    // samples keep their high byte.
    void ToBitmap(TBitmap& bitmap, bool alpha32) const;

    // The planes' colours (16-bit samples at full depth, or the palette);
    // the chunks then say sRGB.
    bool ConvertDecodedColours(TSRGBConversion& conversion) override;
    std::unique_ptr<TBitmap> DecodedBitmapCopy() const override;

protected:
    bool AssignTo(TPersistent* dest) const override;
    void Changed() override;

private:
    void DecodeImage(const std::vector<std::uint8_t>& compressed);
    // Turns the colours of an embedded ICC profile other than sRGB into sRGB.
    // The orientation of an eXIf chunk, the profile of an iCCP chunk when
    // it describes the stored numbers, and the alpha kind.
    void RecordFacts();
    void PrepareDrawing() const;
    void DropDrawingCache() const;

    std::int32_t idatLimit_ = MinIdatLimit;
    TPNGList chunks_;
    // What Draw paints, made on first use: the colours, and for a picture with
    // transparency a mask that is set where alpha is below half (those colours
    // are black), drawn as the system draws icons.
    mutable std::unique_ptr<TBitmap> drawColour_;
    mutable std::unique_ptr<TBitmap> drawMask_;
};

// "PNG" ("Portable Network Graphics") for TPNGObject, which reads and
// writes it.
const TPictureFormat& PNGPictureFormat();

// Decodes a PNG held in memory into bitmap as pf32bit with straight alpha
// (16-bit samples keep their high byte). Raises an EPngError for a bad file.
void DecodePngToBitmap32(const std::uint8_t* data, std::size_t size, TBitmap& bitmap);

} // namespace corvelane
