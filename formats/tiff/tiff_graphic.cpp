#include "formats/tiff/tiff_graphic.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "formats/tiff/tiff_writer.h"
#include "platform/exceptions.h"

namespace corvelane {

namespace {

// libtiff reads through these callbacks; offsets count from the stream's
// position when reading began.
struct StreamSource {
    TStream& stream;
    std::int64_t base;
    std::int64_t size;
};

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t n) {
    auto* s = static_cast<StreamSource*>(h);
    try {
        return static_cast<tmsize_t>(s->stream.Read(buffer, static_cast<std::size_t>(n)));
    } catch (...) {
        return -1;
    }
}
tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
    return -1;
}
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
    auto* s = static_cast<StreamSource*>(h);
    std::int64_t target = static_cast<std::int64_t>(offset);
    if (whence == SEEK_CUR)
        target += s->stream.Position() - s->base;
    else if (whence == SEEK_END)
        target += s->size;
    if (target < 0) return static_cast<toff_t>(-1);
    try {
        return static_cast<toff_t>(s->stream.Seek(s->base + target, TSeekOrigin::soBeginning) - s->base);
    } catch (...) {
        return static_cast<toff_t>(-1);
    }
}
int CloseProc(thandle_t) {
    return 0;
}
toff_t SizeProc(thandle_t h) {
    return static_cast<toff_t>(static_cast<StreamSource*>(h)->size);
}
int MapProc(thandle_t, void**, toff_t*) {
    return 0;
}
void UnmapProc(thandle_t, void*, toff_t) {}

// Keeps the first error's text, with its module; warnings are dropped.
struct Diagnostics {
    std::string first;
};
int OnError(TIFF*, void* data, const char* module, const char* format, va_list args) {
    auto* d = static_cast<Diagnostics*>(data);
    if (d->first.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        d->first = std::string(module ? module : "") + ": " + text;
    }
    return 1; // handled: libtiff's global handler (stderr) is not called
}
int OnWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

[[noreturn]] void Invalid() {
    throw EInvalidGraphic(tiff_msg::Invalid);
}

} // namespace

void TTIFFGraphic::LoadFromStream(TStream& stream) {
    // Paths that report without a handle go to the global handlers: silence them too.
    static std::once_flag silenced;
    std::call_once(silenced, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });

    StreamSource source{stream, stream.Position(), 0};
    source.size = stream.Size() - source.base;
    Diagnostics diagnostics;
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &diagnostics);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(PictureSizeLimit()));
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("stream", "rm", &source, ReadProc, WriteProc,
                                                            SeekProc, CloseProc, SizeProc, MapProc, UnmapProc,
                                                            options.get()));
    if (!tif) Invalid();

    std::uint32_t width = 0, height = 0;
    std::uint16_t compression = COMPRESSION_NONE;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
        Invalid();
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    if (!TIFFIsCODECConfigured(compression)) throw EInvalidGraphic(tiff_msg::UnknownCompression);
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) Invalid();
    char reason[1024] = {};
    if (!TIFFRGBAImageOK(tif.get(), reason)) Invalid();

    std::uint16_t extraCount = 0;
    std::uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    const bool alpha = extraCount > 0 && extraTypes &&
                       (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA);
    if (alpha && extraTypes[0] == EXTRASAMPLE_UNASSALPHA) {
        // The RGBA interface would premultiply unassociated alpha; declared
        // associated, the samples pass through as stored.
        std::vector<std::uint16_t> types(extraTypes, extraTypes + extraCount);
        types[0] = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(tif.get(), TIFFTAG_EXTRASAMPLES, extraCount, types.data());
    }

    // Before allocating: the strips (or tiles) must lie inside the file, and
    // uncompressed ones must hold the whole picture.
    const bool tiled = TIFFIsTiled(tif.get()) != 0;
    std::uint64_t* counts = nullptr;
    std::uint64_t* offsets = nullptr;
    if (!TIFFGetField(tif.get(), tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) ||
        !TIFFGetField(tif.get(), tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) || !counts ||
        !offsets)
        Invalid();
    const std::uint32_t pieces = tiled ? TIFFNumberOfTiles(tif.get()) : TIFFNumberOfStrips(tif.get());
    std::uint64_t stored = 0;
    for (std::uint32_t i = 0; i < pieces; ++i) {
        if (offsets[i] > std::uint64_t(source.size) || counts[i] > std::uint64_t(source.size) - offsets[i])
            Invalid();
        stored += counts[i];
    }
    if (compression == COMPRESSION_NONE && !tiled &&
        stored < std::uint64_t(TIFFScanlineSize64(tif.get())) * height)
        Invalid();

    CheckPictureSize(width, height, 32);
    std::vector<std::uint32_t> raster(std::size_t(width) * height);
    if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 1)) {
        // libtiff's LZW decoder speaks of its codes and tables ("Using code
        // not yet in table", "Corrupted LZW table"); other failures are the file's.
        const std::string& why = diagnostics.first;
        if (compression == COMPRESSION_LZW &&
            (why.find("LZW") != std::string::npos || why.find("code") != std::string::npos))
            throw EInvalidGraphic(tiff_msg::LzwOpcode);
        Invalid();
    }

    TBitmap picture;
    picture.SetPixelFormat(alpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
    picture.SetSize(static_cast<int>(width), static_cast<int>(height));
    const std::size_t step = alpha ? 4 : 3;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = picture.ScanLine(static_cast<int>(y));
        const std::uint32_t* src = raster.data() + std::size_t(y) * width;
        for (std::uint32_t x = 0; x < width; ++x, row += step) {
            const std::uint32_t p = src[x];
            row[0] = static_cast<std::uint8_t>(TIFFGetB(p));
            row[1] = static_cast<std::uint8_t>(TIFFGetG(p));
            row[2] = static_cast<std::uint8_t>(TIFFGetR(p));
            if (alpha) row[3] = static_cast<std::uint8_t>(TIFFGetA(p));
        }
    }
    Assign(&picture);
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

} // namespace corvelane
