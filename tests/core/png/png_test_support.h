#pragma once
// Independent views of PNG bytes for the tests: a chunk splitter that checks
// every CRC with zlib, zlib's inflate, and libpng as the reference decoder.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics.h"

namespace pngtest {

struct Chunk {
    std::string type;
    std::vector<std::uint8_t> data;
    bool crcOk = false;
};

// The chunks after the signature; an empty list when the signature is wrong.
std::vector<Chunk> SplitChunks(const std::vector<std::uint8_t>& file);
std::vector<std::string> ChunkTypes(const std::vector<Chunk>& chunks);
// The IDAT data of all chunks, inflated by zlib (empty on a zlib error).
std::vector<std::uint8_t> InflateImageData(const std::vector<Chunk>& chunks);

// A picture decoded by libpng to RGBA, 8 or 16 bits a sample (16: every
// sample widened to 16 bits), tRNS turned into alpha, grey into RGB.
struct Decoded {
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    std::vector<std::uint16_t> rgba;
};
std::optional<Decoded> LibpngDecode(const std::vector<std::uint8_t>& file, bool sixteenBits);

// The ancillary fields libpng reads from a file (-1 / empty where absent).
struct Ancillary {
    int gamma = -1;
    std::uint32_t physX = 0, physY = 0;
    int physUnit = -1;
    std::vector<int> time; // year, month, day, hour, minute, second
    std::vector<std::pair<std::string, std::string>> texts;
    std::vector<bool> textCompressed;
};
std::optional<Ancillary> LibpngAncillary(const std::vector<std::uint8_t>& file);

// libpng's own encoding of 24-bit BGR rows (bottom-up stride as TBitmap
// gives them) at the writer's settings: level, 15 window bits, memory
// level 8, default strategy, one filter on every row.
std::vector<std::uint8_t> LibpngEncodeRGB(const corvelane::TBitmap& bitmap, int level, int filter);

// libpng's encoding of any picture: samples row by row (1 to 4 a pixel as
// the colour type has them, each 8 or 16 bits), with the palette of colour
// type 3, an iCCP chunk holding icc and an sRGB chunk when asked for.
struct Picture {
    int width = 0, height = 0, colorType = 2, bitDepth = 8;
    std::vector<std::uint16_t> samples;
    std::vector<std::uint8_t> palette = {}; // r, g, b, ...
    std::vector<std::uint8_t> icc = {};
    std::vector<std::uint8_t> exif = {}; // an eXIf chunk's body
    bool srgbChunk = false;
};
std::vector<std::uint8_t> LibpngEncode(const Picture& picture);

std::vector<std::uint8_t> ReadFile(const std::string& path);
std::vector<std::uint8_t> Save(const corvelane::TGraphic& graphic);

} // namespace pngtest
