#pragma once
// The PCX byte format shared by the PCX picture classes: the run-length rule
// of the writer and a decoder for the layouts found in PCX files.
//
// Header (128 bytes, 16-bit values little-endian):
//   00h manufacturer 10        01h version      02h encoding (1: run-length)
//   03h bits per pixel per plane                04h XMin  06h YMin  08h XMax  0Ah YMax
//   0Ch horizontal dpi  0Eh vertical dpi        10h 16-colour palette (48 bytes)
//   40h reserved        41h planes              42h bytes per line of one plane
//   44h palette information                     46h filler (58 bytes)
// Rows follow, each as its planes one after the other; an optional 769-byte
// block (0Ch, then 256 x red, green, blue) ends files of 256 colours.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/graphics.h"

namespace corvelane {

namespace pcx {
enum Header : std::size_t {
    Manufacturer = 0x00,
    Version = 0x01,
    Encoding = 0x02,
    PlaneBits = 0x03,
    XMin = 0x04,
    YMin = 0x06,
    XMax = 0x08,
    YMax = 0x0A,
    HorizontalDpi = 0x0C,
    VerticalDpi = 0x0E,
    EgaPalette = 0x10,
    Reserved = 0x40,
    Planes = 0x41,
    BytesPerLine = 0x42,
    PaletteInfo = 0x44,
    HeaderSize = 0x80
};
constexpr std::uint8_t kManufacturer = 10;
constexpr std::uint8_t kPaletteMarker = 0x0C;
constexpr std::size_t kPaletteBlockSize = 769;
} // namespace pcx

// Encodes n bytes into out (which must hold 2 x n bytes) and returns the
// bytes produced. Equal bytes are taken greedily in runs of at most 63: a run
// of n bytes of value v is 0xC0 + n, v, except that a single byte below 0xC0
// is written alone. Nothing carries over from one call to the next, so runs
// never cross rows.
std::size_t EncodePcxRun(const std::uint8_t* source, std::size_t n, std::uint8_t* out);
// The same for n bytes `step` bytes apart (one plane of interleaved pixels).
std::size_t EncodePcxRun(const std::uint8_t* source, std::size_t n, std::size_t step, std::uint8_t* out);

// The texts a reading class raises (as EInvalidGraphic) for each kind of bad file.
struct PcxMessages {
    const char* truncatedHeader;
    const char* identification;
    const char* width;
    const char* height;
    const char* tooWide;
    const char* unsupported;
};

// Decodes a PCX file into picture: monochrome files as 1-bit bitmaps, up to
// 256 colours as 8-bit bitmaps with their colour table, three or four planes
// of 8 bits as 24-bit bitmaps. Returns the file's total bits (planes x bits
// per pixel). Pixel data missing at the end of the file reads as 0, and
// incomplete says so.
int DecodePcx(const std::vector<std::uint8_t>& file, const PcxMessages& messages, TBitmap& picture,
              bool& incomplete);

} // namespace corvelane
