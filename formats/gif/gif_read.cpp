// Reading the GIF block structure into the picture classes: the header and
// its colour table, the extensions, the frames and their image data (decoded
// by gif_decoder), the trailer.

#include "formats/gif/gif_image.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <numeric>
#include <utility>

#include "formats/gif/gif_decoder.h"
#include "formats/gif/gif_display.h"
#include "formats/gif/gif_internal.h"
#include "platform/byte_order.h"
#include "platform/icon.h"

namespace corvelane {

using namespace gif_detail;

// ---------------------------------------------------------------------------
// TGIFItem, TGIFBlock, TGIFList

void TGIFItem::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName);
    LoadFromStream(stream);
}

// Reads one sub-block: a length byte, then that many bytes. A length of 0 leaves Data empty, which
// the loops in this file take as the end of a chain. The bytes 03 01 05 00 give three bytes of
// Data, 01 05 00.
void TGIFBlock::LoadFromStream(TStream& stream) {
    Data.resize(ReadU8(stream));
    if (!Data.empty()) ReadExact(stream, Data.data(), Data.size());
}

// ---------------------------------------------------------------------------
// Colour tables

void TGIFColorMap::LoadFromStream(TStream& stream, int count) {
    Clear();
    count = std::clamp(count, 0, MaxColors);
    // The whole table is read into a temporary first, so a stream that ends early throws before
    // count_ is raised over half-filled entries.
    std::vector<std::uint8_t> bytes(3 * static_cast<std::size_t>(count));
    if (count > 0) ReadExact(stream, bytes.data(), bytes.size());
    Grow(count);
    for (int i = 0; i < count; ++i)
        data_[static_cast<std::size_t>(i)] = TGIFColor{bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
    count_ = count;
    NotifyChanged();
}

// ---------------------------------------------------------------------------
// Header and trailer

void TGIFHeader::LoadFromStream(TStream& stream) {
    Clear();
    const std::int64_t start = stream.Position();
    char signature[6];
    auto isGIF = [&] {
        // Upper and lower case both pass, and the three version characters are not looked at. The
        // cast matters because toupper is undefined for negative char values.
        return std::toupper(static_cast<unsigned char>(signature[0])) == 'G' &&
               std::toupper(static_cast<unsigned char>(signature[1])) == 'I' &&
               std::toupper(static_cast<unsigned char>(signature[2])) == 'F';
    };
    // The length test comes first, so isGIF does not look at characters that a short read left
    // unset.
    if (stream.Read(signature, 6) != 6 || !isGIF()) {
        // Some files carry 4 bytes of their own before the signature.
        stream.SetPosition(start + 4);
        if (stream.Read(signature, 6) != 6 || !isGIF()) Fail(gifmsg::InvalidSignature);
    }
    std::uint8_t lsd[7];
    ReadExact(stream, lsd, 7);
    screenWidth_ = GetLE16(lsd);
    screenHeight_ = GetLE16(lsd + 2);
    packed_ = lsd[4];
    background_ = lsd[5];
    aspect_ = lsd[6];
    if (packed_ & HasColorTable) {
        // The size bits hold the exponent less one: 0 means 2 entries and 7 means 256. A packed
        // byte of 0xF7 has the table bit set and size bits 7, so 2 << 7 = 256 entries, or 768
        // bytes, follow.
        colorMap_.LoadFromStream(stream, 2 << (packed_ & SizeBits));
        colorMap_.SetOptimized((packed_ & ScreenSortedBit) != 0);
    }
}

void TGIFTrailer::LoadFromStream(TStream& stream) {
    // A stream that ends without a trailer is accepted silently; a different byte gives a warning,
    // not a failure.
    const int b = ReadByteOrEnd(stream);
    if (b >= 0 && b != TrailerByte) Warn(TGIFSeverity::gsWarning, gifmsg::InvalidTrailer);
}

// ---------------------------------------------------------------------------
// Extensions

void TGIFExtension::LoadFromStream(TStream& stream) {
    // The introducer and label are read again here, so the stream must stand on the introducer
    // when this is called, as TGIFExtensionList arranges.
    if (ReadU8(stream) != ExtensionIntroducer) Fail(gifmsg::InvalidIntroducer);
    if (ReadU8(stream) != ExtensionLabel()) Fail(gifmsg::ExtensionMismatch);
    LoadBody(stream);
}

void TGIFGraphicControlExtension::LoadBody(TStream& stream) {
    std::uint8_t body[6] = {};
    // A short read is tolerated here, unlike in the other extensions: the buffer starts zeroed, so
    // missing fields become 0.
    if (stream.Read(body, 6) != 6) Warn(TGIFSeverity::gsWarning, gifmsg::PrematureEnd);
    blockSize_ = body[0];
    packed_ = body[1];
    delay_ = GetLE16(body + 2);
    transparentIndex_ = body[4];
    terminator_ = body[5];
    // A frame reads its extensions before its image data, so this mark is already set when the
    // pixels are decoded.
    if (Transparent() && SubImage()) SubImage()->SetTransparent(true);
}

// Turns every sub-block into one string, so line breaks are sub-block boundaries. The closing zero
// block is not returned, and a stream that ends before it throws from ReadU8.
std::vector<std::string> ReadTextLines(TStream& stream) {
    std::vector<std::string> lines;
    for (;;) {
        TGIFBlock block;
        block.LoadFromStream(stream);
        if (block.Data.empty()) return lines;
        lines.emplace_back(block.Data.begin(), block.Data.end());
    }
}

void TGIFTextExtension::LoadBody(TStream& stream) {
    ReadExact(stream, Header.data(), Header.size());
    Text = ReadTextLines(stream);
}

void TGIFCommentExtension::LoadBody(TStream& stream) {
    Text = ReadTextLines(stream);
}

void TGIFApplicationExtension::LoadBody(TStream& stream) {
    const std::uint8_t size = ReadU8(stream);
    if (size == 10)
        Identifier.fill(0);
    else if (size < 11)
        Fail(gifmsg::UnsupportedAppBlockSize);
    ReadExact(stream, Identifier.data(), Identifier.size());
    // Moves to the end of the declared size, where the sub-blocks begin: a size of 12 skips one
    // byte, a size of 10 steps one back.
    if (size != 11) stream.Seek(static_cast<std::int64_t>(size) - 11, TSeekOrigin::soCurrent);
    ReadBody(stream);
}

namespace {
// Raw sub-blocks, read up to their zero block.
std::vector<TGIFBlock> ReadRawBlocks(TStream& stream) {
    std::vector<TGIFBlock> blocks;
    for (;;) {
        TGIFBlock block;
        block.LoadFromStream(stream);
        // The zero block is consumed but not stored; WriteRawBlocks adds it again when saving.
        if (block.Data.empty()) return blocks;
        blocks.push_back(std::move(block));
    }
}
} // namespace

void TGIFUnknownAppExtension::ReadBody(TStream& stream) {
    Blocks = ReadRawBlocks(stream);
}

void TGIFUnknownExtension::LoadBody(TStream& stream) {
    Blocks = ReadRawBlocks(stream);
}

void TGIFAppExtNSLoop::ReadBody(TStream& stream) {
    for (;;) {
        TGIFBlock block;
        block.LoadFromStream(stream);
        const auto& d = block.Data;
        if (d.empty()) return;
        // The low three bits of the first byte choose the meaning, and unknown kinds are skipped.
        // The data 01 05 00 sets Loops to 5. The size checks below must come before the reads at
        // offset 1, and a repeated kind overwrites the earlier value.
        switch (d[0] & 7) {
        case 1:
            if (d.size() < 3) Fail(gifmsg::InvalidData);
            Loops = GetLE16(d.data() + 1);
            break;
        case 2:
            if (d.size() < 5) Fail(gifmsg::InvalidData);
            BufferSize = GetLE32(d.data() + 1);
            break;
        default:
            break;
        }
    }
}

namespace {
// Passes over the sub-blocks up to their zero block, with the checks a read
// of them makes ("Premature end of data" for one cut short).
void SkipSubBlocks(TStream& stream) {
    std::uint8_t buffer[255];
    for (std::uint8_t size = ReadU8(stream); size != 0; size = ReadU8(stream))
        ReadExact(stream, buffer, size);
}

// Comments and plain text are never shown: past the allowance their bytes
// are checked as a read would, and not kept. False for any other extension.
bool SkipUnshownExtension(const TGIFExtension& extension, TStream& stream) {
    const bool text = dynamic_cast<const TGIFTextExtension*>(&extension) != nullptr;
    if (!text && !dynamic_cast<const TGIFCommentExtension*>(&extension)) return false;
    if (ReadU8(stream) != ExtensionIntroducer) Fail(gifmsg::InvalidIntroducer);
    if (ReadU8(stream) != extension.ExtensionLabel()) Fail(gifmsg::ExtensionMismatch);
    if (text) {
        std::uint8_t header[13];
        ReadExact(stream, header, sizeof header);
    }
    SkipSubBlocks(stream);
    return true;
}

// A skipped frame's image data, passed over without decoding: the code size
// is checked as the decoder would, and a stream that ends inside the
// sub-blocks is read as far as it goes, with the decoder's warning.
void SkipImageData(TStream& stream, const std::function<void()>& warnPrematureEnd) {
    const int codeSize = ReadByteOrEnd(stream);
    if (codeSize < 0) return;
    if (codeSize > GIFMaxMinimumCodeSize) Fail(gifmsg::InvalidData);
    for (;;) {
        const int size = ReadByteOrEnd(stream);
        if (size <= 0) return;
        const std::int64_t left = stream.Size() - stream.Position();
        if (left < size) {
            warnPrematureEnd();
            stream.Seek(left, TSeekOrigin::soCurrent);
            return;
        }
        stream.Seek(size, TSeekOrigin::soCurrent);
    }
}
} // namespace

void TGIFExtensionList::LoadFromStream(TStream& stream) {
    for (;;) {
        const int b = ReadByteOrEnd(stream);
        if (b < 0) return;
        if (b == ImageSeparator || b == TrailerByte) {
            stream.Seek(-1, TSeekOrigin::soCurrent);
            return;
        }
        if (b != ExtensionIntroducer) {
            // The stray byte is consumed: only a separator or the trailer is
            // left for the caller to read again.
            Warn(TGIFSeverity::gsWarning, gifmsg::InvalidIntroducer);
            return;
        }
        const TGIFExtensionFactory factory = TGIFExtension::FindExtension(stream);
        stream.Seek(-1, TSeekOrigin::soCurrent);
        const std::int64_t begin = stream.Position();
        std::unique_ptr<TGIFExtension> extension = factory(frame_);
        TGIFImage* image = Image();
        if (image && image->ExtensionsSkipped() && SkipUnshownExtension(*extension, stream)) continue;
        extension->LoadFromStream(stream);
        const bool kept = !image || image->KeepReadExtension(std::size_t(stream.Position() - begin));
        if (kept || (frame_ && frame_->GraphicControlExtension() == extension.get()))
            Add(std::move(extension));
    }
}

// ---------------------------------------------------------------------------
// Frames

void TGIFSubImage::LoadFromStream(TStream& stream) {
    Clear();
    extensions_.LoadFromStream(stream);
    const int next = PeekByte(stream);
    // Extensions after the last image: a frame without pixels (which counts
    // as a frame all the same, zero bytes letting a file hold many).
    if (next < 0 || next == TrailerByte || next == 0) {
        if (TGIFImage* image = Image()) image->KeepReadFrame(0);
        return;
    }
    std::uint8_t bytes[10];
    ReadExact(stream, bytes, 10);
    descriptor_.Separator = bytes[0];
    descriptor_.Left = GetLE16(bytes + 1);
    descriptor_.Top = GetLE16(bytes + 3);
    descriptor_.Width = GetLE16(bytes + 5);
    descriptor_.Height = GetLE16(bytes + 7);
    descriptor_.PackedFields = bytes[9];
    if ((descriptor_.Width == 0 || descriptor_.Height == 0) && Image()) {
        descriptor_.Height = static_cast<std::uint16_t>(Image()->Height());
        descriptor_.Width = static_cast<std::uint16_t>(Image()->Width());
        Warn(TGIFSeverity::gsWarning, gifmsg::ExceedsScreen);
    }
    const int codedWidth = descriptor_.Width, codedHeight = descriptor_.Height;
    // Only the part on the logical screen is kept, as viewers show it: a
    // frame far larger than its screen would otherwise cost its whole size.
    if (const TGIFImage* image = Image()) {
        const int visibleWidth = std::clamp(image->Width() - Left(), 0, codedWidth);
        const int visibleHeight = std::clamp(image->Height() - Top(), 0, codedHeight);
        if (visibleWidth != codedWidth || visibleHeight != codedHeight) {
            descriptor_.Width = static_cast<std::uint16_t>(visibleWidth);
            descriptor_.Height = static_cast<std::uint16_t>(visibleHeight);
        }
    }
    if (descriptor_.PackedFields & HasColorTable) {
        colorMap_.LoadFromStream(stream, 2 << (descriptor_.PackedFields & SizeBits));
        colorMap_.SetOptimized((descriptor_.PackedFields & FrameSortedBit) != 0);
    }
    if (TGIFImage* image = Image();
        image && !image->KeepReadFrame(std::size_t(Width()) * std::size_t(Height()))) {
        SkipImageData(stream, [this] { Warn(TGIFSeverity::gsWarning, gifmsg::PrematureEnd); });
        return;
    }
    DecodePixels(stream, codedWidth, codedHeight);
}

void TGIFSubImage::DecodePixels(TStream& stream, int codedWidth, int codedHeight) {
    // The conditional covers both tests, so transparency_ is dereferenced only when it is set;
    // otherwise index 0 is the fill.
    const std::uint8_t fill = transparent_ && transparency_ ? transparency_->TransparentColorIndex() : 0;
    MakePixels(fill);
    if (pixels_.empty()) {
        // A frame of no pixels on a screen of none, or wholly off its
        // screen: its image data is passed over, so that the blocks after
        // it are read from their start.
        if (ReadByteOrEnd(stream) < 0) return;
        // The byte read above is the minimum code size, which stands before the sub-blocks and is
        // not part of their chain. From here on a missing zero block throws.
        for (TGIFBlock block;;) {
            block.LoadFromStream(stream);
            if (block.Data.empty()) return;
        }
    }
    // The decoder needs both sizes: the coded one to follow the stream's rows, the kept one for
    // the part that goes into pixels_. They differ when the frame was trimmed to the screen.
    GIFFrameGeometry geometry;
    geometry.width = codedWidth;
    geometry.height = codedHeight;
    geometry.interlaced = Interlaced();
    geometry.keptWidth = Width();
    geometry.keptHeight = Height();
    DecodeGIFImageData(stream, pixels_.data(), geometry, fill,
                       [this](const char* message) { Warn(TGIFSeverity::gsWarning, message); });
}

void TGIFImageList::LoadFromStream(TStream& stream) {
    TGIFImage* image = Image();
    const std::int64_t size = stream.Size();
    int b = SkipZeros(stream);
    while (b >= 0 && b != TrailerByte) {
        stream.Seek(-1, TSeekOrigin::soCurrent);
        if (b != ExtensionIntroducer && b != ImageSeparator) {
            Warn(TGIFSeverity::gsWarning, gifmsg::UnknownBlockType);
            return;
        }
        auto frame = std::make_unique<TGIFSubImage>(image);
        frame->LoadFromStream(stream);
        if (!image || !image->FramesSkipped()) Add(std::move(frame));
        if (image)
            image->ReportProgress(TProgressStage::psRunning, Percent(stream.Position(), size),
                                  gifmsg::Loading);
        b = SkipZeros(stream);
    }
    if (b == TrailerByte) stream.Seek(-1, TSeekOrigin::soCurrent);
}

// ---------------------------------------------------------------------------
// The picture

bool TGIFImage::KeepReadFrame(std::size_t pixelBytes) {
    if (!read_.reading) return true;
    if (read_.framesSkipped) return false;
    // What a frame object costs beside its pixels.
    constexpr std::size_t fixedCost = 512;
    const std::size_t cost = pixelBytes + fixedCost;
    const std::size_t screen = std::size_t(Width()) * std::size_t(Height());
    if (read_.frames > 0 && read_.frameBytes + cost > std::max(screen, ReadLimits.MinFrameBytes)) {
        read_.framesSkipped = true;
        return false;
    }
    ++read_.frames;
    read_.frameBytes += cost;
    return true;
}

bool TGIFImage::KeepReadExtension(std::size_t fileBytes) {
    if (!read_.reading) return true;
    if (ExtensionsSkipped()) return false;
    // What an extension object costs beside the bytes it holds.
    constexpr std::size_t fixedCost = 64;
    read_.extensionBytes += fileBytes + fixedCost;
    if (read_.extensionBytes <= ReadLimits.ExtensionBytes) return true;
    read_.extensionsSkipped = true;
    return false;
}

void TGIFImage::LoadFromStream(TStream& stream) {
    ReportProgress(TProgressStage::psStarting, 0, gifmsg::Loading);
    Clear();
    const std::int64_t start = stream.Position();
    read_ = ReadState{};
    read_.reading = true;
    try {
        header_->LoadFromStream(stream);
        images_->LoadFromStream(stream);
        TGIFTrailer(this).LoadFromStream(stream);
        read_ = ReadState{};
    } catch (...) {
        read_ = ReadState{};
        Clear();
        try {
            stream.SetPosition(start);
        } catch (...) {
        }
        ReportProgress(TProgressStage::psEnding, 100, gifmsg::Loading);
        FramesChanged();
        throw;
    }
    ReportProgress(TProgressStage::psEnding, 100, gifmsg::Loading);
    FramesChanged();
}

} // namespace corvelane
