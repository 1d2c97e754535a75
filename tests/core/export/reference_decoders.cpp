/*
 * Turns picture files back into plain RGB pixels, rows from the top, so that tests can compare
 * them with the source picture. DecodeByExtension picks the decoder: PNG, TIFF and GIF go through
 * libpng, libtiff and giflib, while BMP, PCX, TGA and ICO are loaded whole by ReadBytes and taken
 * apart by hand. The decoders are strict and narrow: a layout they do not expect ends in an
 * exception thrown by Fail, not in a partial picture. The TIFF path shares a warning text through
 * a process-wide libtiff handler, so two TIFF files must not be decoded at the same time.
 */
#include "reference_decoders.h"

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

namespace exporttest {

namespace {

// Being noreturn lets DecodeByExtension end in a call to it without returning a value.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what);
}

// Checks the range before reading, so a header field beyond the end of the file throws. LE32 is
// built from two such reads and inherits the check; the bytes 36h, 0, 0, 0 give 54.
unsigned LE16(const std::vector<std::uint8_t>& d, std::size_t at) {
    if (at + 2 > d.size()) Fail("file too short");
    return d[at] | (d[at + 1] << 8);
}
std::uint32_t LE32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return LE16(d, at) | (std::uint32_t(LE16(d, at + 2)) << 16);
}

} // namespace

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot open " + path);
    // The stream-buffer iterator takes every byte, whitespace included, and {} is the
    // end-of-stream iterator. An empty file gives an empty vector; only a file that cannot be
    // opened throws.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

RGBImage DecodePNG(const std::string& path) {
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) Fail(std::string("libpng: ") + image.message);
    // Must be set before PNG_IMAGE_SIZE, which depends on it: 13 x 7 pixels at three bytes need
    // 273. libpng converts other sample layouts to this one while reading.
    image.format = PNG_FORMAT_RGB;
    RGBImage out;
    out.width = int(image.width);
    out.height = int(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr))
        Fail(std::string("libpng: ") + image.message);
    return out;
}

// libtiff's warnings while a file is decoded: a file we write must give none.
std::string tiffWarnings;

void RecordTiffWarning(const char* module, const char* format, va_list args) {
    char text[512];
    // Cuts a message to 511 characters and the closing zero. Warnings are gathered here and judged
    // in DecodeTIFF, since throwing from a callback would unwind through libtiff's C code.
    std::vsnprintf(text, sizeof text, format, args);
    tiffWarnings += std::string(module ? module : "") + ": " + text + "; ";
}

RGBImage DecodeTIFF(const std::string& path) {
    // Cleared and hooked up before TIFFOpen, because opening already reads the first directory and
    // can warn. The handler stays installed after the return.
    tiffWarnings.clear();
    TIFFSetWarningHandler(RecordTiffWarning);
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(path.c_str(), "r"), TIFFClose);
    if (!tif) Fail("libtiff cannot open " + path);
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    std::vector<std::uint32_t> rgba(std::size_t(w) * h);
    // The orientation is asked for explicitly because the plain TIFFReadRGBAImage puts the bottom
    // row first.
    if (!TIFFReadRGBAImageOriented(tif.get(), w, h, rgba.data(), ORIENTATION_TOPLEFT, 0))
        Fail("libtiff cannot read the image");
    if (!tiffWarnings.empty()) Fail("libtiff warned: " + tiffWarnings);
    RGBImage out;
    out.width = int(w);
    out.height = int(h);
    for (std::uint32_t p : rgba) {
        out.rgb.push_back(std::uint8_t(TIFFGetR(p)));
        out.rgb.push_back(std::uint8_t(TIFFGetG(p)));
        out.rgb.push_back(std::uint8_t(TIFFGetB(p)));
    }
    return out;
}

RGBImage DecodeGIF(const std::string& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) Fail(std::string("giflib: ") + GifErrorString(error));
    // DGifCloseFile takes a second argument, so it cannot serve as the deleter itself. With the
    // owner in place, each Fail below still closes the file.
    std::unique_ptr<GifFileType, void (*)(GifFileType*)> owner(gif, [](GifFileType* g) {
        int e = 0;
        DGifCloseFile(g, &e);
    });
    if (DGifSlurp(gif) != GIF_OK) Fail(std::string("giflib: ") + GifErrorString(gif->Error));
    if (gif->ImageCount != 1) Fail("expected one frame");
    const SavedImage& frame = gif->SavedImages[0];
    // A frame's own colour table takes precedence over the global one.
    const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
    if (!map) Fail("no colour table");
    // The loop below indexes the frame's raster by the screen's size, which is valid only when the
    // two are equal.
    if (frame.ImageDesc.Left != 0 || frame.ImageDesc.Top != 0 || frame.ImageDesc.Width != gif->SWidth ||
        frame.ImageDesc.Height != gif->SHeight)
        Fail("the frame does not cover the screen");
    RGBImage out;
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    // This is the table's size in the file, not the number of colours used: GIF tables have a
    // power of two entries, so 29 colours need at least 32.
    out.paletteSize = map->ColorCount;
    const std::size_t n = std::size_t(out.width) * out.height;
    for (std::size_t i = 0; i < n; ++i) {
        const int index = frame.RasterBits[i];
        if (index >= map->ColorCount) Fail("colour index outside the table");
        out.rgb.push_back(map->Colors[index].Red);
        out.rgb.push_back(map->Colors[index].Green);
        out.rgb.push_back(map->Colors[index].Blue);
    }
    return out;
}

// BMP: "BM", file size, offset of the pixels at 10; BITMAPINFOHEADER at 14
// (width 18, height 22, bit count 28, compression 30); rows bottom-up for a
// positive height, each padded to 4 bytes, pixels blue, green, red.
RGBImage DecodeBMP(const std::string& path) {
    const std::vector<std::uint8_t> d = ReadBytes(path);
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') Fail("no BMP signature");
    if (LE32(d, 2) != d.size()) Fail("the file size field is wrong");
    const std::uint32_t offset = LE32(d, 10);
    // Signed, because a negative height marks rows stored from the top.
    const auto width = std::int32_t(LE32(d, 18));
    const auto height = std::int32_t(LE32(d, 22));
    const unsigned bits = LE16(d, 28);
    if (LE32(d, 30) != 0) Fail("compressed BMP");
    if (bits != 24 && bits != 32) Fail("BMP of " + std::to_string(bits) + " bits");
    const int rows = height < 0 ? -height : height;
    // Rounds a row up to whole 32-bit words: 13 pixels of 24 bits are 312 bits, (312 + 31) / 32 =
    // 10 words, so 40 bytes with one of padding.
    const std::size_t stride = (std::size_t(width) * bits + 31) / 32 * 4;
    if (offset + stride * rows > d.size()) Fail("BMP pixels beyond the file");
    RGBImage out;
    out.width = width;
    out.height = rows;
    for (int y = 0; y < rows; ++y) {
        const std::size_t row = offset + stride * std::size_t(height < 0 ? y : rows - 1 - y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = &d[row + std::size_t(x) * (bits / 8)];
            out.rgb.insert(out.rgb.end(), {p[2], p[1], p[0]});
        }
    }
    return out;
}

// PCX: 128-byte header (0Ah, version, 1 = run-length, bits per pixel,
// xmin, ymin, xmax, ymax at 4..11, planes at 65, bytes per plane row at 66);
// each row is its planes one after the other, run-length coded: a byte of
// C0h or above repeats the next byte (its low 6 bits) times. An 8-bit
// one-plane file ends with 0Ch and 256 RGB entries.
RGBImage DecodePCX(const std::string& path) {
    const std::vector<std::uint8_t> d = ReadBytes(path);
    if (d.size() < 128 || d[0] != 0x0A || d[2] != 1) Fail("no PCX header");
    const int bits = d[3];
    // Both bounds are inclusive: xmin 0 and xmax 12 make 13 pixels.
    const int width = int(LE16(d, 8)) - int(LE16(d, 4)) + 1;
    const int height = int(LE16(d, 10)) - int(LE16(d, 6)) + 1;
    const int planes = d[65];
    const std::size_t lineBytes = LE16(d, 66);
    if (bits != 8 || (planes != 1 && planes != 3)) Fail("PCX layout not decoded here");
    if (lineBytes < std::size_t(width)) Fail("PCX rows shorter than the width");
    std::size_t pos = 128;
    std::vector<std::uint8_t> decoded;
    // Runs are counted over all planes of a row, so one may pass from red into green but not into
    // the next row.
    const std::size_t rowTotal = lineBytes * planes;
    for (int y = 0; y < height; ++y) {
        std::size_t got = 0;
        while (got < rowTotal) {
            if (pos >= d.size()) Fail("PCX data ends early");
            std::uint8_t b = d[pos++];
            std::size_t count = 1;
            // C3h C8h stands for three bytes of C8h. A single C8h, such as a red of 200, has to be
            // stored as C1h C8h, since on its own it would read as a count.
            if (b >= 0xC0) {
                count = b & 0x3F;
                if (pos >= d.size()) Fail("PCX data ends early");
                b = d[pos++];
            }
            if (got + count > rowTotal) Fail("a PCX run crosses a row");
            decoded.insert(decoded.end(), count, b);
            got += count;
        }
    }
    RGBImage out;
    out.width = width;
    out.height = height;
    const std::uint8_t* palette = nullptr;
    if (planes == 1) {
        // 769 is the marker byte and 256 x 3 palette bytes. The length is tested first so that
        // d[pos] exists.
        if (d.size() < pos + 769 || d[pos] != 0x0C) Fail("no PCX palette block");
        palette = &d[pos + 1];
        out.paletteSize = 256;
    } else if (pos != d.size()) {
        Fail("bytes after the PCX pixel data");
    }
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = &decoded[rowTotal * y];
        for (int x = 0; x < width; ++x) {
            if (palette)
                out.rgb.insert(out.rgb.end(),
                               {palette[3 * row[x]], palette[3 * row[x] + 1], palette[3 * row[x] + 2]});
            else
                out.rgb.insert(out.rgb.end(), {row[x], row[lineBytes + x], row[2 * lineBytes + x]});
        }
    }
    return out;
}

// TGA: 18-byte header (ID length, colour map type, image type at 2, colour
// map length at 5 with entry bits at 7, width 12, height 14, bits per pixel
// 16, descriptor 17 whose bit 5 puts row 0 at the top); image types 2 (raw)
// and 10 (run-length: a packet byte whose bit 7 marks a run, low 7 bits
// count - 1) of 24 or 32 bits, blue, green, red.
RGBImage DecodeTGA(const std::string& path) {
    const std::vector<std::uint8_t> d = ReadBytes(path);
    if (d.size() < 18) Fail("no TGA header");
    const int type = d[2];
    const int width = int(LE16(d, 12)), height = int(LE16(d, 14));
    const int bytes = d[16] / 8;
    if ((type != 2 && type != 10) || (bytes != 3 && bytes != 4)) Fail("TGA layout not decoded here");
    // The ID text and a colour map are stepped over unread, with entry bits rounded up to bytes: a
    // map of 256 entries of 24 bits moves the pixels from 18 to 786.
    std::size_t pos = 18 + d[0] + (d[1] ? std::size_t(LE16(d, 5)) * ((d[7] + 7) / 8) : 0);
    const std::size_t total = std::size_t(width) * height;
    std::vector<std::uint8_t> pixels;
    while (pixels.size() < total * bytes) {
        std::size_t count = 1;
        bool run = false;
        if (type == 10) {
            if (pos >= d.size()) Fail("TGA data ends early");
            // 82h announces a run of three pixels, stored once; 02h announces three pixels stored
            // one by one. Raw images skip this and take one pixel per pass.
            const std::uint8_t packet = d[pos++];
            run = packet & 0x80;
            count = (packet & 0x7F) + 1;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (!run || i == 0) {
                if (pos + bytes > d.size()) Fail("TGA data ends early");
                pixels.insert(pixels.end(), &d[pos], &d[pos] + bytes);
                pos += bytes;
            } else {
                pixels.insert(pixels.end(), pixels.end() - bytes, pixels.end());
            }
        }
    }
    // Packets may cross rows here, but the last one must end exactly with the picture.
    if (pixels.size() != total * bytes) Fail("a TGA packet runs past the picture");
    RGBImage out;
    out.width = width;
    out.height = height;
    const bool topDown = d[17] & 0x20;
    for (int y = 0; y < height; ++y) {
        const std::size_t row = std::size_t(topDown ? y : height - 1 - y) * width * bytes;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = &pixels[row + std::size_t(x) * bytes];
            out.rgb.insert(out.rgb.end(), {p[2], p[1], p[0]});
        }
    }
    return out;
}

// ICO: directory (0, type 1, count) and 16-byte entries (width, height,
// ..., image size at 8, image offset at 12); the image is a bitmap
// information header whose height counts the colour rows and the mask rows,
// the colour table, the colour rows and the 1-bit mask rows, all bottom-up
// and padded to 4 bytes.
RGBImage DecodeICO(const std::string& path) {
    const std::vector<std::uint8_t> d = ReadBytes(path);
    if (d.size() < 22 || LE16(d, 0) != 0 || LE16(d, 2) != 1 || LE16(d, 4) != 1)
        Fail("no one-image icon directory");
    const std::uint32_t size = LE32(d, 6 + 8), offset = LE32(d, 6 + 12);
    if (std::size_t(offset) + size != d.size()) Fail("the icon image does not end the file");
    const int width = int(LE32(d, offset + 4));
    // A 32 x 32 icon stores 64 here, colour and mask rows together.
    const int height = int(LE32(d, offset + 8)) / 2;
    if (LE16(d, offset + 14) != 8) Fail("icon colour image not of 8 bits");
    // The directory has one byte per side, so 256 is stored as 0, which the narrowing matches.
    if (d[6] != std::uint8_t(width) || d[7] != std::uint8_t(height))
        Fail("directory size differs from the image");
    // The header's first field is its own size. For a 32 x 32 icon the table is at 22 + 40 = 62,
    // the colours at 1086, the mask at 2110 and the end at 2238.
    const std::size_t table = offset + LE32(d, offset);
    const std::size_t colours = table + 4 * 256;
    const std::size_t colourStride = (std::size_t(width) + 3) / 4 * 4;
    const std::size_t maskStride = (std::size_t(width) + 31) / 32 * 4;
    const std::size_t mask = colours + colourStride * height;
    if (mask + maskStride * height != d.size()) Fail("icon pixels do not fill the image");
    RGBImage out;
    out.width = width;
    out.height = height;
    out.paletteSize = 256;
    for (int y = 0; y < height; ++y) {
        const int row = height - 1 - y;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* entry = &d[table + 4 * d[colours + colourStride * row + x]];
            out.rgb.insert(out.rgb.end(), {entry[2], entry[1], entry[0]});
            // The leftmost pixel is the mask byte's top bit: x = 10 is bit 5 of byte 1. A set bit
            // means transparent.
            out.transparent.push_back((d[mask + maskStride * row + x / 8] >> (7 - x % 8)) & 1);
        }
    }
    return out;
}

// Compares exactly, dot and lower case included, so .PNG or png would end in Fail.
RGBImage DecodeByExtension(const std::string& path, const std::string& extension) {
    if (extension == ".png") return DecodePNG(path);
    if (extension == ".tif") return DecodeTIFF(path);
    if (extension == ".gif") return DecodeGIF(path);
    if (extension == ".bmp") return DecodeBMP(path);
    if (extension == ".pcx") return DecodePCX(path);
    if (extension == ".tga") return DecodeTGA(path);
    if (extension == ".ico") return DecodeICO(path);
    Fail("no decoder for " + extension);
}

} // namespace exporttest
