// Row access: reading a bitmap at a pixel format, and building a bitmap's
// pixels in memory as a BMP file image.

#include <exception>
#include <new>
#include <utility>

#include "formats/gif/gif_exception.h"
#include "formats/gif/reduce/colour_reduction.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace corvelane {

namespace {

// Offsets of the BMP file image that TDIBWriter builds.
constexpr std::size_t FileHeaderSize = 14;   // 00h  "BM", file size, 2 reserved words, pixel offset
constexpr std::size_t InfoHeaderSize = 40;   // 0Eh  the bitmap-info header
constexpr std::size_t ColorTableSize = 1024; // 36h  256 entries blue-green-red-0 (8-bit only)

} // namespace

TDIBReader::TDIBReader(TBitmap& bitmap, TPixelFormat pixelFormat) : TDIB(bitmap, pixelFormat) {
    bitmap.SetPixelFormat(pixelFormat);
}

std::uint8_t* TDIBReader::RowAddress(int row) {
    return Bitmap().ScanLine(row);
}

const std::uint8_t* TDIBReader::ConstRowAddress(int row) const {
    return std::as_const(Bitmap()).ScanLine(row);
}

TDIBWriter::TDIBWriter(TBitmap& bitmap, TPixelFormat pixelFormat, int width, int height, HPALETTE palette)
    : TDIB(bitmap, pixelFormat), width_(width), height_(height), palette_(std::move(palette)),
      uncaughtAtCreation_(std::uncaught_exceptions()) {
    if (pixelFormat != TPixelFormat::pf8bit && pixelFormat != TPixelFormat::pf24bit)
        throw GIFException(TMessageCode::GifWriteFailed, gifmsg::UnsupportedPixelFormat);
    // A negative size would give a negative stride; it is as unusable as 0.
    if (width <= 0 || height <= 0)
        throw GIFException(TMessageCode::GifWriteFailed, gifmsg::InvalidImageDimensions);
    headerSize_ = InfoHeaderSize + (pixelFormat == TPixelFormat::pf8bit ? ColorTableSize : 0);
}

TDIBWriter::~TDIBWriter() noexcept(false) {
    if (made_ && std::uncaught_exceptions() <= uncaughtAtCreation_) Finish();
}

void TDIBWriter::MakeMemory() {
    const int bits = PixelFormat() == TPixelFormat::pf8bit ? 8 : 24;
    // The picture-size guard refuses what could never be allocated.
    pixelSize_ = CheckPictureSize(width_, height_, bits);
    stride_ = pixelSize_ / std::size_t(height_);
    const std::size_t fileSize = FileHeaderSize + headerSize_ + pixelSize_;
    try {
        file_.assign(fileSize, 0);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(gifmsg::DIBAllocationFailed);
    }

    std::uint8_t* p = file_.data();
    p[0] = 'B';
    p[1] = 'M';
    PutLE32(p + 2, std::uint32_t(fileSize));
    PutLE32(p + 10, std::uint32_t(FileHeaderSize + headerSize_));

    std::uint8_t* info = p + FileHeaderSize;
    PutLE32(info + 0, std::uint32_t(InfoHeaderSize));
    PutLE32(info + 4, std::uint32_t(width_));
    PutLE32(info + 8, std::uint32_t(height_)); // positive: rows stored bottom-up
    PutLE16(info + 12, 1);                      // planes
    PutLE16(info + 14, std::uint16_t(bits));
    // compression 0 (none), image size 0, resolution 0 x 0: left zero
    if (bits == 8) {
        std::array<TPaletteEntry, 256> entries{};
        const int count = GetPaletteEntries(palette_, 0, 256, entries.data());
        PutLE32(info + 32, 256);                  // colours used
        PutLE32(info + 36, std::uint32_t(count)); // colours important
        std::uint8_t* table = info + InfoHeaderSize;
        for (int i = 0; i < count; ++i) {
            table[4 * i + 0] = entries[i].peBlue;
            table[4 * i + 1] = entries[i].peGreen;
            table[4 * i + 2] = entries[i].peRed;
        }
    }
    made_ = true;
}

std::uint8_t* TDIBWriter::RowAddress(int row) {
    if (!made_) {
        if (finished_) throw GIFException(TMessageCode::GifWriteFailed, gifmsg::ImageHasNoDIB);
        MakeMemory();
    }
    if (row < 0 || row >= height_) throw EInvalidGraphicOperation(msg::ScanLineOutOfRange);
    return file_.data() + FileHeaderSize + headerSize_ + std::size_t(height_ - 1 - row) * stride_;
}

void TDIBWriter::Finish() {
    if (!made_) return;
    made_ = false;
    finished_ = true;
    TMemoryStream stream(std::move(file_));
    file_ = {};
    Bitmap().LoadFromStream(stream);
}

} // namespace corvelane
