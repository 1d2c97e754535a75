// Writing the picture classes back as GIF blocks: the header and colour
// tables, the extensions, the frames (their pixels through the LZW encoder)
// and the trailer.

#include "formats/gif/gif_image.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <numeric>
#include <utility>

#include "formats/gif/gif_decoder.h"
#include "formats/gif/gif_display.h"
#include "formats/gif/gif_internal.h"
#include "formats/gif/lzw_encoder.h"
#include "platform/byte_order.h"
#include "platform/icon.h"

namespace corvelane {

using namespace gif_detail;

// ---------------------------------------------------------------------------
// TGIFItem, TGIFBlock, TGIFList

void TGIFItem::SaveToFile(const std::string& fileName) const {
    AtomicSave(fileName, [this](TStream& stream) { SaveToStream(stream); });
}

// Data may hold at most 255 bytes, since the length goes out as one byte: 256 would become 0,
// which readers take as the end of the chain. An empty block writes just that 0.
void TGIFBlock::SaveToStream(TStream& stream) const {
    stream.WriteByte(static_cast<std::uint8_t>(Data.size()));
    if (!Data.empty()) stream.WriteBuffer(Data.data(), Data.size());
}

void TGIFList::SaveToStream(TStream& stream) const {
    for (const auto& item : items_)
        item->SaveToStream(stream);
}

// ---------------------------------------------------------------------------
// Colour tables

void TGIFColorMap::SaveToStream(TStream& stream) const {
    // TGIFSubImage::SaveToStream calls this without checking for a table, so an empty one must add
    // no bytes.
    if (count_ == 0) return;
    // A table is always a power of two long; the padding is black.
    std::vector<std::uint8_t> bytes(3u << BitsPerPixel(), 0);
    // Needs count_ to be no more than 1 << BitsPerPixel(), or the writes run past the buffer. With
    // BitsPerPixel() 3 the buffer is 3 << 3 = 24 bytes; five colours fill 15 and the other 9 stay
    // zero.
    for (int i = 0; i < count_; ++i) {
        const TGIFColor& c = data_[static_cast<std::size_t>(i)];
        bytes[3 * i] = c.Red;
        bytes[3 * i + 1] = c.Green;
        bytes[3 * i + 2] = c.Blue;
    }
    stream.WriteBuffer(bytes.data(), bytes.size());
}

// ---------------------------------------------------------------------------
// Header and trailer

void TGIFHeader::SaveToStream(TStream& stream) const {
    // Checked before the first byte goes out, so an unknown version throws with nothing written by
    // the header.
    const TGIFVersion version = Version();
    if (version == TGIFVersion::gvUnknown)
        throw GIFException(TMessageCode::GifWriteFailed, gifmsg::UnsupportedVersion);
    stream.WriteBuffer(version == TGIFVersion::gv89a ? "GIF89a" : "GIF87a", 6);

    const bool hasTable = colorMap_.Count() > 0;
    // Needs an owning image, with or without a colour table.
    const int resolution = Image()->ColorResolution();
    std::uint8_t packed = static_cast<std::uint8_t>((resolution & 7) << 4);
    // The size bits hold BitsPerPixel() - 1, which LoadFromStream turns back into 2 << bits
    // entries. Resolution 7 with an unsorted 8-bit table gives 0x70 | 0x80 | 0x07 = 0xF7, and 2 <<
    // 7 is 256 colours.
    if (hasTable) {
        packed |= HasColorTable;
        if (colorMap_.Optimized()) packed |= ScreenSortedBit;
        packed |= static_cast<std::uint8_t>((colorMap_.BitsPerPixel() - 1) & SizeBits);
    } else {
        packed |= static_cast<std::uint8_t>((Image()->BitsPerPixel() - 1) & SizeBits);
    }
    // Saving updates the stored byte although the method is const, so the object afterwards agrees
    // with what was written.
    packed_ = packed;

    stream.WriteWord(screenWidth_);
    stream.WriteWord(screenHeight_);
    const std::uint8_t rest[3] = {packed_, background_, aspect_};
    stream.WriteBuffer(rest, 3);
    if (hasTable) colorMap_.SaveToStream(stream);
}

void TGIFTrailer::SaveToStream(TStream& stream) const {
    stream.WriteByte(TrailerByte);
}

// ---------------------------------------------------------------------------
// Extensions

void TGIFExtension::SaveToStream(TStream& stream) const {
    // These are the two bytes LoadFromStream checks before LoadBody; SaveBody must supply the
    // rest, including the closing zero byte.
    const std::uint8_t head[2] = {ExtensionIntroducer, ExtensionLabel()};
    stream.WriteBuffer(head, 2);
    SaveBody(stream);
}

void TGIFGraphicControlExtension::SaveBody(TStream& stream) const {
    const std::uint8_t body[6] = {blockSize_,
                                  packed_,
                                  static_cast<std::uint8_t>(delay_),
                                  static_cast<std::uint8_t>(delay_ >> 8),
                                  transparentIndex_,
                                  terminator_};
    stream.WriteBuffer(body, 6);
}

// Cuts each line into sub-blocks of up to 255 bytes: 600 bytes become 255, 255 and 90, which
// ReadTextLines returns as three lines. An empty line writes nothing, as its zero length would end
// the chain. The caller writes the closing zero.
void WriteTextLines(TStream& stream, const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        for (std::size_t at = 0; at < line.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, line.size() - at);
            stream.WriteByte(static_cast<std::uint8_t>(n));
            stream.WriteBuffer(line.data() + at, n);
        }
}

void TGIFTextExtension::SaveBody(TStream& stream) const {
    stream.WriteBuffer(Header.data(), Header.size());
    WriteTextLines(stream, Text);
    stream.WriteByte(0);
}

void TGIFCommentExtension::SaveBody(TStream& stream) const {
    WriteTextLines(stream, Text);
    stream.WriteByte(0);
}

void TGIFApplicationExtension::SaveBody(TStream& stream) const {
    // The size is 11 whatever size was read; bytes beyond the identifier in a larger block were
    // skipped on loading and do not come back.
    stream.WriteByte(11);
    stream.WriteBuffer(Identifier.data(), Identifier.size());
    WriteBody(stream);
}

namespace {
// Raw sub-blocks: written back with their zero block, read up to it.
void WriteRawBlocks(TStream& stream, const std::vector<TGIFBlock>& blocks) {
    // An empty block in the middle would read as the terminator, and the blocks after it would be
    // taken for something else.
    for (const TGIFBlock& block : blocks)
        if (!block.Data.empty()) block.SaveToStream(stream);
    stream.WriteByte(0);
}
} // namespace

void TGIFUnknownAppExtension::WriteBody(TStream& stream) const {
    WriteRawBlocks(stream, Blocks);
}

void TGIFUnknownExtension::SaveBody(TStream& stream) const {
    WriteRawBlocks(stream, Blocks);
}

void TGIFAppExtNSLoop::WriteBody(TStream& stream) const {
    // A 3-byte sub-block: id 1, then the count low byte first, so 1000 (0x03E8) goes out as 3, 1,
    // 0xE8, 0x03. Sub-blocks with other ids, which ReadBody passes over, are not written back.
    const std::uint8_t loop[4] = {3, 1, static_cast<std::uint8_t>(Loops),
                                  static_cast<std::uint8_t>(Loops >> 8)};
    stream.WriteBuffer(loop, 4);
    if (BufferSize != 0) {
        const std::uint8_t buffer[6] = {5,
                                        2,
                                        static_cast<std::uint8_t>(BufferSize),
                                        static_cast<std::uint8_t>(BufferSize >> 8),
                                        static_cast<std::uint8_t>(BufferSize >> 16),
                                        static_cast<std::uint8_t>(BufferSize >> 24)};
        stream.WriteBuffer(buffer, 6);
    }
    stream.WriteByte(0);
}

// ---------------------------------------------------------------------------
// Frames

void TGIFSubImage::SaveToStream(TStream& stream) const {
    // Extensions go first because LoadFromStream collects them before the descriptor. A frame for
    // which Empty() holds writes nothing else.
    extensions_.SaveToStream(stream);
    if (Empty()) return;
    std::uint8_t packed;
    // The sort and size bits are rebuilt from the table, not copied: an interlaced frame with a
    // sorted 4-bit table gets 0x80 | 0x40 | 0x20 | 3 = 0xE3. Without a table they are cleared, and
    // only the interlace and reserved bits survive.
    if (colorMap_.Count() > 0) {
        packed = static_cast<std::uint8_t>(HasColorTable | (descriptor_.PackedFields & InterlaceBit) |
                                           (colorMap_.Optimized() ? FrameSortedBit : 0) |
                                           ((colorMap_.BitsPerPixel() - 1) & SizeBits));
    } else {
        packed = static_cast<std::uint8_t>(descriptor_.PackedFields & (ReservedBits | InterlaceBit));
    }
    descriptor_.PackedFields = packed;
    std::uint8_t bytes[10] = {ImageSeparator};
    const std::uint16_t fields[4] = {descriptor_.Left, descriptor_.Top, descriptor_.Width,
                                     descriptor_.Height};
    // Fills bytes 1 to 8, low byte first, at the offsets LoadFromStream reads; Width (i = 2) lands
    // in bytes 5 and 6.
    for (int i = 0; i < 4; ++i) {
        bytes[1 + 2 * i] = static_cast<std::uint8_t>(fields[i]);
        bytes[2 + 2 * i] = static_cast<std::uint8_t>(fields[i] >> 8);
    }
    bytes[9] = packed;
    stream.WriteBuffer(bytes, 10);
    colorMap_.SaveToStream(stream);
    WriteImageData(stream);
}

void TGIFSubImage::WriteImageData(TStream& stream) const {
    int bits;
    int colors;
    // A frame's own table gives its real colour count, which may be below 1 << bits. Otherwise the
    // image's depth applies and every code of that depth counts; with no image that is 0 bits and
    // one colour.
    if (colorMap_.Count() > 0) {
        colors = colorMap_.Count();
        bits = colorMap_.BitsPerPixel();
    } else {
        bits = Image() ? Image()->BitsPerPixel() : 0;
        colors = 1 << bits;
    }
    const TCodeStreamKind kind = Image() ? Image()->CodeStreamKind : TCodeStreamKind::csLZW;
    std::unique_ptr<TGIFEncoder> encoder = CreateGIFEncoder(kind);
    encoder->EncodeFrame(stream, bits, colors, pixels_.empty() ? nullptr : pixels_.data(), Interlaced(),
                         Height(), Width());
}

// ---------------------------------------------------------------------------
// The picture

void TGIFImage::SaveToStream(TStream& stream) const {
    // Written before progress starts, so a header that throws leaves no psStarting without its
    // psEnding. Past this point both the normal and the failing path report the end.
    header_->SaveToStream(stream);
    const int n = images_->Count();
    ReportProgress(TProgressStage::psStarting, 0, gifmsg::Saving);
    try {
        for (int i = 0; i < n; ++i) {
            images_->SubImages(i).SaveToStream(stream);
            // Counts finished frames: three frames report 33, 66 and 100.
            ReportProgress(TProgressStage::psRunning, Percent(i + 1, n), gifmsg::Saving);
        }
        TGIFTrailer(const_cast<TGIFImage*>(this)).SaveToStream(stream);
    } catch (...) {
        // The exception goes on to the caller after the end is reported; bytes already written are
        // not taken back here.
        ReportProgress(TProgressStage::psEnding, 100, gifmsg::Saving);
        throw;
    }
    ReportProgress(TProgressStage::psEnding, 100, gifmsg::Saving);
}

} // namespace corvelane
