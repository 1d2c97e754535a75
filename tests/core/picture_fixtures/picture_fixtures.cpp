/*
 * Makes small pictures in memory and encodes them as complete files of many formats, so that
 * readers can be tested against known pixels. Blocks and Noise fill a Picture; each encoder turns
 * it, with an orientation and a colour profile where it takes Tags, into a byte vector, either
 * through the format's library or field by field with PutLE and PutBE. Encoders share no state,
 * and failures surface as exceptions from Fail. RommProfile and ToSRGB supply a profile and the
 * colours expected after converting from it, while WriteFile, ReadFile and RunProgram deal with
 * files on disk and a program run on them.
 */
#include "picture_fixtures.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <jxl/encode.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "tests/core/platform/photo_fixtures.h"

// POSIX leaves it to the program to declare this; RunProgram hands it on so that the child gets
// our environment.
extern char** environ;

namespace corvelane::fixtures {

namespace {

// Appends the low bytes of v, lowest first: 0x9119 in two bytes gives 19 91. Higher bits are
// dropped without a word, so the caller picks a size that fits; eight bytes is the limit.
void PutLE(Bytes& d, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        d.push_back(std::uint8_t(v >> (8 * i)));
}
// The same with the highest byte first: 474 in two bytes gives 01 DA.
void PutBE(Bytes& d, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        d.push_back(std::uint8_t(v >> (8 * i)));
}
// The two vectors must differ, since inserting a vector's own range into itself is undefined.
void Append(Bytes& d, const Bytes& more) {
    d.insert(d.end(), more.begin(), more.end());
}
// Adds the characters alone, with neither a length nor a closing zero, as signatures need.
void AppendText(Bytes& d, const std::string& s) {
    d.insert(d.end(), s.begin(), s.end());
}
int Channels(const Picture& p) {
    return p.alpha ? 4 : 3;
}
// Samples of the picture, red green blue (alpha), rows top first.
Bytes Interleaved(const Picture& p) {
    Bytes out;
    out.reserve(p.pixels.size() * std::size_t(Channels(p)));
    for (const Rgba& c : p.pixels) {
        out.insert(out.end(), {c.r, c.g, c.b});
        if (p.alpha) out.push_back(c.a);
    }
    return out;
}
// Throws at once, so an encoder has to release its library objects before calling it.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("fixture: " + what);
}

} // namespace

// Paints a grid of squares, one colour each, listed row by row. With 3 columns and blocks of 8,
// pixel (17, 9) is in column 2 of row 1 and takes colour 1 x 3 + 2 = 5. A list too short for the
// grid makes at() throw.
Picture Blocks(int columns, int rows, int block, const std::vector<Rgba>& colours) {
    Picture p;
    p.width = columns * block;
    p.height = rows * block;
    // The picture counts as having alpha as soon as one listed colour is not opaque, which decides
    // between 3 and 4 channels in the encoders.
    p.alpha = std::any_of(colours.begin(), colours.end(), [](const Rgba& c) { return c.a != 255; });
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.pixels.push_back(colours.at(std::size_t(y / block * columns + x / block)));
    return p;
}

// Random opaque pixels, the same for the same seed. Samples take evenly spread values from 0 to
// 255: three levels give 0, 127 and 255. levels must be at least 2, because of the division by
// levels - 1.
Picture Noise(int width, int height, unsigned seed, int levels) {
    Picture p;
    p.width = width;
    p.height = height;
    std::mt19937 rng(seed);
    const auto sample = [&] { return std::uint8_t(int(rng() % unsigned(levels)) * 255 / (levels - 1)); };
    for (int i = 0; i < width * height; ++i) {
        // Drawn in separate steps, red first, so the order of the draws is fixed and with it the
        // picture.
        const std::uint8_t r = sample(), g = sample(), b = sample();
        p.pixels.push_back({r, g, b, 255});
    }
    return p;
}

// Drops the six bytes "Exif" and two zeros that open a JPEG's Exif segment. PNG, WebP and
// Photoshop files hold the bare TIFF block that follows them.
Bytes ExifTiff(int orientation) {
    const Bytes app1 = photofixtures::ExifBlock(orientation);
    return Bytes(app1.begin() + 6, app1.end());
}

// ---------------------------------------------------------------------------
// JPEG

Bytes JPEG(const Picture& p, const Tags& t) {
    photofixtures::Options o;
    o.quality = 100;
    if (t.orientation != 0) o.exif = photofixtures::ExifBlock(t.orientation);
    o.icc = t.icc;
    return photofixtures::Encode(p.width, p.height, o, [&](int x, int y, int c) {
        const Rgba& q = p.At(x, y);
        return c == 0 ? q.r : c == 1 ? q.g : q.b;
    });
}

// ---------------------------------------------------------------------------
// PNG

Bytes PNG(const Picture& p, const Tags& t) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    // With no error handler of our own, libpng reports a failure by jumping back to here. The
    // write struct is released before the exception leaves.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        Fail("libpng");
    }
    png_set_write_fn(
        png, &out,
        [](png_structp s, png_bytep data, png_size_t n) {
            // png_get_io_ptr returns the pointer given above, so the file grows in out.
            auto* o = static_cast<Bytes*>(png_get_io_ptr(s));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), 8,
                 p.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    Bytes exif;
    // The tags have to be set before png_write_info, which writes the chunks that come ahead of
    // the pixels.
    if (t.orientation != 0) {
        exif = ExifTiff(t.orientation);
        png_set_eXIf_1(png, info, png_uint_32(exif.size()), exif.data());
    }
    if (!t.icc.empty())
        png_set_iCCP(png, info, "ROMM", PNG_COMPRESSION_TYPE_BASE, t.icc.data(), png_uint_32(t.icc.size()));
    png_write_info(png, info);
    Bytes samples = Interleaved(p);
    const std::size_t stride = std::size_t(p.width) * std::size_t(Channels(p));
    for (int y = 0; y < p.height; ++y)
        png_write_row(png, samples.data() + std::size_t(y) * stride);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// ---------------------------------------------------------------------------
// TIFF
//
//   header    "II" 2A 00 or "MM" 00 2A, offset of the directory (8)
//   directory entry count, entries (tag, type, count, value or offset), 0
//   values    that do not fit in an entry: bits per sample, the profile
//   strip     the pixels, chunky, rows top first

Bytes TIFF(const Picture& p, const Tags& t, bool bigEndian) {
    enum Type { kShort = 3, kLong = 4, kUndefined = 7 };
    // One directory entry. When data is set, value becomes its offset in the file; otherwise value
    // is the number itself.
    struct Entry {
        unsigned tag, type;
        std::uint32_t count, value; // value: a number, or the offset of data, set below
        const Bytes* data = nullptr; // values longer than an entry's four bytes
    };
    // All multi-byte fields go through this, so both byte orders share the same layout code.
    const auto put = [&](Bytes& d, std::uint64_t v, int n) { bigEndian ? PutBE(d, v, n) : PutLE(d, v, n); };
    const unsigned samples = unsigned(Channels(p));
    // Three or four 16-bit numbers take 6 or 8 bytes, more than an entry's four, so they are
    // stored outside the directory in every case.
    Bytes bits;
    for (unsigned i = 0; i < samples; ++i)
        put(bits, 8, 2);
    const Bytes strip = Interleaved(p);
    std::vector<Entry> entries = {
        {256, kLong, 1, std::uint32_t(p.width)},
        {257, kLong, 1, std::uint32_t(p.height)},
        {258, kShort, samples, 0, &bits},
        {259, kShort, 1, 1},
        {262, kShort, 1, 2},
        {273, kLong, 1, 0, &strip},
        {277, kShort, 1, samples},
        {278, kLong, 1, std::uint32_t(p.height)},
        {279, kLong, 1, std::uint32_t(strip.size())},
        {284, kShort, 1, 1},
    };
    if (t.orientation != 0) entries.push_back({274, kShort, 1, std::uint32_t(t.orientation)});
    if (p.alpha) entries.push_back({338, kShort, 1, 2}); // unassociated alpha
    if (!t.icc.empty()) entries.push_back({34675, kUndefined, std::uint32_t(t.icc.size()), 0, &t.icc});
    // TIFF wants the entries in ascending order of tag, and the optional ones above were added at
    // the end: 274 has to move in front of 277.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });

    Bytes out;
    AppendText(out, bigEndian ? "MM" : "II");
    put(out, 42, 2);
    put(out, 8, 4);
    // Out-of-line values follow the directory, the strip last.
    std::uint32_t at = std::uint32_t(8 + 2 + 12 * entries.size() + 4);
    // Collects the out-of-line values while their offsets are handed out. A plain RGB picture has
    // 10 entries, so the values start at 8 + 2 + 120 + 4 = 134, and the six bytes of sample sizes
    // put the strip at 140.
    Bytes tail;
    for (Entry& e : entries) {
        if (e.data == nullptr || e.data == &strip) continue;
        e.value = at + std::uint32_t(tail.size());
        Append(tail, *e.data);
        // Values must begin at even offsets, so an odd-sized profile gets a filler byte that its
        // count does not include.
        if (tail.size() % 2) tail.push_back(0);
    }
    // A second pass, because the strip's place is known only when all other values are in the
    // tail.
    for (Entry& e : entries)
        if (e.data == &strip) e.value = at + std::uint32_t(tail.size());
    put(out, entries.size(), 2);
    for (const Entry& e : entries) {
        put(out, e.tag, 2);
        put(out, e.type, 2);
        put(out, e.count, 4);
        // Written as one 32-bit number, a big-endian 8 would be 00 00 00 08 and its first two
        // bytes would read as 0. The sample sizes have a count above 1 and take the other branch
        // with their offset.
        if (e.type == kShort && e.count == 1) {
            // A short value sits at the start of the field in either byte order.
            put(out, e.value, 2);
            put(out, 0, 2);
        } else {
            put(out, e.value, 4);
        }
    }
    // No further directory follows.
    put(out, 0, 4);
    Append(out, tail);
    Append(out, strip);
    return out;
}

// ---------------------------------------------------------------------------
// Photoshop

Bytes PSD(const Picture& p, const Tags& t, bool large) {
    Bytes out;
    AppendText(out, "8BPS");
    PutBE(out, large ? 2 : 1, 2);
    out.insert(out.end(), 6, 0);
    PutBE(out, unsigned(Channels(p)), 2);
    PutBE(out, unsigned(p.height), 4);
    PutBE(out, unsigned(p.width), 4);
    PutBE(out, 8, 2);
    PutBE(out, 3, 2); // RGB
    PutBE(out, 0, 4); // no colour mode data
    Bytes resources;
    // Adds one image resource. The size field gives the true length, and an odd one is followed by
    // a filler byte, so the next "8BIM" starts at an even place.
    const auto resource = [&](unsigned id, const Bytes& data) {
        AppendText(resources, "8BIM");
        PutBE(resources, id, 2);
        PutBE(resources, 0, 2); // an empty name, padded to an even size
        PutBE(resources, data.size(), 4);
        Append(resources, data);
        if (data.size() % 2) resources.push_back(0);
    };
    if (t.orientation != 0) resource(1058, ExifTiff(t.orientation));
    if (!t.icc.empty()) resource(1039, t.icc);
    PutBE(out, resources.size(), 4);
    Append(out, resources);
    const unsigned lengthBytes = large ? 8 : 4;
    if (p.alpha) {
        // One empty layer, counted -1: the negative count says that the
        // merged image's fourth channel is its transparency.
        Bytes info;
        PutBE(info, 0xFFFF, 2); // layer count -1
        info.insert(info.end(), 16, 0); // bounds: top, left, bottom, right
        PutBE(info, 4, 2);
        // Three colour channels and the transparency, whose id is -1 in 16 bits.
        for (unsigned id : {0u, 1u, 2u, 0xFFFFu}) {
            PutBE(info, id, 2);
            PutBE(info, 2, lengthBytes); // its compression field only
        }
        AppendText(info, "8BIMnorm");
        Append(info, Bytes{255, 0, 0, 0}); // opacity, clipping, flags, filler
        // The 12 bytes are a mask length of 0, a blending range length of 0, and a name of length
        // 0 filled up to four bytes. The number has to match the zeros inserted next.
        PutBE(info, 12, 4);                // extra data: no mask, no blending ranges, an empty name
        info.insert(info.end(), 12, 0);
        for (int c = 0; c < 4; ++c)
            PutBE(info, 0, 2); // each channel raw, of no pixel
        Bytes section;
        // The info is 80 bytes with 4-byte lengths and 96 with 8-byte ones, both even, so no
        // filler is needed. The section adds this length field and the global mask's four bytes: 4
        // + 80 + 4 = 88.
        PutBE(section, info.size(), lengthBytes);
        Append(section, info);
        PutBE(section, 0, 4); // no global layer mask
        PutBE(out, section.size(), lengthBytes);
        Append(out, section);
    } else {
        PutBE(out, 0, lengthBytes); // no layers
    }
    PutBE(out, 0, 2); // raw planes
    // Planes one after the other, not pixels: (1,2,3) and (4,5,6) come out as 1 4 2 5 3 6.
    for (int c = 0; c < Channels(p); ++c)
        for (const Rgba& q : p.pixels)
            out.push_back(c == 0 ? q.r : c == 1 ? q.g : c == 2 ? q.b : q.a);
    return out;
}

// ---------------------------------------------------------------------------
// WebP

Bytes WebP(const Picture& p, const Tags& t) {
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    // Without this the encoder may change the colours below fully transparent pixels, and a
    // comparison of all four channels would fail.
    config.exact = 1;
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.width = p.width;
    picture.height = p.height;
    // Lossless coding works on the ARGB samples; left at 0, the import would convert the picture
    // to YUV and lose precision.
    picture.use_argb = 1;
    const Bytes samples = Interleaved(p);
    if (p.alpha)
        WebPPictureImportRGBA(&picture, samples.data(), p.width * 4);
    else
        WebPPictureImportRGB(&picture, samples.data(), p.width * 3);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    // The result is kept and tested only after both objects are released, so that Fail leaks
    // nothing.
    const bool encoded = WebPEncode(&config, &picture) != 0;
    WebPPictureFree(&picture);
    Bytes out(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    if (!encoded) Fail("libwebp");
    if (t.orientation == 0 && t.icc.empty()) return out;

    const WebPData image{out.data(), out.size()};
    // The 1 asks the mux for a copy of the data, as it does for the two chunks below, whose
    // WebPData structs live only within their braces.
    WebPMux* mux = WebPMuxCreate(&image, 1);
    const Bytes exif = t.orientation != 0 ? ExifTiff(t.orientation) : Bytes();
    if (!exif.empty()) {
        const WebPData chunk{exif.data(), exif.size()};
        WebPMuxSetChunk(mux, "EXIF", &chunk, 1);
    }
    if (!t.icc.empty()) {
        const WebPData chunk{t.icc.data(), t.icc.size()};
        WebPMuxSetChunk(mux, "ICCP", &chunk, 1);
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    const bool muxed = WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    // The bytes are copied out first, since the mux's buffer is freed on the next line.
    Bytes withChunks(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    if (!muxed) Fail("libwebp's mux");
    return withChunks;
}

// ---------------------------------------------------------------------------
// HEIF and AVIF

Bytes HEIF(const Picture& p, const Tags& t, HeifCodec codec) {
    const heif_compression_format format = codec == HeifCodec::HEVC ? heif_compression_HEVC : heif_compression_AV1;
    if (!heif_have_encoder_for_format(format)) return {};
    const int channels = Channels(p);
    heif_image* image = nullptr;
    heif_image_create(p.width, p.height, heif_colorspace_RGB,
                      p.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, p.width, p.height, 8);
    // libheif picks its own row length, which may be more than width x channels, so the rows are
    // copied one at a time.
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const Bytes samples = Interleaved(p);
    for (int y = 0; y < p.height; ++y)
        std::copy_n(samples.data() + std::size_t(y) * std::size_t(p.width * channels), p.width * channels,
                    plane + std::size_t(y) * std::size_t(stride));
    if (!t.icc.empty()) heif_image_set_raw_color_profile(image, "prof", t.icc.data(), t.icc.size());
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    Bytes out;
    if (heif_context_get_encoder_for_format(context, format, &encoder).code == heif_error_Ok) {
        heif_encoder_set_lossy_quality(encoder, 90);
        // Full colour resolution. With subsampled chroma the colours of neighbouring pixels would
        // blend, most of all at the edges of the blocks. The quality of 90 is still lossy.
        heif_encoder_set_parameter_string(encoder, "chroma", "444");
        heif_encoding_options* options = heif_encoding_options_alloc();
        // The enumeration has the same numbers as the Exif tag, 1 to 8, so a cast will do.
        if (t.orientation != 0) options->image_orientation = heif_orientation(t.orientation);
        if (heif_context_encode_image(context, image, encoder, options, nullptr).code == heif_error_Ok) {
            // The 1 is the version of the writer interface. libheif hands over the file's bytes
            // through the callback, and user is the &out given to heif_context_write.
            heif_writer writer{1, [](heif_context*, const void* data, std::size_t size, void* user) {
                                   auto* b = static_cast<Bytes*>(user);
                                   b->insert(b->end(), static_cast<const std::uint8_t*>(data),
                                             static_cast<const std::uint8_t*>(data) + size);
                                   return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                               }};
            heif_context_write(context, &writer, &out);
        }
        heif_encoding_options_free(options);
        heif_encoder_release(encoder);
    }
    heif_context_free(context);
    heif_image_release(image);
    // Every failed step above skips the writing and still reaches the releases, so an empty result
    // is the one sign of failure.
    if (out.empty()) Fail("libheif");
    return out;
}

// ---------------------------------------------------------------------------
// JPEG XL

Bytes JXL(const Picture& p, const Tags& t, bool container) {
    JxlEncoder* encoder = JxlEncoderCreate(nullptr);
    if (container) JxlEncoderUseContainer(encoder, JXL_TRUE);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = std::uint32_t(p.width);
    info.ysize = std::uint32_t(p.height);
    info.bits_per_sample = 8;
    // Keeps the samples in their own colour space. Otherwise they would be converted to the
    // codec's internal one, which rules out lossless coding.
    info.uses_original_profile = JXL_TRUE;
    if (t.orientation != 0) info.orientation = JxlOrientation(t.orientation);
    // Alpha is an extra channel here, announced before the frame that brings four samples a pixel.
    if (p.alpha) {
        info.num_extra_channels = 1;
        info.alpha_bits = 8;
    }
    bool ok = JxlEncoderSetBasicInfo(encoder, &info) == JXL_ENC_SUCCESS;
    if (t.icc.empty()) {
        JxlColorEncoding colour;
        JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
        ok = ok && JxlEncoderSetColorEncoding(encoder, &colour) == JXL_ENC_SUCCESS;
    } else {
        ok = ok && JxlEncoderSetICCProfile(encoder, t.icc.data(), t.icc.size()) == JXL_ENC_SUCCESS;
    }
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    const JxlPixelFormat format{std::uint32_t(Channels(p)), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    const Bytes samples = Interleaved(p);
    ok = ok && JxlEncoderAddImageFrame(settings, &format, samples.data(), samples.size()) == JXL_ENC_SUCCESS;
    // Says that no more frames follow; without it the encoder would not finish the file.
    JxlEncoderCloseInput(encoder);
    Bytes out(4096);
    std::size_t used = 0;
    JxlEncoderStatus status = JXL_ENC_NEED_MORE_OUTPUT;
    // Collects the output in a buffer that doubles when full: 10000 bytes need 4096, 8192, then
    // 16384. next is worked out anew each time because resize may move the buffer. If ok is
    // already false the loop does not run, and the check below fails.
    while (ok && status == JXL_ENC_NEED_MORE_OUTPUT) {
        std::uint8_t* next = out.data() + used;
        std::size_t left = out.size() - used;
        status = JxlEncoderProcessOutput(encoder, &next, &left);
        used = std::size_t(next - out.data());
        if (status == JXL_ENC_NEED_MORE_OUTPUT) out.resize(out.size() * 2);
    }
    JxlEncoderDestroy(encoder);
    if (!ok || status != JXL_ENC_SUCCESS) Fail("libjxl");
    out.resize(used);
    return out;
}

// ---------------------------------------------------------------------------
// GIF

Bytes GIF(const Picture& p) {
    std::map<std::uint32_t, int> index;
    std::vector<GifColorType> colours;
    std::vector<GifByteType> pixels;
    for (const Rgba& c : p.pixels) {
        const std::uint32_t key = std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
        auto [it, added] = index.emplace(key, int(colours.size()));
        if (added) colours.push_back({c.r, c.g, c.b});
        // An index above 255 would be cut to a byte here, but the check after the loop refuses
        // such a picture before its pixels are used.
        pixels.push_back(GifByteType(it->second));
    }
    if (colours.size() > 256) Fail("more than 256 colours for a GIF");
    // A GIF colour table holds a power of two, at least 2: five colours give a table of 8, the
    // last three entries black.
    int size = 2;
    while (size < int(colours.size()))
        size *= 2;
    colours.resize(std::size_t(size));
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(
        &out,
        [](GifFileType* g, const GifByteType* data, int n) {
            auto* o = static_cast<Bytes*>(g->UserData);
            o->insert(o->end(), data, data + n);
            // giflib takes any count other than the one it asked for as a write error.
            return n;
        },
        &error);
    ColorMapObject* map = GifMakeMapObject(size, colours.data());
    bool ok = gif != nullptr && EGifPutScreenDesc(gif, p.width, p.height, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, p.width, p.height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < p.height; ++y)
        ok = EGifPutLine(gif, pixels.data() + std::size_t(y) * std::size_t(p.width), p.width) == GIF_OK;
    // giflib keeps its own copy of the table, so ours is freed whether or not the writing went
    // well.
    GifFreeMapObject(map);
    // Closing writes the file's end mark, so out is complete only after this.
    if (gif != nullptr) EGifCloseFile(gif, &error);
    if (!ok) Fail("giflib");
    return out;
}

// ---------------------------------------------------------------------------
// BMP
//
//   00h  2  "BM"            0Ah  4  offset of the pixels
//   02h  4  file size       0Eh     info header: 40 bytes, or 124 (version 5)
//   Pixels rows bottom first, each padded to 4 bytes: blue green red (alpha).

Bytes BMP(const Picture& p) {
    const int bits = p.alpha ? 32 : 24;
    const std::uint32_t header = p.alpha ? 124 : 40;
    // Rounds the row up to a multiple of four: 5 pixels of 24 bits are 15 bytes and take 16.
    const std::uint32_t stride = (std::uint32_t(p.width) * std::uint32_t(bits) / 8 + 3) & ~3u;
    const std::uint32_t pixelsAt = 14 + header;
    Bytes out;
    AppendText(out, "BM");
    PutLE(out, pixelsAt + stride * std::uint32_t(p.height), 4);
    PutLE(out, 0, 4);
    PutLE(out, pixelsAt, 4);
    PutLE(out, header, 4);
    PutLE(out, std::uint32_t(p.width), 4);
    // A positive height means that the bottom row comes first, as the loop below writes it.
    PutLE(out, std::uint32_t(p.height), 4);
    PutLE(out, 1, 2);
    PutLE(out, unsigned(bits), 2);
    PutLE(out, p.alpha ? 3 : 0, 4); // bit fields for the 32-bit picture
    PutLE(out, stride * std::uint32_t(p.height), 4);
    // The resolution in pixels per metre, across and down: 72 dots an inch are 72 / 0.0254, about
    // 2835.
    PutLE(out, 2835, 4);
    PutLE(out, 2835, 4);
    PutLE(out, 0, 4);
    PutLE(out, 0, 4);
    if (p.alpha) {
        // Red, green, blue, alpha. Read as a little-endian number, the bytes blue, green, red,
        // alpha put red at 0x00FF0000, which matches the order of the pixels below.
        for (std::uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
            PutLE(out, mask, 4);
        AppendText(out, "BGRs"); // 'sRGB' as a little-endian number
        // The parts must add up to the 124 announced: 40 + 16 for the masks + 4 + 48 + 4 + 12.
        out.insert(out.end(), 36 + 12, 0); // end points, gamma
        PutLE(out, 4, 4);                  // intent: pictures
        out.insert(out.end(), 12, 0);      // profile offset and size, reserved
    }
    for (int y = p.height - 1; y >= 0; --y) {
        const std::size_t start = out.size();
        for (int x = 0; x < p.width; ++x) {
            const Rgba& c = p.At(x, y);
            out.insert(out.end(), {c.b, c.g, c.r});
            if (p.alpha) out.push_back(c.a);
        }
        // Fills the row up to its stride with zeros, none at all for 32-bit pixels.
        out.resize(start + stride, 0);
    }
    return out;
}

// ---------------------------------------------------------------------------
// TGA: an 18-byte header (image type 2, true colour; descriptor: alpha bits,
// 20h for the top row first), then blue green red (alpha) a pixel.

Bytes TGA(const Picture& p) {
    Bytes out = {0, 0, 2, 0, 0, 0, 0, 0};
    PutLE(out, 0, 2);
    PutLE(out, 0, 2);
    PutLE(out, unsigned(p.width), 2);
    PutLE(out, unsigned(p.height), 2);
    out.push_back(p.alpha ? 32 : 24);
    // 0x28 with alpha, 0x20 without. The top-first flag lets the pixels go out in the order in
    // which the picture holds them.
    out.push_back(std::uint8_t((p.alpha ? 8 : 0) | 0x20));
    for (const Rgba& c : p.pixels) {
        out.insert(out.end(), {c.b, c.g, c.r});
        if (p.alpha) out.push_back(c.a);
    }
    return out;
}

// ---------------------------------------------------------------------------
// SGI: the 512-byte header, then each channel's plane, rows bottom first.

Bytes SGI(const Picture& p) {
    Bytes out;
    PutBE(out, 474, 2);
    out.push_back(0); // verbatim
    out.push_back(1); // one byte a sample
    PutBE(out, 3, 2);
    PutBE(out, unsigned(p.width), 2);
    PutBE(out, unsigned(p.height), 2);
    PutBE(out, unsigned(Channels(p)), 2);
    PutBE(out, 0, 4);
    PutBE(out, 255, 4);
    out.resize(512, 0);
    for (int c = 0; c < Channels(p); ++c)
        for (int y = p.height - 1; y >= 0; --y)
            for (int x = 0; x < p.width; ++x) {
                const Rgba& q = p.At(x, y);
                out.push_back(c == 0 ? q.r : c == 1 ? q.g : c == 2 ? q.b : q.a);
            }
    return out;
}

// ---------------------------------------------------------------------------
// Netpbm

Bytes PAM(const Picture& p) {
    std::ostringstream header;
    header << "P7\nWIDTH " << p.width << "\nHEIGHT " << p.height << "\nDEPTH " << Channels(p)
           << "\nMAXVAL 255\nTUPLTYPE " << (p.alpha ? "RGB_ALPHA" : "RGB") << "\nENDHDR\n";
    Bytes out;
    AppendText(out, header.str());
    Append(out, Interleaved(p));
    return out;
}

// Kinds 1 to 3 write the samples as text, 4 to 6 as bytes. Bits and greys are taken from the red
// channel alone, so they suit a grey picture.
Bytes Netpbm(const Picture& p, int kind) {
    if (kind < 1 || kind > 6) Fail("Netpbm kinds are P1 to P6");
    std::ostringstream text;
    text << 'P' << kind << '\n' << p.width << ' ' << p.height << '\n';
    // The bitmaps, P1 and P4, have no line for the largest value; a reader would take it for
    // pixels.
    if (kind != 1 && kind != 4) text << "255\n";
    Bytes out;
    const bool ascii = kind <= 3;
    const int base = ascii ? kind : kind - 3; // 1 bits, 2 grey, 3 colour
    for (int y = 0; y < p.height; ++y) {
        std::uint8_t bits = 0;
        for (int x = 0; x < p.width; ++x) {
            const Rgba& c = p.At(x, y);
            if (base == 1 && ascii) text << (c.r < 128 ? "1 " : "0 ");
            if (base == 2 && ascii) text << int(c.r) << ' ';
            if (base == 3 && ascii) text << int(c.r) << ' ' << int(c.g) << ' ' << int(c.b) << ' ';
            if (base == 1 && !ascii) {
                // In a Netpbm bitmap a 1 is black, so dark pixels set their bit, the leftmost
                // pixel the highest one.
                if (c.r < 128) bits |= std::uint8_t(0x80 >> (x % 8));
                // Sends the byte when it is full or the row ends, and clears it for the next. A
                // row of 10 pixels gives two bytes, after x = 7 and x = 9, the second with six
                // zero bits at the end.
                if (x % 8 == 7 || x == p.width - 1) out.push_back(std::exchange(bits, 0));
            }
            if (base == 2 && !ascii) out.push_back(c.r);
            if (base == 3 && !ascii) out.insert(out.end(), {c.r, c.g, c.b});
        }
        if (ascii) text << '\n';
    }
    // For the text kinds out is empty and text holds everything; for the others text is only the
    // header.
    Bytes file;
    AppendText(file, text.str());
    Append(file, out);
    return file;
}

// ---------------------------------------------------------------------------
// PCX: a 128-byte header, then every row as its red, green and blue planes,
// each run-length encoded (C0h | count, then the value; a lone value below C0h as itself).

Bytes PCX(const Picture& p) {
    // Rounded up to an even number: 5 pixels take 6 bytes a plane, the last one 0.
    const unsigned bytesPerLine = unsigned(p.width + 1) & ~1u;
    Bytes out = {0x0A, 5, 1, 8};
    PutLE(out, 0, 2);
    PutLE(out, 0, 2);
    PutLE(out, unsigned(p.width - 1), 2);
    PutLE(out, unsigned(p.height - 1), 2);
    PutLE(out, 72, 2);
    PutLE(out, 72, 2);
    // Sixteen bytes are written so far, so this zeroes 16 to 64 and the number of planes lands at
    // offset 65.
    out.resize(65, 0); // the 16-colour table and a reserved byte
    out.push_back(3);
    PutLE(out, bytesPerLine, 2);
    PutLE(out, 1, 2);
    out.resize(128, 0);
    for (int y = 0; y < p.height; ++y)
        for (int c = 0; c < 3; ++c) {
            Bytes line(bytesPerLine, 0);
            for (int x = 0; x < p.width; ++x) {
                const Rgba& q = p.At(x, y);
                line[std::size_t(x)] = c == 0 ? q.r : c == 1 ? q.g : q.b;
            }
            // Encodes the padded line, so runs stop at the end of each plane. Three pixels of 0xFF
            // with the filler byte, FF FF FF 00, become C3 FF 00.
            for (std::size_t i = 0; i < line.size();) {
                std::size_t run = 1;
                while (i + run < line.size() && run < 63 && line[i + run] == line[i])
                    ++run;
                if (run > 1 || line[i] >= 0xC0) out.push_back(std::uint8_t(0xC0 | run));
                out.push_back(line[i]);
                i += run;
            }
        }
    return out;
}

// ---------------------------------------------------------------------------
// Icon and cursor: the directory (type 1 icon, 2 cursor; one entry), then a
// 40-byte info header of twice the height, the 32-bit pixels and the 1-bit
// mask (1 where alpha is 0), rows bottom first.

Bytes ICO(const Picture& p, bool cursor) {
    // Mask rows are whole groups of 32 bits: 16 pixels take 4 bytes, 33 take 8.
    const std::uint32_t maskStride = ((std::uint32_t(p.width) + 31) / 32) * 4;
    // A 16 x 16 icon has 40 + 1024 + 64 = 1128 bytes, the mask being 16 rows of 4.
    const std::uint32_t imageSize = 40 + std::uint32_t(p.width * p.height) * 4 + maskStride * std::uint32_t(p.height);
    Bytes out;
    PutLE(out, 0, 2);
    PutLE(out, cursor ? 2 : 1, 2);
    PutLE(out, 1, 2);
    // The field is one byte, and a size of 256 becomes 0, which is how the format writes 256.
    out.push_back(std::uint8_t(p.width));
    out.push_back(std::uint8_t(p.height));
    out.push_back(0);
    out.push_back(0);
    PutLE(out, cursor ? 0 : 1, 2);  // planes, or the hot spot's x
    PutLE(out, cursor ? 0 : 32, 2); // bits, or the hot spot's y
    PutLE(out, imageSize, 4);
    // The image starts after the 6-byte directory header and the one 16-byte entry.
    PutLE(out, 22, 4);
    PutLE(out, 40, 4);
    PutLE(out, std::uint32_t(p.width), 4);
    PutLE(out, std::uint32_t(p.height) * 2, 4);
    PutLE(out, 1, 2);
    PutLE(out, 32, 2);
    // The remaining 24 of the info header's 40 bytes are zero.
    out.resize(out.size() + 24, 0);
    for (int y = p.height - 1; y >= 0; --y)
        for (int x = 0; x < p.width; ++x) {
            const Rgba& c = p.At(x, y);
            out.insert(out.end(), {c.b, c.g, c.r, p.alpha ? c.a : std::uint8_t(255)});
        }
    for (int y = p.height - 1; y >= 0; --y) {
        Bytes row(maskStride, 0);
        // Only full transparency sets a mask bit; partly transparent pixels rely on their alpha.
        // An opaque picture leaves the mask all zero.
        for (int x = 0; x < p.width; ++x)
            if (p.alpha && p.At(x, y).a == 0) row[std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
        Append(out, row);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Autodesk Animator: the 32-byte header, 256 palette entries of 6-bit red,
// green and blue, then one index a pixel.

Bytes AutodeskPIC(const Picture& p) {
    std::map<std::uint32_t, int> index;
    Bytes palette(768, 0), pixels;
    for (const Rgba& c : p.pixels) {
        const std::uint32_t key = std::uint32_t(c.r >> 2) << 16 | std::uint32_t(c.g >> 2) << 8 | (c.b >> 2);
        // The size is taken before the insertion, so the first colour gets index 0. A colour
        // already known keeps its old index.
        auto [it, added] = index.emplace(key, int(index.size()));
        // Checked before the palette is written, which has room for 256 entries of three bytes.
        if (it->second > 255) Fail("more than 256 colours for an Autodesk picture");
        if (added)
            for (int i = 0; i < 3; ++i)
                palette[std::size_t(it->second * 3 + i)] = std::uint8_t((i == 0 ? c.r : i == 1 ? c.g : c.b) >> 2);
        pixels.push_back(std::uint8_t(it->second));
    }
    Bytes out;
    PutLE(out, 0x9119, 2);
    PutLE(out, unsigned(p.width), 2);
    PutLE(out, unsigned(p.height), 2);
    PutLE(out, 0, 4);
    out.push_back(8);
    out.push_back(0);
    PutLE(out, pixels.size(), 4);
    // The fields above take 16 bytes; zeros fill up the other half of the header.
    out.resize(32, 0);
    Append(out, palette);
    Append(out, pixels);
    return out;
}

// ---------------------------------------------------------------------------
// Colour profiles

Bytes RommProfile() {
    const cmsCIExyYTRIPLE primaries{{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
    // One curve serves all three channels, so it is freed just once.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(cmsD50_xyY(), &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    // The first call, with no buffer, only reports the size; the second fills the bytes.
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Gives the colours that a reader applying the profile should arrive at, computed by Little CMS
// itself. The flag to copy alpha is needed because the transform would otherwise leave the
// output's alpha unset.
std::vector<Rgba> ToSRGB(const Bytes& icc, const std::vector<Rgba>& colours) {
    cmsHPROFILE from = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform =
        cmsCreateTransform(from, TYPE_RGBA_8, to, TYPE_RGBA_8, INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
    // The transform no longer needs the profiles once it is made, so both are closed before the
    // check that may throw.
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    if (transform == nullptr) Fail("Little CMS could not join the profiles");
    std::vector<Rgba> out(colours.size());
    // Colours are passed as raw memory, so Rgba has to stay four bytes in the order red, green,
    // blue, alpha.
    cmsDoTransform(transform, colours.data(), out.data(), cmsUInt32Number(colours.size()));
    cmsDeleteTransform(transform);
    return out;
}

// ---------------------------------------------------------------------------
// Files and the converter

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Catches a file that could not be opened as well as a failed write, since both leave the
    // stream in a failed state.
    if (!out) Fail("cannot write " + path);
}

// A file that cannot be opened gives an empty vector, not an exception.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Runs a program to its end and returns its exit status and what it wrote to standard error. That
// goes to a file and not a pipe, so a long message cannot block the child while we wait for it.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
    // An array and not a pointer to the literal, because mkstemp writes the real name over the
    // X's.
    char errorsPath[] = "/tmp/corvelane-run-XXXXXX";
    const int errorsFile = ::mkstemp(errorsPath);
    if (errorsFile < 0) Fail("no temporary file");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errorsFile, 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // By custom the first argument is the program itself. The pointers lead into program and args,
    // which outlive the call, and the list must end with a null pointer.
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    RunResult r;
    // posix_spawn does not search PATH, so program has to be a path to the file.
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child ended by a signal has no exit status and is reported as -1.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(errorsFile);
    // Opened again by name, so reading begins at the start; errorsFile shares its position with
    // the child's output and stands at the end. This has to come before the unlink.
    const Bytes said = ReadFile(errorsPath);
    ::unlink(errorsPath);
    r.errors.assign(said.begin(), said.end());
    std::istringstream lines(r.errors);
    // A last line without a newline still counts, and a newline at the end adds no empty line.
    for (std::string line; std::getline(lines, line);)
        r.errorLines.push_back(line);
    return r;
}

} // namespace corvelane::fixtures
