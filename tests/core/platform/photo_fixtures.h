#pragma once
// JPEG fixtures made with libjpeg itself, as cameras and phones write them:
// optionally with an Exif block carrying an orientation, and with an
// embedded ICC profile.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>

namespace corvelane::photofixtures {

struct Options {
    int components = 3;
    J_COLOR_SPACE inSpace = JCS_RGB;
    J_COLOR_SPACE fileSpace = JCS_UNKNOWN; // the library's default for inSpace
    bool progressive = false;
    int restartRows = 0;
    int quality = 85;
    std::vector<std::uint8_t> exif = {}; // the APP1 body, "Exif\0\0" included
    std::vector<std::uint8_t> icc = {};  // written as APP2 markers
};

inline std::vector<std::uint8_t> Encode(int w, int h, const Options& o,
                                        const std::function<std::uint8_t(int x, int y, int c)>& sample) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = o.components;
    cinfo.in_color_space = o.inSpace;
    jpeg_set_defaults(&cinfo);
    if (o.fileSpace != JCS_UNKNOWN) jpeg_set_colorspace(&cinfo, o.fileSpace);
    jpeg_set_quality(&cinfo, o.quality, TRUE);
    if (o.progressive) jpeg_simple_progression(&cinfo);
    cinfo.restart_in_rows = o.restartRows;
    jpeg_start_compress(&cinfo, TRUE);
    if (!o.exif.empty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, o.exif.data(), static_cast<unsigned>(o.exif.size()));
    if (!o.icc.empty()) jpeg_write_icc_profile(&cinfo, o.icc.data(), static_cast<unsigned>(o.icc.size()));
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w * o.components));
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < o.components; ++c)
                row[static_cast<std::size_t>(x * o.components + c)] =
                    sample(x, static_cast<int>(cinfo.next_scanline), c);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// An Exif APP1 body holding one directory with the orientation tag (and a
// second directory, the thumbnail's, with another orientation that must be
// ignored), in either byte order.
inline std::vector<std::uint8_t> ExifBlock(int orientation, bool bigEndian = false) {
    std::vector<std::uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
    const auto u16 = [&](unsigned v) {
        if (bigEndian)
            b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
        else
            b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    };
    const auto u32 = [&](unsigned v) {
        if (bigEndian) {
            u16(v >> 16);
            u16(v & 0xFFFF);
        } else {
            u16(v & 0xFFFF);
            u16(v >> 16);
        }
    };
    // TIFF header: byte order, 42, offset of the first directory (from the header).
    b.insert(b.end(), bigEndian ? std::initializer_list<std::uint8_t>{'M', 'M'}
                                : std::initializer_list<std::uint8_t>{'I', 'I'});
    u16(42);
    u32(8);
    // Directory 0 at 8: one entry (tag, type SHORT = 3, count 1, value), then
    // the offset of directory 1 at 26.
    const auto directory = [&](unsigned value, unsigned next) {
        u16(1);
        u16(0x0112);
        u16(3);
        u32(1);
        u16(value);
        u16(0);
        u32(next);
    };
    directory(static_cast<unsigned>(orientation), 26);
    directory(orientation == 3 ? 1 : 3, 0);
    return b;
}

} // namespace corvelane::photofixtures
