// Encoding the image data: rows built from the header's planes, filtered,
// deflated and cut into IDAT chunks of exactly IdatLimit bytes but the last.

#include <zlib.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "formats/png/png_format.h"

namespace corvelane {

using namespace png;

namespace {

std::string ZlibText(const z_stream& z, int ret) {
    return z.msg ? std::string(z.msg) : "zlib error " + std::to_string(ret);
}

// The filter outputs of one row. Each output buffer holds the filter type byte
// first, so a filtered row goes to deflate in one piece.
class RowFilter {
public:
    RowFilter(std::uint8_t filters, std::size_t rowBytes, int bpp)
        : filters_(filters), bpp_(std::size_t(bpp)), prev_(rowBytes + 1, 0) {
        for (int f = 1; f <= 4; ++f)
            if (filters_ & (1 << f)) {
                out_[f].assign(rowBytes + 1, 0);
                out_[f][0] = std::uint8_t(f);
            }
    }

    // Starts a pass: the row before the first row of a pass is all zeros.
    void Reset() { std::memset(prev_.data() + 1, 0, prev_.size() - 1); }

    // Filters raw (n bytes) and returns the chosen output, type byte first.
    const std::uint8_t* Filter(const std::uint8_t* raw, std::size_t n) {
        const std::uint8_t* up = prev_.data() + 1;
        const std::size_t b = bpp_ < n ? bpp_ : n;
        if (filters_ & (1 << 1)) {
            std::uint8_t* o = out_[1].data() + 1;
            for (std::size_t i = 0; i < b; ++i)
                o[i] = raw[i];
            for (std::size_t i = b; i < n; ++i)
                o[i] = std::uint8_t(raw[i] - raw[i - bpp_]);
        }
        if (filters_ & (1 << 2)) {
            std::uint8_t* o = out_[2].data() + 1;
            for (std::size_t i = 0; i < n; ++i)
                o[i] = std::uint8_t(raw[i] - up[i]);
        }
        if (filters_ & (1 << 3)) {
            std::uint8_t* o = out_[3].data() + 1;
            for (std::size_t i = 0; i < b; ++i)
                o[i] = std::uint8_t(raw[i] - (up[i] >> 1));
            for (std::size_t i = b; i < n; ++i)
                o[i] = std::uint8_t(raw[i] - ((unsigned(raw[i - bpp_]) + up[i]) >> 1));
        }
        if (filters_ & (1 << 4)) {
            std::uint8_t* o = out_[4].data() + 1;
            for (std::size_t i = 0; i < b; ++i)
                o[i] = std::uint8_t(raw[i] - PaethPredictor(0, up[i], 0));
            for (std::size_t i = b; i < n; ++i)
                o[i] = std::uint8_t(raw[i] - PaethPredictor(raw[i - bpp_], up[i], up[i - bpp_]));
        }
        // The raw row becomes the output of filter type 0 and the next row's "up".
        std::memcpy(prev_.data() + 1, raw, n);
        const int choice = Choose(n);
        return choice == 0 ? prev_.data() : out_[choice].data();
    }

private:
    // Repeated neighbours: positions j from 2 on whose byte equals one of the
    // two before it.
    static int RunCount(const std::uint8_t* o, std::size_t n) {
        int run = 0;
        for (std::size_t j = 2; j < n; ++j)
            if (o[j] == o[j - 1] || o[j] == o[j - 2]) ++run;
        return run;
    }

    // The filter type with the most repeated neighbours; ties keep the lower
    // type, and type 0 stays when no filter in the set scores above 0, even
    // when 0 is not in the set. A set of one filter takes it without counting.
    int Choose(std::size_t n) const {
        const unsigned set = filters_ & 0x1F;
        if (set == 0 || set == 1) return 0;
        int best = 0;
        int longest = 0;
        for (int f = 0; f <= 4; ++f) {
            if (!(set & (1u << f))) continue;
            if (set == (1u << f)) return f;
            const int run = RunCount(f == 0 ? prev_.data() + 1 : out_[f].data() + 1, n);
            if (run > longest) {
                best = f;
                longest = run;
            }
        }
        return best;
    }

    std::uint8_t filters_;
    std::size_t bpp_;
    std::vector<std::uint8_t> prev_; // type byte 0, then the previous raw row
    std::vector<std::uint8_t> out_[5];
};

// A deflate stream whose output buffer is one IDAT chunk's worth: every full
// buffer is written as one chunk, and finishing writes what remains.
class IdatWriter {
public:
    IdatWriter(TStream& stream, int level, std::size_t limit)
        : stream_(stream), buffer_(limit), batch_(level == 0 ? 0 : kBatch) {
        pending_.resize(batch_);
        const int ret = deflateInit2(&z_, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
        if (ret != Z_OK)
            throw EPNGZlibError(TMessageCode::PngWriteFailed,
                                Format(pngmsg::CompressFailed, {ZlibText(z_, ret)}));
        open_ = true;
        z_.next_out = buffer_.data();
        z_.avail_out = uInt(buffer_.size());
    }
    ~IdatWriter() {
        if (open_) deflateEnd(&z_);
    }
    IdatWriter(const IdatWriter&) = delete;
    IdatWriter& operator=(const IdatWriter&) = delete;

    // Gathers small rows into batches: deflate called once per row of a
    // few bytes costs more than the compression (a 1-pixel-wide picture of
    // 100 million rows). Levels 1 to 9 give the same stream however the
    // input is split; stored blocks (level 0) are cut where the input
    // arrives, so their rows go in one by one as before.
    void Feed(const std::uint8_t* data, std::size_t size) {
        if (used_ + size > batch_) {
            FlushPending();
            if (size > batch_) {
                Deflate(data, size);
                return;
            }
        }
        // Rows of a few bytes: a plain loop beats a call to memcpy.
        std::uint8_t* to = pending_.data() + used_;
        if (size <= 16)
            for (std::size_t i = 0; i < size; ++i)
                to[i] = data[i];
        else
            std::memcpy(to, data, size);
        used_ += size;
    }

    void Finish() {
        FlushPending();
        for (;;) {
            const int ret = deflate(&z_, Z_FINISH);
            if (ret != Z_OK && ret != Z_STREAM_END)
                throw EPNGZlibError(TMessageCode::PngWriteFailed,
                                    Format(pngmsg::CompressFailed, {ZlibText(z_, ret)}));
            if (ret == Z_STREAM_END) break;
            if (z_.avail_out == 0) WriteFull();
        }
        const std::size_t used = buffer_.size() - z_.avail_out;
        if (used > 0) WritePngChunk(stream_, kIdat, buffer_.data(), std::uint32_t(used));
        open_ = false;
        const int ret = deflateEnd(&z_);
        if (ret != Z_OK)
            throw EPNGZlibError(TMessageCode::PngWriteFailed,
                                Format(pngmsg::CompressFailed, {ZlibText(z_, ret)}));
    }

private:
    static constexpr TChunkName kIdat = {'I', 'D', 'A', 'T'};
    static constexpr std::size_t kBatch = 64 * 1024;

    void Deflate(const std::uint8_t* data, std::size_t size) {
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = uInt(size);
        while (z_.avail_in > 0) {
            const int ret = deflate(&z_, Z_NO_FLUSH);
            if (ret != Z_OK)
                throw EPNGZlibError(TMessageCode::PngWriteFailed,
                                    Format(pngmsg::CompressFailed, {ZlibText(z_, ret)}));
            if (z_.avail_out == 0) WriteFull();
        }
    }

    void FlushPending() {
        if (used_ == 0) return;
        Deflate(pending_.data(), used_);
        used_ = 0;
    }

    void WriteFull() {
        WritePngChunk(stream_, kIdat, buffer_.data(), std::uint32_t(buffer_.size()));
        z_.next_out = buffer_.data();
        z_.avail_out = uInt(buffer_.size());
    }

    TStream& stream_;
    std::vector<std::uint8_t> buffer_;
    std::size_t batch_;                 // 0: every row straight to deflate
    std::vector<std::uint8_t> pending_; // rows not yet given to deflate: the first used_ bytes
    std::size_t used_ = 0;
    z_stream z_{};
    bool open_ = false;
};

} // namespace

void TChunkIDAT::SaveToStream(TStream& stream) {
    const TChunkIHDR& h = Header();
    const TPNGObject& png = *Owner();
    const std::uint8_t* gamma = png.WriteGammaTable.data();
    const bool identity = IsIdentity(gamma);
    const std::uint8_t ct = h.ColorType;
    const std::uint8_t depth = h.BitDepth;
    const std::size_t rowBytes = RowBytes(ct, depth, std::uint64_t(h.Width));
    const int bpp = BytesPerPixel(ct, depth);

    IdatWriter out(stream, png.DeflateLevel, std::size_t(png.IdatLimit()));

    // None or Sub alone needs neither the row above nor a choice between
    // outputs: each row goes to deflate in spans, so a picture of one very
    // long row needs no buffer of a row's size. Stored blocks (level 0) are
    // cut where the input arrives, so they keep the whole-row road.
    const unsigned set = png.RowFilters & 0x1F;
    if (png.InterlaceMode != 1 && png.DeflateLevel != 0 && set <= TPNGObject::pfSub &&
        set != (TPNGObject::pfNone | TPNGObject::pfSub)) {
        const bool sub = set == TPNGObject::pfSub;
        const std::uint8_t type = sub ? 1 : 0;
        constexpr std::size_t kSpanPixels = 16 * 1024; // a multiple of 8: spans start on a byte
        const std::size_t width = std::size_t(h.Width);
        const std::size_t b = std::size_t(bpp);
        std::vector<std::uint8_t> span(RowBytes(ct, depth, std::min(width, kSpanPixels)));
        std::uint8_t* raw = span.data();
        png.ReportRows(0, h.Height);
        for (int y = 0; y < h.Height; ++y) {
            out.Feed(&type, 1);
            // The b bytes left of the span (none left of the row), as
            // plain loops: rows of one pixel are millions of short calls.
            std::uint8_t left[8] = {};
            for (std::size_t x0 = 0; x0 < width; x0 += kSpanPixels) {
                const std::size_t count = std::min(kSpanPixels, width - x0);
                const std::size_t bytes = RowBytes(ct, depth, count); // at least b
                BuildPngRowSpan(h, y, x0, count, gamma, identity, raw);
                if (sub) {
                    std::uint8_t next[8];
                    for (std::size_t k = 0; k < b; ++k)
                        next[k] = raw[bytes - b + k];
                    // Backwards, so that each byte's left neighbour is still raw.
                    for (std::size_t i = bytes; i-- > b;)
                        raw[i] = std::uint8_t(raw[i] - raw[i - b]);
                    for (std::size_t k = 0; k < b; ++k) {
                        raw[k] = std::uint8_t(raw[k] - left[k]);
                        left[k] = next[k];
                    }
                }
                out.Feed(raw, bytes);
            }
            png.ReportRows(y + 1, h.Height);
        }
        out.Finish();
        return;
    }

    std::vector<std::uint8_t> row(rowBytes);
    RowFilter filter(png.RowFilters, rowBytes, bpp);

    if (png.InterlaceMode != 1) {
        png.ReportRows(0, h.Height);
        for (int y = 0; y < h.Height; ++y) {
            BuildPngRow(h, y, gamma, identity, row.data());
            out.Feed(filter.Filter(row.data(), rowBytes), rowBytes + 1);
            png.ReportRows(y + 1, h.Height);
        }
    } else {
        const int bits = Channels(ct) * depth;
        std::vector<std::uint8_t> pass(rowBytes);
        for (const Adam7Pass& p : kAdam7) {
            const std::int64_t pw = PassExtent(h.Width, p.x0, p.dx);
            const std::int64_t ph = PassExtent(h.Height, p.y0, p.dy);
            if (pw == 0 || ph == 0) continue;
            const std::size_t passBytes = RowBytes(ct, depth, std::uint64_t(pw));
            filter.Reset();
            for (std::int64_t py = 0; py < ph; ++py) {
                BuildPngRow(h, int(p.y0 + py * p.dy), gamma, identity, row.data());
                if (bits < 8) {
                    std::memset(pass.data(), 0, passBytes);
                    for (std::int64_t px = 0; px < pw; ++px)
                        SetPackedSample(pass.data(), std::size_t(px), bits,
                                        PackedSample(row.data(), std::size_t(p.x0 + px * p.dx), bits));
                } else {
                    const std::size_t size = std::size_t(bits / 8);
                    for (std::int64_t px = 0; px < pw; ++px)
                        std::memcpy(pass.data() + std::size_t(px) * size,
                                    row.data() + std::size_t(p.x0 + px * p.dx) * size, size);
                }
                out.Feed(filter.Filter(pass.data(), passBytes), passBytes + 1);
            }
            png.ReportRows(&p - kAdam7 + 1, std::size(kAdam7));
        }
    }
    out.Finish();
}

} // namespace corvelane
