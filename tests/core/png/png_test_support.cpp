/*
 * Gives the PNG tests a judge that does not depend on the reader and writer under test: it takes
 * files apart into chunks by hand, and decodes and encodes them with libpng. libpng works on byte
 * vectors through the callbacks at the top, which find their vector through the io pointer. The
 * functions around libpng set their jump point before any reading or writing; an error jumps back
 * there and comes out as an empty optional or vector, so callers check the result first.
 * SplitChunks supplies the list that ChunkTypes and InflateImageData work on.
 */
#include "png_test_support.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>

namespace pngtest {

namespace {

// High byte first: 0, 0, 1, 2 gives 258. The casts come before the shifts because a byte above 127
// shifted by 24 would overflow an int.
std::uint32_t BE32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Borrows the file's bytes, which must outlive the read; pos is the next unread byte.
struct MemoryReader {
    const std::vector<std::uint8_t>* data;
    std::size_t pos;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // libpng expects exactly count bytes. png_error does not return, so the copy below is not
    // reached at the end of the data.
    if (r->pos + count > r->data->size()) png_error(png, "read past end");
    std::memcpy(out, r->data->data() + r->pos, count);
    r->pos += count;
}

void WriteToMemory(png_structp png, png_bytep data, png_size_t count) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

// Data in memory needs no flushing, but the write setup takes such a callback.
void Flush(png_structp) {}
// Serves for warnings and, when reading, for errors too; after an error libpng makes its jump once
// this returns.
void Quiet(png_structp, png_const_charp) {}

} // namespace

std::vector<Chunk> SplitChunks(const std::vector<std::uint8_t>& file) {
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<Chunk> chunks;
    // A file without the signature gives an empty list.
    if (file.size() < 8 || std::memcmp(file.data(), sig, 8) != 0) return chunks;
    std::size_t pos = 8;
    // Length, type and checksum take 12 bytes even in an empty chunk. IHDR at 8 with 13 bytes of
    // data puts the next chunk at 33.
    while (pos + 12 <= file.size()) {
        const std::uint32_t length = BE32(&file[pos]);
        // A length that runs past the end stops the split; the chunks found so far are returned.
        if (pos + 12 + length > file.size()) break;
        Chunk c;
        c.type.assign(reinterpret_cast<const char*>(&file[pos + 4]), 4);
        c.data.assign(file.begin() + std::ptrdiff_t(pos + 8),
                      file.begin() + std::ptrdiff_t(pos + 8 + length));
        // The checksum covers type and data but not the length. A mismatch is recorded, not
        // refused.
        const uLong crc = crc32(0, &file[pos + 4], 4 + length);
        c.crcOk = crc == BE32(&file[pos + 8 + length]);
        chunks.push_back(std::move(c));
        pos += 12 + length;
    }
    return chunks;
}

std::vector<std::string> ChunkTypes(const std::vector<Chunk>& chunks) {
    std::vector<std::string> types;
    for (const auto& c : chunks)
        types.push_back(c.type);
    return types;
}

std::vector<std::uint8_t> InflateImageData(const std::vector<Chunk>& chunks) {
    // The IDAT chunks are pieces of one zlib stream, cut anywhere, so they are joined before
    // unpacking.
    std::vector<std::uint8_t> packed;
    for (const auto& c : chunks)
        if (c.type == "IDAT") packed.insert(packed.end(), c.data.begin(), c.data.end());
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return {};
    std::vector<std::uint8_t> out;
    std::uint8_t buffer[65536];
    z.next_in = packed.data();
    z.avail_in = uInt(packed.size());
    int ret = Z_OK;
    // Z_OK means there is more to do. Input that ends too early makes inflate return an error code
    // once it can get no further, which ends the loop.
    while (ret == Z_OK) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        ret = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    }
    inflateEnd(&z);
    // An incomplete or damaged stream gives nothing, not a partial result. A good one gives the
    // rows still filtered, each behind its filter byte.
    if (ret != Z_STREAM_END) return {};
    return out;
}

std::optional<Decoded> LibpngDecode(const std::vector<std::uint8_t>& file, bool sixteenBits) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Quiet, Quiet);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{&file, 0};
    // Built before setjmp, so that a jump back does not pass over their construction and they are
    // destroyed normally on return.
    Decoded d;
    std::vector<std::uint8_t> pixels;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_read_info(png, info);
    d.width = int(png_get_image_width(png, info));
    d.height = int(png_get_image_height(png, info));
    // Depth and colour type are taken before the conversions below, so they describe the file, not
    // the rows delivered.
    d.bitDepth = png_get_bit_depth(png, info);
    d.colorType = png_get_color_type(png, info);
    d.interlace = png_get_interlace_type(png, info);
    // Palette, low-depth grey and tRNS become full samples, and grey becomes RGB, so that whatever
    // the file holds ends as four channels.
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    if (sixteenBits)
        png_set_expand_16(png);
    else
        png_set_strip_16(png);
    // Adds an opaque alpha only where the picture has none by now.
    png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Valid only after the update above: 4 or 8 bytes per pixel.
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    pixels.resize(rowBytes * std::size_t(d.height));
    rows.resize(std::size_t(d.height));
    for (int y = 0; y < d.height; ++y)
        rows[std::size_t(y)] = pixels.data() + std::size_t(y) * rowBytes;
    png_read_image(png, rows.data());
    // Reads on to IEND, so damage behind the image data also counts as a failure.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    const std::size_t samples = std::size_t(d.width) * std::size_t(d.height) * 4;
    d.rgba.resize(samples);
    // Samples of 16 bits come high byte first: 0x9C, 0x40 is 40000.
    for (std::size_t i = 0; i < samples; ++i)
        d.rgba[i] = sixteenBits ? std::uint16_t((pixels[2 * i] << 8) | pixels[2 * i + 1]) : pixels[i];
    return d;
}

std::optional<Ancillary> LibpngAncillary(const std::vector<std::uint8_t>& file) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Quiet, Quiet);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{&file, 0};
    Ancillary a;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    // Reads up to the first IDAT, so chunks behind the image data are not reported.
    png_read_info(png, info);
    png_fixed_point gamma = 0;
    // The getters return 0 for an absent chunk, and the field then keeps its initial value.
    if (png_get_gAMA_fixed(png, info, &gamma)) a.gamma = int(gamma);
    int unit = 0;
    if (png_get_pHYs(png, info, &a.physX, &a.physY, &unit)) a.physUnit = unit;
    png_timep t = nullptr;
    if (png_get_tIME(png, info, &t)) a.time = {t->year, t->month, t->day, t->hour, t->minute, t->second};
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    // The texts belong to info and are copied before it is destroyed. textCompressed runs parallel
    // to texts.
    for (int i = 0; i < count; ++i) {
        a.texts.emplace_back(texts[i].key, std::string(texts[i].text, texts[i].text_length));
        a.textCompressed.push_back(texts[i].compression == PNG_TEXT_COMPRESSION_zTXt);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return a;
}

std::vector<std::uint8_t> LibpngEncodeRGB(const corvelane::TBitmap& bitmap, int level, int filter) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, Quiet);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, WriteToMemory, Flush);
    png_set_IHDR(png, info, png_uint_32(bitmap.Width()), png_uint_32(bitmap.Height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // These settings all shape the compressed bytes; level and filter are the caller's choice, the
    // others are fixed.
    png_set_compression_level(png, level);
    png_set_compression_window_bits(png, 15);
    png_set_compression_mem_level(png, 8);
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    // IDAT chunks of 65535 bytes, as ours: the files then differ in nothing.
    png_set_compression_buffer_size(png, 65535);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filter);
    png_write_info(png, info);
    // Scan lines hold blue first. They are passed on as they are, so the bitmap must be 24-bit.
    png_set_bgr(png);
    for (int y = 0; y < bitmap.Height(); ++y)
        png_write_row(png, bitmap.ScanLine(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<std::uint8_t> LibpngEncode(const Picture& p) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, Quiet);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, WriteToMemory, Flush);
    png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), p.bitDepth, p.colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // Three bytes make a colour; a remainder of one or two is left out.
    for (std::size_t i = 0; i + 2 < p.palette.size(); i += 3)
        palette.push_back(png_color{p.palette[i], p.palette[i + 1], p.palette[i + 2]});
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!p.exif.empty()) png_set_eXIf_1(png, info, png_uint_32(p.exif.size()), const_cast<png_bytep>(p.exif.data()));
    if (!p.icc.empty())
        png_set_iCCP(png, info, "embedded", PNG_COMPRESSION_TYPE_BASE, p.icc.data(),
                     png_uint_32(p.icc.size()));
    if (p.srgbChunk) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    const int channels = p.colorType == PNG_COLOR_TYPE_RGB          ? 3
                         : p.colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                         : p.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                    : 1;
    const std::size_t perRow = std::size_t(p.width) * std::size_t(channels);
    // Whole bytes per sample, so bitDepth has to be 8 or 16.
    std::vector<std::uint8_t> row(perRow * std::size_t(p.bitDepth / 8));
    for (int y = 0; y < p.height; ++y) {
        for (std::size_t i = 0; i < perRow; ++i) {
            const std::uint16_t v = p.samples[std::size_t(y) * perRow + i];
            if (p.bitDepth == 16) {
                // High byte first: 51407 becomes 0xC8, 0xCF.
                row[2 * i] = std::uint8_t(v >> 8);
                row[2 * i + 1] = std::uint8_t(v);
            } else {
                row[i] = std::uint8_t(v);
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    // Binary mode keeps line-end bytes as they are. A file that cannot be opened gives an empty
    // vector.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> Save(const corvelane::TGraphic& graphic) {
    corvelane::TMemoryStream stream;
    graphic.SaveToStream(stream);
    return stream.Bytes();
}

} // namespace pngtest
