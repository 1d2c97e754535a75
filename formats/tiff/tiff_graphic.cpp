// TIFF reading. A file is an 8-byte header ("II*\0" or "MM\0*", then the
// offset of the first image file directory), directories of 12-byte tag
// entries, and pixel data in strips (rows, StripOffsets/StripByteCounts) or
// tiles (TileWidth x TileLength blocks, TileOffsets/TileByteCounts), one set
// per plane when PlanarConfiguration is 2. libtiff parses the directory and
// runs the codecs; the first directory is the picture. The fields read here:
//   ImageWidth 256, ImageLength 257, BitsPerSample 258, Compression 259,
//   PhotometricInterpretation 262, Orientation 274, SamplesPerPixel 277,
//   RowsPerStrip 278, PlanarConfiguration 284, ColorMap 320, InkSet 332,
//   ExtraSamples 338 (1 associated, 2 unassociated alpha), SampleFormat 339
//   (1 unsigned, 2 signed, 3 floating point), SMinSampleValue 340,
//   SMaxSampleValue 341, ICC profile 34675.

#include "formats/tiff/tiff_graphic.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/tiff/libtiff_quiet.h"
#include "formats/tiff/tiff_pixels.h"
#include "formats/tiff/tiff_writer.h"
#include "platform/exceptions.h"
#include "platform/picture_format.h"
#include "platform/stream_bytes.h"

namespace corvelane {

namespace {

// The file is held in memory and handed to libtiff as a mapped file: strips
// and tiles are decoded straight from our bytes, and no read can leave them.
struct MappedBytes {
    const std::uint8_t* data;
    std::uint64_t size;
    std::uint64_t position;
};

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t n) {
    auto* m = static_cast<MappedBytes*>(h);
    if (n <= 0 || m->position >= m->size) return 0;
    const std::uint64_t take = std::min<std::uint64_t>(std::uint64_t(n), m->size - m->position);
    std::memcpy(buffer, m->data + m->position, static_cast<std::size_t>(take));
    m->position += take;
    return static_cast<tmsize_t>(take);
}
tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
    return -1;
}
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
    auto* m = static_cast<MappedBytes*>(h);
    // Offsets arrive unsigned; a backward move from the current position or the end wraps.
    const std::uint64_t from = whence == SEEK_CUR ? m->position : whence == SEEK_END ? m->size : 0;
    const std::uint64_t target = from + std::uint64_t(offset);
    if (whence != SEEK_SET && (std::int64_t(offset) < 0 ? target > from : target < from))
        return static_cast<toff_t>(-1);
    m->position = target;
    return static_cast<toff_t>(target);
}
int CloseProc(thandle_t) {
    return 0;
}
toff_t SizeProc(thandle_t h) {
    return static_cast<toff_t>(static_cast<MappedBytes*>(h)->size);
}
int MapProc(thandle_t h, void** base, toff_t* size) {
    auto* m = static_cast<MappedBytes*>(h);
    if (m->size == 0) return 0;
    // Opened for reading, libtiff never writes through the mapping.
    *base = const_cast<std::uint8_t*>(m->data);
    *size = static_cast<toff_t>(m->size);
    return 1;
}
void UnmapProc(thandle_t, void*, toff_t) {}

using tiff_detail::Diagnostics;
using tiff_detail::TiffCloser;

[[noreturn]] void Invalid() {
    throw EInvalidGraphic(TMessageCode::TiffInvalid, tiff_msg::Invalid);
}

// Before anything is allocated for the pixels: every strip or tile lies
// inside the file, and uncompressed ones hold the whole picture, so that a
// few bytes claiming a huge picture fail at once.
void CheckPiecesInsideFile(TIFF* tif, const tiff_detail::TiffLayout& layout, std::uint64_t fileSize) {
    const bool tiled = TIFFIsTiled(tif) != 0;
    std::uint64_t* counts = nullptr;
    std::uint64_t* offsets = nullptr;
    if (!TIFFGetField(tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) ||
        !TIFFGetField(tif, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) || !counts ||
        !offsets)
        Invalid();
    const std::uint32_t pieces = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    if (pieces == 0) Invalid();
    std::uint64_t stored = 0;
    for (std::uint32_t i = 0; i < pieces; ++i) {
        if (offsets[i] > fileSize || counts[i] > fileSize - offsets[i]) Invalid();
        stored += counts[i];
    }
    if (layout.compression != COMPRESSION_NONE) return;
    const std::uint64_t needed =
        tiled ? std::uint64_t(TIFFTileSize64(tif)) * pieces
              : std::uint64_t(TIFFScanlineSize64(tif)) * layout.height *
                    (layout.planar == PLANARCONFIG_SEPARATE ? layout.samplesPerPixel : 1);
    if (stored < needed) Invalid();
}

// How far a file cut inside its uncompressed strips must be made whole
// (the end its strips reach), and where its last whole row ends (the
// bytes of a row cut short are dropped, so that no pixel has only some of
// its samples). Nothing for a whole file, for compressed or tiled pieces
// (libtiff decodes no part of those that end early) and for strips that
// reach further than the picture could fill; the picture's size is
// checked first, since the missing bytes will be allocated.
struct CutStrips {
    std::uint64_t end = 0;      // 0: nothing to complete
    std::uint64_t wholeRows = 0; // the bytes kept
};
CutStrips MissingStripBytes(TIFF* tif, const tiff_detail::TiffLayout& layout, std::uint64_t fileSize) {
    std::uint64_t* counts = nullptr;
    std::uint64_t* offsets = nullptr;
    if (layout.compression != COMPRESSION_NONE || TIFFIsTiled(tif) ||
        !TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) || !TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) ||
        !counts || !offsets)
        return {};
    const std::uint32_t strips = TIFFNumberOfStrips(tif);
    const std::uint32_t planes = layout.planar == PLANARCONFIG_SEPARATE ? layout.samplesPerPixel : 1;
    std::uint32_t rowsPerStrip = layout.height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::min(rowsPerStrip, layout.height);
    if (strips == 0 || rowsPerStrip == 0 || strips % planes != 0 || offsets[0] >= fileSize) return {};
    const std::uint64_t rowBytes = TIFFScanlineSize64(tif);
    const std::uint32_t stripsPerPlane = strips / planes;
    if (rowBytes == 0) return {};
    CutStrips cut{0, fileSize};
    std::uint64_t picture = 0;
    std::uint64_t present = 0; // the bytes of whole rows the file holds
    for (std::uint32_t i = 0; i < strips; ++i) {
        const std::uint64_t top = std::uint64_t(i % stripsPerPlane) * rowsPerStrip;
        if (top >= layout.height) return {};
        const std::uint64_t bytes = rowBytes * std::min<std::uint64_t>(rowsPerStrip, layout.height - top);
        cut.end = std::max(cut.end, offsets[i] + bytes);
        picture += bytes;
        if (offsets[i] < fileSize)
            present += std::min(bytes, (fileSize - offsets[i]) / rowBytes * rowBytes);
        if (offsets[i] < fileSize && fileSize < offsets[i] + bytes)
            cut.wholeRows = std::min(cut.wholeRows, offsets[i] + (fileSize - offsets[i]) / rowBytes * rowBytes);
    }
    if (cut.end <= fileSize || cut.end - fileSize > picture) return {};
    // Only a file that holds at least half of its strips is a picture cut
    // short; less is a header with little behind it, which stays refused, so
    // that a few bytes cannot make the reader allocate and decode a whole
    // picture of zeros (the completion costs at most twice what is stored).
    if (present < rowBytes || present < picture / 2) return {};
    CheckPictureSize(layout.width, layout.height, int(layout.samplesPerPixel * layout.bitsPerSample));
    return cut;
}

} // namespace

void TTIFFGraphic::LoadFromStream(TStream& stream) {
    ClearFacts();
    const detail::StreamBytes file(stream);
    MappedBytes mapped{file.data(), file.size(), 0};
    Diagnostics diagnostics;
    const auto options = tiff_detail::QuietOpenOptions(diagnostics);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(PictureSizeLimit()));
    const auto open = [&] {
        mapped.position = 0;
        std::unique_ptr<TIFF, TiffCloser> opened(TIFFClientOpenExt("stream", "r", &mapped, ReadProc, WriteProc,
                                                                   SeekProc, CloseProc, SizeProc, MapProc,
                                                                   UnmapProc, options.get()));
        if (!opened) Invalid();
        return opened;
    };
    std::unique_ptr<TIFF, TiffCloser> tif = open();

    tiff_detail::TiffLayout layout;
    tiff_detail::Path path = tiff_detail::DescribeLayout(tif.get(), layout);
    // A file cut inside its uncompressed strips is read again made whole
    // with zeros, so that the rows it holds are kept and the rest is black.
    std::vector<std::uint8_t> completed;
    if (const CutStrips cut = MissingStripBytes(tif.get(), layout, file.size()); cut.end > 0) {
        completed.assign(file.data(), file.data() + cut.wholeRows);
        completed.resize(cut.end, 0);
        tif.reset();
        mapped = MappedBytes{completed.data(), completed.size(), 0};
        tif = open();
        path = tiff_detail::DescribeLayout(tif.get(), layout);
    }
    CheckPiecesInsideFile(tif.get(), layout, mapped.size);

    TBitmap picture;
    if (path == tiff_detail::Path::Samples)
        tiff_detail::ReadSamples(tif.get(), layout, picture, diagnostics.first);
    else
        tiff_detail::ReadRgba(tif.get(), layout, picture, diagnostics.first);

    TDecodedFacts facts;
    // A CMYK profile describes inks, not the RGB the inks were turned into.
    std::uint32_t iccSize = 0;
    void* icc = nullptr;
    if (layout.photometric != PHOTOMETRIC_SEPARATED &&
        TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc)
        facts.ColourProfile.assign(static_cast<const std::uint8_t*>(icc),
                                   static_cast<const std::uint8_t*>(icc) + iccSize);
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    facts.Orientation = orientation;
    // Only pictures with an alpha sample are read at 32 bits.
    if (picture.PixelFormat() == TPixelFormat::pf32bit) facts.Alpha = TAlphaKind::akStraight;
    Assign(&picture);
    Facts() = std::move(facts);
    if (!completed.empty()) LoadWarning(msg::PictureEndsEarly);
}

void TTIFFGraphic::SaveToStream(TStream& stream) const {
    // The writer leaves 1-bit pictures out; they go at 8 bits.
    if (PixelFormat() == TPixelFormat::pf1bit) {
        TBitmap wider;
        wider.Assign(this);
        wider.SetPixelFormat(TPixelFormat::pf8bit);
        StoreTiffStream(stream, wider);
        return;
    }
    StoreTiffStream(stream, *this);
}

namespace {
// Byte order "II" or "MM", then 42 (classic TIFF) or 43 (BigTIFF) in it.
bool IsTIFF(const std::uint8_t* data, std::size_t size) {
    return StartsWith(data, size, "II*\0", 4) || StartsWith(data, size, "MM\0*", 4) ||
           StartsWith(data, size, "II+\0", 4) || StartsWith(data, size, "MM\0+", 4);
}
} // namespace

const TPictureFormat& TIFFPictureFormat() {
    using namespace registry_place;
    static const TPictureFormat format{
        "TIFF",
        {{"tiff", "TIFF images", kReaderPack + 3, "image/tiff"},
         {"tif", "TIFF images", kReaderPack + 4, "image/tiff", "Tagged Image Files"}},
        ClassOf<TTIFFGraphic>("TTIFFGraphic"),
        ClassOf<TTIFFGraphic>("TTIFFGraphic"),
        IsTIFF,
        fcAlpha | fcOrientation | fcProfile | fcFrames,
    };
    return format;
}

} // namespace corvelane
