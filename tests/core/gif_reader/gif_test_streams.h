#pragma once
// Code streams for the reader's tests: GIF files encoded by giflib (an
// independent encoder) and hand-packed code sequences for the malformed
// cases.

#include <gif_lib.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <algorithm>

namespace corvelane::testing {

// The rows of a frame in file order, written out from the GIF standard's
// four interlace passes.
inline std::vector<int> FileRowOrder(int height, bool interlaced) {
    std::vector<int> rows;
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    const int passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    for (const auto& pass : passes)
        for (int y = pass[0]; y < height; y += pass[1])
            rows.push_back(y);
    return rows;
}

// Encodes one frame with a global table of 2^bits grey entries; the rows are
// handed to giflib in the order the file stores them. A transparent index of
// 0 or more adds a graphic control extension (and makes the file GIF89a).
inline std::vector<std::uint8_t> EncodeWithGiflib(int width, int height, int bits,
                                                  const std::vector<std::uint8_t>& pixels, bool interlaced,
                                                  int transparentIndex = -1) {
    std::vector<std::uint8_t> out;
    auto write = [](GifFileType* gif, const GifByteType* data, int size) {
        auto* sink = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
        sink->insert(sink->end(), data, data + size);
        return size;
    };
    int error = 0;
    GifFileType* gif = EGifOpen(&out, write, &error);
    if (gif == nullptr) throw std::runtime_error("EGifOpen failed");
    std::vector<GifColorType> colours(std::size_t(1) << bits);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const auto v = GifByteType(i * 255 / (colours.size() - 1));
        colours[i] = GifColorType{v, v, v};
    }
    ColorMapObject* map = GifMakeMapObject(int(colours.size()), colours.data());
    EGifSetGifVersion(gif, transparentIndex >= 0);
    bool ok = EGifPutScreenDesc(gif, width, height, bits, 0, map) == GIF_OK;
    if (transparentIndex >= 0) {
        const GifByteType gce[4] = {0x01, 0, 0, GifByteType(transparentIndex)};
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr) == GIF_OK;
    for (int y : FileRowOrder(height, interlaced)) {
        auto* row = const_cast<GifPixelType*>(pixels.data() + std::size_t(y) * std::size_t(width));
        ok = ok && EGifPutLine(gif, row, width) == GIF_OK;
    }
    GifFreeMapObject(map);
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok) throw std::runtime_error("giflib encoding failed");
    return out;
}

// Where the image data (code size byte) of a file made by EncodeWithGiflib
// without a graphic control extension starts.
inline std::size_t GiflibImageDataOffset(int bits) {
    return 13 + 3 * (std::size_t(1) << bits) + 10;
}

// The image data alone (code size byte to block terminator) of a frame
// encoded by giflib.
inline std::vector<std::uint8_t> GiflibImageData(int width, int height, int bits,
                                                 const std::vector<std::uint8_t>& pixels, bool interlaced) {
    const std::vector<std::uint8_t> file = EncodeWithGiflib(width, height, bits, pixels, interlaced);
    return std::vector<std::uint8_t>(file.begin() + std::ptrdiff_t(GiflibImageDataOffset(bits)),
                                     file.end() - 1);
}

// Packs codes least significant bit first, each with its own width, and
// wraps them as image data: the code size byte, sub-blocks of at most
// `blockSize` bytes and, when asked, the block terminator.
class CodePacker {
public:
    CodePacker& Put(int code, int bits) {
        acc_ |= std::uint64_t(code) << count_;
        count_ += bits;
        while (count_ >= 8) {
            bytes_.push_back(std::uint8_t(acc_));
            acc_ >>= 8;
            count_ -= 8;
        }
        return *this;
    }
    std::vector<std::uint8_t> ImageData(int minimumCodeSize, bool terminator = true,
                                        std::size_t blockSize = 255) const {
        std::vector<std::uint8_t> data = bytes_;
        if (count_ > 0) data.push_back(std::uint8_t(acc_));
        std::vector<std::uint8_t> out{std::uint8_t(minimumCodeSize)};
        for (std::size_t i = 0; i < data.size(); i += blockSize) {
            const std::size_t n = std::min(blockSize, data.size() - i);
            out.push_back(std::uint8_t(n));
            out.insert(out.end(), data.begin() + std::ptrdiff_t(i), data.begin() + std::ptrdiff_t(i + n));
        }
        if (terminator) out.push_back(0);
        return out;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t acc_ = 0;
    int count_ = 0;
};

} // namespace corvelane::testing
