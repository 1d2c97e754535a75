/*
 * Packs and unpacks the run-length bytes of PCX pictures. The encoding side takes one row, or one
 * plane of interleaved pixels, per call and keeps no state between calls. The decoding side checks
 * the header, then has one reader pull the rows in order from the whole pixel stream, because a
 * run may cross a row end. Each row is unpacked into a bitmap according to its bits and planes.
 * The colour table comes last, since finding it depends on where the reader stopped.
 */
#include "formats/pcx/pcx_codec.h"

#include <algorithm>
#include <cstring>

#include "formats/raster_io/raster_io.h"
#include "platform/exceptions.h"

namespace corvelane {

std::size_t EncodePcxRun(const std::uint8_t* source, std::size_t n, std::uint8_t* out) {
    return EncodePcxRun(source, n, 1, out);
}

namespace {

// Step 0 stands for a step known only at run time.
template <std::size_t Step>
std::size_t EncodeRun(const std::uint8_t* source, std::size_t n, std::size_t runtimeStep, std::uint8_t* out) {
    // A non-zero Step makes the stride a compile-time constant in the loops below; runtimeStep
    // counts only when Step is 0.
    const std::size_t step = Step != 0 ? Step : runtimeStep;
    if (n == 0) return 0;
    std::uint8_t* o = out;
    // A lone byte of 0xC0 or more would read as a count byte: it gets a count
    // of 1. Written without a branch: photographs are full of such bytes.
    auto single = [&o](std::uint8_t v) {
        // o[1] is written even when only one byte is kept; the next write then covers it. Output
        // stays within 2 x n, as each source byte accounts for at most two.
        const bool escape = v >= 0xC0;
        o[0] = escape ? std::uint8_t(0xC1) : v;
        o[1] = v;
        o += 1 + escape;
    };
    const std::size_t last = n - 1;
    std::size_t i = 0;
    std::uint8_t v = source[0];
    // v always holds the byte at i. The loop stops at the last byte so that reading i + 1 stays
    // inside the source.
    while (i < last) {
        const std::uint8_t next = source[(i + 1) * step];
        if (next != v) {
            single(v);
            v = next;
            ++i;
            continue;
        }
        // The pair just compared already makes a run of 2. 64 bytes of 05 give FF 05 for the first
        // 63, and the one left over is written alone as 05.
        std::size_t run = 2;
        while (run < 63 && i + run < n && source[(i + run) * step] == v)
            ++run;
        o[0] = static_cast<std::uint8_t>(0xC0 + run);
        o[1] = v;
        o += 2;
        i += run;
        if (i < n) v = source[i * step];
    }
    // i equals last when the final byte belongs to no run; a run that reached the end leaves i at
    // n, with nothing more to write.
    if (i == last) single(v);
    return std::size_t(o - out);
}

} // namespace

std::size_t EncodePcxRun(const std::uint8_t* source, std::size_t n, std::size_t step, std::uint8_t* out) {
    switch (step) {
    case 1:
        return EncodeRun<1>(source, n, 1, out);
    case 3:
        return EncodeRun<3>(source, n, 3, out);
    case 4:
        return EncodeRun<4>(source, n, 4, out);
    default:
        return EncodeRun<0>(source, n, step, out);
    }
}

namespace {

// Reads the run-length stream as one sequence of bytes: some writers let a
// run go on from one row into the next.
class RunReader {
public:
    RunReader(const std::uint8_t* p, const std::uint8_t* end, bool encoded)
        : p_(p), end_(end), encoded_(encoded) {}

    // Whatever a run has left after n bytes stays in pending_ for the next call. When the data
    // ends, the rest of dst is zeroed, so the caller always gets n defined bytes.
    void Fill(std::uint8_t* dst, std::size_t n) {
        while (n > 0) {
            if (pending_ == 0 && !Next()) {
                std::memset(dst, 0, n);
                ranOut_ = true;
                return;
            }
            const std::size_t take = std::min<std::size_t>(n, pending_);
            std::memset(dst, value_, take);
            dst += take;
            n -= take;
            pending_ -= take;
        }
    }
    const std::uint8_t* Position() const { return p_; }
    // The data ended before all that was asked for.
    bool RanOut() const { return ranOut_; }

private:
    // Loads the next run into value_ and pending_. A count byte of C0 gives a run of 0 and still
    // returns true; Fill then takes nothing and calls again. A count byte with no value after it
    // counts as the end of the data.
    bool Next() {
        if (p_ == end_) return false;
        const std::uint8_t b = *p_++;
        if (!encoded_ || b < 0xC0) {
            value_ = b;
            pending_ = 1;
            return true;
        }
        if (p_ == end_) return false;
        value_ = *p_++;
        pending_ = b & 0x3F;
        return true;
    }
    // Both pointers borrow the caller's buffer, which must outlive the reader.
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    bool encoded_;
    std::uint8_t value_ = 0;
    std::size_t pending_ = 0;
    bool ranOut_ = false;
};

// Never returns: the checks in DecodePcx rely on this to stop at the first bad field.
void Fail(const char* message, TMessageCode code = TMessageCode::PcxInvalid) {
    throw EInvalidGraphic(code, message);
}

bool Supported(int bits, int planes) {
    if (bits == 8) return planes == 1 || planes == 3 || planes == 4;
    if (bits == 1) return planes >= 1 && planes <= 4;
    return (bits == 2 || bits == 4) && planes == 1;
}

// Turns the file's red, green, blue order into blue first. The table has 256 entries whatever
// count is.
std::vector<TRGBQuad> ReadTriples(const std::uint8_t* p, int count) {
    std::vector<TRGBQuad> table(256);
    for (int i = 0; i < count; ++i)
        table[i] = TRGBQuad{p[i * 3 + 2], p[i * 3 + 1], p[i * 3], 0};
    return table;
}

} // namespace

int DecodePcx(const std::vector<std::uint8_t>& file, const PcxMessages& messages, TBitmap& picture,
              bool& incomplete) {
    using namespace pcx;
    if (file.size() < HeaderSize) Fail(messages.truncatedHeader);
    const std::uint8_t* h = file.data();
    if (h[Manufacturer] != kManufacturer) Fail(messages.identification);
    const int xMin = GetLE16(h + XMin), xMax = GetLE16(h + XMax);
    const int yMin = GetLE16(h + YMin), yMax = GetLE16(h + YMax);
    if (xMax < xMin) Fail(messages.width);
    if (yMax < yMin) Fail(messages.height);
    const int bits = h[PlaneBits];
    const int planes = h[Planes];
    if (h[Encoding] > 1 || !Supported(bits, planes)) Fail(messages.unsupported, TMessageCode::PcxUnsupported);
    // Both edges are inclusive: 0 to 639 is 640 pixels. With the order checked above, the size is
    // at least 1 x 1.
    const int width = xMax - xMin + 1;
    const int height = yMax - yMin + 1;
    const std::size_t bytesPerLine = GetLE16(h + BytesPerLine);
    // Guarantees that the unpacking loops below stay inside each plane: 10 pixels of 4 bits need
    // 40 bits, so at least 5 bytes per line.
    if (bytesPerLine * 8 < std::size_t(width) * bits) Fail(messages.tooWide, TMessageCode::PcxUnsupported);

    // Missing data at the end reads as 0, but a file too short to hold its
    // picture even at the best run-length ratio (63 bytes from 2) is refused
    // before anything is allocated: its height cannot be right.
    const std::uint64_t decoded = std::uint64_t(bytesPerLine) * planes * height;
    // For example, 640 x 480 in one 8-bit plane is 307200 bytes, at least 4877 pairs, so 9754
    // bytes must follow the header.
    if (2 * ((decoded + 62) / 63) > file.size() - HeaderSize) Fail(messages.height);

    const int totalBits = bits * planes;
    const TPixelFormat format = totalBits == 1   ? TPixelFormat::pf1bit
                                : totalBits <= 8 ? TPixelFormat::pf8bit
                                                 : TPixelFormat::pf24bit;
    CheckPictureSize(width, height,
                     format == TPixelFormat::pf1bit   ? 1
                     : format == TPixelFormat::pf8bit ? 8
                                                      : 24);
    // Built apart from picture, which is left untouched if anything throws before the final
    // Assign.
    TBitmap result;
    result.SetPixelFormat(format);
    result.SetSize(width, height);

    RunReader reader(h + HeaderSize, h + file.size(), h[Encoding] == 1);
    std::vector<std::uint8_t> line(bytesPerLine * planes);
    for (int y = 0; y < height; ++y) {
        // Reads whole lines, padding and a fourth plane included, even though those are not shown;
        // otherwise the next row would start at the wrong byte.
        reader.Fill(line.data(), line.size());
        std::uint8_t* row = result.ScanLine(y);
        if (totalBits == 1 || (bits == 8 && planes == 1)) {
            std::memcpy(row, line.data(), totalBits == 1 ? (std::size_t(width) + 7) / 8 : std::size_t(width));
        } else if (bits == 8) {
            const std::uint8_t* r = line.data();
            const std::uint8_t* g = r + bytesPerLine;
            const std::uint8_t* b = g + bytesPerLine;
            for (int x = 0; x < width; ++x) {
                row[x * 3] = b[x];
                row[x * 3 + 1] = g[x];
                row[x * 3 + 2] = r[x];
            }
        } else if (planes == 1) { // 2 or 4 bits packed, leftmost pixel in the high bits
            const int perByte = 8 / bits;
            const int mask = (1 << bits) - 1;
            for (int x = 0; x < width; ++x) {
                // With 2 bits, pixel 1 is shifted by (4 - 1 - 1) x 2 = 4, which brings down bits 4
                // and 5.
                const int shift = (perByte - 1 - x % perByte) * bits;
                row[x] = static_cast<std::uint8_t>((line[x / perByte] >> shift) & mask);
            }
        } else { // 1 bit in each of 2 to 4 planes: plane p holds bit p of the index
            for (int x = 0; x < width; ++x) {
                // Bits 1, 0, 1 from planes 0, 1, 2 make index 5.
                int index = 0;
                for (int p = 0; p < planes; ++p)
                    index |= ((line[p * bytesPerLine + x / 8] >> (7 - x % 8)) & 1) << p;
                row[x] = static_cast<std::uint8_t>(index);
            }
        }
    }

    incomplete = reader.RanOut();
    // The 256-colour block sits 769 bytes before the end, after the pixel data.
    const std::size_t dataEnd = std::size_t(reader.Position() - h);
    // Below 8 bits in all, or in 24-bit files, a pixel byte could happen to equal the marker, so
    // the block counts only if the pixels ended before it. With 8 bits the marker is enough, even
    // when short pixel data made the reader run into the block.
    const bool hasBlock = file.size() >= HeaderSize + kPaletteBlockSize &&
                          file[file.size() - kPaletteBlockSize] == kPaletteMarker &&
                          (totalBits == 8 || dataEnd <= file.size() - kPaletteBlockSize);
    const std::uint8_t* block = file.data() + file.size() - kPaletteBlockSize + 1;
    if (totalBits == 8) {
        if (hasBlock) {
            result.SetColorTable(ReadTriples(block, 256));
        } else {
            result.SetColorTable(GreyColorTable());
        }
    } else if (totalBits == 1) {
        // Two equal header colours would make the picture a single flat colour, so black and white
        // replace them.
        const bool headerDistinct = std::memcmp(h + EgaPalette, h + EgaPalette + 3, 3) != 0;
        std::vector<TRGBQuad> table = hasBlock ? ReadTriples(block, 2)
                                      : headerDistinct
                                          ? ReadTriples(h + EgaPalette, 2)
                                          : std::vector<TRGBQuad>{{0, 0, 0, 0}, {255, 255, 255, 0}};
        table.resize(2);
        result.SetColorTable(table);
    } else if (totalBits < 8) {
        // Indexes here have at most 4 bits, so the header's 16 colours cover them all.
        std::vector<TRGBQuad> table = ReadTriples(h + EgaPalette, 16);
        const bool allZero =
            std::all_of(h + EgaPalette, h + EgaPalette + 48, [](std::uint8_t b) { return b == 0; });
        if (allZero) {
            const std::vector<TRGBQuad> vga = ToColorTable(VGAPaletteEntries16());
            std::copy(vga.begin(), vga.end(), table.begin());
        }
        result.SetColorTable(table);
    }
    picture.Assign(&result);
    // May exceed the bitmap's own depth: four planes of 8 bits return 32 for a 24-bit picture.
    return totalBits;
}

} // namespace corvelane
