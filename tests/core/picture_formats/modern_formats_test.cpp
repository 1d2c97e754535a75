// WebP, HEIF/AVIF and JPEG XL: files made here with the libraries' own
// encoders from known pixels, read back through our classes and compared
// with those pixels (exactly for lossless files, within a stated tolerance
// for lossy ones).

#include <gtest/gtest.h>
#include <jxl/encode.h>
#include <libheif/heif.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "formats/heif/heif_graphic.h"
#include "formats/jxl/jxl_graphic.h"
#include "formats/webp/webp_graphic.h"
#include "platform/colour_profile.h"
#include "platform/exceptions.h"
#include "platform/load_pipeline.h"
#include "platform/orientation.h"
#include "raster_test_support.h"
#include "tests/core/platform/icc_profiles.h"
#include "tests/core/platform/photo_fixtures.h"

namespace corvelane::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
// The sides differ, so a quarter turn shows in the size alone: a turned picture is 32 wide and 48
// high.
constexpr int kW = 48, kH = 32;

// Smooth colours with a sharp-edged square, red, green, blue (and alpha) a pixel.
Bytes SourcePixels(int channels, int seed = 0) {
    // Rows are packed without padding, so pixel (x, y) starts at (y * 48 + x) * channels. The
    // encoders below are given strides that rely on this.
    Bytes p(std::size_t(kW) * kH * channels);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            std::uint8_t* q = &p[(std::size_t(y) * kW + x) * channels];
            const bool square = x >= 30 && x < 42 && y >= 6 && y < 18;
            // The seed moves red alone, and only outside the square. With seed 100, x = 32 gives
            // 260, which wraps to 4; with seed 0 the largest value is 47 * 5 = 235 and nothing
            // wraps.
            q[0] = square ? 250 : std::uint8_t(x * 5 + seed);
            q[1] = square ? 20 : std::uint8_t(y * 7);
            q[2] = std::uint8_t(square ? 40 : 200 - x * 2 - y);
            // The first eight columns are fully transparent; the others fall from 255 in the top
            // row to 255 - 31 * 4 = 131 in the last, so a four-channel picture has clear, partly
            // clear and, in row 0, opaque pixels.
            if (channels == 4) q[3] = std::uint8_t(x < 8 ? 0 : 255 - y * 4);
        }
    return p;
}

struct Difference {
    double mean = 0; // mean absolute difference over every sample
    int largest = 0;
};

// Measures a decoded bitmap against pixels in SourcePixels' layout. With four channels the bitmap
// must be 32-bit, since alpha is read straight from its rows.
Difference Compare(const TBitmap& b, const Bytes& source, int channels) {
    Difference d;
    EXPECT_EQ(b.Width(), kW);
    EXPECT_EQ(b.Height(), kH);
    // EXPECT does not stop the function, so a wrong size leaves here before a pixel is read out of
    // range. The values returned exceed each limit the tests set, so the caller's check fails as
    // well.
    if (b.Width() != kW || b.Height() != kH) return {1e9, 255};
    long long sum = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const TColor c = b.PixelColor(x, y);
            const std::uint8_t* q = &source[(std::size_t(y) * kW + x) * channels];
            // TColor holds red in its lowest byte, then green and blue, which gives the order of
            // the source samples.
            int got[4] = {int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF),
                          channels == 4 ? b.ScanLine(y)[4 * x + 3] : 0};
            for (int i = 0; i < channels; ++i) {
                // A transparent pixel's colour is not kept by every encoder.
                if (channels == 4 && q[3] == 0 && i < 3) continue;
                const int e = std::abs(got[i] - q[i]);
                sum += e;
                d.largest = std::max(d.largest, e);
            }
        }
    // Skipped colours still count in the divisor, as if they were exact. With alpha that is 256
    // transparent pixels * 3 = 768 of 6144 samples.
    d.mean = double(sum) / (double(kW) * kH * channels);
    return d;
}

template <class Graphic> void Read(Graphic& g, const Bytes& bytes) {
    // An encoder helper that fails returns no bytes, and this names that as the cause. ASSERT
    // returns from Read alone: the calling test goes on with a graphic that was not loaded.
    ASSERT_FALSE(bytes.empty()) << "the encoder gave nothing";
    LoadBytes(g, bytes);
}

// Lossy files at the qualities below stay within these of the source
// pixels: a mean of 4 levels over all samples, and 96 levels at worst, met at
// the square's sharp edges, where 4:2:0 chroma halves the colour resolution.
constexpr double kLossyMean = 4.0;
constexpr int kLossyLargest = 96;

// ---------------------------------------------------------------------------
// WebP

Bytes EncodeWebP(bool lossless, bool alpha) {
    const Bytes p = SourcePixels(alpha ? 4 : 3);
    std::uint8_t* out = nullptr;
    std::size_t n = 0;
    if (lossless)
        n = alpha ? WebPEncodeLosslessRGBA(p.data(), kW, kH, kW * 4, &out)
                  : WebPEncodeLosslessRGB(p.data(), kW, kH, kW * 3, &out);
    else
        n = alpha ? WebPEncodeRGBA(p.data(), kW, kH, kW * 4, 90, &out) : WebPEncodeRGB(p.data(), kW, kH, kW * 3, 90, &out);
    // On failure the encoder returns 0, so the result is empty and Read reports it. The copy has
    // to be made before WebPFree releases the buffer.
    Bytes r(out, out + n);
    WebPFree(out);
    return r;
}

// The bytes of a libwebp buffer, which is then freed.
Bytes TakeWebPData(WebPData& data) {
    Bytes r(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    return r;
}

// Two frames; the second, seen only later, has other colours.
Bytes EncodeWebPAnimation() {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(kW, kH, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    // Lossless, so that the first frame can be compared exactly.
    config.lossless = 1;
    for (int i = 0; i < 2; ++i) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.width = kW;
        picture.height = kH;
        // Has to be set before the import: with it the pixels are kept as ARGB, without it they
        // would be turned into YUV and lose colour before the lossless encoder saw them.
        picture.use_argb = 1;
        const Bytes p = SourcePixels(3, i * 100);
        WebPPictureImportRGB(&picture, p.data(), kW * 3);
        // The third argument is the frame's start in milliseconds, 0 and then 100.
        WebPAnimEncoderAdd(encoder, &picture, i * 100, &config);
        WebPPictureFree(&picture);
    }
    // A null frame closes the animation, and its time ends the last frame: 200 - 100 gives that
    // one 100 ms.
    WebPAnimEncoderAdd(encoder, nullptr, 200, nullptr);
    WebPData data;
    WebPDataInit(&data);
    // Assembling needs the encoder still alive; the assembled data is a buffer of its own and
    // outlasts the deletion below.
    WebPAnimEncoderAssemble(encoder, &data);
    WebPAnimEncoderDelete(encoder);
    return TakeWebPData(data);
}

TEST(WebP, LosslessLossyAlphaAndTheFirstFrameOfAnAnimation) {
    {
        TWebPGraphic g;
        Read(g, EncodeWebP(true, false));
        EXPECT_EQ(g.PixelFormat(), TPixelFormat::pf24bit);
        EXPECT_EQ(Compare(g, SourcePixels(3), 3).largest, 0);
    }
    {
        TWebPGraphic g;
        Read(g, EncodeWebP(true, true));
        EXPECT_EQ(g.PixelFormat(), TPixelFormat::pf32bit);
        // Exact for alpha and for each pixel that is not fully transparent; Compare passes over
        // the colour of the others.
        EXPECT_EQ(Compare(g, SourcePixels(4), 4).largest, 0);
    }
    {
        TWebPGraphic g;
        Read(g, EncodeWebP(false, false));
        const Difference d = Compare(g, SourcePixels(3), 3);
        EXPECT_LE(d.mean, kLossyMean);
        EXPECT_LE(d.largest, kLossyLargest);
    }
    {
        TWebPGraphic g;
        Read(g, EncodeWebPAnimation());
        EXPECT_EQ(g.PixelFormat(), TPixelFormat::pf24bit);
        // Seed 0 is the first frame. Had the second been shown, red at x = 0 outside the square
        // would be 100 and not 0.
        EXPECT_EQ(Compare(g, SourcePixels(3, 0), 3).largest, 0);
    }
}

// The ICCP and EXIF chunks of an extended file, added with libwebp's muxer.
Bytes WithChunks(const Bytes& webp, const Bytes& icc, const Bytes& exif) {
    WebPMux* mux = WebPMuxNew();
    const WebPData image{webp.data(), webp.size()}, iccData{icc.data(), icc.size()},
        exifData{exif.data(), exif.size()};
    // The last argument, 1, makes the muxer copy the data, here and for both chunks. An empty
    // profile or EXIF block adds no chunk.
    WebPMuxSetImage(mux, &image, 1);
    if (!icc.empty()) WebPMuxSetChunk(mux, "ICCP", &iccData, 1);
    if (!exif.empty()) WebPMuxSetChunk(mux, "EXIF", &exifData, 1);
    WebPData out;
    WebPDataInit(&out);
    WebPMuxAssemble(mux, &out);
    WebPMuxDelete(mux);
    return TakeWebPData(out);
}

TEST(WebP, ProfileOrientationAndAlphaAreHandedOver) {
    const Bytes p3 = testprofiles::Build(testprofiles::kDisplayP3);
    const Bytes exif = photofixtures::ExifBlock(6);
    TWebPGraphic plain;
    Read(plain, EncodeWebP(true, true));
    // The expected picture is made by hand from the same pixels without chunks: colours to sRGB
    // first, then orientation 6, a quarter turn clockwise.
    TBitmap expected(plain);
    ASSERT_TRUE(ConvertToSRGB(expected, p3.data(), p3.size()));
    ApplyExifOrientation(expected, 6);

    const Bytes file = WithChunks(EncodeWebP(true, true), p3, exif);
    TWebPGraphic g;
    Read(g, file);
    // Read alone hands the profile and the orientation over as facts; applying them is the work of
    // LoadThroughPipeline below.
    EXPECT_EQ(g.DecodedFacts().ColourProfile, p3);
    EXPECT_EQ(g.DecodedFacts().Orientation, 6);
    EXPECT_EQ(g.DecodedFacts().Alpha, TAlphaKind::akStraight);
    LoadThroughPipeline(g, file);
    // An ASSERT, because the loops below run over the turned size, 32 wide and 48 high, and would
    // leave the rows of a picture that was not turned. All four bytes of a pixel are compared,
    // alpha included.
    ASSERT_EQ(g.Width(), kH);
    for (int y = 0; y < kW; ++y)
        for (int x = 0; x < kH; ++x)
            ASSERT_EQ(std::memcmp(g.ScanLine(y) + 4 * x, expected.ScanLine(y) + 4 * x, 4), 0) << x << "," << y;
    EXPECT_EQ(g.AlphaKind(), TAlphaKind::akStraight);
}

// The lossy decoder hands over the rows it reached; the lossless one, on
// a picture this small, none: that file is refused, not filled in silence.
TEST(WebP, AStillPictureCutShortKeepsItsTopRowsAndWarns) {
    {
        const Bytes whole = EncodeWebP(false, false);
        TWebPGraphic full;
        Read(full, whole);
        TWebPGraphic cut;
        std::vector<std::string> warnings;
        // Set before the load, since the warning comes during it. The vector is compared as a
        // whole, so a second warning would fail the test too.
        cut.OnLoadWarning = [&](TObject*, const std::string& w) { warnings.push_back(w); };
        Read(cut, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * 3 / 4)));
        EXPECT_EQ(warnings, std::vector<std::string>{msg::PictureEndsEarly});
        ASSERT_EQ(cut.Height(), kH);
        // The top row lies well inside the three quarters that remain, so it must equal the full
        // file's; the bottom row was not reached and must be zero in each of its 3 * 48 = 144
        // bytes.
        EXPECT_EQ(std::memcmp(cut.ScanLine(0), full.ScanLine(0), 3 * kW), 0) << "the top row as decoded";
        const std::uint8_t* last = cut.ScanLine(kH - 1);
        EXPECT_TRUE(std::all_of(last, last + 3 * kW, [](std::uint8_t v) { return v == 0; })) << "black";
    }
    const Bytes lossless = EncodeWebP(true, false);
    TWebPGraphic refused;
    EXPECT_THROW(LoadBytes(refused, Bytes(lossless.begin(), lossless.begin() + std::ptrdiff_t(lossless.size() * 3 / 4))),
                 EInvalidGraphic);
}

// ---------------------------------------------------------------------------
// HEIF and AVIF

// What a HEIF file may say besides its pixels.
struct HeifExtras {
    heif_orientation orientation = heif_orientation_normal;
    Bytes icc;
    int nclxPrimaries = 0; // with sRGB's curve; 0: no nclx box of ours
};

// Encodes SourcePixels with libheif and returns the file, or no bytes when there is no encoder for
// the format or encoding fails. The orientation goes in as an option for the file; the pixels are
// given unturned.
Bytes EncodeHeif(heif_compression_format format, bool alpha, const HeifExtras& extras = {}) {
    const int channels = alpha ? 4 : 3;
    heif_image* image = nullptr;
    heif_image_create(kW, kH, heif_colorspace_RGB, alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                      &image);
    heif_image_add_plane(image, heif_channel_interleaved, kW, kH, 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const Bytes p = SourcePixels(channels);
    // Copied row by row because libheif chooses the stride, which may be longer than the 48 *
    // channels bytes of a source row.
    for (int y = 0; y < kH; ++y)
        std::copy_n(p.data() + std::size_t(y) * kW * channels, kW * channels, plane + std::size_t(y) * stride);
    if (!extras.icc.empty()) heif_image_set_raw_color_profile(image, "prof", extras.icc.data(), extras.icc.size());
    // Allocated even when no nclx is asked for, so that one free at the end serves both cases.
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    if (extras.nclxPrimaries != 0) {
        heif_nclx_color_profile_set_color_primaries(nclx, std::uint16_t(extras.nclxPrimaries));
        heif_nclx_color_profile_set_transfer_characteristics(nclx, heif_transfer_characteristic_IEC_61966_2_1);
        heif_image_set_nclx_color_profile(image, nclx);
    }
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = extras.orientation;
    if (extras.nclxPrimaries != 0) {
        // The options just point at nclx, so it must live until the encoding is done; it is freed
        // by its own call after them.
        options->output_nclx_profile = nclx;
        options->macOS_compatibility_workaround_no_nclx_profile = 0; // else no nclx box is written
    }
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    Bytes out;
    if (heif_context_get_encoder_for_format(context, format, &encoder).code == heif_error_Ok) {
        heif_encoder_set_lossy_quality(encoder, 95);
        if (heif_context_encode_image(context, image, encoder, options, nullptr).code == heif_error_Ok) {
            // libheif hands the finished file to this callback, which appends it to the Bytes
            // passed as the user pointer. A captureless lambda is needed to serve as a C function
            // pointer, hence no direct use of out.
            heif_writer writer{1, [](heif_context*, const void* data, std::size_t size, void* user) {
                                   auto* b = static_cast<Bytes*>(user);
                                   b->insert(b->end(), static_cast<const std::uint8_t*>(data),
                                             static_cast<const std::uint8_t*>(data) + size);
                                   return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                               }};
            heif_context_write(context, &writer, &out);
        }
        // Released inside the branch, as there is an encoder to release only when the lookup
        // succeeded.
        heif_encoder_release(encoder);
    }
    heif_context_free(context);
    heif_encoding_options_free(options);
    heif_nclx_color_profile_free(nclx);
    heif_image_release(image);
    return out;
}

// libheif's own rendering of a file, every transformation applied: the
// reference for what the load pipeline makes of the stored picture.
TBitmap LibheifRendering(const Bytes& file) {
    TBitmap b;
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    // The context reads from the caller's bytes without copying them, so file must outlive it; it
    // is freed before the return. The chain stops at its first failure and leaves the bitmap
    // empty, which SamePixels then tells from a loaded picture by its size.
    if (heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
        heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code ==
            heif_error_Ok) {
        // Asked of the decoded image and not taken as kW and kH: a quarter turn has already
        // swapped them here.
        const int w = heif_image_get_width(image, heif_channel_interleaved);
        const int h = heif_image_get_height(image, heif_channel_interleaved);
        int stride = 0;
        const std::uint8_t* rows = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        b = MakeBitmap(TPixelFormat::pf24bit, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* q = rows + std::size_t(y) * stride + 3 * x;
                // libheif gives red, green, blue; a bitmap row holds blue, green, red.
                b.ScanLine(y)[3 * x] = q[2], b.ScanLine(y)[3 * x + 1] = q[1], b.ScanLine(y)[3 * x + 2] = q[0];
            }
    }
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(context);
    return b;
}

bool SamePixels(const TBitmap& a, const TBitmap& b) {
    // Equal sizes are settled first, so the loops stay inside both bitmaps.
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.PixelColor(x, y) != b.PixelColor(x, y)) return false;
    return true;
}

// The reader decodes the stored picture and hands irot/imir over as the
// orientation libheif wrote them from; the pipeline then shows what
// libheif shows, and --keep-orientation the stored picture.
TEST(HEIF, TurnsAndMirrorsComeAsTheirOrientation) {
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        const Bytes file = EncodeHeif(heif_compression_HEVC, false, {.orientation = heif_orientation(o), .icc = {}, .nclxPrimaries = 0});
        THEIFGraphic g;
        Read(g, file);
        EXPECT_EQ(g.DecodedFacts().Orientation, o);
        // Still the stored width, even for orientations 5 to 8, which are shown 32 pixels wide.
        EXPECT_EQ(g.Width(), kW);
        THEIFGraphic kept;
        TLoadOptions keep;
        keep.KeepOrientation = true;
        LoadThroughPipeline(kept, file, keep);
        // Compared while g still holds the stored picture; the next load replaces it with the
        // turned one.
        EXPECT_TRUE(SamePixels(kept, g));
        LoadThroughPipeline(g, file);
        EXPECT_TRUE(SamePixels(g, LibheifRendering(file)));
    }
}

TEST(HEIF, ProfilesAndNclxColoursAreHandedOver) {
    const Bytes p3 = testprofiles::Build(testprofiles::kDisplayP3);
    THEIFGraphic plain;
    Read(plain, EncodeHeif(heif_compression_HEVC, false));
    // The plain file holds the same source pixels with no profile, so converting its decoded
    // picture by hand gives what the pipeline should make of the file with the ICC profile.
    TBitmap expected(plain);
    ASSERT_TRUE(ConvertToSRGB(expected, p3.data(), p3.size()));
    {
        THEIFGraphic g;
        const Bytes file = EncodeHeif(heif_compression_HEVC, false, {.orientation = heif_orientation_normal, .icc = p3, .nclxPrimaries = 0});
        Read(g, file);
        EXPECT_EQ(g.DecodedFacts().ColourProfile, p3);
        LoadThroughPipeline(g, file);
        EXPECT_TRUE(SamePixels(g, expected));
    }
    {
        // nclx Display P3 (primaries 12): a profile of those colours, which
        // converts as the ICC one within a level.
        const Bytes file = EncodeHeif(heif_compression_HEVC, false,
                                      {.orientation = heif_orientation_normal, .icc = {}, .nclxPrimaries = 12});
        // The reference starts from this file's own stored picture, so the lossy coding is the
        // same on both sides and the colour conversion is all that is compared.
        THEIFGraphic stored;
        Read(stored, file);
        ASSERT_FALSE(stored.DecodedFacts().ColourProfile.empty());
        TBitmap expected(stored);
        ASSERT_TRUE(ConvertToSRGB(expected, p3.data(), p3.size()));
        THEIFGraphic g;
        LoadThroughPipeline(g, file);
        // The shifts 0, 8 and 16 take red, green and blue out of a TColor. Each is compared on its
        // own, as one level of blue would look like 65536 in the packed value.
        int largest = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int shift : {0, 8, 16})
                    largest = std::max(largest, std::abs(int((g.PixelColor(x, y) >> shift) & 0xFF) -
                                                         int((expected.PixelColor(x, y) >> shift) & 0xFF)));
        EXPECT_LE(largest, 1);
    }
    THEIFGraphic srgb;
    Read(srgb, EncodeHeif(heif_compression_HEVC, false, {.orientation = heif_orientation_normal, .icc = {}, .nclxPrimaries = 1}));
    EXPECT_TRUE(srgb.DecodedFacts().ColourProfile.empty()) << "sRGB's own nclx needs no profile";
}

TEST(HEIF, HevcAndAv1FilesReadWithinTheLossyTolerance) {
    const struct {
        const char* name;
        heif_compression_format format;
        bool alpha;
    } cases[] = {{"HEVC", heif_compression_HEVC, false},
                 {"HEVC with alpha", heif_compression_HEVC, true},
                 {"AV1", heif_compression_AV1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A missing codec counts as a failure, not as a skipped case; continue lets the other
        // formats still be tried.
        if (!heif_have_encoder_for_format(c.format) || !heif_have_decoder_for_format(c.format)) {
            ADD_FAILURE() << "libheif has no " << c.name << " encoder and decoder";
            continue;
        }
        THEIFGraphic g;
        Read(g, EncodeHeif(c.format, c.alpha));
        EXPECT_EQ(g.PixelFormat(), c.alpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
        const Difference d = Compare(g, SourcePixels(c.alpha ? 4 : 3), c.alpha ? 4 : 3);
        EXPECT_LE(d.mean, kLossyMean);
        EXPECT_LE(d.largest, kLossyLargest);
    }
}

// ---------------------------------------------------------------------------
// JPEG XL

Bytes EncodeJxl(bool lossless, bool alpha, int frames = 1) {
    const int channels = alpha ? 4 : 3;
    JxlEncoder* encoder = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = kW;
    info.ysize = kH;
    info.bits_per_sample = 8;
    // Lossless coding needs the original colour space; otherwise the encoder converts the pixels
    // to its internal one, and they would not come back exactly.
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    if (alpha) {
        // JPEG XL carries alpha as an extra channel, so it must be declared here as well as in the
        // four-channel pixel format below.
        info.num_extra_channels = 1;
        info.alpha_bits = 8;
    }
    if (frames > 1) {
        info.have_animation = JXL_TRUE;
        // Ten ticks a second, so each frame's duration of 1 lasts a tenth of a second.
        info.animation.tps_numerator = 10;
        info.animation.tps_denominator = 1;
    }
    // The encoder wants its basic info before the colour encoding, and both before the first
    // frame.
    JxlEncoderSetBasicInfo(encoder, &info);
    JxlColorEncoding colour;
    JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
    JxlEncoderSetColorEncoding(encoder, &colour);
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    if (lossless)
        JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    else
        JxlEncoderSetFrameDistance(settings, 1.0f);
    const JxlPixelFormat format{std::uint32_t(channels), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    for (int i = 0; i < frames; ++i) {
        if (frames > 1) {
            JxlFrameHeader header;
            JxlEncoderInitFrameHeader(&header);
            header.duration = 1;
            JxlEncoderSetFrameHeader(settings, &header);
        }
        const Bytes p = SourcePixels(channels, i * 100);
        JxlEncoderAddImageFrame(settings, &format, p.data(), p.size());
    }
    // Says that no more frames will come; without it the output call below could not finish the
    // file.
    JxlEncoderCloseInput(encoder);
    // 65536 bytes, while a raw frame takes at most 48 * 32 * 4 = 6144. Should the output still not
    // fit, the status is not success and the result is empty, which Read reports.
    Bytes out(1 << 16);
    std::uint8_t* next = out.data();
    std::size_t left = out.size();
    const bool done = JxlEncoderProcessOutput(encoder, &next, &left) == JXL_ENC_SUCCESS;
    out.resize(done ? std::size_t(next - out.data()) : 0);
    JxlEncoderDestroy(encoder);
    return out;
}

TEST(JPEGXL, LosslessLossyAlphaAndTheFirstFrameOfAnAnimation) {
    {
        TJXLGraphic g;
        Read(g, EncodeJxl(true, false));
        EXPECT_EQ(g.PixelFormat(), TPixelFormat::pf24bit);
        EXPECT_EQ(Compare(g, SourcePixels(3), 3).largest, 0);
    }
    {
        TJXLGraphic g;
        Read(g, EncodeJxl(true, true));
        EXPECT_EQ(g.PixelFormat(), TPixelFormat::pf32bit);
        EXPECT_EQ(Compare(g, SourcePixels(4), 4).largest, 0);
    }
    {
        TJXLGraphic g;
        Read(g, EncodeJxl(false, false));
        const Difference d = Compare(g, SourcePixels(3), 3);
        EXPECT_LE(d.mean, kLossyMean);
        EXPECT_LE(d.largest, kLossyLargest);
    }
    {
        TJXLGraphic g;
        Read(g, EncodeJxl(true, false, 2));
        // As with WebP, a decoder that went on to the second frame would show red shifted by 100.
        EXPECT_EQ(Compare(g, SourcePixels(3, 0), 3).largest, 0);
    }
}

// A lossless file tagged with an orientation and an ICC profile: the
// stored picture comes out with both handed over, and the pipeline turns
// and converts it; an sRGB file's numbers stay as they are.
TEST(JPEGXL, OrientationAndProfileAreHandedOver) {
    const Bytes p3 = testprofiles::Build(testprofiles::kDisplayP3);
    const Bytes p = SourcePixels(3);
    JxlEncoder* encoder = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = kW;
    info.ysize = kH;
    info.bits_per_sample = 8;
    info.uses_original_profile = JXL_TRUE;
    info.orientation = JXL_ORIENT_ROTATE_90_CW;
    JxlEncoderSetBasicInfo(encoder, &info);
    // Stands in place of the sRGB colour encoding that EncodeJxl sets: the numbers stay those of
    // SourcePixels, but the file says they are Display P3.
    JxlEncoderSetICCProfile(encoder, p3.data(), p3.size());
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JxlEncoderAddImageFrame(settings, &format, p.data(), p.size());
    JxlEncoderCloseInput(encoder);
    Bytes file(1 << 16);
    std::uint8_t* next = file.data();
    std::size_t left = file.size();
    ASSERT_EQ(JxlEncoderProcessOutput(encoder, &next, &left), JXL_ENC_SUCCESS);
    file.resize(std::size_t(next - file.data()));
    JxlEncoderDestroy(encoder);

    TJXLGraphic g;
    Read(g, file);
    EXPECT_EQ(g.DecodedFacts().Orientation, 6);
    EXPECT_EQ(Compare(g, p, 3).largest, 0) << "the stored picture";
    // Copied before g is loaded again below, which replaces the stored picture this reference is
    // made from.
    TBitmap fromP3(g);
    ASSERT_TRUE(ConvertToSRGB(fromP3, p3.data(), p3.size()));
    ApplyExifOrientation(fromP3, 6);
    LoadThroughPipeline(g, file);
    ASSERT_EQ(g.Width(), kH);
    EXPECT_TRUE(SamePixels(g, fromP3));

    TJXLGraphic srgb;
    LoadThroughPipeline(srgb, EncodeJxl(true, false));
    // The same source numbers, tagged sRGB, must pass through the pipeline untouched.
    EXPECT_EQ(Compare(srgb, p, 3).largest, 0);
}

// ---------------------------------------------------------------------------
// All three

TEST(ModernFormats, SavedPicturesReadBackAndBrokenFilesFailWithTheirClasssMessage) {
    TBitmap b = MakeBitmap(TPixelFormat::pf24bit, kW, kH);
    const Bytes p = SourcePixels(3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const std::uint8_t* q = &p[(std::size_t(y) * kW + x) * 3];
            b.ScanLine(y)[3 * x] = q[2], b.ScanLine(y)[3 * x + 1] = q[1], b.ScanLine(y)[3 * x + 2] = q[0];
        }
    TWebPGraphic webp;
    TJXLGraphic jxl;
    THEIFGraphic heif;
    // The graphic is held by reference, so the three objects above must outlive the table. They
    // are used through TBitmap, yet each saves in its own format.
    const struct {
        const char* name;
        TBitmap& graphic;
        Bytes good;
        const char* message;
        bool lossless;
    } cases[] = {
        {"WebP", webp, EncodeWebP(true, false), webp_msg::Invalid, true},
        {"JPEG XL", jxl, EncodeJxl(true, false), jxl_msg::Invalid, true},
        {"HEIF", heif, EncodeHeif(heif_compression_HEVC, false), heif_msg::Invalid, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.graphic.Assign(&b);
        TMemoryStream saved;
        c.graphic.SaveToStream(saved);
        // A new object of the same class, so the picture must come from the saved stream and not
        // from what the saver still holds.
        std::unique_ptr<TGraphic> again = c.graphic.NewInstance();
        // Saving leaves the stream at its end; without going back to the start there would be
        // nothing to read.
        saved.SetPosition(0);
        again->LoadFromStream(saved);
        const Difference d = Compare(dynamic_cast<TBitmap&>(*again), p, 3);
        if (c.lossless)
            EXPECT_EQ(d.largest, 0);
        else
            EXPECT_LE(d.mean, kLossyMean);

        // The WebP file here is lossless, so half of it must be refused; a lossy one cut short can
        // load with a warning, as the test above shows.
        Bytes cut = c.good;
        cut.resize(cut.size() / 2);
        Bytes garbage = c.good;
        // The first third stays, so the file still begins as its format does and fails further in.
        // The rest follows a fixed pattern, the same on each run: byte 1000 becomes 37000 mod 256
        // = 136.
        for (std::size_t i = garbage.size() / 3; i < garbage.size(); ++i)
            garbage[i] = std::uint8_t(i * 37);
        for (const Bytes& bad : {Bytes{}, Bytes(64, 0), cut, garbage}) {
            // A new graphic for each input: empty, 64 zero bytes, cut and overwritten. Each must
            // give the message of its own class, not one shared by all.
            std::unique_ptr<TGraphic> g = c.graphic.NewInstance();
            EXPECT_RAISES(LoadBytes(*g, bad), EInvalidGraphic, c.message);
        }
    }
}

} // namespace
} // namespace corvelane::test
