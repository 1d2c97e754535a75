#pragma once
// Decodes a PNG file with libpng into 8-bit RGB or RGBA, the independent
// reference the picture model's readers and writers are compared with.

#include <cstdint>
#include <string>
#include <vector>

namespace corvelane::testing {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;          // 4 bytes a pixel, rows top-down
    std::uint32_t Pixel(int x, int y) const; // 0xAARRGGBB
};

// Empty image (width 0) when the file cannot be read.
RgbaImage ReadPng(const std::string& fileName);

} // namespace corvelane::testing
