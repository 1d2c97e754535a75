#pragma once
// Reference renderings of the conformance suites, decoded with libpng's
// low-level interface so that 16-bit files are reduced to 8 bits by
// rounding alone (the simplified interface would take them for linear
// light and change their curve).

#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <png.h>

namespace corvelane::test {

struct ReferenceImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba; // rows top first, red, green, blue, alpha
    const std::uint8_t* At(int x, int y) const { return &rgba[(std::size_t(y) * width + x) * 4]; }
};

// With linear set, the file's samples are linear light, encoded here to the
// sRGB curve from their full 16 bits.
inline ReferenceImage ReadReferencePng(const std::filesystem::path& file, bool linear = false) {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + file.string());
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    ReferenceImage image;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        throw std::runtime_error("libpng cannot decode " + file.string());
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_set_expand(png);
    if (!linear) png_set_scale_16(png);
    if (linear && png_get_bit_depth(png, info) == 16) png_set_swap(png); // host order on little-endian
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, linear ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    image.width = int(png_get_image_width(png, info));
    image.height = int(png_get_image_height(png, info));
    const std::size_t pixels = std::size_t(image.width) * image.height;
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<std::uint8_t> read(rowBytes * image.height);
    for (int y = 0; y < image.height; ++y)
        rows.push_back(read.data() + std::size_t(y) * rowBytes);
    png_read_image(png, rows.data());
    const bool wide = png_get_bit_depth(png, info) == 16;
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    image.rgba.resize(pixels * 4);
    for (std::size_t i = 0; i < pixels * 4; ++i) {
        if (!wide) {
            image.rgba[i] = read[i];
            continue;
        }
        std::uint16_t v;
        std::memcpy(&v, &read[2 * i], 2);
        const double l = v / 65535.0;
        const double e = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
        image.rgba[i] = i % 4 == 3 ? static_cast<std::uint8_t>(v >> 8)
                                   : static_cast<std::uint8_t>(std::nearbyint(e * 255));
    }
    return image;
}

} // namespace corvelane::test
