#pragma once
// Decoders independent of our readers for the files the exports write:
// libpng, libtiff and giflib, and small decoders of BMP, PCX and TGA written
// from the file formats' descriptions. Each returns the picture as RGB bytes,
// top row first, or raises std::runtime_error saying what it did not accept.

#include <cstdint>
#include <string>
#include <vector>

namespace exporttest {

struct RGBImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // red, green, blue; rows top first, unpadded
    // For palette files, the number of colours the file's table holds.
    int paletteSize = 0;
    // For icons, one byte a pixel, rows top first: 1 where the mask makes it transparent.
    std::vector<std::uint8_t> transparent;
};

RGBImage DecodePNG(const std::string& path);
RGBImage DecodeTIFF(const std::string& path);
RGBImage DecodeGIF(const std::string& path);
RGBImage DecodeBMP(const std::string& path);
RGBImage DecodePCX(const std::string& path);
RGBImage DecodeTGA(const std::string& path);
// A one-image icon file with an 8-bit colour image and its 1-bit mask.
RGBImage DecodeICO(const std::string& path);

// The decoder for a file of the given extension (".png", ".tif", ...).
RGBImage DecodeByExtension(const std::string& path, const std::string& extension);

std::vector<std::uint8_t> ReadBytes(const std::string& path);

} // namespace exporttest
