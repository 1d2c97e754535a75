// The encoder's string table is its own business: whatever structure it uses,
// the code stream must stay byte for byte what the plain hashed encoder below
// writes. The reference is kept deliberately simple and separate from the
// library so that a change to the encoder cannot change both sides at once.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "formats/gif/lzw_encoder.h"
#include "platform/streams.h"

using namespace corvelane;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The hashed LZW encoder of a GIF frame's image-data section: 8009 slots,
// (key shl 12) or code per slot, a clear code once code 4094 is taken.
Bytes ReferenceSection(const Bytes& pixels, int width, int height, int bits, bool interlaced) {
    // Even a 1-bit frame uses code size 2: clear is 4, end is 5, and the first stored string gets
    // code 6.
    const int minCode = bits < 2 ? 2 : bits;
    const int clear = 1 << minCode, end = clear + 1;
    Bytes out{static_cast<std::uint8_t>(minCode)};
    Bytes block;
    // A block leaves as soon as it holds 255 bytes, so what remains at the end is 0 to 254 bytes
    // and a full block is not followed by an empty one.
    auto putByte = [&](std::uint8_t b) {
        block.push_back(b);
        if (block.size() == 255) {
            out.push_back(255);
            out.insert(out.end(), block.begin(), block.end());
            block.clear();
        }
    };
    // The limit is the largest code that fits the current width. nextFree starts at 0 so that the
    // lone end code of an empty frame changes nothing.
    int size = minCode + 1, limit = (1 << size) - 1, nextFree = 0;
    bool clearPending = false;
    std::uint32_t acc = 0;
    int pending = 0;
    auto emit = [&](int code) {
        // Codes fill the accumulator from the low bit up. At most 7 bits wait from before and a
        // code has at most 12, so 32 bits suffice.
        acc |= std::uint32_t(code) << pending;
        pending += size;
        for (; pending >= 8; pending -= 8, acc >>= 8)
            putByte(static_cast<std::uint8_t>(acc));
        // The end code flushes the last partial byte, its upper bits zero. Nothing may be emitted
        // after it, as pending can be left negative.
        if (code == end)
            for (; pending > 0; pending -= 8, acc >>= 8)
                putByte(static_cast<std::uint8_t>(acc));
        // The width changes after the code is written, so a clear code still goes out at the old
        // width. With 8 bits, the 255th code after a clear is emitted with nextFree at 512: it has
        // 9 bits, the next one 10.
        if (clearPending) {
            size = minCode + 1;
            limit = (1 << size) - 1;
            clearPending = false;
        } else if (nextFree > limit) {
            ++size;
            limit = size == 12 ? 4096 : (1 << size) - 1;
        }
    };
    // A slot is free when its upper 20 bits are 0xFFFFF. The largest key, prefix 4094 with pixel
    // 255, is 0xFFEFF and cannot look free. The initial zeros do not mean free, so emitClear must
    // run before the first lookup.
    std::vector<std::uint32_t> slots(8009);
    auto home = [](std::uint32_t k) { return ((k >> 4) ^ k) % 8009; };
    auto next = [](std::uint32_t h) { return h == 0 ? 8008u : (2 * h) % 8009; };
    auto fetch = [&](std::uint32_t key) {
        // The search may stop at the first free slot because entries are not removed singly; the
        // whole table is emptied at once.
        for (std::uint32_t h = home(key); (slots[h] >> 12) != 0xFFFFF; h = next(h))
            if ((slots[h] >> 12) == key) return int(slots[h] & 4095);
        return -1;
    };
    // There is no test for a key already present: the caller stores a key only after fetch has
    // returned -1 for it.
    auto store = [&](std::uint32_t key, int code) {
        std::uint32_t h = home(key);
        while ((slots[h] >> 12) != 0xFFFFF)
            h = next(h);
        slots[h] = (key << 12) | std::uint32_t(code);
    };
    // The flag must be set before emit, which resets the width on seeing it. Numbering restarts
    // two above clear, past the end code.
    auto emitClear = [&] {
        clearPending = true;
        emit(clear);
        std::fill(slots.begin(), slots.end(), 0xFFFFFFFFu);
        nextFree = clear + 2;
    };

    std::vector<int> order;
    if (interlaced) {
        // With height 3 the passes give row 0, nothing, row 2, row 1.
        const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int row = start[pass]; row < height; row += step[pass])
                order.push_back(row);
    } else {
        for (int row = 0; row < height; ++row)
            order.push_back(row);
    }
    if (width > 0 && height > 0) {
        emitClear();
        // -1 means that no pixel has been read yet. The prefix is not reset at a row's end, so
        // strings run on across rows in pass order.
        int prefix = -1;
        for (int row : order)
            for (int x = 0; x < width; ++x) {
                const int p = pixels[std::size_t(row) * width + x];
                if (prefix < 0) {
                    prefix = p;
                    continue;
                }
                // Prefix 258 with pixel 5 gives key 0x10205. Three pixels of 7 at 8 bits end as
                // the codes 256, 7, 258, 257.
                const std::uint32_t key = (std::uint32_t(prefix) << 8) | std::uint32_t(p);
                const int code = fetch(key);
                if (code >= 0) {
                    prefix = code;
                    continue;
                }
                // The code goes out before the new string is stored, since emit judges the width
                // by nextFree as it stands. Once 4094 is taken, the string is dropped and the
                // table cleared, but its last pixel lives on as the prefix.
                emit(prefix);
                prefix = p;
                if (nextFree >= 4095) {
                    emitClear();
                } else {
                    store(key, nextFree);
                    ++nextFree;
                }
            }
        // The last string is still held in the prefix. Emitting it can widen the codes, and then
        // the end code takes the new width.
        emit(prefix);
    }
    emit(end);
    if (!block.empty()) {
        out.push_back(static_cast<std::uint8_t>(block.size()));
        out.insert(out.end(), block.begin(), block.end());
    }
    out.push_back(0);
    return out;
}

enum class Fill { Noise, Runs, Gradient, Constant };

// The seed affects only Noise and Runs; the other two fills come out the same for both seeds.
Bytes Picture(Fill fill, int width, int height, int colors, unsigned seed) {
    std::mt19937 random(seed);
    Bytes p(std::size_t(width) * height);
    switch (fill) {
    case Fill::Noise:
        for (auto& v : p)
            v = static_cast<std::uint8_t>(random() % unsigned(colors));
        break;
    case Fill::Runs:
        for (std::size_t i = 0; i < p.size();) {
            const auto v = static_cast<std::uint8_t>(random() % unsigned(colors));
            const std::size_t run = 1 + random() % 300;
            for (std::size_t k = 0; k < run && i < p.size(); ++k)
                p[i++] = v;
        }
        break;
    case Fill::Gradient: // a dithered ramp: many long strings that repeat
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                p[std::size_t(y) * width + x] =
                    static_cast<std::uint8_t>((x * colors / (width + 1) + ((x ^ y) & 1)) % colors);
        break;
    case Fill::Constant:
        for (auto& v : p)
            v = static_cast<std::uint8_t>(colors - 1);
        break;
    }
    return p;
}

struct Case {
    const char* name;
    Fill fill;
    int width, height, bits;
    bool interlaced;
};

class LZWReference : public ::testing::TestWithParam<Case> {};

TEST_P(LZWReference, SameBytesAsTheHashedEncoder) {
    const Case& c = GetParam();
    const int colors = 1 << c.bits;
    for (unsigned seed : {1u, 2u}) {
        const Bytes pixels = Picture(c.fill, c.width, c.height, colors, seed);
        TMemoryStream stream;
        CreateGIFEncoder(TCodeStreamKind::csLZW)
            ->EncodeFrame(stream, c.bits, colors, pixels.empty() ? nullptr : pixels.data(), c.interlaced,
                          c.height, c.width);
        const Bytes expected = ReferenceSection(pixels, c.width, c.height, c.bits, c.interlaced);
        // The length is asserted first, so a shorter or longer stream shows as two numbers. The
        // contents are compared as one truth value.
        ASSERT_EQ(stream.Bytes().size(), expected.size()) << "seed " << seed;
        EXPECT_TRUE(stream.Bytes() == expected) << "seed " << seed;
    }
}

// The constant pictures grow strings by one pixel per code: 2 000 000 pixels take about 2000
// codes, which reaches 12 bits without a second clear. Noise covers the clears, and the single row
// and column cover frames with one side of 1.
INSTANTIATE_TEST_SUITE_P(
    Pictures, LZWReference,
    ::testing::Values(Case{"onePixel8", Fill::Noise, 1, 1, 8, false}, Case{"onePixel1", Fill::Noise, 1, 1, 1, false},
                      Case{"tiny2", Fill::Noise, 3, 2, 2, false}, Case{"tinyInterlaced", Fill::Noise, 5, 3, 4, true},
                      Case{"noise1", Fill::Noise, 640, 480, 1, false},
                      Case{"noise3", Fill::Noise, 300, 200, 3, false},
                      Case{"noise4", Fill::Noise, 400, 300, 4, true},
                      Case{"noise6", Fill::Noise, 250, 250, 6, false},
                      // Noise at 8 bits fills the table every few thousand pixels: many clears.
                      Case{"noise8", Fill::Noise, 512, 384, 8, false},
                      Case{"noise8Interlaced", Fill::Noise, 301, 203, 8, true},
                      Case{"runs1", Fill::Runs, 800, 300, 1, false}, Case{"runs4", Fill::Runs, 700, 500, 4, false},
                      Case{"runs8", Fill::Runs, 1000, 700, 8, false},
                      Case{"gradient8", Fill::Gradient, 900, 600, 8, false},
                      Case{"gradient4", Fill::Gradient, 640, 400, 4, true},
                      Case{"constant8", Fill::Constant, 2000, 1000, 8, false},
                      Case{"constant1", Fill::Constant, 1000, 1000, 1, false},
                      Case{"oneRow8", Fill::Noise, 20000, 1, 8, false},
                      Case{"oneColumn8", Fill::Noise, 1, 9000, 8, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
