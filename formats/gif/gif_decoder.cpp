#include "formats/gif/gif_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/gif/gif_exception.h"

namespace corvelane {

namespace {

constexpr int kMaxCodeBits = 12;
// A string of the table is at most 4096 bytes long; one more place holds the
// first byte pushed for a code that is not yet in the table.
constexpr int kStackSize = GIFMaxCodes + 1;
// Bytes of the previous sub-block kept in front of the current one: the bits
// of a code not yet complete at the end of a sub-block (at most 11) lie in its
// last two bytes.
constexpr int kCarryBytes = 2;
constexpr int kMaxSubBlock = 255;

struct InterlacePass {
    int first;
    int step;
};
constexpr std::array<InterlacePass, 4> kPasses{{{0, 8}, {4, 8}, {2, 4}, {1, 2}}};

// The bit supply: codes least significant bit first, taken from one data
// sub-block at a time with the last two bytes of the previous one in front.
class CodeReader {
public:
    CodeReader(TStream& stream, const GIFWarningHandler& warn) : stream_(stream), warn_(warn) {}

    int codeSize = 0;

    // The next code, or -1 at the end of the pixels (reported once; later
    // requests give -1 silently).
    int Read() {
        if (exhausted_) return -1;
        while (bitPos_ + codeSize > bitCount_) {
            if (endOfData_) {
                if (bitPos_ >= bitCount_) Warn(gifmsg::DecoderUnderRun);
                exhausted_ = true;
                return -1;
            }
            ReadSubBlock();
        }
        const int byte = bitPos_ >> 3;
        const std::uint32_t window = std::uint32_t(buffer_[byte]) | std::uint32_t(buffer_[byte + 1]) << 8 |
                                     std::uint32_t(buffer_[byte + 2]) << 16;
        const int code = int(window >> (bitPos_ & 7)) & ((1 << codeSize) - 1);
        bitPos_ += codeSize;
        return code;
    }

    // After the end code: the rest of the data sub-blocks, up to and
    // including the zero-length one, is read and dropped.
    void SkipToTerminator() {
        exhausted_ = true;
        if (zeroBlockSeen_) return;
        std::uint8_t scratch[kMaxSubBlock];
        for (;;) {
            std::uint8_t size = 0;
            if (stream_.Read(&size, 1) != 1 || size == 0) break;
            if (stream_.Read(scratch, size) != size) {
                Warn(gifmsg::PrematureEnd);
                break;
            }
        }
        zeroBlockSeen_ = true;
    }

private:
    void ReadSubBlock() {
        const int length = bufferLength_;
        buffer_[0] = buffer_[length - 2];
        buffer_[1] = buffer_[length - 1];
        bitPos_ -= (length - kCarryBytes) * 8;
        bufferLength_ = kCarryBytes;
        std::uint8_t size = 0;
        if (stream_.Read(&size, 1) != 1) {
            // A stream that stops inside the image data ends it as the
            // zero-length sub-block would.
            endOfData_ = true;
        } else if (size == 0) {
            endOfData_ = true;
            zeroBlockSeen_ = true;
        } else {
            const std::size_t got = stream_.Read(buffer_.data() + kCarryBytes, size);
            if (got < size) Warn(gifmsg::PrematureEnd);
            bufferLength_ = kCarryBytes + int(got);
        }
        // The code window reads up to two bytes past the data.
        buffer_[bufferLength_] = 0;
        buffer_[bufferLength_ + 1] = 0;
        bitCount_ = bufferLength_ * 8;
    }

    void Warn(const char* message) {
        if (warn_) warn_(message);
    }

    TStream& stream_;
    const GIFWarningHandler& warn_;
    std::array<std::uint8_t, kCarryBytes + kMaxSubBlock + 2> buffer_{};
    int bufferLength_ = kCarryBytes;
    int bitPos_ = kCarryBytes * 8;
    int bitCount_ = kCarryBytes * 8;
    bool endOfData_ = false;
    bool zeroBlockSeen_ = false;
    bool exhausted_ = false;
};

// The string table and output stack. A decoded string is pushed last byte
// first and its pixels are popped from the top.
class LzwDecoder {
public:
    LzwDecoder(CodeReader& reader, int minimumCodeSize)
        : reader_(reader), clear_(1 << minimumCodeSize), end_(clear_ + 1),
          startCodeSize_(minimumCodeSize + 1) {
        for (int i = 0; i < clear_; ++i)
            suffix_[i] = std::uint8_t(i);
        reader_.codeSize = startCodeSize_;
        limit_ = 2 * clear_;
        nextFree_ = clear_ + 2;
        highWater_ = nextFree_;
    }

    // Pushes the pixels of the next code onto the stack; false at the end of
    // the pixels.
    bool Fill() {
        if (finished_) return false;
        int code = NextCode();
        if (code == clear_) {
            Clear();
            do {
                code = NextCode();
            } while (code == clear_);
            if (!Accept(code)) return false;
            prev_ = code;
            first_ = suffix_[code];
            Push(first_);
            return true;
        }
        if (!Accept(code)) return false;
        Expand(code);
        return true;
    }

    // The one request made after the pixels are complete: normally it meets
    // the end code, which consumes the rest of the data sub-blocks.
    void Finish() {
        if (finished_) return;
        int code = NextCode();
        while (code == clear_)
            code = NextCode();
        if (code == end_) reader_.SkipToTerminator();
        finished_ = true;
    }

    int StackDepth() const { return depth_; }
    const std::uint8_t* Stack() const { return stack_.data(); }
    void Pop(int count) { depth_ -= count; }

private:
    int NextCode() {
        // The first request is a clear code that the data need not hold.
        if (!started_) {
            started_ = true;
            return clear_;
        }
        return reader_.Read();
    }

    // False (and decoding over) for the end of the bits or the end code.
    bool Accept(int code) {
        if (code < 0) {
            finished_ = true;
            return false;
        }
        if (code == end_) {
            reader_.SkipToTerminator();
            finished_ = true;
            return false;
        }
        return true;
    }

    void Clear() {
        // Entries past the highest one written since the last clear are
        // still at their start value (prefix 0, suffix 0).
        std::fill(prefix_.begin() + clear_, prefix_.begin() + highWater_, std::uint16_t(0));
        std::fill(suffix_.begin() + clear_, suffix_.begin() + highWater_, std::uint8_t(0));
        reader_.codeSize = startCodeSize_;
        limit_ = 2 * clear_;
        nextFree_ = clear_ + 2;
        highWater_ = nextFree_;
        depth_ = 0;
    }

    void Push(std::uint8_t value) { stack_[depth_++] = value; }

    void Expand(int incoming) {
        int code = incoming;
        if (code >= nextFree_) {
            Push(first_);
            code = prev_;
        }
        while (code >= clear_) {
            // A well-formed table never walks longer than the stack; a crafted
            // one can loop through several entries, not only one whose prefix
            // is itself.
            if (depth_ >= kStackSize - 1) throw GIFException(gifmsg::CircularEntry);
            Push(suffix_[code]);
            code = prefix_[code];
        }
        first_ = suffix_[code];
        Push(first_);
        if (nextFree_ < GIFMaxCodes) {
            prefix_[nextFree_] = std::uint16_t(prev_);
            suffix_[nextFree_] = first_;
            ++nextFree_;
            highWater_ = std::max(highWater_, nextFree_);
            if (nextFree_ == limit_ && limit_ < GIFMaxCodes) {
                limit_ *= 2;
                ++reader_.codeSize;
            }
        }
        prev_ = incoming;
    }

    CodeReader& reader_;
    const int clear_;
    const int end_;
    const int startCodeSize_;
    int limit_ = 0;
    int nextFree_ = 0;
    int highWater_ = 0;
    int prev_ = 0;
    std::uint8_t first_ = 0;
    bool started_ = false;
    bool finished_ = false;
    std::array<std::uint16_t, GIFMaxCodes> prefix_{};
    std::array<std::uint8_t, GIFMaxCodes> suffix_{};
    std::array<std::uint8_t, kStackSize> stack_{};
    int depth_ = 0;
};

static_assert(kMaxCodeBits == 12 && (1 << kMaxCodeBits) == GIFMaxCodes);

} // namespace

int GIFRowOrder::Next() {
    if (!interlaced_) {
        if (row_ + 1 >= height_) return -1;
        return ++row_;
    }
    if (row_ < 0) {
        pass_ = 0;
        row_ = kPasses[0].first;
    } else {
        row_ += kPasses[pass_].step;
    }
    while (row_ >= height_) {
        if (++pass_ >= int(kPasses.size())) {
            row_ = height_;
            pass_ = int(kPasses.size()) - 1;
            return -1;
        }
        row_ = kPasses[pass_].first;
    }
    return row_;
}

void DecodeGIFImageData(TStream& stream, std::uint8_t* pixels, const GIFFrameGeometry& frame,
                        std::uint8_t fill, const GIFWarningHandler& warn, const GIFDecodeProgress& progress) {
    const int width = std::max(frame.width, 0);
    const int height = std::max(frame.height, 0);
    const int keptWidth = frame.keptWidth < 0 ? width : std::min(frame.keptWidth, width);
    const int keptHeight = frame.keptHeight < 0 ? height : std::min(frame.keptHeight, height);
    if (keptWidth > 0 && keptHeight > 0)
        std::memset(pixels, fill, std::size_t(keptWidth) * std::size_t(keptHeight));
    // Rows not kept whole go through one row of scratch.
    std::vector<std::uint8_t> scratch(keptWidth != width || keptHeight != height ? std::size_t(width) : 0);

    std::uint8_t minimumCodeSize = 0;
    if (stream.Read(&minimumCodeSize, 1) != 1) return;
    if (minimumCodeSize > GIFMaxMinimumCodeSize) throw GIFException(gifmsg::InvalidData);

    CodeReader reader(stream, warn);
    auto decoder = std::make_unique<LzwDecoder>(reader, minimumCodeSize);

    GIFRowOrder rows(width > 0 ? height : 0, frame.interlaced);
    int rowsDone = 0;
    int reported = -1;
    bool more = true;
    for (int y = rows.Next(); y >= 0 && more; y = rows.Next()) {
        std::uint8_t* row =
            scratch.empty() ? pixels + std::size_t(y) * std::size_t(width) : scratch.data();
        int x = 0;
        while (x < width) {
            if (decoder->StackDepth() == 0 && !decoder->Fill()) {
                more = false;
                break;
            }
            const int depth = decoder->StackDepth();
            const int count = std::min(depth, width - x);
            const std::uint8_t* top = decoder->Stack() + depth - 1;
            for (int i = 0; i < count; ++i)
                row[x + i] = top[-i];
            decoder->Pop(count);
            x += count;
        }
        if (!scratch.empty() && y < keptHeight)
            std::memcpy(pixels + std::size_t(y) * std::size_t(keptWidth), row,
                        std::size_t(std::min(x, keptWidth)));
        ++rowsDone;
        if (progress) {
            const int percent = int(std::int64_t(rowsDone) * 100 / height);
            if (percent != reported) {
                reported = percent;
                progress(std::uint8_t(percent));
            }
        }
    }
    decoder->Finish();
}

} // namespace corvelane
