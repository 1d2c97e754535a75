#pragma once
// Small pictures written in every container the program reads, with an
// orientation tag, an ICC profile and alpha where the container carries
// them, for the tables that hold every reader to the same promises. Where a
// library writes the format (libjpeg, libpng, giflib, libwebp with its mux,
// libheif, libjxl) the fixture is that library's; the others are laid out
// here byte by byte from the formats' descriptions, pixels last, so that a
// file cut short loses pixels and keeps its header.

#include <cstdint>
#include <string>
#include <vector>

namespace corvelane::fixtures {

using Bytes = std::vector<std::uint8_t>;

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

// A picture, rows top first.
struct Picture {
    int width = 0, height = 0;
    std::vector<Rgba> pixels;
    bool alpha = false; // whether the file carries the alpha channel
    const Rgba& At(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// What a file carries besides its pixels.
struct Tags {
    int orientation = 0; // the Exif orientation, 1 to 8; 0 writes no tag
    Bytes icc;           // an embedded ICC profile; empty writes none
};

// A grid of solid blocks, each `block` pixels square, of the given colours
// (columns × rows of them, rows top first).
Picture Blocks(int columns, int rows, int block, const std::vector<Rgba>& colours);
// Pseudo-random opaque pixels, each sample one of `levels` evenly spaced
// values; no encoder squeezes them much, so that cutting the file at a
// fraction of its size lands inside the pixel data.
Picture Noise(int width, int height, unsigned seed = 1, int levels = 256);

// The Exif block of one orientation: a TIFF header and one directory, as
// PNG's eXIf, WebP's EXIF and Photoshop's resource hold it (no "Exif\0\0").
Bytes ExifTiff(int orientation);

// JPEG through libjpeg at quality 100 (Exif APP1, ICC in APP2).
Bytes JPEG(const Picture& p, const Tags& t = {});
// PNG through libpng (eXIf, iCCP; RGBA when p.alpha).
Bytes PNG(const Picture& p, const Tags& t = {});
// Baseline uncompressed TIFF, its directory before the strip: Orientation,
// ICCProfile, and an unassociated alpha extra sample when p.alpha.
Bytes TIFF(const Picture& p, const Tags& t = {}, bool bigEndian = false);
// Photoshop RGB document, raw planes; resources 1058 (Exif) and 1039 (ICC);
// a fourth channel for alpha. `large` writes the large-document variant.
Bytes PSD(const Picture& p, const Tags& t = {}, bool large = false);
// Lossless WebP through libwebp, the colours under transparent pixels kept;
// EXIF and ICCP chunks added with the mux API.
Bytes WebP(const Picture& p, const Tags& t = {});
// HEIF (HEVC) or AVIF (AV1) through libheif at quality 90 with full chroma;
// the orientation as irot/imir boxes, the profile as a "prof" colour box.
// Empty when libheif has no encoder for the codec.
enum class HeifCodec { HEVC, AV1 };
Bytes HEIF(const Picture& p, const Tags& t = {}, HeifCodec codec = HeifCodec::HEVC);
// Lossless JPEG XL through libjxl, the orientation in the codestream's
// header, the profile as its colour encoding; `container` wraps the
// codestream in the ISO boxes.
Bytes JXL(const Picture& p, const Tags& t = {}, bool container = false);
// GIF through giflib, one frame; at most 256 distinct colours.
Bytes GIF(const Picture& p);
// BMP: 24-bit with a 40-byte header; with alpha, 32-bit with a 124-byte
// header and bit-field masks, alpha among them.
Bytes BMP(const Picture& p);
// Uncompressed true-colour TGA, 24-bit or 32-bit with 8 attribute bits, top row first.
Bytes TGA(const Picture& p);
// SGI verbatim, 3 or 4 channels.
Bytes SGI(const Picture& p);
// Netpbm P7 (PAM), TUPLTYPE RGB or RGB_ALPHA.
Bytes PAM(const Picture& p);
// Netpbm P1 to P6: bitmaps and grey maps from the red samples (a bitmap's 1
// is black, for red below 128).
Bytes Netpbm(const Picture& p, int kind);
// PCX version 5, 24-bit as three run-length encoded planes.
Bytes PCX(const Picture& p);
// A one-entry icon (or cursor) holding a 32-bit picture and its mask.
Bytes ICO(const Picture& p, bool cursor = false);
// Autodesk Animator picture (magic 9119h): 8-bit, at most 256 colours.
Bytes AutodeskPIC(const Picture& p);

// ROMM RGB (ProPhoto): its primaries, gamma 1.8 and a D50 white, made by Little CMS.
Bytes RommProfile();
// Little CMS's own transform of 8-bit RGB in the profile to sRGB, perceptual intent.
std::vector<Rgba> ToSRGB(const Bytes& icc, const std::vector<Rgba>& colours);

// ---------------------------------------------------------------------------
// Running the converter

struct RunResult {
    int status = -1;                      // the exit status; -1 when it did not exit
    std::vector<std::string> errorLines;  // standard error, a line each
    std::string errors;                   // standard error whole
};
// Runs the program with these arguments, standard error kept.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args);

void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);

} // namespace corvelane::fixtures
