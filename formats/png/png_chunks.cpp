// The chunk classes: the base's reading and writing, the header with its
// image planes, the palette, transparency and the ancillary chunks, and the
// chunk class registry.

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "formats/png/png_format.h"

namespace corvelane {

using namespace png;

// ---------------------------------------------------------------------------
// TChunk

TChunk::TChunk(TPNGObject* owner) : owner_(owner) {}
TChunk::~TChunk() = default;

// Takes the chunk type from the end of a class name: "TChunkIHDR" has 6 + 4 characters and gives
// IHDR. A name of another length or with another prefix returns false and leaves code untouched.
bool TChunk::TypeCodeOfClassName(std::string_view className, TChunkName& code) {
    constexpr std::string_view prefix = "TChunk";
    if (className.size() != prefix.size() + 4 || className.substr(0, prefix.size()) != prefix) return false;
    std::copy_n(className.data() + prefix.size(), 4, code.begin());
    return true;
}

// A class whose name carries no type, such as plain "TChunk", keeps the name_ it already had.
void TChunk::TakeNameFromClass() {
    TChunkName code{};
    if (TypeCodeOfClassName(ClassName(), code)) name_ = code;
}

// Compares the exact class names, so a chunk of a related class is refused as well.
// TChunkIHDR::Assign relies on this before its static_cast.
void TChunk::CheckCompatible(const TChunk& source) const {
    if (source.ClassName() != ClassName())
        throw EPngError(TMessageCode::PngOperation, pngmsg::ChunksNotCompatible);
}

// Chunks whose meaning depends on the colour type reach the header through their owner. One
// created without an owner raises here instead of following a null pointer.
TChunkIHDR& TChunk::Header() const {
    if (!owner_) throw EPNGHeaderNotPresent(pngmsg::HeaderNotPresent);
    return owner_->Header();
}

// The owner is not copied: the chunk keeps belonging to its own picture.
void TChunk::Assign(const TChunk& source) {
    name_ = source.name_;
    data_ = source.data_;
}

// Reads the data and then the CRC that follows it. The derived classes call this first and take
// their fields from data_ afterwards, so they see bytes whose CRC has already matched.
void TChunk::LoadFromStream(TStream& stream, const TChunkName& name, std::uint32_t size) {
    name_ = name;
    // Never trust the length before the bytes exist: a damaged length must not
    // make us allocate gigabytes.
    const std::int64_t remaining = stream.Size() - stream.Position();
    // The 4 extra bytes are the CRC. The sum is made in 64 bits, because in 32 bits a length of
    // FFFFFFFFh plus 4 would wrap round to 3 and pass.
    if (remaining < std::int64_t(size) + 4) throw EPNGUnexpectedEnd(pngmsg::UnexpectedEnd);
    data_.resize(size);
    std::uint8_t crc[4];
    if ((size > 0 && stream.Read(data_.data(), size) != size) || stream.Read(crc, 4) != 4)
        throw EPNGUnexpectedEnd(pngmsg::UnexpectedEnd);
    // The CRC covers the type and the data but not the length field.
    if (GetBE32(crc) != PngChunkCrc(name_, data_.data(), size))
        throw EPNGInvalidCRC(Format(pngmsg::InvalidCRC, {NameString()}));
}

// Writes data_ as it stands. Derived classes with fields of their own rebuild data_ from them
// before calling this.
void TChunk::SaveToStream(TStream& stream) {
    WritePngChunk(stream, name_, data_.data(), DataSize());
}

std::unique_ptr<TChunk> TChunk::NewInstance(TPNGObject* owner) const {
    return std::make_unique<TChunk>(owner);
}

std::uint32_t PngChunkCrc(const TChunkName& name, const std::uint8_t* data, std::size_t size) {
    uLong crc = crc32_z(0, reinterpret_cast<const Bytef*>(name.data()), 4);
    // An empty chunk may come with a null pointer, for which zlib returns its starting value;
    // without the test the CRC of the name would be lost.
    if (size) crc = crc32_z(crc, data, size);
    return static_cast<std::uint32_t>(crc);
}

// Writes length, type, data and CRC, so a chunk takes size + 12 bytes and an empty one 12. The
// length counts the data alone.
void WritePngChunk(TStream& stream, const TChunkName& name, const std::uint8_t* data, std::uint32_t size) {
    std::uint8_t head[8];
    PutBE32(head, size);
    std::memcpy(head + 4, name.data(), 4);
    std::uint8_t tail[4];
    PutBE32(tail, PngChunkCrc(name, data, size));
    // WriteBuffer raises on a short write, so a full disk never leaves a
    // silently truncated file behind.
    stream.WriteBuffer(head, 8);
    if (size) stream.WriteBuffer(data, size);
    stream.WriteBuffer(tail, 4);
}

// ---------------------------------------------------------------------------
// TChunkIHDR

namespace {

// Gives the bits a pixel in the DIB, which differ from the file's where no DIB format fits: 2-bit
// samples are widened to 4, and 16-bit samples keep 8 here, with their low bytes in the extra
// plane. Alpha is not counted, as it has its own plane.
int DibBitCount(std::uint8_t colorType, std::uint8_t depth) {
    if (colorType == ctRGB || colorType == ctRGBAlpha) return 24;
    if (depth == 2) return 4;
    if (depth == 16) return 8;
    return depth;
}

TPixelFormat DibFormat(int bitCount) {
    return bitCount == 1   ? TPixelFormat::pf1bit
           : bitCount == 4 ? TPixelFormat::pf4bit
           : bitCount == 8 ? TPixelFormat::pf8bit
                           : TPixelFormat::pf24bit;
}

} // namespace

void TChunkIHDR::PrepareImageData() {
    Prepare(nullptr);
}

void TChunkIHDR::ShareImageData(const TBitmap& rows) {
    Prepare(&rows);
}

// Builds the planes and the starting palette from the public header fields, so those must be set
// first. With rows given, the DIB shares them instead of allocating its own. Anything held before
// is discarded, including the palette.
void TChunkIHDR::Prepare(const TBitmap* rows) {
    if (Width < 1 || Height < 1 || !ValidDepth(ColorType, BitDepth))
        throw EPNGInvalidIHDR(pngmsg::InvalidIHDR);
    bitCount_ = DibBitCount(ColorType, BitDepth);
    const TPixelFormat format = DibFormat(bitCount_);
    // Shared rows must match exactly, because the row stride below is worked out from this
    // header's width and bit count, not from the bitmap.
    if (rows && (rows->PixelFormat() != format || rows->Width() != Width || rows->Height() != Height))
        throw EPNGInvalidIHDR(pngmsg::InvalidIHDR);
    const bool deep = BitDepth == 16;
    const bool alpha = ColorType == ctGreyAlpha || ColorType == ctRGBAlpha;
    // One guard for all planes together: DIB, the low bytes of 16-bit samples
    // and the alpha samples; shared rows are counted already.
    int totalBits = (rows ? 0 : bitCount_) + (deep ? bitCount_ : 0) + (alpha ? BitDepth : 0);
    // A 16-bit RGBA picture counts 24 + 24 + 16 = 64 bits a pixel, or 40 when its rows are shared.
    // Shared rows with neither deep samples nor alpha add nothing and need no check.
    if (totalBits > 0) CheckPictureSize(Width, Height, totalBits);
    rowStride_ = std::size_t(BytesPerScanline(Width, bitCount_));

    // The old planes and their memory record go before the new ones are made, so this object does
    // not hold both sets at once. For the same reason rows must not refer to dib_ itself.
    dib_.Assign(nullptr);
    extraData_.clear();
    alphaData_.clear();
    dataMemory_ = TPictureMemory();
    // The low-byte plane has the same stride as the DIB, so a sample's two halves lie at the same
    // offset in both.
    const std::size_t planeBytes = rowStride_ * std::size_t(Height);
    dataMemory_ =
        TPictureMemory((deep ? planeBytes : 0) + (alpha ? AlphaRowBytes() * std::size_t(Height) : 0));
    if (deep) extraData_.assign(planeBytes, 0);
    if (alpha) alphaData_.assign(AlphaRowBytes() * std::size_t(Height), 0);
    if (rows) {
        dib_ = *rows;
    } else {
        // A new bitmap is black: the DIB starts zero-filled.
        dib_.SetPixelFormat(format);
        dib_.SetSize(Width, Height);
    }

    // Grey pictures count as having a palette too: their pixels are indices into the grey ramp
    // built below.
    hasPalette_ = ColorType == ctGrey || ColorType == ctPalette || ColorType == ctGreyAlpha;
    colorTable_.fill(TRGBQuad{});
    colorCount_ = 0;
    imagePalette_ = HPALETTE();
    if (!hasPalette_) return;
    // Follows the DIB's depth, not the file's, so a 2-bit picture gets 16 entries.
    colorCount_ = 1 << bitCount_;
    if (ColorType == ctPalette) {
        // Starting colours for a palette picture. The loop stops at the shorter of the two tables,
        // and entries beyond it stay black from the fill above.
        const auto& halftone = HalftonePaletteEntries();
        for (int i = 0; i < colorCount_ && i < int(halftone.size()); ++i)
            colorTable_[i] = TRGBQuad{halftone[i].peBlue, halftone[i].peGreen, halftone[i].peRed, 0};
    } else {
        for (int i = 0; i < colorCount_; ++i) {
            // Spreads the indices evenly from 0 to 255. With 16 entries index 5 gives 5 * 255 / 15
            // = 85, which is also the right grey for a 2-bit sample of 1 held as 5.
            const auto v = std::uint8_t(i * 255 / (colorCount_ - 1));
            colorTable_[i] = TRGBQuad{v, v, v, 0};
        }
    }
    imagePalette_ = CreatePalette(ToPaletteEntries({colorTable_.begin(), colorTable_.begin() + colorCount_}));
}

// Keeps the top left part of the picture. The planes are saved in a second header, rebuilt at the
// new size and copied back row by row; rows and bytes beyond the old ones keep their zeros.
void TChunkIHDR::Resize(int width, int height) {
    if (width < 1 || height < 1) throw EPNGInvalidNewSize(pngmsg::InvalidNewSize);
    TChunkIHDR old(Owner());
    old.Assign(*this);
    // Prepare resets the palette to its starting colours, so the current one is set aside and put
    // back afterwards.
    const auto table = colorTable_;
    const int count = colorCount_;
    const HPALETTE palette = imagePalette_;
    Width = width;
    Height = height;
    PrepareImageData();
    colorTable_ = table;
    colorCount_ = count;
    imagePalette_ = palette;
    const int rows = std::min(Height, old.Height);
    const std::size_t dibBytes = std::min(rowStride_, old.rowStride_);
    const std::size_t alphaBytes = std::min(AlphaRowBytes(), old.AlphaRowBytes());
    // The const reference selects the const row accessors, as the old planes are only read.
    const TChunkIHDR& from = old;
    for (int y = 0; y < rows; ++y) {
        std::memcpy(DibRow(y), from.DibRow(y), dibBytes);
        // The extra plane shares the DIB's stride, so the same byte count serves both; the alpha
        // plane has its own.
        if (HasExtraPlane()) std::memcpy(ExtraRow(y), from.ExtraRow(y), dibBytes);
        if (HasAlphaPlane()) std::memcpy(AlphaRow(y), from.AlphaRow(y), alphaBytes);
    }
}

void TChunkIHDR::Assign(const TChunk& source) {
    CheckCompatible(source);
    TChunk::Assign(source);
    const auto& s = static_cast<const TChunkIHDR&>(source);
    Width = s.Width;
    Height = s.Height;
    BitDepth = s.BitDepth;
    ColorType = s.ColorType;
    CompressionMethod = s.CompressionMethod;
    FilterMethod = s.FilterMethod;
    InterlaceMethod = s.InterlaceMethod;
    bitCount_ = s.bitCount_;
    rowStride_ = s.rowStride_;
    hasPalette_ = s.hasPalette_;
    // The old memory record is dropped before the new one is made. It covers the extra and alpha
    // planes only, since the DIB rows are shared with the source.
    dataMemory_ = TPictureMemory();
    dataMemory_ = TPictureMemory(s.extraData_.size() + s.alphaData_.size());
    // Shared until either picture writes to its rows.
    dib_ = s.dib_;
    extraData_ = s.extraData_;
    alphaData_ = s.alphaData_;
    colorTable_ = s.colorTable_;
    colorCount_ = s.colorCount_;
    imagePalette_ = s.imagePalette_;
}

void TChunkIHDR::LoadFromStream(TStream& stream, const TChunkName& name, std::uint32_t size) {
    TChunk::LoadFromStream(stream, name, size);
    if (size != ihdrSize) throw EPNGInvalidIHDR(pngmsg::InvalidIHDR);
    const std::uint32_t w = GetBE32(data_.data() + ihdrWidth);
    const std::uint32_t h = GetBE32(data_.data() + ihdrHeight);
    BitDepth = data_[ihdrBitDepth];
    ColorType = data_[ihdrColorType];
    CompressionMethod = data_[ihdrCompression];
    FilterMethod = data_[ihdrFilter];
    InterlaceMethod = data_[ihdrInterlace];
    // The sides are tested as unsigned numbers before they become signed, so a huge value from the
    // file cannot turn into a negative width or height.
    if (w < 1 || h < 1 || w > kMaxChunkLength || h > kMaxChunkLength || !ValidDepth(ColorType, BitDepth) ||
        CompressionMethod != 0 || FilterMethod != 0 || InterlaceMethod > 1)
        throw EPNGInvalidIHDR(pngmsg::InvalidIHDR);
    Width = std::int32_t(w);
    Height = std::int32_t(h);
    // Refused from the header, before the image data is looked for or inflated.
    CheckPictureSize(Width, Height, DibBitCount(ColorType, BitDepth));
}

void TChunkIHDR::SaveToStream(TStream& stream) {
    // A 2-bit image is held in 4 bits a pixel, so it is written as one.
    if (BitDepth == 2) BitDepth = 4;
    // The chunk's bytes are rebuilt from the fields, so changes made to them after loading reach
    // the file.
    data_.assign(ihdrSize, 0);
    PutBE32(data_.data() + ihdrWidth, std::uint32_t(Width));
    PutBE32(data_.data() + ihdrHeight, std::uint32_t(Height));
    data_[ihdrBitDepth] = BitDepth;
    data_[ihdrColorType] = ColorType;
    data_[ihdrCompression] = CompressionMethod;
    data_[ihdrFilter] = FilterMethod;
    // Only 0 and 1 exist; the rows are written in order for any other value.
    data_[ihdrInterlace] = Owner() ? (Owner()->InterlaceMode == 1 ? 1 : 0) : InterlaceMethod;
    TChunk::SaveToStream(stream);
}

// ---------------------------------------------------------------------------
// TChunkPLTE

TRGBQuad TChunkPLTE::Item(int index) const {
    const TChunkIHDR& h = Header();
    // Count is 0 until a palette has been read or saved; the header's number of colours stands in
    // for it.
    const int count = Count ? Count : h.ColorCount();
    if (index < 0 || index >= count) throw EPngError(TMessageCode::PngOperation, pngmsg::NoSuchPaletteEntry);
    // For a picture that uses a palette the header's live palette answers, not the bytes read from
    // the file, so later palette changes show here.
    if (h.HasPalette() && h.ImagePalette()) {
        if (index >= h.ImagePalette().Count())
            throw EPngError(TMessageCode::PngOperation, pngmsg::NoSuchPaletteEntry);
        const TPaletteEntry& e = h.ImagePalette().Entries()[std::size_t(index)];
        return TRGBQuad{e.peBlue, e.peGreen, e.peRed, 0};
    }
    // Tests the last byte of the entry: index 2 uses bytes 6 to 8 and needs at least 9. The file
    // stores red, green, blue, while TRGBQuad starts with blue.
    if (std::size_t(index) * 3 + 2 >= data_.size())
        throw EPngError(TMessageCode::PngOperation, pngmsg::NoSuchPaletteEntry);
    return TRGBQuad{data_[3 * index + 2], data_[3 * index + 1], data_[3 * index], 0};
}

void TChunkPLTE::LoadFromStream(TStream& stream, const TChunkName& name, std::uint32_t size) {
    TChunk::LoadFromStream(stream, name, size);
    // Accepts whole three-byte entries only, from 1 to 256 of them; 768 bytes give a Count of 256.
    if (size == 0 || size % 3 != 0 || size > 256 * 3) throw EPNGMissingPalette(pngmsg::MissingPalette);
    Count = int(size / 3);
}

void TChunkPLTE::SaveToStream(TStream& stream) {
    const TChunkIHDR& h = Header();
    // Header() above has already raised if there is no owner, so the pointer can be followed here.
    const std::uint8_t* gamma = Owner()->WriteGammaTable.data();
    if (h.HasPalette() && h.ImagePalette()) {
        if (Count == 0) Count = h.ColorCount();
        // Starts zeroed, so if Count exceeds the palette's size the surplus entries are written as
        // black.
        TPaletteEntry entries[256] = {};
        GetPaletteEntries(h.ImagePalette(), 0, 256, entries);
        const int count = std::clamp(Count, 0, 256);
        data_.resize(std::size_t(count) * 3);
        for (int i = 0; i < count; ++i) {
            // Gamma is applied to the palette's own colours on each save, never to the data_ of
            // the save before, so repeated saves do not add up.
            data_[3 * i] = gamma[entries[i].peRed];
            data_[3 * i + 1] = gamma[entries[i].peGreen];
            data_[3 * i + 2] = gamma[entries[i].peBlue];
        }
        TChunk::SaveToStream(stream);
    } else {
        // A suggested palette of a true-colour picture, written as it was read.
        std::vector<std::uint8_t> bytes(data_);
        // Works on a copy: data_ keeps the values that were read, and a second save applies the
        // gamma to them once, not twice.
        for (auto& b : bytes)
            b = gamma[b];
        WritePngChunk(stream, Name(), bytes.data(), std::uint32_t(bytes.size()));
    }
}

// ---------------------------------------------------------------------------
// TChunktRNS

std::uint16_t TChunktRNS::SampleValue(int i) const {
    // Sample i is a big-endian 16-bit number in bytes 2i and 2i + 1, the layout of the grey and
    // true-colour forms; palette pictures hold one alpha byte per entry instead.
    return GetBE16(&PaletteValues[2 * i]);
}

void TChunktRNS::TransparentRGB(TColor color) {
    const TChunkIHDR& h = Header();
    PaletteValues.fill(0);
    data_.clear();
    switch (h.ColorType) {
    case ctGrey:
        BitTransparency = true;
        data_ = {0, GetRValue(color)};
        break;
    case ctRGB:
        BitTransparency = true;
        data_ = {0, GetRValue(color), 0, GetGValue(color), 0, GetBValue(color)};
        break;
    case ctPalette: {
        BitTransparency = false;
        const auto& table = h.ColorTable();
        // The first entry with exactly this colour wins. If none matches, data_ stays empty and no
        // entry becomes transparent.
        for (int k = 0; k < h.ColorCount(); ++k) {
            if (table[k].rgbBlue == GetBValue(color) && table[k].rgbGreen == GetGValue(color) &&
                table[k].rgbRed == GetRValue(color)) {
                // Entries before the match are opaque and the match itself has alpha 0: a colour
                // found at index 2 gives 255, 255, 0. The list may stop there, because PNG treats
                // entries it does not reach as opaque.
                data_.assign(std::size_t(k), 255);
                data_.push_back(0);
                break;
            }
        }
        break;
    }
    default:
        break;
    }
    std::copy(data_.begin(), data_.end(), PaletteValues.begin());
}

void TChunktRNS::LoadFromStream(TStream& stream, const TChunkName& name, std::uint32_t size) {
    TChunk::LoadFromStream(stream, name, size);
    // The meaning and the allowed length both depend on the colour type, so the header must have
    // been read before this chunk.
    const TChunkIHDR& h = Header();
    switch (h.ColorType) {
    case ctGrey:
    case ctRGB:
        if (size != (h.ColorType == ctGrey ? 2u : 6u))
            throw EPngError(Format(pngmsg::InvalidChunkLength, {NameString()}));
        BitTransparency = true;
        break;
    case ctPalette:
        // The limit also keeps the copy into PaletteValues within its 256 bytes.
        if (size > 256) throw EPngError(Format(pngmsg::InvalidChunkLength, {NameString()}));
        BitTransparency = false;
        break;
    default:
        // Colour types with an alpha channel have no tRNS chunk.
        throw EPngError(Format(pngmsg::InvalidChunkOrder, {NameString()}));
    }
    PaletteValues.fill(0);
    std::copy(data_.begin(), data_.end(), PaletteValues.begin());
    // A 2-bit grey image is held as 4-bit greys 5v: so is its transparent grey.
    if (h.ColorType == ctGrey && h.BitDepth == 2) {
        // A grey of 2 becomes 10, matching the widened pixels. A value above 3 cannot occur in
        // such a picture and is kept. Both PaletteValues and data_ are changed so that they agree.
        const unsigned v = SampleValue(0);
        const unsigned scaled = v <= 3 ? v * 5 : v;
        PaletteValues[0] = data_[0] = std::uint8_t(scaled >> 8);
        PaletteValues[1] = data_[1] = std::uint8_t(scaled);
    }
}

void TChunktRNS::SaveToStream(TStream& stream) {
    // PaletteValues is what counts when saving, so edits made there reach the file; data_ only
    // decides how many bytes are written.
    if (DataSize() <= 256) std::copy_n(PaletteValues.begin(), DataSize(), data_.begin());
    TChunk::SaveToStream(stream);
}

// ---------------------------------------------------------------------------
// Ancillary chunks: each reads its fields from its data and writes them back.

namespace {

// Called after the base has read the chunk, so the stream already stands behind it, and before any
// field is taken from data_, which would otherwise be read past its end.
void RequireLength(const TChunk& chunk, std::uint32_t size, std::uint32_t expected) {
    if (size != expected) throw EPngError(Format(pngmsg::InvalidChunkLength, {chunk.NameString()}));
}

} // namespace

void TChunkgAMA::LoadFromStream(TStream& stream, const TChunkName& name, std::uint32_t size) {
    TChunk::LoadFromStream(stream, name, size);
    RequireLength(*this, size, 4);
    // The number is kept as stored, with no scaling, and written back the same way.
    Gamma = GetBE32(data_.data());
}
void TChunkgAMA::SaveToStream(TStream& stream) {
    data_.resize(4);
    PutBE32(data_.data(), Gamma);
    TChunk::SaveToStream(stream);
}

void TChunkpHYs::LoadFromStream(TStream& stream, const TChunkName& name, std::uint32_t size) {
    TChunk::LoadFromStream(stream, name, size);
    // Two 4-byte densities and one byte for the unit.
    RequireLength(*this, size, 9);
    PPUnitX = GetBE32(data_.data());
    PPUnitY = GetBE32(data_.data() + 4);
    UnitType = data_[8];
}
void TChunkpHYs::SaveToStream(TStream& stream) {
    data_.resize(9);
    PutBE32(data_.data(), PPUnitX);
    PutBE32(data_.data() + 4, PPUnitY);
    data_[8] = UnitType;
    TChunk::SaveToStream(stream);
}

void TChunktIME::LoadFromStream(TStream& stream, const TChunkName& name, std::uint32_t size) {
    TChunk::LoadFromStream(stream, name, size);
    RequireLength(*this, size, 7);
    Year = GetBE16(data_.data());
    Month = data_[2];
    Day = data_[3];
    Hour = data_[4];
    Minute = data_[5];
    Second = data_[6];
}
void TChunktIME::SaveToStream(TStream& stream) {
    // The year goes out high byte first: 2000 is 07D0h and becomes 07h, D0h. The assignment also
    // sets the length to 7.
    data_ = {std::uint8_t(Year >> 8), std::uint8_t(Year), Month, Day, Hour, Minute, Second};
    TChunk::SaveToStream(stream);
}

namespace {

// Splits keyword\0rest; raises when there is no separator or the keyword is
// not 1 to 79 bytes long.
std::size_t SplitKeyword(const TChunk& chunk, std::string& keyword) {
    const auto& d = chunk.Data();
    const auto zero = std::find(d.begin(), d.end(), std::uint8_t(0));
    if (zero == d.end() || zero == d.begin() || zero - d.begin() > 79)
        throw EPngError(Format(pngmsg::InvalidChunkLength, {chunk.NameString()}));
    keyword.assign(d.begin(), zero);
    // Returns where the text after the separator starts: "Title", a zero and "Hello" give 6. With
    // nothing after the zero the result equals the data size, so callers that read on must test
    // it.
    return std::size_t(zero - d.begin()) + 1;
}

} // namespace

void TChunktEXt::LoadFromStream(TStream& stream, const TChunkName& name, std::uint32_t size) {
    TChunk::LoadFromStream(stream, name, size);
    // An empty text is valid: start then equals the data size and Text becomes empty.
    const std::size_t start = SplitKeyword(*this, Keyword);
    Text.assign(data_.begin() + std::ptrdiff_t(start), data_.end());
}
void TChunktEXt::SaveToStream(TStream& stream) {
    data_.assign(Keyword.begin(), Keyword.end());
    data_.push_back(0);
    data_.insert(data_.end(), Text.begin(), Text.end());
    TChunk::SaveToStream(stream);
}

namespace {

// Texts beyond this size are refused rather than inflated without bound.
constexpr std::size_t kMaxTextSize = 16u << 20;

// zlib does not set a message for every failure, so the return code stands in when there is none.
std::string ZlibMessage(const z_stream& z, int ret) {
    if (z.msg) return z.msg;
    return "zlib error " + std::to_string(ret);
}

} // namespace

void TChunkzTXt::LoadFromStream(TStream& stream, const TChunkName& name, std::uint32_t size) {
    TChunk::LoadFromStream(stream, name, size);
    const std::size_t start = SplitKeyword(*this, Keyword);
    // The byte after the separator is the compression method, and 0, deflate, is the only one
    // accepted. The size test comes first because the data may end at the separator.
    if (start >= data_.size() || data_[start] != 0)
        throw EPngError(Format(pngmsg::InvalidChunkLength, {NameString()}));
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw EPNGZlibError(Format(pngmsg::DecompressFailed, {"inflateInit"}));
    // Releases zlib's state on every way out, including the raise inside the loop.
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&z, inflateEnd);
    z.next_in = data_.data() + start + 1;
    z.avail_in = uInt(data_.size() - start - 1);
    std::string text;
    std::uint8_t buffer[16384];
    for (;;) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        // If the input runs out before the stream's end, inflate can make no progress and returns
        // Z_BUF_ERROR, so a cut-off text raises instead of looping for ever.
        const int ret = inflate(&z, Z_NO_FLUSH);
        text.append(reinterpret_cast<char*>(buffer), sizeof buffer - z.avail_out);
        if (ret == Z_STREAM_END) break;
        // The size is tested after each block of 16384 bytes, so the text never grows more than
        // one block past kMaxTextSize.
        if (ret != Z_OK || text.size() > kMaxTextSize)
            throw EPNGZlibError(Format(pngmsg::DecompressFailed, {ZlibMessage(z, ret)}));
    }
    // Assigned only after the whole stream has been inflated; a damaged one leaves the old Text in
    // place.
    Text = std::move(text);
}

void TChunkzTXt::SaveToStream(TStream& stream) {
    // The worst-case size goes in and compress2 puts the real size in its place, so bound has a
    // different meaning after the call and marks how much of packed is used.
    uLongf bound = compressBound(uLong(Text.size()));
    std::vector<std::uint8_t> packed(bound);
    // A chunk without an owner can still be saved, at zlib's default level.
    const int level = Owner() ? Owner()->DeflateLevel : Z_DEFAULT_COMPRESSION;
    const int ret = compress2(packed.data(), &bound, reinterpret_cast<const Bytef*>(Text.data()),
                              uLong(Text.size()), level);
    if (ret != Z_OK)
        throw EPNGZlibError(TMessageCode::PngWriteFailed,
                            Format(pngmsg::CompressFailed, {"zlib error " + std::to_string(ret)}));
    data_.assign(Keyword.begin(), Keyword.end());
    data_.push_back(0);
    data_.push_back(0); // compression method: deflate
    data_.insert(data_.end(), packed.begin(), packed.begin() + std::ptrdiff_t(bound));
    TChunk::SaveToStream(stream);
}

// ---------------------------------------------------------------------------
// The chunk class registry

namespace {

struct ChunkClass {
    TChunkName name;
    std::function<std::unique_ptr<TChunk>(TPNGObject*)> create;
};

// Learns the type from a throwaway instance, so a registered class must be constructible with a
// null owner and must have its name set by its constructor.
template <class T> ChunkClass Entry() {
    T probe(nullptr);
    return ChunkClass{probe.Name(), [](TPNGObject* owner) { return std::make_unique<T>(owner); }};
}

const std::vector<ChunkClass>& Registry() {
    // Built on the first call rather than at program start, so it does not depend on the order in
    // which static objects are set up.
    static const std::vector<ChunkClass> registry = {
        Entry<TChunkIEND>(), Entry<TChunkIHDR>(), Entry<TChunkIDAT>(), Entry<TChunkPLTE>(),
        Entry<TChunkgAMA>(), Entry<TChunktRNS>(), Entry<TChunkpHYs>(), Entry<TChunktIME>(),
        Entry<TChunktEXt>(), Entry<TChunkzTXt>(),
    };
    return registry;
}

} // namespace

// A type with no class of its own becomes a plain TChunk under that name. Its bytes are kept and
// written back unchanged, so unknown chunks survive loading and saving.
std::unique_ptr<TChunk> CreateChunkForName(const TChunkName& name, TPNGObject* owner) {
    for (const auto& c : Registry())
        if (c.name == name) return c.create(owner);
    auto chunk = std::make_unique<TChunk>(owner);
    chunk->SetName(name);
    return chunk;
}

// Derived from the registry, in the same order, so a class added there appears here without a
// second list to maintain.
const std::vector<TChunkName>& RegisteredChunkNames() {
    static const std::vector<TChunkName> names = [] {
        std::vector<TChunkName> v;
        for (const auto& c : Registry())
            v.push_back(c.name);
        return v;
    }();
    return names;
}

// The list owns the chunk. The returned pointer stays valid while the list grows, because only the
// owning pointers move, and ends with the chunk's removal.
TChunk* TPNGList::Add(std::unique_ptr<TChunk> chunk) {
    items_.push_back(std::move(chunk));
    return items_.back().get();
}

TChunk* TPNGList::Insert(int index, std::unique_ptr<TChunk> chunk) {
    // An index equal to Count() is allowed and appends; Remove below needs an existing item.
    if (index < 0 || index > Count())
        throw EListError(Format(msg::ListIndexOutOfBounds, {std::to_string(index)}));
    return items_.insert(items_.begin() + index, std::move(chunk))->get();
}

void TPNGList::Remove(int index) {
    if (index < 0 || index >= Count())
        throw EListError(Format(msg::ListIndexOutOfBounds, {std::to_string(index)}));
    // Erasing the owning pointer destroys the chunk, so pointers obtained from Add or Insert must
    // not be used afterwards.
    items_.erase(items_.begin() + index);
}

} // namespace corvelane
