#pragma once
// The image-data section of one GIF frame:
//
//   +------+----------------------------------------+----+
//   | m    | n0 d d d ... | n1 d d ... | ... | nk .. | 00 |
//   +------+----------------------------------------+----+
//   minimum   data sub-blocks: a length byte (1..255)   block
//   code      and that many bytes of the code stream    terminator
//   size
//
// Codes are variable-length (start size m + 1 bits, up to 12), packed least
// significant bit first. The code size grows after the code that first makes
// the next free code exceed the size's limit, and the string table is reset by
// a clear code once code 4094 is taken. The codes depend only on which strings
// the table holds, not on how it is stored: the encoder keeps them in a direct
// child table, which gives the same stream as the 8009-slot hashed table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/streams.h"

namespace corvelane {

// Which encoder writes a frame's code stream.
enum class TCodeStreamKind { csLZW, csRunLength };

// A stream that only forwards to a target; reading, writing and seeking on it
// fail with "Invalid stream operation". Descendants allow what they need.
class TGIFStream : public TStream {
public:
    explicit TGIFStream(TStream& target) : target_(target) {}
    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::string ClassName() const override { return "TGIFStream"; }

protected:
    TStream& target_;
};

// Packs the bytes written to it into data sub-blocks of at most 255 bytes on
// the target stream: the target sees one write per sub-block, and a stream of
// exactly a multiple of 255 bytes produces no empty sub-block.
class TGIFWriter : public TGIFStream {
public:
    explicit TGIFWriter(TStream& target) : TGIFStream(target) {}
    // Writes the last partial sub-block; errors of the target are dropped here,
    // so the normal path calls Flush itself.
    ~TGIFWriter() override;
    TGIFWriter(const TGIFWriter&) = delete;
    TGIFWriter& operator=(const TGIFWriter&) = delete;

    std::size_t Write(const void* buffer, std::size_t count) override;
    void PutByte(std::uint8_t b) {
        dirty_ = true;
        buffer_[fill_++] = b;
        if (fill_ == buffer_.size()) Flush();
    }
    // Writes the pending sub-block (length byte and data) when there is one.
    void Flush();
    std::string ClassName() const override { return "TGIFWriter"; }

private:
    std::array<std::uint8_t, 256> buffer_{}; // byte 0 is the length
    std::size_t fill_ = 1;
    bool dirty_ = false;
};

// Common state of the frame encoders: arguments, bit packing, pixel order.
class TGIFEncoder {
public:
    virtual ~TGIFEncoder() = default;

    // Writes the whole image-data section of a frame of width x height pixel
    // indices (rows top to bottom) whose colour table has colorCount entries
    // and bitsPerPixel bits. An index >= colorCount fails with
    // "Color not in color table", leaving a truncated section on the stream.
    void EncodeFrame(TStream& stream, int bitsPerPixel, int colorCount, const std::uint8_t* pixels,
                     bool interlaced, int height, int width);

protected:
    virtual void EmitCode(int code);
    virtual void EmitClear() = 0;
    virtual void EncodePixels() = 0;

    // Appends code at the current code size; the end code also pads the last byte.
    void PackCode(int code) {
        // The accumulator never holds more than its pending bits: complete
        // bytes are shifted out at once.
        accumulator_ |= std::uint32_t(code) << pending_;
        pending_ += codeSize_;
        while (pending_ >= 8) {
            writer_->PutByte(static_cast<std::uint8_t>(accumulator_));
            accumulator_ >>= 8;
            pending_ -= 8;
        }
        if (code == endCode_) {
            while (pending_ > 0) {
                writer_->PutByte(static_cast<std::uint8_t>(accumulator_));
                accumulator_ >>= 8;
                pending_ = pending_ > 8 ? pending_ - 8 : 0;
            }
        }
    }
    // Code size control after a code was written: back to the start size after
    // a clear code, one bit more once nextFree exceeds the current limit.
    void AdjustCodeSize(int nextFree) {
        if (clearPending_) {
            codeSize_ = startCodeSize_;
            codeLimit_ = static_cast<std::int16_t>((1 << codeSize_) - 1);
            clearPending_ = false;
        } else if (nextFree > codeLimit_) {
            ++codeSize_;
            codeLimit_ = static_cast<std::int16_t>(codeSize_ == 12 ? 4096 : (1 << codeSize_) - 1);
        }
    }
    // Calls visit(row start, length) for each stretch of consecutive pixels in
    // the frame's pixel order: the whole block for a plain frame, one row at a
    // time in the four-pass order for an interlaced one.
    template <class Visit> void ForEachSpan(Visit&& visit) const;
    [[noreturn]] static void ColorNotInTable();

    TStream* stream_ = nullptr;
    std::unique_ptr<TGIFWriter> writer_;
    std::uint8_t minCodeSize_ = 0;
    int startCodeSize_ = 0;
    int codeSize_ = 0;
    std::int16_t codeLimit_ = 0;
    std::int16_t clearCode_ = 0;
    std::int16_t endCode_ = 0;
    int colorLimit_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool interlaced_ = false;
    const std::uint8_t* pixels_ = nullptr;
    std::uint32_t accumulator_ = 0;
    int pending_ = 0;
    bool clearPending_ = false;
};

// LZW over a direct child table of the strings.
class TLZWEncoder : public TGIFEncoder {
protected:
    void EmitCode(int code) override;
    void EmitClear() override;
    void EncodePixels() override;

private:
    void Put(int code) {
        PackCode(code);
        AdjustCodeSize(nextFree_);
    }
    void Clear();
    std::int16_t nextFree_ = 0;
    // The string table as a direct child table: slot (prefix shl 8) or pixel
    // holds the string's code or 0 (no string has a code below clearCode + 2).
    // One lookup per pixel and no probing is what makes it faster than
    // hashing; the codes it gives are the same.
    std::unique_ptr<std::uint16_t[]> children_;
    // The child slot of each assigned code, so a clear empties only the slots
    // in use instead of the whole table.
    std::array<std::uint32_t, 4096> slotOfCode_{};
};

// Codes only runs of one colour, through strings the decoder builds itself:
// a run of p starts with the literal p, and each further code is the decoder's
// next free code, which it reads as the previous string plus one more p, so a
// run of n pixels costs about sqrt(2n) codes. Any GIF decoder reads the stream.
class TRLEEncoder : public TGIFEncoder {
protected:
    void EmitClear() override;
    void EncodePixels() override;

private:
    void Put(int code);
    int nextFree_ = 0; // the decoder's next free code
    int codesSinceClear_ = 0;
};

// The minimum code size of a frame: its table's bits per pixel, at least 2.
inline int MinimumCodeSize(int bitsPerPixel) {
    return bitsPerPixel < 2 ? 2 : bitsPerPixel;
}

// Bits per pixel of a colour table of n entries: 0 for none, otherwise the
// smallest k >= 1 with 2^k >= n.
int ColorTableBits(int count);

// The encoder a frame's code stream kind asks for.
std::unique_ptr<TGIFEncoder> CreateGIFEncoder(TCodeStreamKind kind);

} // namespace corvelane
