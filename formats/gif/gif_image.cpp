#include "formats/gif/gif_image.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <numeric>
#include <utility>

#include "formats/gif/gif_decoder.h"
#include "formats/gif/gif_display.h"
#include "platform/byte_order.h"
#include "platform/icon.h"

namespace corvelane {

namespace {

constexpr std::uint8_t ExtensionIntroducer = 0x21; // '!'
constexpr std::uint8_t ImageSeparator = 0x2C;      // ','
constexpr std::uint8_t TrailerByte = 0x3B;         // ';'

// Descriptor packed-byte bits.
constexpr std::uint8_t HasColorTable = 0x80;
constexpr std::uint8_t InterlaceBit = 0x40;
constexpr std::uint8_t FrameSortedBit = 0x20;
constexpr std::uint8_t ReservedBits = 0x18;
constexpr std::uint8_t ScreenSortedBit = 0x08;
constexpr std::uint8_t SizeBits = 0x07;

constexpr int MaxDimension = 65535; // fields are 16 bits

[[noreturn]] void Fail(const char* message) {
    throw GIFException(message);
}

// Reads exactly count bytes; a stream that ends first is a broken file.
void ReadExact(TStream& stream, void* buffer, std::size_t count) {
    if (stream.Read(buffer, count) != count) Fail(gifmsg::PrematureEnd);
}

std::uint8_t ReadU8(TStream& stream) {
    std::uint8_t b = 0;
    ReadExact(stream, &b, 1);
    return b;
}

// The next byte, or -1 at the end of the stream.
int ReadByteOrEnd(TStream& stream) {
    std::uint8_t b = 0;
    return stream.Read(&b, 1) == 1 ? b : -1;
}

int PeekByte(TStream& stream) {
    const int b = ReadByteOrEnd(stream);
    if (b >= 0) stream.Seek(-1, TSeekOrigin::soCurrent);
    return b;
}

// Skips zero bytes; answers the first other byte (consumed) or -1 at the end.
int SkipZeros(TStream& stream) {
    int b;
    do
        b = ReadByteOrEnd(stream);
    while (b == 0);
    return b;
}

std::uint8_t Percent(std::int64_t done, std::int64_t total) {
    if (total <= 0) return 100;
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(done * 100 / total, 0, 100));
}

TGIFColor ToGIFColor(TColor c) {
    c = ColorToRGB(c);
    return TGIFColor{GetRValue(c), GetGValue(c), GetBValue(c)};
}

} // namespace

// ---------------------------------------------------------------------------
// TGIFItem, TGIFBlock, TGIFList

void TGIFItem::Warn(TGIFSeverity severity, const std::string& message) const {
    if (TGIFImage* image = Image()) image->Warn(const_cast<TGIFItem*>(this), severity, message);
}

void TGIFItem::SaveToFile(const std::string& fileName) const {
    AtomicSave(fileName, [this](TStream& stream) { SaveToStream(stream); });
}

void TGIFItem::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName);
    LoadFromStream(stream);
}

void TGIFBlock::SaveToStream(TStream& stream) const {
    stream.WriteByte(static_cast<std::uint8_t>(Data.size()));
    if (!Data.empty()) stream.WriteBuffer(Data.data(), Data.size());
}

void TGIFBlock::LoadFromStream(TStream& stream) {
    Data.resize(ReadU8(stream));
    if (!Data.empty()) ReadExact(stream, Data.data(), Data.size());
}

int TGIFList::Add(std::unique_ptr<TGIFItem> item) {
    items_.push_back(std::move(item));
    return Count() - 1;
}

void TGIFList::Insert(int index, std::unique_ptr<TGIFItem> item) {
    if (index < 0 || index > Count())
        throw EListError("Index de liste hors limites (" + std::to_string(index) + ")");
    items_.insert(items_.begin() + index, std::move(item));
}

void TGIFList::Delete(int index) {
    Extract(index);
}

std::unique_ptr<TGIFItem> TGIFList::Extract(int index) {
    if (index < 0 || index >= Count())
        throw EListError("Index de liste hors limites (" + std::to_string(index) + ")");
    auto item = std::move(items_[static_cast<std::size_t>(index)]);
    items_.erase(items_.begin() + index);
    return item;
}

int TGIFList::IndexOf(const TGIFItem* item) const {
    for (int i = 0; i < Count(); ++i)
        if (items_[static_cast<std::size_t>(i)].get() == item) return i;
    return -1;
}

void TGIFList::Warn(TGIFSeverity severity, const std::string& message) const {
    if (TGIFImage* image = Image()) image->Warn(const_cast<TGIFList*>(this), severity, message);
}

void TGIFList::SaveToStream(TStream& stream) const {
    for (const auto& item : items_)
        item->SaveToStream(stream);
}

// ---------------------------------------------------------------------------
// Colour tables

int TGIFColorMap::BitsPerPixel() const {
    return ColorTableBits(count_);
}

void TGIFColorMap::Grow(int count) {
    if (count <= capacity_) return;
    capacity_ = count <= 16 ? 16 : std::min(MaxColors, (count + 31) / 32 * 32);
    data_.resize(static_cast<std::size_t>(capacity_));
}

TColor TGIFColorMap::Colors(int index) const {
    if (index < 0 || index >= count_) {
        if (count_ == 0) Fail(gifmsg::ColorTableEmpty);
        Warn(TGIFSeverity::gsWarning, gifmsg::InvalidColorIndex);
        index = 0;
    }
    const TGIFColor& c = data_[static_cast<std::size_t>(index)];
    return RGB(c.Red, c.Green, c.Blue);
}

void TGIFColorMap::SetColor(int index, TColor color) {
    if (index < 0 || index >= count_) Fail(gifmsg::InvalidColorIndex);
    data_[static_cast<std::size_t>(index)] = ToGIFColor(color);
    NotifyChanged();
}

int TGIFColorMap::AppendColor(TColor color) {
    if (count_ >= MaxColors) Fail(gifmsg::ColorTableOverflow);
    Grow(count_ + 1);
    data_[static_cast<std::size_t>(count_)] = ToGIFColor(color);
    sorted_ = false;
    ++count_;
    NotifyChanged();
    return count_ - 1;
}

int TGIFColorMap::FindColor(TColor color) const {
    const TGIFColor c = ToGIFColor(color);
    // A sorted table puts the most used colour first, so the first match is
    // the one to keep; otherwise the latest entry wins.
    if (sorted_) {
        for (int i = 0; i < count_; ++i)
            if (data_[static_cast<std::size_t>(i)] == c) return i;
    } else {
        for (int i = count_ - 1; i >= 0; --i)
            if (data_[static_cast<std::size_t>(i)] == c) return i;
    }
    return -1;
}

int TGIFColorMap::FindOrAppend(TColor color) {
    const int i = FindColor(color);
    return i >= 0 ? i : AppendColor(color);
}

void TGIFColorMap::RemoveColor(int index) {
    if (index < 0 || index >= count_) Fail(gifmsg::InvalidColorIndex);
    data_.erase(data_.begin() + index);
    data_.emplace_back();
    --count_;
    sorted_ = false;
    NotifyChanged();
}

void TGIFColorMap::Clear() {
    data_.clear();
    count_ = 0;
    capacity_ = 0;
    sorted_ = false;
    NotifyChanged();
}

void TGIFColorMap::LoadFromPalette(const HPALETTE& palette) {
    Clear();
    const int n = std::min(palette.Count(), MaxColors);
    Grow(n);
    for (int i = 0; i < n; ++i) {
        const TPaletteEntry& e = palette.Entries()[static_cast<std::size_t>(i)];
        data_[static_cast<std::size_t>(i)] = TGIFColor{e.peRed, e.peGreen, e.peBlue};
    }
    count_ = n;
    NotifyChanged();
}

void TGIFColorMap::LoadFromDIBTable(const std::vector<TRGBQuad>& table) {
    Clear();
    const int n = std::min(static_cast<int>(table.size()), MaxColors);
    Grow(n);
    for (int i = 0; i < n; ++i) {
        const TRGBQuad& q = table[static_cast<std::size_t>(i)];
        data_[static_cast<std::size_t>(i)] = TGIFColor{q.rgbRed, q.rgbGreen, q.rgbBlue};
    }
    count_ = n;
    NotifyChanged();
}

HPALETTE TGIFColorMap::ExportPalette() const {
    std::vector<TPaletteEntry> entries(static_cast<std::size_t>(count_));
    for (int i = 0; i < count_; ++i) {
        const TGIFColor& c = data_[static_cast<std::size_t>(i)];
        entries[static_cast<std::size_t>(i)] = TPaletteEntry{c.Red, c.Green, c.Blue, PC_NOCOLLAPSE};
    }
    return CreatePalette(entries);
}

void TGIFColorMap::SaveToStream(TStream& stream) const {
    if (count_ == 0) return;
    // A table is always a power of two long; the padding is black.
    std::vector<std::uint8_t> bytes(3u << BitsPerPixel(), 0);
    for (int i = 0; i < count_; ++i) {
        const TGIFColor& c = data_[static_cast<std::size_t>(i)];
        bytes[3 * i] = c.Red;
        bytes[3 * i + 1] = c.Green;
        bytes[3 * i + 2] = c.Blue;
    }
    stream.WriteBuffer(bytes.data(), bytes.size());
}

void TGIFColorMap::LoadFromStream(TStream& stream, int count) {
    Clear();
    count = std::clamp(count, 0, MaxColors);
    std::vector<std::uint8_t> bytes(3 * static_cast<std::size_t>(count));
    if (count > 0) ReadExact(stream, bytes.data(), bytes.size());
    Grow(count);
    for (int i = 0; i < count; ++i)
        data_[static_cast<std::size_t>(i)] = TGIFColor{bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
    count_ = count;
    NotifyChanged();
}

void TGIFColorMap::Assign(const TPersistent* source) {
    if (const auto* other = dynamic_cast<const TGIFColorMap*>(source)) {
        if (other == this) return;
        data_ = other->data_;
        count_ = other->count_;
        capacity_ = other->capacity_;
        sorted_ = other->sorted_;
        NotifyChanged();
        return;
    }
    TPersistent::Assign(source);
}

void TGIFColorMap::SortByUse() {
    if (count_ < 2) return;
    const std::vector<std::int64_t> uses = CountUses();
    std::vector<int> order(static_cast<std::size_t>(count_));
    std::iota(order.begin(), order.end(), 0);
    // Stable: entries of equal use keep their index order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return uses[static_cast<std::size_t>(a)] > uses[static_cast<std::size_t>(b)];
    });
    bool same = true;
    for (int i = 0; i < count_; ++i)
        same = same && order[static_cast<std::size_t>(i)] == i;
    if (!same) {
        int kept = count_;
        while (kept > 0 && uses[static_cast<std::size_t>(order[static_cast<std::size_t>(kept - 1)])] == 0)
            --kept;
        std::vector<int> oldToNew(static_cast<std::size_t>(count_), 0);
        std::vector<TGIFColor> entries(static_cast<std::size_t>(capacity_));
        for (int i = 0; i < count_; ++i) {
            const int old = order[static_cast<std::size_t>(i)];
            oldToNew[static_cast<std::size_t>(old)] = i < kept ? i : 0;
            entries[static_cast<std::size_t>(i)] = data_[static_cast<std::size_t>(old)];
        }
        std::fill(entries.begin() + kept, entries.end(), TGIFColor{});
        RemapPixels(oldToNew);
        data_ = std::move(entries);
        count_ = kept;
    }
    sorted_ = true;
    NotifyChanged();
}

namespace {
void CountInto(const std::vector<std::uint8_t>& pixels, std::vector<std::int64_t>& uses) {
    for (std::uint8_t p : pixels)
        if (p < uses.size()) ++uses[p];
}
void RemapInto(std::vector<std::uint8_t>& pixels, const std::vector<int>& oldToNew) {
    std::uint8_t map[256];
    for (int i = 0; i < 256; ++i)
        map[i] = static_cast<std::uint8_t>(
            i < static_cast<int>(oldToNew.size()) ? oldToNew[static_cast<std::size_t>(i)] : i);
    for (std::uint8_t& p : pixels)
        p = map[p];
}
void RemapTransparentIndex(TGIFSubImage& frame, const std::vector<int>& oldToNew) {
    TGIFGraphicControlExtension* gce = frame.GraphicControlExtension();
    if (gce && frame.Transparent() && gce->TransparentColorIndex() < oldToNew.size())
        gce->SetTransparentColorIndex(static_cast<std::uint8_t>(oldToNew[gce->TransparentColorIndex()]));
}
} // namespace

void TGIFGlobalColorMap::Warn(TGIFSeverity severity, const std::string& message) const {
    header_->Warn(severity, message);
}

std::vector<std::int64_t> TGIFGlobalColorMap::CountUses() const {
    std::vector<std::int64_t> uses(static_cast<std::size_t>(Count()), 0);
    if (TGIFImage* image = header_->Image())
        for (int i = 0; i < image->Images().Count(); ++i) {
            const TGIFSubImage& frame = image->Images().SubImages(i);
            if (frame.ColorMap().Count() == 0) CountInto(frame.Data(), uses);
        }
    return uses;
}

void TGIFGlobalColorMap::RemapPixels(const std::vector<int>& oldToNew) {
    if (TGIFImage* image = header_->Image())
        for (int i = 0; i < image->Images().Count(); ++i) {
            TGIFSubImage& frame = image->Images().SubImages(i);
            if (frame.ColorMap().Count() == 0) {
                RemapInto(frame.Data(), oldToNew);
                RemapTransparentIndex(frame, oldToNew);
                frame.FreeDisplayCache();
            }
        }
}

void TGIFGlobalColorMap::NotifyChanged() {
    if (TGIFImage* image = header_->Image()) image->DropDisplayCache();
}

void TGIFLocalColorMap::Warn(TGIFSeverity severity, const std::string& message) const {
    frame_->Warn(severity, message);
}

std::vector<std::int64_t> TGIFLocalColorMap::CountUses() const {
    std::vector<std::int64_t> uses(static_cast<std::size_t>(Count()), 0);
    CountInto(frame_->Data(), uses);
    return uses;
}

void TGIFLocalColorMap::RemapPixels(const std::vector<int>& oldToNew) {
    RemapInto(frame_->Data(), oldToNew);
    RemapTransparentIndex(*frame_, oldToNew);
}

void TGIFLocalColorMap::NotifyChanged() {
    frame_->FreeDisplayCache();
}

// ---------------------------------------------------------------------------
// Header and trailer

TGIFHeader::TGIFHeader(TGIFImage* image) : TGIFItem(image), colorMap_(this) {}

TGIFVersion TGIFHeader::Version() const {
    return Image() ? Image()->Version() : TGIFVersion::gvUnknown;
}

void TGIFHeader::Clear() {
    screenWidth_ = screenHeight_ = 0;
    packed_ = background_ = aspect_ = 0;
    colorMap_.Clear();
}

void TGIFHeader::SaveToStream(TStream& stream) const {
    const TGIFVersion version = Version();
    if (version == TGIFVersion::gvUnknown) Fail(gifmsg::UnsupportedVersion);
    stream.WriteBuffer(version == TGIFVersion::gv89a ? "GIF89a" : "GIF87a", 6);

    const bool hasTable = colorMap_.Count() > 0;
    const int resolution = Image()->ColorResolution();
    std::uint8_t packed = static_cast<std::uint8_t>((resolution & 7) << 4);
    if (hasTable) {
        packed |= HasColorTable;
        if (colorMap_.Optimized()) packed |= ScreenSortedBit;
        packed |= static_cast<std::uint8_t>((colorMap_.BitsPerPixel() - 1) & SizeBits);
    } else {
        packed |= static_cast<std::uint8_t>((Image()->BitsPerPixel() - 1) & SizeBits);
    }
    packed_ = packed;

    stream.WriteWord(screenWidth_);
    stream.WriteWord(screenHeight_);
    const std::uint8_t rest[3] = {packed_, background_, aspect_};
    stream.WriteBuffer(rest, 3);
    if (hasTable) colorMap_.SaveToStream(stream);
}

void TGIFHeader::LoadFromStream(TStream& stream) {
    Clear();
    const std::int64_t start = stream.Position();
    char signature[6];
    auto isGIF = [&] {
        return std::toupper(static_cast<unsigned char>(signature[0])) == 'G' &&
               std::toupper(static_cast<unsigned char>(signature[1])) == 'I' &&
               std::toupper(static_cast<unsigned char>(signature[2])) == 'F';
    };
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
        colorMap_.LoadFromStream(stream, 2 << (packed_ & SizeBits));
        colorMap_.SetOptimized((packed_ & ScreenSortedBit) != 0);
    }
}

void TGIFHeader::Assign(const TPersistent* source) {
    if (const auto* other = dynamic_cast<const TGIFHeader*>(source)) {
        screenWidth_ = other->screenWidth_;
        screenHeight_ = other->screenHeight_;
        packed_ = other->packed_;
        background_ = other->background_;
        aspect_ = other->aspect_;
        colorMap_.Assign(&other->colorMap_);
        return;
    }
    TPersistent::Assign(source);
}

void TGIFTrailer::SaveToStream(TStream& stream) const {
    stream.WriteByte(TrailerByte);
}

void TGIFTrailer::LoadFromStream(TStream& stream) {
    const int b = ReadByteOrEnd(stream);
    if (b >= 0 && b != TrailerByte) Warn(TGIFSeverity::gsWarning, gifmsg::InvalidTrailer);
}

// ---------------------------------------------------------------------------
// Extensions

namespace {
struct ExtensionRegistry {
    std::vector<std::pair<std::uint8_t, TGIFExtensionFactory>> labels;
    std::vector<std::pair<std::string, TGIFExtensionFactory>> applications;
};

template <class T> TGIFExtensionFactory FactoryOf() {
    return [](TGIFSubImage* frame) -> std::unique_ptr<TGIFExtension> { return std::make_unique<T>(frame); };
}

ExtensionRegistry& Registry() {
    static ExtensionRegistry registry = [] {
        ExtensionRegistry r;
        r.labels.emplace_back(TGIFTextExtension::Label, FactoryOf<TGIFTextExtension>());
        r.labels.emplace_back(TGIFGraphicControlExtension::Label, FactoryOf<TGIFGraphicControlExtension>());
        r.labels.emplace_back(TGIFCommentExtension::Label, FactoryOf<TGIFCommentExtension>());
        // Application blocks are resolved further by their identifier.
        r.labels.emplace_back(TGIFApplicationExtension::Label, nullptr);
        r.applications.emplace_back("NETSCAPE2.0", FactoryOf<TGIFAppExtNSLoop>());
        r.applications.emplace_back("ANIMEXTS1.0", FactoryOf<TGIFAppExtNSLoop>());
        return r;
    }();
    return registry;
}
} // namespace

void RegisterExtension(std::uint8_t label, TGIFExtensionFactory factory) {
    Registry().labels.emplace_back(label, std::move(factory));
}

void RegisterAppExtension(const std::string& identifier, TGIFExtensionFactory factory) {
    Registry().applications.emplace_back(identifier.substr(0, 11), std::move(factory));
}

TGIFExtension::TGIFExtension(TGIFSubImage* frame)
    : TGIFItem(frame ? frame->Image() : nullptr), frame_(frame) {}

TGIFImage* TGIFExtension::Image() const {
    return frame_ ? frame_->Image() : TGIFItem::Image();
}

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* frame) : TGIFExtension(frame) {
    if (frame && !frame->GraphicControlExtension()) frame->SetGraphicControlExtension(this);
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
    if (SubImage() && SubImage()->GraphicControlExtension() == this)
        SubImage()->SetGraphicControlExtension(nullptr);
}

TGIFExtensionFactory TGIFExtension::FindExtension(TStream& stream) {
    const std::int64_t start = stream.Position();
    struct Restore {
        TStream& s;
        std::int64_t pos;
        ~Restore() {
            try {
                s.SetPosition(pos);
            } catch (...) {
            }
        }
    } restore{stream, start};

    const std::uint8_t label = ReadU8(stream);
    const ExtensionRegistry& registry = Registry();
    for (auto it = registry.labels.rbegin(); it != registry.labels.rend(); ++it) {
        if (it->first != label) continue;
        if (it->second) return it->second;
        // The standard application block: look its identifier up. Sizes other
        // than 11 carry no identifier this code knows; their blocks are kept raw.
        const std::uint8_t size = ReadU8(stream);
        if (size == 11) {
            char id[11];
            ReadExact(stream, id, 11);
            const std::string identifier(id, 11);
            for (auto app = registry.applications.rbegin(); app != registry.applications.rend(); ++app)
                if (app->first == identifier) return app->second;
        }
        return FactoryOf<TGIFUnknownAppExtension>();
    }
    return [label](TGIFSubImage* frame) -> std::unique_ptr<TGIFExtension> {
        return std::make_unique<TGIFUnknownExtension>(frame, label);
    };
}

void TGIFExtension::SaveToStream(TStream& stream) const {
    const std::uint8_t head[2] = {ExtensionIntroducer, ExtensionLabel()};
    stream.WriteBuffer(head, 2);
    SaveBody(stream);
}

void TGIFExtension::LoadFromStream(TStream& stream) {
    if (ReadU8(stream) != ExtensionIntroducer) Fail(gifmsg::InvalidIntroducer);
    if (ReadU8(stream) != ExtensionLabel()) Fail(gifmsg::ExtensionMismatch);
    LoadBody(stream);
}

void TGIFGraphicControlExtension::Assign(const TPersistent* source) {
    if (const auto* other = dynamic_cast<const TGIFGraphicControlExtension*>(source)) {
        blockSize_ = other->blockSize_;
        packed_ = other->packed_;
        delay_ = other->delay_;
        transparentIndex_ = other->transparentIndex_;
        terminator_ = other->terminator_;
        return;
    }
    TGIFExtension::Assign(source);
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

void TGIFGraphicControlExtension::LoadBody(TStream& stream) {
    std::uint8_t body[6] = {};
    if (stream.Read(body, 6) != 6) Warn(TGIFSeverity::gsWarning, gifmsg::PrematureEnd);
    blockSize_ = body[0];
    packed_ = body[1];
    delay_ = GetLE16(body + 2);
    transparentIndex_ = body[4];
    terminator_ = body[5];
    if (Transparent() && SubImage()) SubImage()->SetTransparent(true);
}

void WriteTextLines(TStream& stream, const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        for (std::size_t at = 0; at < line.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, line.size() - at);
            stream.WriteByte(static_cast<std::uint8_t>(n));
            stream.WriteBuffer(line.data() + at, n);
        }
}

std::vector<std::string> ReadTextLines(TStream& stream) {
    std::vector<std::string> lines;
    for (;;) {
        TGIFBlock block;
        block.LoadFromStream(stream);
        if (block.Data.empty()) return lines;
        lines.emplace_back(block.Data.begin(), block.Data.end());
    }
}

void TGIFTextExtension::SaveBody(TStream& stream) const {
    stream.WriteBuffer(Header.data(), Header.size());
    WriteTextLines(stream, Text);
    stream.WriteByte(0);
}

void TGIFTextExtension::LoadBody(TStream& stream) {
    ReadExact(stream, Header.data(), Header.size());
    Text = ReadTextLines(stream);
}

void TGIFCommentExtension::SaveBody(TStream& stream) const {
    WriteTextLines(stream, Text);
    stream.WriteByte(0);
}

void TGIFCommentExtension::LoadBody(TStream& stream) {
    Text = ReadTextLines(stream);
}

void TGIFApplicationExtension::SetIdentifier(const std::string& text) {
    Identifier.fill(0);
    std::memcpy(Identifier.data(), text.data(), std::min<std::size_t>(text.size(), Identifier.size()));
}

void TGIFApplicationExtension::SaveBody(TStream& stream) const {
    stream.WriteByte(11);
    stream.WriteBuffer(Identifier.data(), Identifier.size());
    WriteBody(stream);
}

void TGIFApplicationExtension::LoadBody(TStream& stream) {
    const std::uint8_t size = ReadU8(stream);
    if (size == 10)
        Identifier.fill(0);
    else if (size < 11)
        Fail(gifmsg::UnsupportedAppBlockSize);
    ReadExact(stream, Identifier.data(), Identifier.size());
    if (size != 11) stream.Seek(static_cast<std::int64_t>(size) - 11, TSeekOrigin::soCurrent);
    ReadBody(stream);
}

namespace {
// Raw sub-blocks: written back with their zero block, read up to it.
void WriteRawBlocks(TStream& stream, const std::vector<TGIFBlock>& blocks) {
    for (const TGIFBlock& block : blocks)
        if (!block.Data.empty()) block.SaveToStream(stream);
    stream.WriteByte(0);
}
std::vector<TGIFBlock> ReadRawBlocks(TStream& stream) {
    std::vector<TGIFBlock> blocks;
    for (;;) {
        TGIFBlock block;
        block.LoadFromStream(stream);
        if (block.Data.empty()) return blocks;
        blocks.push_back(std::move(block));
    }
}
} // namespace

void TGIFUnknownAppExtension::WriteBody(TStream& stream) const {
    WriteRawBlocks(stream, Blocks);
}

void TGIFUnknownAppExtension::ReadBody(TStream& stream) {
    Blocks = ReadRawBlocks(stream);
}

void TGIFUnknownExtension::SaveBody(TStream& stream) const {
    WriteRawBlocks(stream, Blocks);
}

void TGIFUnknownExtension::LoadBody(TStream& stream) {
    Blocks = ReadRawBlocks(stream);
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {
    SetIdentifier("NETSCAPE2.0");
}

void TGIFAppExtNSLoop::WriteBody(TStream& stream) const {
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

void TGIFAppExtNSLoop::ReadBody(TStream& stream) {
    for (;;) {
        TGIFBlock block;
        block.LoadFromStream(stream);
        const auto& d = block.Data;
        if (d.empty()) return;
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

TGIFExtensionList::TGIFExtensionList(TGIFSubImage* frame)
    : TGIFList(frame ? frame->Image() : nullptr), frame_(frame) {}

TGIFImage* TGIFExtensionList::Image() const {
    return frame_ ? frame_->Image() : TGIFList::Image();
}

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
        std::unique_ptr<TGIFExtension> extension = factory(frame_);
        extension->LoadFromStream(stream);
        Add(std::move(extension));
    }
}

// ---------------------------------------------------------------------------
// Frames

TGIFSubImage::TGIFSubImage(TGIFImage* image)
    : TGIFItem(image), colorMap_(this), extensions_(this), display_(std::make_unique<TGIFFrameDisplay>()) {}

TGIFSubImage::~TGIFSubImage() {
    // Extensions let go of the frame's transparency link while it still exists.
    extensions_.Clear();
}

void TGIFSubImage::FreeDisplayCache() {
    if (display_) display_->Clear();
}

bool TGIFSubImage::Empty() const {
    return pixels_.empty() || Width() == 0 || Height() == 0;
}

const TGIFColorMap& TGIFSubImage::ActiveColorMap() const {
    if (colorMap_.Count() > 0 || !Image()) return colorMap_;
    return Image()->GlobalColorMap();
}

void TGIFSubImage::SetInterlaced(bool v) {
    descriptor_.PackedFields = static_cast<std::uint8_t>(v ? descriptor_.PackedFields | InterlaceBit
                                                           : descriptor_.PackedFields & ~InterlaceBit);
}

int TGIFSubImage::TransparentColorIndex() const {
    return transparent_ && transparency_ ? transparency_->TransparentColorIndex() : -1;
}

void TGIFSubImage::NewPixels() {
    MakePixels(0);
}

void TGIFSubImage::MakePixels(std::uint8_t fill) {
    pixels_.clear();
    pixels_.shrink_to_fit();
    pixelMemory_.Release();
    // Every frame of the picture counts against the one budget, so that a
    // small file cannot describe many large frames.
    if (Width() <= 0 || Height() <= 0) return;
    CheckPictureSize(Width(), Height(), 8);
    const std::size_t size = std::size_t(Width()) * std::size_t(Height());
    pixelMemory_ = TPictureMemory(size);
    pixels_.assign(size, fill);
}

void TGIFSubImage::SetBounds(int left, int top, int width, int height) {
    for (int v : {left, top, width, height})
        if (v < 0 || v > MaxDimension) Fail(gifmsg::InvalidDimensions);
    // The logical screen is 16 bits wide too.
    if (left + width > MaxDimension || top + height > MaxDimension) Fail(gifmsg::InvalidDimensions);
    const bool resized = width != Width() || height != Height();
    descriptor_.Left = static_cast<std::uint16_t>(left);
    descriptor_.Top = static_cast<std::uint16_t>(top);
    descriptor_.Width = static_cast<std::uint16_t>(width);
    descriptor_.Height = static_cast<std::uint16_t>(height);
    if (resized) {
        bitmap_.reset();
        FreeDisplayCache();
        NewPixels();
    }
    TGIFImage* image = Image();
    if (!image) return;
    bool warned = false;
    TGIFHeader& header = image->Header();
    if (left + width > header.Width()) {
        if (header.Width() > 0) {
            Warn(TGIFSeverity::gsWarning, gifmsg::ImageWidthTooSmall);
            warned = true;
        }
        header.SetWidth(left + width);
    }
    if (top + height > header.Height()) {
        if (header.Height() > 0) {
            Warn(TGIFSeverity::gsWarning, gifmsg::ImageHeightTooSmall);
            warned = true;
        }
        header.SetHeight(top + height);
    }
    if (warned) Warn(TGIFSeverity::gsWarning, gifmsg::ExceedsScreen);
}

std::uint8_t* TGIFSubImage::Scanline(int y) {
    if (Empty()) Fail(gifmsg::ImageEmpty);
    if (y < 0 || y >= Height()) Fail(gifmsg::InvalidPixelCoordinates);
    FreeDisplayCache();
    return pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(Width());
}

std::uint8_t TGIFSubImage::Pixels(int x, int y) const {
    if (Empty()) Fail(gifmsg::ImageEmpty);
    if (x < 0 || x >= Width() || y < 0 || y >= Height()) Fail(gifmsg::InvalidPixelCoordinates);
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width()) +
                   static_cast<std::size_t>(x)];
}

TGIFVersion TGIFSubImage::RequiredVersion() const {
    return colorMap_.Optimized() || extensions_.Count() > 0 ? TGIFVersion::gv89a : TGIFVersion::gv87a;
}

void TGIFSubImage::Clear() {
    descriptor_ = TGIFImageDescriptor{};
    colorMap_.Clear();
    extensions_.Clear();
    pixels_.clear();
    pixels_.shrink_to_fit();
    pixelMemory_.Release();
    bitmap_.reset();
    transparent_ = false;
    transparency_ = nullptr;
    FreeDisplayCache();
}

void TGIFSubImage::Assign(const TPersistent* source) {
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    if (const auto* picture = dynamic_cast<const TPicture*>(source)) {
        Assign(picture->Graphic());
        return;
    }
    if (const auto* frame = dynamic_cast<const TGIFSubImage*>(source)) {
        AssignFrame(*frame);
        return;
    }
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
        AssignBitmap(*bitmap);
        return;
    }
    if (const auto* graphic = dynamic_cast<const TGraphic*>(source)) {
        Clear();
        if (graphic->Empty()) return;
        const int w = graphic->Width();
        const int h = graphic->Height();
        auto drawn = [&] {
            auto b = std::make_unique<TBitmap>();
            b->SetPixelFormat(TPixelFormat::pf24bit);
            b->SetSize(w, h);
            b->Canvas().StretchDraw(Rect(0, 0, w, h), *graphic);
            return b;
        };
        auto assigned = [&] {
            auto b = std::make_unique<TBitmap>();
            b->Assign(graphic);
            return b;
        };
        const auto* icon = dynamic_cast<const TIcon*>(graphic);
        std::unique_ptr<TBitmap> temporary;
        // Icons draw best; other graphics convert best by assignment.
        try {
            temporary = icon ? drawn() : assigned();
        } catch (const EConvertError&) {
            temporary = icon ? assigned() : drawn();
        }
        AssignBitmap(*temporary);
        if (icon && !Empty()) ApplyMask(icon->MaskBitmap());
        return;
    }
    TGIFItem::Assign(source);
}

void TGIFSubImage::AssignBitmap(const TBitmap& source) {
    Clear();
    if (source.Empty()) return;
    SetWidth(source.Width());
    SetHeight(source.Height());
    std::unique_ptr<TBitmap> working;
    const TPixelFormat pf = source.PixelFormat();
    if (pf == TPixelFormat::pf1bit || pf == TPixelFormat::pf4bit || pf == TPixelFormat::pf8bit) {
        working = std::make_unique<TBitmap>(source);
    } else {
        // The reduction converts its argument to 24 bits in place: give it a
        // copy (sharing the pixels until then), so the caller's bitmap is untouched.
        TBitmap argument(source);
        const TGIFImage* image = Image();
        working = ReduceBitmap(argument, image ? image->PaletteReduction : TPaletteReduction::prWeb216,
                               image ? image->DitherKind : TDitherKind::dkNone,
                               image ? image->QuantizeBits : 8, HPALETTE());
    }
    if (pixels_.empty()) NewPixels();
    ImportPixels(*working);
    bitmap_ = std::move(working);
    if (source.Transparent()) ApplyMask(*source.CreateMask());
}

void TGIFSubImage::ImportPixels(TBitmap& working) {
    const int w = Width();
    const int h = Height();
    if (working.Width() < w || working.Height() < h) Fail(gifmsg::InvalidDimensions);
    TGIFImage* image = Image();
    auto progress = [&](TProgressStage stage, int row) {
        if (image) image->ReportProgress(stage, Percent(row, h), gifmsg::Converting);
    };
    progress(TProgressStage::psStarting, 0);
    const TPixelFormat pf = working.PixelFormat();
    if (pf == TPixelFormat::pf8bit)
        colorMap_.LoadFromDIBTable(working.ColorTable());
    else if (pf == TPixelFormat::pf4bit || pf == TPixelFormat::pf1bit)
        colorMap_.LoadFromPalette(working.Palette());
    else if (pf != TPixelFormat::pf24bit)
        working.SetPixelFormat(TPixelFormat::pf24bit);

    // The last 8 colours met, most recent first, to spare table searches.
    struct Cached {
        TColor color;
        int index;
    };
    Cached cache[8];
    int cached = 0;
    int cacheNext = 0;
    int lastPercent = 0;
    std::uint8_t* out = pixels_.data();
    for (int y = 0; y < h; ++y, out += w) {
        const std::uint8_t* row = std::as_const(working).ScanLine(y);
        switch (pf) {
        case TPixelFormat::pf8bit:
            std::memcpy(out, row, static_cast<std::size_t>(w));
            break;
        case TPixelFormat::pf4bit:
            for (int x = 0; x < w; ++x)
                out[x] = static_cast<std::uint8_t>((x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4);
            break;
        case TPixelFormat::pf1bit:
            for (int x = 0; x < w; ++x)
                out[x] = static_cast<std::uint8_t>((row[x >> 3] >> (7 - (x & 7))) & 1);
            break;
        default:
            for (int x = 0; x < w; ++x) {
                const TColor c = RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                int index = -1;
                for (int i = 0; i < cached; ++i)
                    if (cache[i].color == c) {
                        index = cache[i].index;
                        break;
                    }
                if (index < 0) {
                    index = colorMap_.FindOrAppend(c);
                    cache[cacheNext] = Cached{c, index};
                    cacheNext = (cacheNext + 1) % 8;
                    cached = std::min(cached + 1, 8);
                }
                out[x] = static_cast<std::uint8_t>(index);
            }
            break;
        }
        const int percent = Percent(y + 1, h);
        if (percent != lastPercent) {
            lastPercent = percent;
            progress(TProgressStage::psRunning, y + 1);
        }
    }
    progress(TProgressStage::psEnding, h);
}

void TGIFSubImage::ApplyMask(const TBitmap& mask) {
    colorMap_.SortByUse();
    const int count = colorMap_.Count();
    if (count < 1 || count > 255) return;
    const int index = colorMap_.AppendColor(clBlack);
    const int w = std::min(Width(), mask.Width());
    const int h = std::min(Height(), mask.Height());
    bool changed = false;
    const bool bits = mask.PixelFormat() == TPixelFormat::pf1bit;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* out = pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(Width());
        const std::uint8_t* row = mask.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            // A mask value other than 0 marks a transparent pixel.
            const bool masked =
                bits ? ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0 : (mask.PixelColor(x, y) & 0xFFFFFF) != 0;
            if (masked) {
                out[x] = static_cast<std::uint8_t>(index);
                changed = true;
            }
        }
    }
    if (!changed) {
        colorMap_.RemoveColor(index);
        return;
    }
    auto gce = std::make_unique<TGIFGraphicControlExtension>(this);
    gce->SetTransparent(true);
    gce->SetTransparentColorIndex(static_cast<std::uint8_t>(index));
    extensions_.Add(std::move(gce));
    transparent_ = true;
    FreeDisplayCache();
}

void TGIFSubImage::AssignFrame(const TGIFSubImage& source) {
    Clear();
    SetBounds(source.Left(), source.Top(), source.Width(), source.Height());
    descriptor_.PackedFields = source.descriptor_.PackedFields;
    transparent_ = source.transparent_;
    pixelMemory_ = TPictureMemory(source.pixels_.size());
    pixels_ = source.pixels_;
    colorMap_.Assign(&source.colorMap_);
    // Extensions are copied as the file holds them: written, then read back.
    TMemoryStream buffer;
    source.extensions_.SaveToStream(buffer);
    buffer.SetPosition(0);
    extensions_.LoadFromStream(buffer);
    transparent_ = source.transparent_;
    if (source.bitmap_) bitmap_ = std::make_unique<TBitmap>(*source.bitmap_);
}

void TGIFSubImage::SaveToStream(TStream& stream) const {
    extensions_.SaveToStream(stream);
    if (Empty()) return;
    std::uint8_t packed;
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

void TGIFSubImage::LoadFromStream(TStream& stream) {
    Clear();
    extensions_.LoadFromStream(stream);
    const int next = PeekByte(stream);
    // Extensions after the last image: a frame without pixels.
    if (next < 0 || next == TrailerByte || next == 0) return;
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
    DecodePixels(stream, codedWidth, codedHeight);
}

void TGIFSubImage::DecodePixels(TStream& stream, int codedWidth, int codedHeight) {
    const std::uint8_t fill = transparent_ && transparency_ ? transparency_->TransparentColorIndex() : 0;
    MakePixels(fill);
    if (pixels_.empty()) {
        // A frame of no pixels on a screen of none, or wholly off its
        // screen: its image data is passed over, so that the blocks after
        // it are read from their start.
        if (ReadByteOrEnd(stream) < 0) return;
        for (TGIFBlock block;;) {
            block.LoadFromStream(stream);
            if (block.Data.empty()) return;
        }
    }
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
        Add(std::move(frame));
        if (image)
            image->ReportProgress(TProgressStage::psRunning, Percent(stream.Position(), size),
                                  gifmsg::Loading);
        b = SkipZeros(stream);
    }
    if (b == TrailerByte) stream.Seek(-1, TSeekOrigin::soCurrent);
}

// ---------------------------------------------------------------------------
// The picture

// What the display code asks of the picture.
class TGIFImage::DisplaySource : public GIFDisplaySource {
public:
    explicit DisplaySource(const TGIFImage& image) : image_(image) {}
    int ScreenWidth() const override { return image_.Width(); }
    int ScreenHeight() const override { return image_.Height(); }
    GIFColorTableView GlobalTable() const override { return View(image_.GlobalColorMap()); }
    int FrameCount() const override { return image_.Images().Count(); }
    GIFFrameView Frame(int index) const override {
        const TGIFSubImage& frame = image_.Images().SubImages(index);
        GIFFrameView view;
        view.left = frame.Left();
        view.top = frame.Top();
        view.width = frame.Width();
        view.height = frame.Height();
        view.pixels = frame.Empty() ? nullptr : frame.Data().data();
        view.localTable = View(frame.ColorMap());
        view.transparent = frame.Transparent() && frame.GraphicControlExtension();
        view.transparentIndex =
            view.transparent ? frame.GraphicControlExtension()->TransparentColorIndex() : 0;
        return view;
    }
    TGIFFrameDisplay& FrameDisplay(int index) const override {
        return image_.Images().SubImages(index).Display();
    }
    GIFDisplayOptions DisplayOptions() const override {
        GIFDisplayOptions o;
        o.transparent = image_.DrawTransparent;
        o.animate = image_.DrawAnimate;
        o.tile = image_.DrawTile;
        o.dither = image_.DrawDither;
        o.autoDither = image_.DrawAutoDither;
        return o;
    }
    void RenderProgress(TProgressStage stage, std::uint8_t percentDone) const override {
        image_.ReportProgress(stage, percentDone, gifmsg::Rendering);
    }
    std::unique_ptr<TBitmap> DitherToCube(const TBitmap& trueColour) const override {
        TBitmap argument(trueColour);
        return ReduceBitmap(argument, TPaletteReduction::prWeb216, TDitherKind::dkFloydSteinberg, 8,
                            HPALETTE());
    }

private:
    static GIFColorTableView View(const TGIFColorMap& map) {
        return GIFColorTableView{map.Count() > 0 ? map.RGBBytes() : nullptr, map.Count()};
    }
    const TGIFImage& image_;
};

TGIFImage::TGIFImage()
    : header_(std::make_unique<TGIFHeader>(this)), images_(std::make_unique<TGIFImageList>(this)),
      displaySource_(std::make_unique<DisplaySource>(*this)),
      display_(std::make_unique<TGIFPictureDisplay>()) {}

TGIFImage::~TGIFImage() {
    // Frames refer to the header while they go.
    images_.reset();
}

void TGIFImage::SetWidth(int w) {
    if (w < 0 || w > MaxDimension) Fail(gifmsg::InvalidDimensions);
    for (int i = 0; i < images_->Count(); ++i) {
        const TGIFSubImage& frame = images_->SubImages(i);
        if (frame.Left() + frame.Width() > w) Fail(gifmsg::ImageWidthTooSmall);
    }
    header_->SetWidth(w);
}

void TGIFImage::SetHeight(int h) {
    if (h < 0 || h > MaxDimension) Fail(gifmsg::InvalidDimensions);
    for (int i = 0; i < images_->Count(); ++i) {
        const TGIFSubImage& frame = images_->SubImages(i);
        if (frame.Top() + frame.Height() > h) Fail(gifmsg::ImageHeightTooSmall);
    }
    header_->SetHeight(h);
}

TGIFVersion TGIFImage::Version() const {
    TGIFVersion v = TGIFVersion::gvUnknown;
    for (int i = 0; i < images_->Count(); ++i)
        v = std::max(v, images_->SubImages(i).RequiredVersion());
    return v;
}

int TGIFImage::BitsPerPixel() const {
    int bits = header_->ColorMap().BitsPerPixel();
    for (int i = 0; i < images_->Count(); ++i)
        bits = std::max(bits, images_->SubImages(i).ColorMap().BitsPerPixel());
    return bits;
}

int TGIFImage::ColorResolution() const {
    int resolution = header_->ColorMap().BitsPerPixel() - 1;
    for (int i = 0; i < images_->Count(); ++i)
        resolution = std::max(resolution, images_->SubImages(i).ColorMap().BitsPerPixel() - 1);
    return resolution;
}

int TGIFImage::AddFrame(std::unique_ptr<TGIFSubImage> frame) {
    frame->SetImage(this);
    const int index = images_->Add(std::move(frame));
    FramesChanged();
    return index;
}

int TGIFImage::AddFrame(const TPersistent* source) {
    if (!dynamic_cast<const TGraphic*>(source) && !dynamic_cast<const TGIFSubImage*>(source))
        Fail(gifmsg::UnsupportedObject);
    auto frame = std::make_unique<TGIFSubImage>(this);
    frame->Assign(source);
    return AddFrame(std::move(frame));
}

void TGIFImage::Clear() {
    images_->Clear();
    header_->Clear();
    display_->Clear();
}

void TGIFImage::FramesChanged() {
    DropDisplayCache();
    Changed();
}

void TGIFImage::DropDisplayCache() {
    if (display_) display_->Clear();
}

void TGIFImage::Warn(TObject* sender, TGIFSeverity severity, const std::string& message) const {
    if (OnWarning) OnWarning(sender ? sender : const_cast<TGIFImage*>(this), severity, message);
    // Data that ends early leaves pixels unread: the picture loaded only in part.
    if (message == gifmsg::PrematureEnd) const_cast<TGIFImage*>(this)->LoadWarning(message);
}

void TGIFImage::ReportProgress(TProgressStage stage, std::uint8_t percent, const std::string& message) const {
    const_cast<TGIFImage*>(this)->Progress(stage, percent, false, TRect{}, message);
}

void TGIFImage::Assign(const TPersistent* source) {
    if (source == this) return;
    if (!source) {
        Clear();
        FramesChanged();
        return;
    }
    if (const auto* other = dynamic_cast<const TGIFImage*>(source)) {
        Clear();
        header_->Assign(&other->Header());
        PaletteReduction = other->PaletteReduction;
        DitherKind = other->DitherKind;
        QuantizeBits = other->QuantizeBits;
        CodeStreamKind = other->CodeStreamKind;
        DrawTransparent = other->DrawTransparent;
        DrawAnimate = other->DrawAnimate;
        DrawTile = other->DrawTile;
        DrawDither = other->DrawDither;
        DrawAutoDither = other->DrawAutoDither;
        ThreadPriority = other->ThreadPriority;
        AnimationSpeed = other->AnimationSpeed;
        OnWarning = other->OnWarning;
        const int n = other->Images().Count();
        ReportProgress(TProgressStage::psStarting, 0, gifmsg::Copying);
        try {
            for (int i = 0; i < n; ++i) {
                auto frame = std::make_unique<TGIFSubImage>(this);
                frame->Assign(&other->Images().SubImages(i));
                images_->Add(std::move(frame));
                ReportProgress(TProgressStage::psRunning, Percent(i + 1, n), gifmsg::Copying);
            }
        } catch (...) {
            ReportProgress(TProgressStage::psEnding, 100, gifmsg::Copying);
            Clear();
            throw;
        }
        ReportProgress(TProgressStage::psEnding, 100, gifmsg::Copying);
        FramesChanged();
        return;
    }
    Clear();
    auto frame = std::make_unique<TGIFSubImage>(this);
    try {
        frame->Assign(source);
    } catch (const EConvertError&) {
        frame.reset();
        Clear();
        TGraphic::Assign(source);
        return;
    } catch (...) {
        frame.reset();
        Clear();
        throw;
    }
    AddFrame(std::move(frame));
}

void TGIFImage::SaveToStream(TStream& stream) const {
    header_->SaveToStream(stream);
    const int n = images_->Count();
    ReportProgress(TProgressStage::psStarting, 0, gifmsg::Saving);
    try {
        for (int i = 0; i < n; ++i) {
            images_->SubImages(i).SaveToStream(stream);
            ReportProgress(TProgressStage::psRunning, Percent(i + 1, n), gifmsg::Saving);
        }
        TGIFTrailer(const_cast<TGIFImage*>(this)).SaveToStream(stream);
    } catch (...) {
        ReportProgress(TProgressStage::psEnding, 100, gifmsg::Saving);
        throw;
    }
    ReportProgress(TProgressStage::psEnding, 100, gifmsg::Saving);
}

void TGIFImage::LoadFromStream(TStream& stream) {
    ReportProgress(TProgressStage::psStarting, 0, gifmsg::Loading);
    Clear();
    const std::int64_t start = stream.Position();
    try {
        header_->LoadFromStream(stream);
        images_->LoadFromStream(stream);
        TGIFTrailer(this).LoadFromStream(stream);
    } catch (...) {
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

void TGIFImage::Draw(TCanvas& canvas, const TRect& r) const {
    display_->Draw(*displaySource_, canvas, r);
}

HPALETTE TGIFImage::Palette() const {
    if (images_->Count() == 0) return HPALETTE();
    return display_->Palette(*displaySource_);
}

bool TGIFImage::AssignTo(TPersistent* dest) const {
    auto* bitmap = dynamic_cast<TBitmap*>(dest);
    if (!bitmap) return TGraphic::AssignTo(dest);
    // The picture as it shows: frame 0 drawn on its logical screen.
    TBitmap result;
    result.SetPixelFormat(TPixelFormat::pf24bit);
    result.SetSize(Width(), Height());
    if (!result.Empty()) {
        result.Canvas().Brush.Color = clBlack;
        result.Canvas().FillRect(Rect(0, 0, Width(), Height()));
        Draw(result.Canvas(), Rect(0, 0, Width(), Height()));
    }
    bitmap->Assign(&result);
    return true;
}

void RegisterGIFFormat() {
    TPicture::RegisterFileFormat("GIF", "GIF Image", ClassOf<TGIFImage>("TGIFImage"));
}

} // namespace corvelane
