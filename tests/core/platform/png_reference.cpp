/*
 * Reads a PNG through libpng's simplified API, which converts the file's own format to 8-bit RGBA,
 * and returns an empty image on failure.
 */
#include "png_reference.h"

#include <cstdio>
#include <png.h>

namespace corvelane::testing {

std::uint32_t RgbaImage::Pixel(int x, int y) const {
    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
}

RgbaImage ReadPng(const std::string& fileName) {
    RgbaImage image;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, fileName.c_str())) return image;
    png.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return image;
    }
    // The size is set only after the pixels have been read, so a read that fails midway still
    // reports width 0.
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgba = std::move(pixels);
    return image;
}

} // namespace corvelane::testing
