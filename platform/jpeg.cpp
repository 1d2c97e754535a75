// JPEG through libjpeg-turbo. libjpeg reports fatal errors through a callback
// that must not return; ours longjmps back into the small C-style functions
// below, which hold no C++ objects, and the caller turns the failure into an
// exception. The library never calls exit().

#include "platform/jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include <jpeglib.h>
// The message codes, to tell a file that ends early from other warnings.
#include <jerror.h>

#include "platform/exceptions.h"
#include "platform/orientation.h"
#include "platform/persistent_access.h"
#include "platform/picture_format.h"
#include "platform/stream_bytes.h"

namespace corvelane {

namespace {

// A progressive file can hold thousands of tiny scans that each cost a full
// pass over the picture; no real encoder writes more than a few dozen.
constexpr long kMaxScans = 500;
// Our own code for that refusal, beyond the library's message codes.
constexpr int kTooManyScans = -1;

// What the user is told for the library's message codes: its common ones
// have words of their own, any other is an incorrect file with the
// library's text.
TMessageCode ReasonCode(int code) {
    switch (code) {
    case kTooManyScans:
        return TMessageCode::JpegTooManyScans;
    case JERR_NO_SOI:
        return TMessageCode::JpegNotJpeg;
    case JERR_INPUT_EOF:
    case JERR_INPUT_EMPTY:
        return TMessageCode::JpegIncomplete;
    case JERR_NO_IMAGE:
        return TMessageCode::JpegNoImage;
    case JERR_SOF_UNSUPPORTED:
    case JERR_NOT_COMPILED:
    case JERR_NOTIMPL:
        return TMessageCode::JpegUnsupportedProcess;
    case JERR_BAD_PRECISION:
        return TMessageCode::JpegUnsupportedPrecision;
    case JERR_ARITH_NOTIMPL:
        return TMessageCode::JpegArithmetic;
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW:
        return TMessageCode::JpegTooLarge;
    default:
        return TMessageCode::JpegInvalid;
    }
}

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    // The library's code for the message (JERR_...), or kTooManyScans.
    int code;
    // The data ended before the picture did; the library filled the rest.
    bool incomplete;
};

extern "C" void OnError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    err->code = cinfo->err->msg_code;
    std::longjmp(err->jump, 1);
}

// Warnings do not stop decoding. Of them only those saying that the data
// ran out matter to the user, who sees a grey part where the picture ends;
// stray bytes between markers, which many cameras write, change nothing.
extern "C" void OnMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return; // trace messages
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)
        reinterpret_cast<ErrorManager*>(cinfo->err)->incomplete = true;
}

extern "C" void OnProgressMonitor(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (cinfo->is_decompressor && d->input_scan_number > kMaxScans) {
        auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
        std::snprintf(err->message, sizeof err->message, "Trop de passes dans le fichier JPEG");
        err->code = kTooManyScans;
        std::longjmp(err->jump, 1);
    }
}

struct Decoder {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
    bool created = false;
    // The embedded colour profile (APP2 markers joined by the library), malloc'ed.
    JOCTET* icc = nullptr;
    unsigned int iccSize = 0;
};

// Reads the header and chooses the output; false on a library error.
bool BeginDecode(Decoder& d, const unsigned char* data, unsigned long size) {
    d.cinfo.err = jpeg_std_error(&d.err.pub);
    d.err.pub.error_exit = OnError;
    d.err.pub.emit_message = OnMessage;
    d.err.message[0] = '\0';
    d.err.code = 0;
    d.err.incomplete = false;
    if (setjmp(d.err.jump)) return false;
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    d.progress.progress_monitor = OnProgressMonitor;
    d.cinfo.progress = &d.progress;
    // Multi-scan files keep every coefficient in memory (2 bytes a sample);
    // past this the library fails cleanly instead of taking all there is.
    d.cinfo.mem->max_memory_to_use = static_cast<long>(std::min<std::size_t>(
        3 * PictureSizeLimit(), static_cast<std::size_t>(std::numeric_limits<long>::max())));
    jpeg_mem_src(&d.cinfo, data, size);
    // Exif (its orientation) and the colour profile, kept for after the pixels.
    jpeg_save_markers(&d.cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&d.cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&d.cinfo, TRUE);
    // A damaged profile is only a warning: the picture keeps its numbers.
    if (!jpeg_read_icc_profile(&d.cinfo, &d.icc, &d.iccSize)) d.icc = nullptr, d.iccSize = 0;
    // Full size, accurate integer transform, fancy upsampling and block smoothing (the defaults).
    d.cinfo.dct_method = JDCT_ISLOW;
    d.cinfo.do_fancy_upsampling = TRUE;
    d.cinfo.do_block_smoothing = TRUE;
    d.cinfo.scale_num = d.cinfo.scale_denom = 1;
    if (d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK)
        d.cinfo.out_color_space = JCS_CMYK;
    else
        d.cinfo.out_color_space = JCS_EXT_BGR;
    // The size the rows will have, known before anything is allocated for them.
    jpeg_calc_output_dimensions(&d.cinfo);
    return true;
}

// Decodes into rows[y] (BGR, or CMYK into cmykRow then converted); false on a library error.
// rowsDone hears of each row decoded; what it raises passes on, outside the
// library (the caller then ends the decoder).
bool ReadRows(Decoder& d, unsigned char** rows, unsigned char* cmykRow,
              const std::function<void(JDIMENSION rows)>& rowsDone) {
    if (setjmp(d.err.jump)) return false;
    const JDIMENSION width = d.cinfo.output_width, height = d.cinfo.output_height;
    jpeg_start_decompress(&d.cinfo);
    const bool cmyk = d.cinfo.out_color_space == JCS_CMYK;
    // The rows were made for the size and samples announced before starting.
    if (d.cinfo.output_width != width || d.cinfo.output_height != height ||
        d.cinfo.output_components != (cmyk ? 4 : 3)) {
        std::snprintf(d.err.message, sizeof d.err.message, "Fichier JPEG incorrect");
        return false;
    }
    // Adobe writes CMYK inverted (0 is full ink); files without its marker are taken as plain.
    const bool inverted = d.cinfo.saw_Adobe_marker;
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        unsigned char* target = rows[d.cinfo.output_scanline];
        if (!cmyk) {
            jpeg_read_scanlines(&d.cinfo, &target, 1);
            rowsDone(d.cinfo.output_scanline);
            continue;
        }
        unsigned char* in = cmykRow;
        jpeg_read_scanlines(&d.cinfo, &in, 1);
        for (JDIMENSION x = 0; x < d.cinfo.output_width; ++x) {
            unsigned c = in[4 * x], m = in[4 * x + 1], yy = in[4 * x + 2], k = in[4 * x + 3];
            if (!inverted) c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
            target[3 * x] = static_cast<unsigned char>((yy * k + 127) / 255);
            target[3 * x + 1] = static_cast<unsigned char>((m * k + 127) / 255);
            target[3 * x + 2] = static_cast<unsigned char>((c * k + 127) / 255);
        }
        rowsDone(d.cinfo.output_scanline);
    }
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

// The orientation of the first Exif APP1 marker, 0 without one. Read
// before decoding: finishing the decode frees the saved markers.
int ExifOrientationOf(const Decoder& d) {
    static constexpr char kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    for (jpeg_saved_marker_ptr m = d.cinfo.marker_list; m != nullptr; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= sizeof kExif &&
            std::memcmp(m->data, kExif, sizeof kExif) == 0)
            return ReadExifOrientation(m->data, m->data_length);
    return 0;
}

void EndDecode(Decoder& d) {
    if (d.created) jpeg_destroy_decompress(&d.cinfo);
    d.created = false;
    std::free(d.icc);
    d.icc = nullptr;
}

struct Encoder {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bool created = false;
};

// What the encoder is asked for: the quality, 4:4:4 or 4:2:0 colour
// planes, one scan or progressive scans. Huffman tables are always
// optimised for the picture: a second pass over the coefficients that
// makes files a few per cent smaller at no cost in quality.
struct EncodeSettings {
    int quality;
    bool fullChroma;
    bool progressive;
};

bool Encode(Encoder& e, const unsigned char* const* rows, int width, int height, const EncodeSettings& settings) {
    e.cinfo.err = jpeg_std_error(&e.err.pub);
    e.err.pub.error_exit = OnError;
    e.err.pub.emit_message = OnMessage;
    if (setjmp(e.err.jump)) return false;
    jpeg_create_compress(&e.cinfo);
    e.created = true;
    jpeg_mem_dest(&e.cinfo, &e.buffer, &e.size);
    e.cinfo.image_width = static_cast<JDIMENSION>(width);
    e.cinfo.image_height = static_cast<JDIMENSION>(height);
    e.cinfo.input_components = 3;
    e.cinfo.in_color_space = JCS_EXT_BGR;
    // The defaults: YCbCr with a JFIF header, 4:2:0.
    jpeg_set_defaults(&e.cinfo);
    jpeg_set_quality(&e.cinfo, settings.quality, TRUE);
    if (settings.fullChroma)
        for (int c = 0; c < e.cinfo.num_components; ++c)
            e.cinfo.comp_info[c].h_samp_factor = e.cinfo.comp_info[c].v_samp_factor = 1;
    e.cinfo.optimize_coding = TRUE;
    if (settings.progressive) jpeg_simple_progression(&e.cinfo);
    jpeg_start_compress(&e.cinfo, TRUE);
    while (e.cinfo.next_scanline < e.cinfo.image_height) {
        auto* row = const_cast<unsigned char*>(rows[e.cinfo.next_scanline]);
        jpeg_write_scanlines(&e.cinfo, &row, 1);
    }
    jpeg_finish_compress(&e.cinfo);
    return true;
}

void EndEncode(Encoder& e) {
    if (e.created) jpeg_destroy_compress(&e.cinfo);
    std::free(e.buffer);
    e.buffer = nullptr;
}

} // namespace

TJPEGImage::TJPEGImage() : bitmap_(std::make_unique<TBitmap>()) {
    bitmap_->SetPixelFormat(TPixelFormat::pf24bit);
}
TJPEGImage::~TJPEGImage() = default;

int TJPEGImage::Width() const {
    return bitmap_->Width();
}
int TJPEGImage::Height() const {
    return bitmap_->Height();
}
// A JPEG picture's size comes from its file; setting it is ignored, as on the old platform.
void TJPEGImage::SetWidth(int) {}
void TJPEGImage::SetHeight(int) {}
bool TJPEGImage::Empty() const {
    return bitmap_->Empty();
}
const TBitmap& TJPEGImage::Bitmap() const {
    return *bitmap_;
}

void TJPEGImage::LoadFromStream(TStream& stream) {
    ClearFacts();
    const detail::StreamBytes bytes(stream);
    Progress(TProgressStage::psStarting, 0, false, TRect{}, "");
    Decoder d;
    const auto fail = [&d](const char* fallback) {
        const bool said = d.err.message[0] != '\0';
        std::string text = said ? d.err.message : fallback;
        const TMessageCode code = said ? ReasonCode(d.err.code) : TMessageCode::JpegInvalid;
        EndDecode(d);
        throw EInvalidGraphic(code, text, said ? std::vector<std::string>{text} : std::vector<std::string>{});
    };
    if (!BeginDecode(d, bytes.data(), static_cast<unsigned long>(bytes.size())))
        fail("Fichier JPEG incorrect");
    const int orientation = ExifOrientationOf(d);

    auto picture = std::make_unique<TBitmap>();
    try {
        // The guard comes before the library allocates anything for the picture.
        CheckPictureSize(d.cinfo.output_width, d.cinfo.output_height, 24);
        picture->SetPixelFormat(TPixelFormat::pf24bit);
        picture->SetSize(static_cast<int>(d.cinfo.output_width), static_cast<int>(d.cinfo.output_height));
    } catch (...) {
        EndDecode(d);
        throw;
    }
    std::vector<unsigned char*> rows(d.cinfo.output_height);
    for (JDIMENSION y = 0; y < d.cinfo.output_height; ++y)
        rows[y] = picture->ScanLine(static_cast<int>(y));
    std::vector<unsigned char> cmykRow(
        d.cinfo.out_color_space == JCS_CMYK ? 4 * std::size_t(d.cinfo.output_width) : 0);
    // The progress notification once a percent more of the rows is done; a
    // handler that raises (a cancelled load) stops the decoding there.
    const JDIMENSION height = d.cinfo.output_height;
    const auto rowsDone = [this, height, reported = 0u](JDIMENSION done) mutable {
        const unsigned percent = static_cast<unsigned>(std::uint64_t(done) * 100 / height);
        if (percent == reported || !OnProgress) return;
        reported = percent;
        Progress(TProgressStage::psRunning, static_cast<std::uint8_t>(percent), false, TRect{}, "");
    };
    bool read = false;
    try {
        read = ReadRows(d, rows.data(), cmykRow.data(), rowsDone);
    } catch (...) {
        EndDecode(d);
        throw;
    }
    if (!read) fail("Fichier JPEG incorrect");
    Facts().Orientation = orientation;
    if (d.icc != nullptr) Facts().ColourProfile.assign(d.icc, d.icc + d.iccSize);
    const bool incomplete = d.err.incomplete;
    EndDecode(d);

    bitmap_ = std::move(picture);
    Progress(TProgressStage::psEnding, 100, false, TRect{}, "");
    if (incomplete) LoadWarning(kJPEGIncomplete);
    Changed();
}

void TJPEGImage::SaveToStream(TStream& stream) const {
    if (Empty()) return;
    std::vector<const unsigned char*> rows(static_cast<std::size_t>(Height()));
    for (int y = 0; y < Height(); ++y)
        rows[static_cast<std::size_t>(y)] = bitmap_->ScanLine(y);
    Encoder e;
    const int quality = std::clamp(SaveOptions.Quality.value_or(CompressionQuality), kLowestQuality, kHighestQuality);
    const TChromaSubsampling chroma = SaveOptions.Chroma;
    const bool fullChroma = chroma == TChromaSubsampling::cs444 ||
                            (chroma == TChromaSubsampling::csByQuality && quality >= kFullChromaQuality);
    if (!Encode(e, rows.data(), Width(), Height(), {quality, fullChroma, SaveOptions.Progressive})) {
        const std::string text = e.err.message;
        EndEncode(e);
        throw EInvalidGraphic(TMessageCode::JpegWriteFailed, text, {text});
    }
    try {
        stream.WriteBuffer(e.buffer, e.size);
    } catch (...) {
        EndEncode(e);
        throw;
    }
    EndEncode(e);
}

void TJPEGImage::Assign(const TPersistent* source) {
    if (const auto* other = dynamic_cast<const TJPEGImage*>(source)) {
        *bitmap_ = *other->bitmap_;
        CompressionQuality = other->CompressionQuality;
        SaveOptions = other->SaveOptions;
        Changed();
        return;
    }
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
        auto copy = std::make_unique<TBitmap>(*bitmap);
        copy->SetPixelFormat(TPixelFormat::pf24bit);
        bitmap_ = std::move(copy);
        Changed();
        return;
    }
    TGraphic::Assign(source);
}

bool TJPEGImage::AssignTo(TPersistent* dest) const {
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        bitmap->Assign(bitmap_.get());
        return true;
    }
    return false;
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& r) const {
    bitmap_->Draw(canvas, r);
}

// A JPEG file starts with its start-of-image marker FF D8 and the next
// marker's FF.
bool IsJPEG(const std::uint8_t* data, std::size_t size) {
    return StartsWith(data, size, "\xFF\xD8\xFF", 3);
}

const TPictureFormat& JPEGPictureFormat() {
    using namespace registry_place;
    static const TPictureFormat format{
        "JPEG",
        {{"jpeg", "Fichier image JPEG", kJPEG, "image/jpeg"},
         {"jpg", "Fichier image JPEG", kJPEG + 1, "image/jpeg", "File Interchange Format"},
         {"jpe", "Fichier image JPEG", kLater + 4, "image/jpeg"},
         {"jfif", "Fichier image JPEG", kLater + 5, "image/jpeg"}},
        ClassOf<TJPEGImage>("TJPEGImage"),
        ClassOf<TJPEGImage>("TJPEGImage"),
        IsJPEG,
        fcOrientation | fcProfile,
    };
    return format;
}

} // namespace corvelane
