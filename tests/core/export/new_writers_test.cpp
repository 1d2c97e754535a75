// The JPEG, WebP, AVIF and JPEG XL rows: what they write is decoded by the
// formats' own libraries (libjpeg-turbo, libwebp, libheif, libjxl), not by
// our readers, and compared with the pane: the size, lossless files exact,
// lossy ones at quality 90 within a PSNR of 38 dB on a photograph-like
// picture, alpha kept where the format holds it.

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <jxl/decode.h>
#include <libheif/heif.h>
#include <webp/decode.h>

#include <cmath>
#include <csetjmp>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/export/export_picture.h"
#include "formats/jxl/jxl_graphic.h"
#include "platform/budgets.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace corvelane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
// The default picture size leaves room for what PhotographLike draws: the sign lies between
// columns 100 and 130 and rows 20 and 60, and the alpha ramp reaches 255 at row 88, before the
// last row.
constexpr int kW = 160, kH = 112;

// Red, green, blue (and alpha) a pixel, top row first.
struct Rgba {
    int width = 0, height = 0;
    // In a source picture this picks the pane's pixel format in PaneOf; in a decoded one it says
    // whether the file declares alpha. The pixels take four bytes either way.
    bool alpha = false;
    Bytes pixels; // 4 bytes a pixel
};

// Smooth shading with fine grain and a sign with short blurred edges, as a
// photograph has; the alpha a soft ramp with a fully transparent band.
Rgba PhotographLike(bool alpha, int width = kW, int height = kH) {
    Rgba p{width, height, alpha, Bytes(std::size_t(width) * height * 4)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* q = &p.pixels[(std::size_t(y) * width + x) * 4];
            // The product of sine and cosine stays within -1 and 1, so t stays within 0 and 1; red
            // then shades from 60 to 210 and green from 90 to 170 before the grain.
            const double t = 0.5 + 0.5 * std::sin(x * 0.07) * std::cos(y * 0.05);
            // The grain is computed from the position, not drawn at random, so each run compares
            // the same picture. The remainder is 0 to 4 and the grain -2 to 2: pixel (1, 0) gives
            // 7919 % 5 = 4, hence +2.
            const int grain = int((x * 7919 + y * 104729) % 5) - 2;
            // A red sign whose edges blur over a few pixels, as a lens draws them.
            const double inside = std::clamp(std::min({x - 100, 130 - x, y - 20, 60 - y}) / 4.0, 0.0, 1.0);
            // The weight "inside" is 0 outside the sign and 1 once four pixels deep in it: at
            // (102, 40) the nearest edge is 2 away, so sign and ground count half each. The grain
            // is added before the clamp, so that the sum cannot wrap round in the byte.
            const auto mix = [&](double sign, double ground) {
                return std::uint8_t(std::clamp(int(inside * sign + (1 - inside) * ground) + grain, 0, 255));
            };
            q[0] = mix(230, 60 + 150 * t);
            q[1] = mix(40, 90 + 80 * (1 - t));
            // This one needs the clamp in tall pictures: at row 529 of the 530-row picture the
            // ground is 569, which becomes 255.
            q[2] = mix(30, 40 + y);
            // The first 16 columns are fully transparent yet keep their colours, which lossless
            // files must give back too. Elsewhere alpha starts at 80 and grows by 2 a row. An
            // opaque picture holds 255, the value the decoders deliver for files without alpha.
            q[3] = alpha ? std::uint8_t(x < 16 ? 0 : std::min(255, 80 + y * 2)) : 255;
        }
    return p;
}

// Builds a bitmap from the picture and assigns it to the caller's pane. It returns that same pane,
// so that the call can stand as an argument of ExportPicture.
TPicture& PaneOf(const Rgba& p, TPicture& pane) {
    TBitmap b;
    b.SetPixelFormat(p.alpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
    b.SetSize(p.width, p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* q = &p.pixels[(std::size_t(y) * p.width + x) * 4];
            // The address is asked of ScanLine for each row, so nothing here depends on how the
            // bitmap orders or pads its rows.
            std::uint8_t* out = b.ScanLine(y) + x * (p.alpha ? 4 : 3);
            // The bitmap holds blue first, the test pictures red first, so the outer two channels
            // change places.
            out[0] = q[2], out[1] = q[1], out[2] = q[0];
            if (p.alpha) out[3] = q[3];
        }
    // The colours were not multiplied by alpha, and the bitmap has to say so before it is assigned
    // to the pane.
    if (p.alpha) b.SetAlphaKind(TAlphaKind::akStraight);
    pane.Assign(&b);
    return pane;
}

// A file that cannot be opened gives an empty vector instead of an exception; the failure then
// shows in the decoder that receives it.
Bytes ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// --- the libraries' own decoders, each into Rgba ---------------------------

struct JpegFacts {
    int lumaH = 0, lumaV = 0; // the first component's sampling factors
    bool progressive = false;
    bool jfif = false;
};

// The manager must stay the first member: libjpeg hands back a pointer to pub, and the error
// handler casts it to the whole struct to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Decodes to RGBA and, if asked, reports what the header says. A fatal libjpeg error jumps back to
// the setjmp branch, which records a test failure and returns a picture of width 0.
Rgba DecodeJpeg(const Bytes& file, JpegFacts* facts = nullptr) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.pub);
    // libjpeg's own error_exit ends the process, and a replacement must not return to the library,
    // hence the jump. It is set after jpeg_std_error, which fills in the whole manager and would
    // overwrite it.
    err.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); };
    Rgba out;
    // setjmp gives 0 on the first pass and 1 when the handler jumps here. It has to come before
    // the first library call that can fail, or the handler would jump through an unset buffer.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        ADD_FAILURE() << "libjpeg refused the file";
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    // These fields are filled in by jpeg_read_header and have to be copied before the decompressor
    // is destroyed, which frees comp_info.
    if (facts != nullptr)
        *facts = {cinfo.comp_info[0].h_samp_factor, cinfo.comp_info[0].v_samp_factor,
                  bool(cinfo.progressive_mode), bool(cinfo.saw_JFIF_marker)};
    // This must stand between reading the header, which sets a default output space, and starting
    // the decompression, which fixes it. The RGBA space is a libjpeg-turbo extension that sets the
    // fourth byte to 255.
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    out = {int(cinfo.output_width), int(cinfo.output_height), false,
           Bytes(std::size_t(cinfo.output_width) * cinfo.output_height * 4)};
    // jpeg_read_scanlines advances output_scanline itself, so the row's address is worked out
    // afresh before each call.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &out.pixels[std::size_t(cinfo.output_scanline) * out.width * 4];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

// Returns an empty picture if libwebp refuses the file. Alpha is read from the header's features,
// because WebPDecodeRGBA delivers four channels for opaque files as well.
Rgba DecodeWebP(const Bytes& file) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK) return {};
    int w = 0, h = 0;
    std::uint8_t* rgba = WebPDecodeRGBA(file.data(), file.size(), &w, &h);
    if (rgba == nullptr) return {};
    // The buffer belongs to libwebp, so its pixels are copied before WebPFree releases it.
    Rgba out{w, h, features.has_alpha != 0, Bytes(rgba, rgba + std::size_t(w) * h * 4)};
    WebPFree(rgba);
    return out;
}

// Also the nclx colour information: primaries and transfer.
Rgba DecodeAvif(const Bytes& file, int* primaries = nullptr, int* transfer = nullptr) {
    // The handle and the image start as null because the releases at the end run on each path,
    // including those where decoding stopped before filling them in.
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    Rgba out;
    // The context reads straight from the caller's bytes, so these must outlive it; it is freed
    // before the function returns.
    if (heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr).code ==
            heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok) {
        heif_color_profile_nclx* nclx = nullptr;
        // Without an nclx profile the two results stay as the caller set them, which is how a test
        // can tell that the information is absent.
        if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok) {
            if (primaries) *primaries = nclx->color_primaries;
            if (transfer) *transfer = nclx->transfer_characteristics;
            heif_nclx_color_profile_free(nclx);
        }
        const bool alpha = heif_image_handle_has_alpha_channel(handle);
        if (heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code ==
            heif_error_Ok) {
            // A row in libheif's plane may be longer than width * 4 bytes, so the rows are copied
            // one by one and the padding is left out.
            int stride = 0;
            const std::uint8_t* rows = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
            out = {heif_image_get_width(image, heif_channel_interleaved),
                   heif_image_get_height(image, heif_channel_interleaved), alpha, {}};
            for (int y = 0; y < out.height; ++y)
                out.pixels.insert(out.pixels.end(), rows + std::size_t(y) * stride,
                                  rows + std::size_t(y) * stride + std::size_t(out.width) * 4);
        }
    }
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(context);
    return out;
}

// libjxl drives the loop: the basic information comes first and sizes the buffer, then the decoder
// asks for that buffer, then it reports the full image.
Rgba DecodeJxl(const Bytes& file) {
    JxlDecoder* decoder = JxlDecoderCreate(nullptr);
    JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
    JxlDecoderSetInput(decoder, file.data(), file.size());
    JxlDecoderCloseInput(decoder);
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    Rgba out;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
        if (status == JXL_DEC_BASIC_INFO) {
            JxlBasicInfo info;
            JxlDecoderGetBasicInfo(decoder, &info);
            out = {int(info.xsize), int(info.ysize), info.alpha_bits > 0, Bytes(std::size_t(info.xsize) * info.ysize * 4)};
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            // The decoder writes into out.pixels from here on, so the vector must not be resized
            // before the full image is reported. Its size fits the format above: four 8-bit
            // channels and unpadded rows.
            JxlDecoderSetImageOutBuffer(decoder, &format, out.pixels.data(), out.pixels.size());
        } else if (status == JXL_DEC_FULL_IMAGE) {
            break;
        } else {
            // The whole file was handed over at once, so a request for more input counts as a
            // failure just as an error does, and gives an empty picture.
            out = {};
            break;
        }
    }
    JxlDecoderDestroy(decoder);
    return out;
}

// The PSNR of the colours of the pixels that show (a fully transparent
// pixel's colour is not kept by every encoder); alpha is compared apart.
double Psnr(const Rgba& got, const Rgba& want) {
    double sum = 0;
    std::size_t samples = 0;
    // The loop runs over the wanted picture and indexes the decoded one alongside, so both must
    // have the same size; callers assert that first.
    for (std::size_t i = 0; i < want.pixels.size(); i += 4) {
        if (want.pixels[i + 3] == 0) continue;
        for (int c = 0; c < 3; ++c) {
            const double e = double(got.pixels[i + c]) - want.pixels[i + c];
            sum += e * e;
        }
        samples += 3;
    }
    // An error of 3 in each sample gives a mean square of 9 and 38.6 dB, which passes the limit of
    // 38; an error of 4 gives 36.1 dB, which does not.
    const double mse = sum / double(samples);
    // Equal pictures would divide by zero, so 99 stands for a perfect match.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Unlike Psnr this also counts the fully transparent pixels, so a band that came back slightly
// opaque shows here.
int LargestAlphaDifference(const Rgba& got, const Rgba& want) {
    int largest = 0;
    for (std::size_t i = 3; i < want.pixels.size(); i += 4)
        largest = std::max(largest, std::abs(int(got.pixels[i]) - int(want.pixels[i])));
    return largest;
}

// Gives each test an empty directory of its own, named after the process so that test programs
// running side by side do not share files. It is removed after each test, so tests can reuse file
// names.
class NewWritersTest : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("corvelane-new-writers-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string File(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

TEST_F(NewWritersTest, EachRowWritesWhatItsFormatsLibraryDecodesLossyOrExact) {
    using F = TExportFormat;
    const struct {
        F format;
        bool lossless;
        bool alpha;
        // Default arguments are not part of a function pointer's type, so DecodeJpeg and
        // DecodeAvif need a lambda around them, while the other two decoders fit as they are.
        Rgba (*decode)(const Bytes&);
    } cases[] = {
        {F::efJPG, false, false, [](const Bytes& b) { return DecodeJpeg(b); }},
        {F::efWEBP, false, false, DecodeWebP},
        {F::efWEBP, false, true, DecodeWebP},
        {F::efWEBP, true, true, DecodeWebP},
        {F::efAVIF, false, false, [](const Bytes& b) { return DecodeAvif(b); }},
        {F::efAVIF, false, true, [](const Bytes& b) { return DecodeAvif(b); }},
        {F::efAVIF, true, true, [](const Bytes& b) { return DecodeAvif(b); }},
        {F::efJXL, false, false, DecodeJxl},
        {F::efJXL, false, true, DecodeJxl},
        {F::efJXL, true, true, DecodeJxl},
    };
    for (const auto& c : cases) {
        const TExportRow& row = ExportRow(c.format);
        SCOPED_TRACE(std::string(row.extension) + (c.lossless ? " lossless" : " quality 90") +
                     (c.alpha ? " with alpha" : ""));
        const Rgba source = PhotographLike(c.alpha);
        TPicture pane;
        TSaveOptions options;
        options.Lossless = c.lossless;
        const std::string file = File(std::string("out") + row.extension);
        ExportPicture(c.format, PaneOf(source, pane), file, {}, options);
        const Rgba got = c.decode(ReadFile(file));
        // The size is asserted, not merely expected: a refused file decodes to an empty picture,
        // and the comparisons below would read past its end.
        ASSERT_EQ(got.width, kW);
        ASSERT_EQ(got.height, kH);
        EXPECT_EQ(got.alpha, c.alpha);
        if (c.lossless) {
            // This covers the alpha and the colours under fully transparent pixels too, which Psnr
            // leaves out.
            EXPECT_EQ(got.pixels, source.pixels);
        } else {
            EXPECT_GE(Psnr(got, source), 38.0);
            if (c.alpha) {
                EXPECT_LE(LargestAlphaDifference(got, source), 8);
            }
        }
    }
}

// Quality picks the chroma sampling unless --chroma says; the Huffman tables
// and the progressive scans as asked; a JFIF header always.
TEST_F(NewWritersTest, JpegChromaFollowsTheQualityUnlessChosenAndProgressiveIsKept) {
    using C = TChromaSubsampling;
    // Qualities 89 and 90 stand on either side of the switch from 4:2:0 to 4:4:4. The last two
    // rows ask for the sampling that the quality alone would not give.
    const struct {
        int quality;
        C chroma;
        bool progressive;
        int sampling; // the luma's sampling factor both ways: 2 for 4:2:0
    } cases[] = {
        {89, C::csByQuality, false, 2}, {90, C::csByQuality, false, 1}, {100, C::csByQuality, true, 1},
        {95, C::cs420, false, 2},       {50, C::cs444, true, 1},
    };
    const Rgba source = PhotographLike(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << " chroma " << int(c.chroma));
        TPicture pane;
        TSaveOptions options;
        options.Quality = c.quality;
        options.Chroma = c.chroma;
        options.Progressive = c.progressive;
        ExportPicture(TExportFormat::efJPG, PaneOf(source, pane), File("q.jpg"), {}, options);
        JpegFacts facts;
        const Rgba got = DecodeJpeg(ReadFile(File("q.jpg")), &facts);
        EXPECT_EQ(got.width, kW);
        EXPECT_EQ(facts.lumaH, c.sampling);
        EXPECT_EQ(facts.lumaV, c.sampling);
        EXPECT_EQ(facts.progressive, c.progressive);
        EXPECT_TRUE(facts.jfif);
    }
}

// A lower quality makes a smaller file in every lossy format.
TEST_F(NewWritersTest, QualityChangesTheFileInEveryLossyFormat) {
    const Rgba source = PhotographLike(false);
    for (const TExportFormat format :
         {TExportFormat::efJPG, TExportFormat::efWEBP, TExportFormat::efAVIF, TExportFormat::efJXL}) {
        SCOPED_TRACE(ExportRow(format).extension);
        std::uintmax_t sizes[2] = {};
        // Both files come from the same picture and differ in quality alone, 30 then 95; the index
        // in the name keeps the second from replacing the first.
        for (int i = 0; i < 2; ++i) {
            TPicture pane;
            TSaveOptions options;
            options.Quality = i == 0 ? 30 : 95;
            const std::string file = File(std::string("q") + std::to_string(i) + ExportRow(format).extension);
            ExportPicture(format, PaneOf(source, pane), file, {}, options);
            sizes[i] = fs::file_size(file);
        }
        EXPECT_LT(sizes[0], sizes[1]);
    }
}

TEST_F(NewWritersTest, AvifSaysItsColoursAreSrgbInItsNclxInformation) {
    for (const bool lossless : {false, true}) {
        SCOPED_TRACE(lossless ? "lossless" : "lossy");
        TPicture pane;
        TSaveOptions options;
        options.Lossless = lossless;
        ExportPicture(TExportFormat::efAVIF, PaneOf(PhotographLike(false), pane), File("c.avif"), {}, options);
        // The start value -1 survives if the file has no nclx profile, so a missing profile fails
        // the checks as a wrong one does.
        int primaries = -1, transfer = -1;
        DecodeAvif(ReadFile(File("c.avif")), &primaries, &transfer);
        EXPECT_EQ(primaries, 1) << "BT.709 primaries";
        EXPECT_EQ(transfer, 13) << "the sRGB transfer";
    }
}

// The PNG level changes only how hard deflate works: without it the file is
// the row's usual one, byte for byte; level 0 stores the rows uncompressed.
TEST_F(NewWritersTest, ThePngLevelChangesOnlyTheDeflateLevel) {
    const Rgba source = PhotographLike(false);
    TPicture pane;
    PaneOf(source, pane);
    ExportPicture(TExportFormat::efPNG, pane, File("usual.png"));
    TSaveOptions stored, usual;
    stored.PngLevel = 0;
    usual.PngLevel = 7; // the writer's own setting
    ExportPicture(TExportFormat::efPNG, pane, File("stored.png"), {}, stored);
    ExportPicture(TExportFormat::efPNG, pane, File("seven.png"), {}, usual);
    EXPECT_EQ(ReadFile(File("seven.png")), ReadFile(File("usual.png")));
    // The raw pixels take 160 * 112 * 3 = 53760 bytes. Stored rows exceed that, since PNG adds a
    // filter byte to each row and its chunks around them; the usual level must come out below it.
    EXPECT_GT(fs::file_size(File("stored.png")), std::uintmax_t(kW) * kH * 3);
    EXPECT_LT(fs::file_size(File("usual.png")), std::uintmax_t(kW) * kH * 3);
}

// The reader decodes on libjxl's thread runner over the job's processor
// budget: the same pixels on one thread and on several, and the same as
// libjxl's own decoder gives. The picture spans several of the format's
// 256 x 256 groups, so that the threads share the work.
TEST_F(NewWritersTest, JxlReaderGivesTheSamePixelsOnEveryProcessorBudget) {
    for (const bool lossless : {false, true}) {
        SCOPED_TRACE(lossless ? "lossless" : "lossy");
        // At 700 by 530 the picture takes three groups across and three down, nine in all.
        const Rgba source = PhotographLike(true, 700, 530);
        TPicture pane;
        TSaveOptions options;
        options.Lossless = lossless;
        ExportPicture(TExportFormat::efJXL, PaneOf(source, pane), File("groups.jxl"), {}, options);
        const Bytes file = ReadFile(File("groups.jxl"));
        // DecodeJxl sets no parallel runner, so this reference is decoded on the calling thread.
        // The lossy round needs it, because there the source itself is not what the file holds.
        const Rgba reference = DecodeJxl(file);
        ASSERT_EQ(reference.width, 700);
        if (lossless) {
            EXPECT_EQ(reference.pixels, source.pixels);
        }
        for (const int processors : {1, 4}) {
            SCOPED_TRACE(processors);
            // The budget has to be in force while LoadFromStream runs, so the scope object is
            // declared before the graphic and lives to the end of the round.
            const TProcessorBudgetScope scope(TProcessorBudget{processors});
            TMemoryStream stream(file);
            TJXLGraphic graphic;
            graphic.LoadFromStream(stream);
            ASSERT_EQ(graphic.Width(), 700);
            ASSERT_EQ(graphic.Height(), 530);
            ASSERT_EQ(graphic.PixelFormat(), TPixelFormat::pf32bit);
            // Differing pixels are counted and checked once, so a broken decoder gives one failure
            // and not up to 371000.
            std::size_t differing = 0;
            for (int y = 0; y < 530; ++y)
                for (int x = 0; x < 700; ++x) {
                    const std::uint8_t* got = graphic.ScanLine(y) + x * 4;
                    const std::uint8_t* want = &reference.pixels[(std::size_t(y) * 700 + x) * 4];
                    // The graphic holds blue first and the reference red first, hence the crossed
                    // indices 0 and 2.
                    differing += got[0] != want[2] || got[1] != want[1] || got[2] != want[0] || got[3] != want[3];
                }
            EXPECT_EQ(differing, 0u);
        }
    }
}

// The reference encoder's published mapping: quality 90 is distance 1, the
// line through (100, 0.1) down to 30, and faster growth below.
TEST(JxlDistanceTest, QualityMapsToDistanceAsTheReferenceEncoderDoes) {
    // From 30 up the distance is 0.1 + 0.09 * (100 - quality): 75 gives 0.1 + 2.25 = 2.35. Below
    // 30 it is 6.4 + 2.5^((30 - quality) / 5) / 6.25: 25 gives 6.4 + 2.5 / 6.25 = 6.8, and 1 has
    // the power 2.5^5.8, about 203.26.
    const struct {
        int quality;
        float distance;
    } cases[] = {{90, 1.0f}, {99, 0.19f}, {75, 2.35f}, {30, 6.4f}, {25, 6.8f}, {1, 6.4f + 203.26f / 6.25f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        EXPECT_NEAR(JxlDistanceOfQuality(c.quality), c.distance, 0.01f);
    }
}

} // namespace
} // namespace corvelane
