// The compressed TIFF export, written by libtiff straight into the save's
// stream. It stores what the uncompressed layout stores for the same
// picture: 24-bit and 32-bit pictures as 8-bit red, green, blue (alpha is
// not kept, as there); 4-bit and 8-bit ones as palette indices with their
// colour map; 15-bit and 16-bit ones as the 24-bit picture of the same
// colours; a resolution of 87.7 dots per inch and the "Pelam soft" label.
// What differs:
//   Compression         5 (LZW) or 8 (deflate, zlib's default level)
//   Predictor           2 (horizontal differencing) for red, green, blue;
//                       none for palette indices, whose neighbours' numeric
//                       differences mean nothing (and libtiff refuses the
//                       predictor for 4-bit samples)
//   RowsPerStrip        as many rows as fit in 64 KiB, at least one, so a
//                       reader holds one small strip at a time

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/tiff/libtiff_quiet.h"
#include "formats/tiff/tiff_writer.h"
#include "platform/exceptions.h"

namespace corvelane {

namespace {

constexpr std::size_t kStripBytes = 64 * 1024;
constexpr float kResolution = 87.7f; // 877 / 10, as the uncompressed layout writes it
constexpr char kSoftwareLabel[] = "Pelam soft";

// The save's stream as libtiff's client: offsets count from where the
// stream stood when the file began. No exception may cross libtiff's C
// frames, so a failing stream call becomes libtiff's -1 or short count,
// and `failed` tells the writer afterwards.
struct StreamClient {
    TStream* stream;
    std::int64_t base;
    bool failed = false;
};

StreamClient& Client(thandle_t h) {
    return *static_cast<StreamClient*>(h);
}

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t size) {
    try {
        return tmsize_t(Client(h).stream->Read(buffer, std::size_t(size)));
    } catch (...) {
        Client(h).failed = true;
        return -1;
    }
}
tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t size) {
    StreamClient& c = Client(h);
    try {
        const std::size_t n = c.stream->Write(buffer, std::size_t(size));
        if (n < std::size_t(size)) c.failed = true;
        return tmsize_t(n);
    } catch (...) {
        c.failed = true;
        return -1;
    }
}
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
    StreamClient& c = Client(h);
    try {
        std::int64_t at = 0;
        if (whence == SEEK_SET)
            at = c.stream->Seek(c.base + std::int64_t(offset), TSeekOrigin::soBeginning);
        else if (whence == SEEK_CUR)
            at = c.stream->Seek(std::int64_t(offset), TSeekOrigin::soCurrent);
        else
            at = c.stream->Seek(std::int64_t(offset), TSeekOrigin::soEnd);
        return toff_t(at - c.base);
    } catch (...) {
        c.failed = true;
        return toff_t(-1);
    }
}
int CloseProc(thandle_t) {
    return 0;
}
toff_t SizeProc(thandle_t h) {
    StreamClient& c = Client(h);
    try {
        return toff_t(c.stream->Size() - c.base);
    } catch (...) {
        c.failed = true;
        return 0;
    }
}
int MapProc(thandle_t, void**, toff_t*) {
    return 0; // nothing mapped: libtiff reads through ReadProc
}
void UnmapProc(thandle_t, void*, toff_t) {}

void Encode(TStream& stream, const TBitmap& bitmap, TTiffCompression compression) {
    const auto w = std::uint32_t(bitmap.Width()), h = std::uint32_t(bitmap.Height());
    const TPixelFormat format = bitmap.PixelFormat();
    const bool palette = format == TPixelFormat::pf4bit || format == TPixelFormat::pf8bit;
    const int bits = format == TPixelFormat::pf4bit ? 4 : 8;
    const std::size_t step = format == TPixelFormat::pf24bit ? 3 : 4; // RGB: bytes a pixel in the bitmap
    const std::size_t rowBytes = palette ? (std::size_t(w) * bits + 7) / 8 : std::size_t(w) * 3;
    const auto rowsPerStrip = std::uint32_t(std::clamp<std::size_t>(kStripBytes / rowBytes, 1, h));

    StreamClient client{&stream, stream.Position()};
    tiff_detail::Diagnostics diagnostics;
    const auto options = tiff_detail::QuietOpenOptions(diagnostics);
    const auto failed = [&] {
        if (client.failed) throw EWriteError(msg::WriteError);
        throw EInvalidGraphic(TMessageCode::TiffWriteFailed,
                              diagnostics.first.empty() ? "libtiff could not write the TIFF" : diagnostics.first);
    };
    // "l": little-endian, as the uncompressed layout.
    std::unique_ptr<TIFF, tiff_detail::TiffCloser> tif(TIFFClientOpenExt("stream", "wl", &client, ReadProc, WriteProc, SeekProc,
                                                            CloseProc, SizeProc, MapProc, UnmapProc, options.get()));
    if (!tif) failed();
    TIFF* t = tif.get();
    const bool tagsSet =
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0) && TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w) &&
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h) && TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits) &&
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, palette ? 1 : 3) &&
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, palette ? PHOTOMETRIC_PALETTE : PHOTOMETRIC_RGB) &&
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
        TIFFSetField(t, TIFFTAG_COMPRESSION,
                     compression == TTiffCompression::tcLzw ? COMPRESSION_LZW : COMPRESSION_ADOBE_DEFLATE) &&
        TIFFSetField(t, TIFFTAG_PREDICTOR, palette ? PREDICTOR_NONE : PREDICTOR_HORIZONTAL) &&
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) && TIFFSetField(t, TIFFTAG_XRESOLUTION, kResolution) &&
        TIFFSetField(t, TIFFTAG_YRESOLUTION, kResolution) &&
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) && TIFFSetField(t, TIFFTAG_SOFTWARE, kSoftwareLabel);
    if (!tagsSet) failed();
    if (palette) {
        // Reds, then greens, then blues, each 8-bit component times 256.
        const std::size_t colours = std::size_t(1) << bits;
        std::vector<std::uint16_t> map(3 * colours, 0);
        const std::vector<TRGBQuad>& table = bitmap.ColorTable();
        for (std::size_t i = 0; i < colours && i < table.size(); ++i) {
            map[i] = std::uint16_t(table[i].rgbRed << 8);
            map[colours + i] = std::uint16_t(table[i].rgbGreen << 8);
            map[2 * colours + i] = std::uint16_t(table[i].rgbBlue << 8);
        }
        if (!TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + colours, map.data() + 2 * colours))
            failed();
    }

    std::vector<std::uint8_t> row(rowBytes);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* in = bitmap.ScanLine(int(y));
        if (palette) {
            std::memcpy(row.data(), in, rowBytes);
            // The unused low nibble of an odd 4-bit row is the bitmap's padding.
            if (bits == 4 && w % 2 != 0) row[rowBytes - 1] &= 0xF0;
        } else {
            // Blue, green, red (, unused) becomes red, green, blue.
            std::uint8_t* out = row.data();
            for (std::uint32_t x = 0; x < w; ++x, in += step, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        }
        if (TIFFWriteScanline(t, row.data(), y, 0) < 0) failed();
    }
    if (!TIFFWriteDirectory(t) || client.failed) failed();
    tif.reset();
    if (client.failed) failed();
    stream.Seek(0, TSeekOrigin::soEnd);
}

} // namespace

void StoreTiffStream(TStream& stream, const TBitmap& bitmap, TTiffCompression compression) {
    if (compression == TTiffCompression::tcNone) {
        StoreTiffStream(stream, bitmap);
        return;
    }
    // Refused before anything is written, as the uncompressed layout refuses them.
    if (bitmap.Handle() == 0 || bitmap.Empty())
        throw EInvalidGraphic(TMessageCode::TiffWriteFailed, kTiffNoPicture);
    if (bitmap.PixelFormat() == TPixelFormat::pf1bit)
        throw EInvalidGraphic(TMessageCode::TiffWriteFailed, kTiffOneBit);
    switch (bitmap.PixelFormat()) {
    case TPixelFormat::pf24bit:
    case TPixelFormat::pf32bit:
    case TPixelFormat::pfDevice:
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit:
        Encode(stream, bitmap, compression);
        return;
    default: { // 15-bit, 16-bit and custom pictures: the same colours at 24 bits
        TBitmap rgb;
        rgb.Assign(&bitmap);
        rgb.SetPixelFormat(TPixelFormat::pf24bit);
        Encode(stream, rgb, compression);
        return;
    }
    }
}

} // namespace corvelane
