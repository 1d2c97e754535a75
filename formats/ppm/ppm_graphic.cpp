/*
 * Reads the Netpbm formats P1 to P7 into a bitmap and writes pictures back as P4 or P6. Loading
 * takes the whole stream into memory, and a cursor over those bytes serves the header fields first
 * and then the samples, so the calls must follow the order of the file. P7 has a header of
 * keywords and takes its own path, while P1 to P6 share one. Both check the picture size and the
 * amount of data left before they allocate, scale samples to 0..255 and fill a local bitmap that
 * is assigned to the graphic only once it is complete. A signature test and a table of extensions
 * describe the formats to the rest of the program.
 */
#include "formats/ppm/ppm_graphic.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/raster_io/raster_io.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/picture_format.h"

namespace corvelane {

namespace {

// A forward-only cursor over the file's bytes. It holds pointers into the caller's vector, so the
// vector must outlive it and must not be resized meanwhile. Malformed input throws PpmInvalid, and
// data that ends too early in the samples throws PpmIncomplete.
class Parser {
public:
    explicit Parser(const std::vector<std::uint8_t>& data)
        : p_(data.data()), end_(data.data() + data.size()) {}

    // A decimal header field after blanks and comments.
    int Field(int lowest, int highest) {
        SkipBlanks();
        if (p_ == end_ || *p_ < '0' || *p_ > '9')
            throw EInvalidGraphic(TMessageCode::PpmInvalid, ppm_msg::Invalid);
        long long v = 0;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
            v = v * 10 + (*p_++ - '0');
            // Testing after each digit stops a long run of digits before v can overflow: v is at
            // most highest when the next digit is added. The digit loop leaves the character after
            // the number unread.
            if (v > highest) throw EInvalidGraphic(TMessageCode::PpmInvalid, ppm_msg::Invalid);
        }
        if (v < lowest) throw EInvalidGraphic(TMessageCode::PpmInvalid, ppm_msg::Invalid);
        return static_cast<int>(v);
    }
    // A plain-text sample; a missing one is a short file.
    int TextSample(int highest) {
        SkipBlanks();
        // Tested here because Field would report the end of the data as an invalid file, not as an
        // incomplete one.
        if (p_ == end_) throw EInvalidGraphic(TMessageCode::PpmIncomplete, ppm_msg::ReadError);
        return Field(0, highest);
    }
    // One bit of a plain bitmap: '0' or '1', blanks between them optional.
    int TextBit() {
        SkipBlanks();
        if (p_ == end_) throw EInvalidGraphic(TMessageCode::PpmIncomplete, ppm_msg::ReadError);
        if (*p_ != '0' && *p_ != '1') throw EInvalidGraphic(TMessageCode::PpmInvalid, ppm_msg::Invalid);
        // Takes a single character, so "0110" gives four bits, where Field would read it as one
        // number.
        return *p_++ - '0';
    }
    // The binary raster starts after exactly one blank.
    void EndOfHeader() {
        // Further blanks must not be skipped: a first sample of 0x20 or 0x0A, or a '#', would be
        // lost as if it were header text.
        if (p_ == end_ || !IsBlank(*p_)) throw EInvalidGraphic(TMessageCode::PpmInvalid, ppm_msg::Invalid);
        ++p_;
    }
    // A header keyword of a PAM file: the next run of non-blank characters.
    std::string Word() {
        // At the end of the data this yields an empty string, which the caller has to reject. The
        // blank that ends the word stays unread, so EndOfLine can still find the line feed right
        // after ENDHDR.
        SkipBlanks();
        const std::uint8_t* start = p_;
        while (p_ != end_ && !IsBlank(*p_))
            ++p_;
        return std::string(start, p_);
    }
    // Moves past the end of the current line (a PAM header line).
    void EndOfLine() {
        while (p_ != end_ && *p_ != '\n')
            ++p_;
        if (p_ == end_) throw EInvalidGraphic(TMessageCode::PpmInvalid, ppm_msg::Invalid);
        ++p_;
    }
    std::size_t Left() const { return std::size_t(end_ - p_); }
    const std::uint8_t* Take(std::size_t n) {
        // Compares with the bytes left and not with p_ + n, which could point beyond the buffer.
        // The pointer returned refers to the file data itself, not to a copy.
        if (std::size_t(end_ - p_) < n)
            throw EInvalidGraphic(TMessageCode::PpmIncomplete, ppm_msg::ReadError);
        const std::uint8_t* r = p_;
        p_ += n;
        return r;
    }
    std::uint8_t Byte() { return *Take(1); }

private:
    static bool IsBlank(std::uint8_t c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }
    void SkipBlanks() {
        while (p_ != end_) {
            if (*p_ == '#') {
                // Stops on the line feed, which the next turn of the outer loop then skips as a
                // blank.
                while (p_ != end_ && *p_ != '\n')
                    ++p_;
            } else if (IsBlank(*p_)) {
                ++p_;
            } else {
                return;
            }
        }
    }
    // p_ never passes end_, so the difference of the two can be cast to an unsigned size.
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

// A PAM file (P7): header lines of a keyword and its value up to ENDHDR,
// then tuples of DEPTH samples, each of one byte, or two (most significant
// first) when MAXVAL is above 255. Depth 1 reads as 8-bit grey, 2 as grey
// and alpha and 4 as RGB and alpha in a 32-bit picture, 3 as 24-bit RGB;
// the tuple type is not needed to tell them apart.
void LoadPam(const std::vector<std::uint8_t>& data, TBitmap& picture) {
    Parser in(data);
    in.Take(2);
    int width = 0, height = 0, depth = 0, maxValue = 0;
    // The keywords may come in any order, and a repeated one replaces the earlier value. If the
    // data ends before ENDHDR, the empty word matches no keyword and throws, so the loop ends.
    for (;;) {
        const std::string key = in.Word();
        if (key == "ENDHDR") break;
        if (key == "WIDTH")
            width = in.Field(1, 0x7FFFFFFF);
        else if (key == "HEIGHT")
            height = in.Field(1, 0x7FFFFFFF);
        else if (key == "DEPTH")
            depth = in.Field(1, 4);
        else if (key == "MAXVAL")
            maxValue = in.Field(1, 65535);
        else if (key != "TUPLTYPE")
            throw EInvalidGraphic(TMessageCode::PpmInvalid, ppm_msg::Invalid);
        // Drops whatever follows the value on the line, and for TUPLTYPE the value itself.
        in.EndOfLine();
    }
    // The raster begins right after the line feed of the ENDHDR line.
    in.EndOfLine();
    // Field accepts nothing below 1 for these four, so a zero means that the keyword was absent.
    if (width == 0 || height == 0 || depth == 0 || maxValue == 0)
        throw EInvalidGraphic(TMessageCode::PpmInvalid, ppm_msg::Invalid);
    const std::size_t sampleBytes = maxValue > 255 ? 2 : 1;
    const std::size_t tupleBytes = sampleBytes * std::size_t(depth);
    const int outBytes = depth == 1 ? 1 : depth == 3 ? 3 : 4;
    CheckPictureSize(width, height, outBytes * 8);
    // Checked before SetSize, so that a short file claiming a huge picture does not cause a large
    // allocation.
    if (std::uint64_t(width) * std::uint64_t(height) * tupleBytes > in.Left())
        throw EInvalidGraphic(TMessageCode::PpmIncomplete, ppm_msg::ReadError);
    picture.SetPixelFormat(depth == 1   ? TPixelFormat::pf8bit
                           : depth == 3 ? TPixelFormat::pf24bit
                                        : TPixelFormat::pf32bit);
    picture.SetSize(width, height);
    if (depth == 1) picture.SetColorTable(GreyColorTable());
    auto eight = [&](const std::uint8_t* s) {
        const unsigned v = sampleBytes == 2 ? GetBE16(s) : s[0];
        // Adding half of maxValue rounds to nearest: with maxValue 1000, a sample of 500 gives
        // (127500 + 500) / 1000 = 128. Larger samples are first limited to maxValue, which keeps
        // the result within a byte.
        return static_cast<std::uint8_t>(
            (std::min<unsigned>(v, unsigned(maxValue)) * 255 + unsigned(maxValue) / 2) / unsigned(maxValue));
    };
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.ScanLine(y);
        const std::uint8_t* t = in.Take(std::size_t(width) * tupleBytes);
        for (int x = 0; x < width; ++x, t += tupleBytes) {
            std::uint8_t* dst = row + std::size_t(x) * outBytes;
            if (depth == 1) {
                dst[0] = eight(t);
            } else if (depth == 2) {
                // Grey with alpha is widened to 32 bits by repeating the grey in the three colour
                // bytes.
                dst[0] = dst[1] = dst[2] = eight(t);
                dst[3] = eight(t + sampleBytes);
            } else {
                // The file has R G B and the bitmap row B G R, so the third sample goes first.
                dst[0] = eight(t + 2 * sampleBytes);
                dst[1] = eight(t + sampleBytes);
                dst[2] = eight(t);
                if (depth == 4) dst[3] = eight(t + 3 * sampleBytes);
            }
        }
    }
}

} // namespace

void TPPMGraphic::LoadFromStream(TStream& stream) {
    ClearFacts();
    const std::vector<std::uint8_t> data = ReadToEnd(stream);
    if (data.size() >= 2 && data[0] == 'P' && data[1] == '7') {
        TBitmap picture;
        LoadPam(data, picture);
        // LoadPam throws on bad input before this point, so a failed load does not replace the
        // picture, although ClearFacts has already run.
        Assign(&picture);
        // Only tuple types with alpha are read at 32 bits.
        if (PixelFormat() == TPixelFormat::pf32bit) Facts().Alpha = TAlphaKind::akStraight;
        return;
    }
    if (data.size() < 2 || data[0] != 'P' || data[1] < '1' || data[1] > '6')
        throw EInvalidGraphic(TMessageCode::PpmInvalid, ppm_msg::Invalid);
    const int kind = data[1] - '0';
    const bool binary = kind >= 4;
    const int channels = kind % 3 == 0 ? 3 : 1; // P3, P6
    const bool bilevel = kind == 1 || kind == 4;
    Parser in(data);
    in.Take(2);
    const int width = in.Field(1, 0x7FFFFFFF);
    const int height = in.Field(1, 0x7FFFFFFF);
    // P1 and P4 have no maximum value in their header; reading one would swallow the first pixels.
    const int maxValue = bilevel ? 1 : in.Field(1, 65535);
    if (binary) in.EndOfHeader();

    const TPixelFormat format = bilevel         ? TPixelFormat::pf1bit
                                : channels == 1 ? TPixelFormat::pf8bit
                                                : TPixelFormat::pf24bit;
    CheckPictureSize(width, height, bilevel ? 1 : channels * 8);
    // Before allocating: the data left must be able to hold the samples (a
    // plain sample takes a digit and, but for the last, a blank; plain bits
    // need no blanks).
    const std::uint64_t samples = std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(channels);
    // For 10 x 2 pixels, P4 needs 2 bytes a row, so 4; P1 needs 20; P6 with maxValue 255 needs 60;
    // P3 needs 2 * 60 - 1 = 119. Width and height are at least 1, so the subtraction cannot wrap.
    const std::uint64_t leastData = binary ? (bilevel ? (std::uint64_t(width) + 7) / 8 * std::uint64_t(height)
                                                      : samples * (maxValue > 255 ? 2 : 1))
                                           : (bilevel ? samples : 2 * samples - 1);
    if (leastData > in.Left()) throw EInvalidGraphic(TMessageCode::PpmIncomplete, ppm_msg::ReadError);
    TBitmap picture;
    picture.SetPixelFormat(format);
    picture.SetSize(width, height);
    if (bilevel) {
        // In P1 and P4 a set bit is black, so index 0 is white and index 1 black, and the bits can
        // be stored unchanged.
        picture.SetColorTable({{255, 255, 255, 0}, {0, 0, 0, 0}});
    } else if (channels == 1) {
        picture.SetColorTable(GreyColorTable());
    }

    const bool wide = maxValue > 255;
    auto sample = [&]() -> std::uint8_t {
        int v = 0;
        if (!binary)
            v = in.TextSample(maxValue);
        else if (wide) {
            v = GetBE16(in.Take(2)); // most significant byte first
        } else
            v = in.Byte();
        // Only binary samples can be above maxValue here, as TextSample has already refused such
        // plain ones.
        if (v > maxValue) v = maxValue;
        return static_cast<std::uint8_t>((v * 255 + maxValue / 2) / maxValue);
    };
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.ScanLine(y);
        if (bilevel) {
            const std::size_t rowBytes = (std::size_t(width) + 7) / 8;
            if (binary) {
                // P4 packs its pixels as the 1-bit row does, leftmost in the highest bit, so whole
                // bytes are copied.
                std::memcpy(row, in.Take(rowBytes), rowBytes);
            } else {
                // The loop below only sets bits, so the row must start at zero. Pixel 10, for
                // example, goes to byte 1, bit 7 - 2 = 5.
                std::memset(row, 0, rowBytes);
                for (int x = 0; x < width; ++x)
                    row[x / 8] |= static_cast<std::uint8_t>(in.TextBit() << (7 - x % 8));
            }
        } else {
            for (int x = 0; x < width; ++x) {
                if (channels == 1) {
                    row[x] = sample();
                } else {
                    // Each call moves the cursor, so these three statements must stay in the
                    // file's order: red, green, blue.
                    row[x * 3 + 2] = sample();
                    row[x * 3 + 1] = sample();
                    row[x * 3] = sample();
                }
            }
        }
    }
    Assign(&picture);
}

void TPPMGraphic::SaveToStream(TStream& stream) const {
    if (Empty()) return;
    const TPixelFormat pf = PixelFormat();
    const bool bilevel = pf == TPixelFormat::pf1bit;
    TBitmap rgb;
    const TBitmap* source = this;
    if (!bilevel) {
        // The conversion to 24 bits works on a copy, because this method must leave the picture
        // itself unchanged. Grey pictures are therefore written as P6 too, and alpha is not
        // written.
        rgb.Assign(this);
        rgb.SetPixelFormat(TPixelFormat::pf24bit);
        source = &rgb;
    }
    CheckedWriter out(stream);
    const std::string header = std::string(bilevel ? "P4\n" : "P6\n") + std::to_string(Width()) + " " +
                               std::to_string(Height()) + (bilevel ? "\n" : "\n255\n");
    out.Write(header.data(), header.size());
    const std::size_t w = std::size_t(Width());
    std::vector<std::uint8_t> line(bilevel ? (w + 7) / 8 : w * 3);
    // A 1-bit row is written with 1 for black: its colour table decides which index that is.
    const bool oneIsBlack = !bilevel || ColorTable().size() < 2 ||
                            (ColorTable()[1].rgbRed + ColorTable()[1].rgbGreen + ColorTable()[1].rgbBlue <
                             ColorTable()[0].rgbRed + ColorTable()[0].rgbGreen + ColorTable()[0].rgbBlue);
    for (int y = 0; y < Height(); ++y) {
        const std::uint8_t* row = source->ScanLine(y);
        if (bilevel) {
            // When index 1 is not the darker colour, each byte is inverted: 0xF0 goes out as 0x0F.
            for (std::size_t i = 0; i < line.size(); ++i)
                line[i] = oneIsBlack ? row[i] : static_cast<std::uint8_t>(~row[i]);
            // Clears the unused low bits of the last byte, which the inversion may have set. For w
            // = 10 the mask is 0xC0, keeping two pixels. A width divisible by 8 must skip this,
            // since a shift by 8 would clear the whole byte.
            if (w % 8) line.back() &= static_cast<std::uint8_t>(0xFF << (8 - w % 8));
        } else {
            for (std::size_t x = 0; x < w; ++x) {
                line[x * 3] = row[x * 3 + 2];
                line[x * 3 + 1] = row[x * 3 + 1];
                line[x * 3 + 2] = row[x * 3];
            }
        }
        out.Write(line.data(), line.size());
    }
    out.Flush();
}

namespace {
// "P1" to "P7", then the white space that ends the magic number.
bool IsNetpbm(const std::uint8_t* data, std::size_t size) {
    // The size test comes first, so the three bytes are read only if they exist.
    return size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7' &&
           (data[2] == ' ' || data[2] == '\t' || data[2] == '\n' || data[2] == '\r');
}
} // namespace

// "pnm" and "pam" are not among the reader pack's extensions: they come
// after the old registry's entries.
const TPictureFormat& NetpbmPictureFormat() {
    using namespace registry_place;
    // Built on the first call and kept afterwards, so the returned reference stays valid for
    // callers that hold on to it.
    static const TPictureFormat format{
        "Netpbm",
        {{"ppm", "Portable pixel map images", kReaderPack + 14, "image/x-portable-pixmap"},
         {"pgm", "Portable grayscale images", kReaderPack + 15, "image/x-portable-graymap"},
         {"pbm", "Portable b&w images", kReaderPack + 16, "image/x-portable-bitmap"},
         {"pnm", "Portable any map images", kLater + 0, "image/x-portable-anymap"},
         {"pam", "Portable arbitrary map images", kLater + 1, "image/x-portable-arbitrarymap"}},
        ClassOf<TPPMGraphic>("TPPMGraphic"),
        ClassOf<TPPMGraphic>("TPPMGraphic"),
        IsNetpbm,
        fcAlpha,
    };
    return format;
}

} // namespace corvelane
