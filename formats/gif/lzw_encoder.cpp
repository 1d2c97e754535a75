#include "formats/gif/lzw_encoder.h"

#include <algorithm>
#include <cstring>

#include "formats/gif/gif_exception.h"
#include "platform/exceptions.h"

namespace corvelane {

namespace {
constexpr const char* InvalidStreamOperation = "Invalid stream operation";
constexpr const char* ColorNotInColorTable = "Color not in color table";
// Codes are at most 12 bits; 4095 is never assigned, so a clear comes first.
constexpr int LastAssignableCode = 4094;
} // namespace

// ---------------------------------------------------------------------------
// Streams

std::size_t TGIFStream::Read(void*, std::size_t) {
    throw Exception(TMessageCode::GifWriteFailed, InvalidStreamOperation);
}
std::size_t TGIFStream::Write(const void*, std::size_t) {
    throw Exception(TMessageCode::GifWriteFailed, InvalidStreamOperation);
}
std::int64_t TGIFStream::Seek(std::int64_t, TSeekOrigin) {
    throw Exception(TMessageCode::GifWriteFailed, InvalidStreamOperation);
}

TGIFWriter::~TGIFWriter() {
    // Reached on the way out of a failed encoding: the partial block is still
    // written, but a failing target must not turn unwinding into termination.
    try {
        Flush();
    } catch (...) {
    }
}

std::size_t TGIFWriter::Write(const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
        dirty_ = true;
        const std::size_t n = std::min(count, buffer_.size() - fill_);
        std::memcpy(buffer_.data() + fill_, bytes, n);
        fill_ += n;
        bytes += n;
        count -= n;
        if (fill_ == buffer_.size()) Flush();
    }
    return static_cast<std::size_t>(bytes - static_cast<const std::uint8_t*>(buffer));
}

void TGIFWriter::Flush() {
    if (!dirty_) return;
    buffer_[0] = static_cast<std::uint8_t>(fill_ - 1);
    const std::size_t n = fill_;
    fill_ = 1;
    dirty_ = false;
    target_.WriteBuffer(buffer_.data(), n);
}

// ---------------------------------------------------------------------------
// Common encoder

int ColorTableBits(int count) {
    if (count <= 0) return 0;
    int k = 1;
    while ((1 << k) < count)
        ++k;
    return k;
}

void TGIFEncoder::ColorNotInTable() {
    throw GIFException(TMessageCode::GifWriteFailed, ColorNotInColorTable);
}

void TGIFEncoder::EmitCode(int code) {
    PackCode(code);
}

template <class Visit> void TGIFEncoder::ForEachSpan(Visit&& visit) const {
    const std::size_t w = static_cast<std::size_t>(width_);
    if (!interlaced_) {
        visit(pixels_, w * static_cast<std::size_t>(height_));
        return;
    }
    // The four passes of the GIF standard: rows 0, 8, 16, ...; 4, 12, ...;
    // 2, 6, ...; 1, 3, ...
    static constexpr int start[4] = {0, 4, 2, 1};
    static constexpr int step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int row = start[pass]; row < height_; row += step[pass])
            visit(pixels_ + static_cast<std::size_t>(row) * w, w);
}

void TGIFEncoder::EncodeFrame(TStream& stream, int bitsPerPixel, int colorCount, const std::uint8_t* pixels,
                              bool interlaced, int height, int width) {
    stream_ = &stream;
    // Tables hold at most 256 entries, so a pixel is one byte and a string
    // key fits 20 bits.
    minCodeSize_ = static_cast<std::uint8_t>(std::min(MinimumCodeSize(bitsPerPixel), 8));
    startCodeSize_ = minCodeSize_ + 1;
    colorLimit_ = std::min(colorCount, 1 << minCodeSize_);
    pixels_ = pixels;
    interlaced_ = interlaced;
    height_ = height;
    width_ = width;

    stream.WriteByte(minCodeSize_);

    codeSize_ = startCodeSize_;
    codeLimit_ = static_cast<std::int16_t>((1 << codeSize_) - 1);
    clearCode_ = static_cast<std::int16_t>(1 << minCodeSize_);
    endCode_ = static_cast<std::int16_t>(clearCode_ + 1);
    accumulator_ = 0;
    pending_ = 0;
    clearPending_ = false;

    writer_ = std::make_unique<TGIFWriter>(stream);
    try {
        if (pixels_ && width_ > 0 && height_ > 0) EncodePixels();
        EmitCode(endCode_);
        writer_->Flush();
    } catch (...) {
        writer_.reset(); // writes the partial block; no end code, no terminator
        throw;
    }
    writer_.reset();
    stream.WriteByte(0);
}

// ---------------------------------------------------------------------------
// LZW

void TLZWEncoder::EmitCode(int code) {
    Put(code);
}

void TLZWEncoder::EmitClear() {
    Clear();
}

void TLZWEncoder::Clear() {
    clearPending_ = true;
    Put(clearCode_);
    for (int code = clearCode_ + 2; code < nextFree_; ++code)
        children_[slotOfCode_[static_cast<std::size_t>(code)]] = 0;
    nextFree_ = static_cast<std::int16_t>(clearCode_ + 2);
}

void TLZWEncoder::EncodePixels() {
    // Rows of 256 whatever the table's size: an index outside the colour table
    // then finds no string (none is ever stored for it), so the check can wait
    // for the miss. Zeroed on allocation; only the rows in use are touched.
    children_.reset(new std::uint16_t[std::size_t(4096) << 8]());
    struct FreeTable {
        std::unique_ptr<std::uint16_t[]>& table;
        ~FreeTable() { table.reset(); }
    } freeTable{children_};

    nextFree_ = static_cast<std::int16_t>(clearCode_ + 2);
    Clear();
    const unsigned limit = static_cast<unsigned>(colorLimit_);
    std::uint16_t* const children = children_.get();
    int first = -1;
    std::uint32_t prefix = 0;
    ForEachSpan([&](const std::uint8_t* row, std::size_t n) {
        std::size_t i = 0;
        if (first < 0) {
            if (row[0] >= limit) ColorNotInTable();
            first = row[0];
            prefix = row[0];
            i = 1;
        }
        // A local prefix: the byte stores of the code output may alias any member.
        std::uint32_t current = prefix;
        for (; i < n; ++i) {
            const unsigned p = row[i];
            const std::uint32_t slot = (current << 8) | p;
            const unsigned code = children[slot];
            if (code != 0) {
                current = code;
                continue;
            }
            if (p >= limit) ColorNotInTable();
            Put(static_cast<int>(current));
            current = p;
            if (nextFree_ > LastAssignableCode) {
                Clear();
            } else {
                children[slot] = static_cast<std::uint16_t>(nextFree_);
                slotOfCode_[static_cast<std::size_t>(nextFree_)] = slot;
                ++nextFree_;
            }
        }
        prefix = current;
    });
    Put(static_cast<int>(prefix));
}

// ---------------------------------------------------------------------------
// Run-length

void TRLEEncoder::EmitClear() {
    clearPending_ = true;
    PackCode(clearCode_);
    AdjustCodeSize(0);
    nextFree_ = clearCode_ + 2;
    codesSinceClear_ = 0;
}

void TRLEEncoder::Put(int code) {
    PackCode(code);
    // The decoder adds a string for every code but the first after a clear.
    if (codesSinceClear_ > 0) ++nextFree_;
    ++codesSinceClear_;
    AdjustCodeSize(nextFree_);
}

void TRLEEncoder::EncodePixels() {
    const unsigned limit = static_cast<unsigned>(colorLimit_);
    EmitClear();
    auto encodeRun = [&](int pixel, std::size_t length) {
        while (length > 0) {
            // Keep room for the literal's string and the run strings after it.
            if (nextFree_ >= LastAssignableCode) EmitClear();
            Put(pixel);
            --length;
            // nextFree_ is the string the decoder makes of this code: the
            // previous run plus one more pixel.
            std::size_t run = 2;
            while (length >= run && nextFree_ < LastAssignableCode) {
                Put(nextFree_);
                length -= run;
                ++run;
            }
        }
    };
    int current = -1;
    std::size_t length = 0;
    ForEachSpan([&](const std::uint8_t* row, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const int p = row[i];
            if (static_cast<unsigned>(p) >= limit) ColorNotInTable();
            if (p == current) {
                ++length;
                continue;
            }
            if (length > 0) encodeRun(current, length);
            current = p;
            length = 1;
        }
    });
    if (length > 0) encodeRun(current, length);
}

std::unique_ptr<TGIFEncoder> CreateGIFEncoder(TCodeStreamKind kind) {
    if (kind == TCodeStreamKind::csRunLength) return std::make_unique<TRLEEncoder>();
    return std::make_unique<TLZWEncoder>();
}

} // namespace corvelane
