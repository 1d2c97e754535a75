// The GIF picture classes: items and lists, colour tables, the header, the
// extensions and their registry, and the picture's own operations. The
// frames are in gif_frames.cpp, reading in gif_read.cpp, writing in
// gif_write.cpp, drawing in gif_image_display.cpp.

#include "formats/gif/gif_image.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <numeric>
#include <utility>

#include "formats/gif/gif_decoder.h"
#include "formats/gif/gif_display.h"
#include "formats/gif/gif_internal.h"
#include "platform/byte_order.h"
#include "platform/icon.h"
#include "platform/picture_format.h"

namespace corvelane {

using namespace gif_detail;

// ---------------------------------------------------------------------------
// TGIFItem, TGIFBlock, TGIFList

void TGIFItem::Warn(TGIFSeverity severity, const std::string& message) const {
    // An item that belongs to no picture drops its warning. The cast is there because the
    // picture's Warn takes a mutable sender while this method is const.
    if (TGIFImage* image = Image()) image->Warn(const_cast<TGIFItem*>(this), severity, message);
}

// The list takes ownership of the item and returns its index, which is the last one.
int TGIFList::Add(std::unique_ptr<TGIFItem> item) {
    items_.push_back(std::move(item));
    return Count() - 1;
}

void TGIFList::Insert(int index, std::unique_ptr<TGIFItem> item) {
    // An index equal to Count() is allowed and appends. When the index is refused, the item is
    // destroyed with the parameter, since the caller has already given it up.
    if (index < 0 || index > Count())
        throw EListError("Index de liste hors limites (" + std::to_string(index) + ")");
    items_.insert(items_.begin() + index, std::move(item));
}

void TGIFList::Delete(int index) {
    // The pointer Extract returns is discarded at once, and that destroys the item. The range
    // check is Extract's too.
    Extract(index);
}

// Hands the item to the caller and closes the gap, so every later item moves down by one index.
// The item's own link to its picture is not touched here.
std::unique_ptr<TGIFItem> TGIFList::Extract(int index) {
    if (index < 0 || index >= Count())
        throw EListError("Index de liste hors limites (" + std::to_string(index) + ")");
    // The pointer is moved out first because erasing the slot while it still owned the item would
    // destroy it.
    auto item = std::move(items_[static_cast<std::size_t>(index)]);
    items_.erase(items_.begin() + index);
    return item;
}

// Compares addresses, not contents: an equal copy of an item is not found.
int TGIFList::IndexOf(const TGIFItem* item) const {
    for (int i = 0; i < Count(); ++i)
        if (items_[static_cast<std::size_t>(i)].get() == item) return i;
    return -1;
}

void TGIFList::Warn(TGIFSeverity severity, const std::string& message) const {
    if (TGIFImage* image = Image()) image->Warn(const_cast<TGIFList*>(this), severity, message);
}

// ---------------------------------------------------------------------------
// Colour tables

int TGIFColorMap::BitsPerPixel() const {
    return ColorTableBits(count_);
}

// Makes room for count entries without changing count_. Up to 16 entries give a capacity of 16,
// beyond that the next multiple of 32, capped at MaxColors: 17 gives 32, 33 gives 64. A table
// never shrinks here. Callers keep count within MaxColors themselves, since the cap would
// otherwise leave too little room.
void TGIFColorMap::Grow(int count) {
    if (count <= capacity_) return;
    capacity_ = count <= 16 ? 16 : std::min(MaxColors, (count + 31) / 32 * 32);
    data_.resize(static_cast<std::size_t>(capacity_));
}

// Reading is lenient where SetColor is strict: a bad index in a filled table warns and yields
// entry 0, so a picture with stray indices can still be shown. Only an empty table fails, having
// no entry to fall back on.
TColor TGIFColorMap::Colors(int index) const {
    if (index < 0 || index >= count_) {
        if (count_ == 0) Fail(gifmsg::ColorTableEmpty);
        Warn(TGIFSeverity::gsWarning, gifmsg::InvalidColorIndex);
        index = 0;
    }
    const TGIFColor& c = data_[static_cast<std::size_t>(index)];
    return RGB(c.Red, c.Green, c.Blue);
}

// Changes the entry in place. The sorted flag stays as it is, because it describes the order by
// use and not the colour values.
void TGIFColorMap::SetColor(int index, TColor color) {
    if (index < 0 || index >= count_) Fail(gifmsg::InvalidColorIndex);
    data_[static_cast<std::size_t>(index)] = ToGIFColor(color);
    NotifyChanged();
}

// Adds the colour even if the table already holds it; FindOrAppend is the variant that looks
// first.
int TGIFColorMap::AppendColor(TColor color) {
    if (count_ >= MaxColors) Fail(gifmsg::ColorTableOverflow);
    Grow(count_ + 1);
    data_[static_cast<std::size_t>(count_)] = ToGIFColor(color);
    // The new entry stands last whatever its use, so the order by use can no longer be relied on.
    sorted_ = false;
    ++count_;
    NotifyChanged();
    return count_ - 1;
}

// The colour is converted to the stored form first, so the search compares exactly the red, green
// and blue bytes the table keeps.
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

// A full table still succeeds as long as it holds the colour; only a colour that has to be
// appended can raise the overflow error.
int TGIFColorMap::FindOrAppend(TColor color) {
    const int i = FindColor(color);
    return i >= 0 ? i : AppendColor(color);
}

// Entries above the removed one move down by one index. Pixels are not remapped here, so a caller
// whose pixels use those higher indices has to adjust them.
void TGIFColorMap::RemoveColor(int index) {
    if (index < 0 || index >= count_) Fail(gifmsg::InvalidColorIndex);
    data_.erase(data_.begin() + index);
    // An empty entry is put back at the end to keep data_ as long as capacity_. Grow looks only at
    // capacity_, so a shorter vector would let a later append write past its end.
    data_.emplace_back();
    --count_;
    sorted_ = false;
    NotifyChanged();
}

void TGIFColorMap::Clear() {
    // The storage goes as well as the count, so capacity_ must drop to 0 with it, or the next Grow
    // would return without allocating.
    data_.clear();
    count_ = 0;
    capacity_ = 0;
    sorted_ = false;
    NotifyChanged();
}

// Replaces the whole table. Entries beyond MaxColors are cut off, and the palette's entry flags
// are not kept; ExportPalette sets its own.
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
        // Copied field by field because a DIB quad stores its bytes as blue, green, red and a
        // reserved byte, while the GIF table wants red first.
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

// Any colour map is accepted, so a local table can take over a global one and the reverse. Only
// the entries and their state are copied; the link to the owning header or frame stays with this
// object.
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

// Orders the entries by falling pixel count, drops the unused ones and renumbers the pixels to
// match. Uses of 0, 5, 2, 5 give the order 1, 3, 2, 0 with three entries kept, and oldToNew
// becomes 0, 0, 2, 1. The owner supplies the counting and remapping through CountUses and
// RemapPixels.
void TGIFColorMap::SortByUse() {
    if (count_ < 2) return;
    const std::vector<std::int64_t> uses = CountUses();
    std::vector<int> order(static_cast<std::size_t>(count_));
    std::iota(order.begin(), order.end(), 0);
    // Stable: entries of equal use keep their index order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return uses[static_cast<std::size_t>(a)] > uses[static_cast<std::size_t>(b)];
    });
    // When the order is already right nothing is rewritten, and unused entries at the end stay:
    // uses of 5, 2, 0 keep all three entries.
    bool same = true;
    for (int i = 0; i < count_; ++i)
        same = same && order[static_cast<std::size_t>(i)] == i;
    if (!same) {
        // Unused entries are now last, so counting back from the end finds the cut. At least one
        // entry remains: if no entry had any use, the stable sort would have kept the index order
        // and this branch would not run.
        int kept = count_;
        while (kept > 0 && uses[static_cast<std::size_t>(order[static_cast<std::size_t>(kept - 1)])] == 0)
            --kept;
        std::vector<int> oldToNew(static_cast<std::size_t>(count_), 0);
        // Sized by capacity_ rather than count_, so that data_ and capacity_ still agree after the
        // move below.
        std::vector<TGIFColor> entries(static_cast<std::size_t>(capacity_));
        for (int i = 0; i < count_; ++i) {
            const int old = order[static_cast<std::size_t>(i)];
            // A dropped entry maps to 0 only to keep the map within range; no counted pixel
            // carries its index.
            oldToNew[static_cast<std::size_t>(old)] = i < kept ? i : 0;
            entries[static_cast<std::size_t>(i)] = data_[static_cast<std::size_t>(old)];
        }
        std::fill(entries.begin() + kept, entries.end(), TGIFColor{});
        // Pixels and table have to change together: with either one left in the old order, the
        // frames would show different colours.
        RemapPixels(oldToNew);
        data_ = std::move(entries);
        count_ = kept;
    }
    sorted_ = true;
    NotifyChanged();
}

namespace {
void CountInto(const std::vector<std::uint8_t>& pixels, std::vector<std::int64_t>& uses) {
    // Indices past the end of the table have no entry to count for and are skipped.
    for (std::uint8_t p : pixels)
        if (p < uses.size()) ++uses[p];
}

// Spreads the map over all 256 byte values so that no pixel needs a range check. Indices beyond
// the old table map to themselves: with a four-entry table, a pixel of 200 stays 200.
void RemapInto(std::vector<std::uint8_t>& pixels, const std::vector<int>& oldToNew) {
    std::uint8_t map[256];
    for (int i = 0; i < 256; ++i)
        map[i] = static_cast<std::uint8_t>(
            i < static_cast<int>(oldToNew.size()) ? oldToNew[static_cast<std::size_t>(i)] : i);
    for (std::uint8_t& p : pixels)
        p = map[p];
}

// Sends the transparent index through the same map as the pixels, so the pixels that carried it
// still match it. A frame that is not transparent, or whose index lies outside the table, is left
// alone.
void RemapTransparentIndex(TGIFSubImage& frame, const std::vector<int>& oldToNew) {
    TGIFGraphicControlExtension* gce = frame.GraphicControlExtension();
    if (gce && frame.Transparent() && gce->TransparentColorIndex() < oldToNew.size())
        gce->SetTransparentColorIndex(static_cast<std::uint8_t>(oldToNew[gce->TransparentColorIndex()]));
}

} // namespace

void TGIFGlobalColorMap::Warn(TGIFSeverity severity, const std::string& message) const {
    header_->Warn(severity, message);
}

// Only frames without a local table draw from the global one, so only their pixels count. Without
// a picture all uses are 0, and SortByUse then leaves the entries as they are.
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
                // The frame's cached bitmap still holds the old indices, so it has to go along
                // with them.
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

// The frame's cache needs no call here, because SortByUse ends with NotifyChanged, which frees it.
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

void TGIFHeader::Assign(const TPersistent* source) {
    if (const auto* other = dynamic_cast<const TGIFHeader*>(source)) {
        screenWidth_ = other->screenWidth_;
        screenHeight_ = other->screenHeight_;
        packed_ = other->packed_;
        background_ = other->background_;
        aspect_ = other->aspect_;
        // The table is copied through its own Assign, which leaves it attached to this header and
        // reports the change to this header's picture.
        colorMap_.Assign(&other->colorMap_);
        return;
    }
    TPersistent::Assign(source);
}

// ---------------------------------------------------------------------------
// Extensions

namespace {
// Maps extension labels and application identifiers to the factories that build their objects. A
// null factory in labels marks the application label, whose blocks are resolved through the second
// list.
struct ExtensionRegistry {
    std::vector<std::pair<std::uint8_t, TGIFExtensionFactory>> labels;
    std::vector<std::pair<std::string, TGIFExtensionFactory>> applications;
};

template <class T> TGIFExtensionFactory FactoryOf() {
    return [](TGIFSubImage* frame) -> std::unique_ptr<TGIFExtension> { return std::make_unique<T>(frame); };
}

ExtensionRegistry& Registry() {
    // Built on first use, so a registration made during static initialisation elsewhere finds the
    // built-in entries already in place.
    static ExtensionRegistry registry = [] {
        ExtensionRegistry r;
        r.labels.emplace_back(TGIFTextExtension::Label, FactoryOf<TGIFTextExtension>());
        r.labels.emplace_back(TGIFGraphicControlExtension::Label, FactoryOf<TGIFGraphicControlExtension>());
        r.labels.emplace_back(TGIFCommentExtension::Label, FactoryOf<TGIFCommentExtension>());
        // Application blocks are resolved further by their identifier.
        r.labels.emplace_back(TGIFApplicationExtension::Label, nullptr);
        r.applications.emplace_back("NETSCAPE2.0", FactoryOf<TGIFAppExtNSLoop>());
        // Both identifiers lead to the same loop extension class.
        r.applications.emplace_back("ANIMEXTS1.0", FactoryOf<TGIFAppExtNSLoop>());
        return r;
    }();
    return registry;
}

} // namespace

// FindExtension searches from the newest entry back, so registering a label again overrides the
// earlier factory, built-in ones included.
void RegisterExtension(std::uint8_t label, TGIFExtensionFactory factory) {
    Registry().labels.emplace_back(label, std::move(factory));
}

void RegisterAppExtension(const std::string& identifier, TGIFExtensionFactory factory) {
    // Cut to 11 characters, the length FindExtension reads and compares. A shorter identifier is
    // stored as it is and matches no block unless the caller pads it to 11.
    Registry().applications.emplace_back(identifier.substr(0, 11), std::move(factory));
}

TGIFExtension::TGIFExtension(TGIFSubImage* frame)
    : TGIFItem(frame ? frame->Image() : nullptr), frame_(frame) {}

TGIFImage* TGIFExtension::Image() const {
    // The picture is looked up through the frame on each call, so when a frame is moved to another
    // picture its extensions follow without being updated.
    return frame_ ? frame_->Image() : TGIFItem::Image();
}

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* frame) : TGIFExtension(frame) {
    // The first control extension built for a frame becomes the one in force; later ones do not
    // displace it.
    if (frame && !frame->GraphicControlExtension()) frame->SetGraphicControlExtension(this);
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
    // Only the extension the frame points to may clear the link; destroying a spare one must leave
    // it alone. The frame is used here, so it has to be alive still when its extensions are
    // destroyed.
    if (SubImage() && SubImage()->GraphicControlExtension() == this)
        SubImage()->SetGraphicControlExtension(nullptr);
}

// Expects the stream at the label byte and only peeks: it picks the factory, then puts the
// position back so that the created extension can read its block from the start.
TGIFExtensionFactory TGIFExtension::FindExtension(TStream& stream) {
    const std::int64_t start = stream.Position();
    // Restores the position on every way out, including a read that fails. A failing seek is
    // swallowed because an exception leaving a destructor would end the program.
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
    // A label with no entry still gets an object, which is told the label because its class does
    // not imply one.
    return [label](TGIFSubImage* frame) -> std::unique_ptr<TGIFExtension> {
        return std::make_unique<TGIFUnknownExtension>(frame, label);
    };
}

void TGIFGraphicControlExtension::Assign(const TPersistent* source) {
    // Copies the block's values but not the frame link: the copy stays with its own frame.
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

void TGIFApplicationExtension::SetIdentifier(const std::string& text) {
    // Shorter text is padded with zero bytes and longer text is cut. Text that fills the array
    // leaves no terminating zero, so the array must be read by its size.
    Identifier.fill(0);
    std::memcpy(Identifier.data(), text.data(), std::min<std::size_t>(text.size(), Identifier.size()));
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {
    SetIdentifier("NETSCAPE2.0");
}

TGIFExtensionList::TGIFExtensionList(TGIFSubImage* frame)
    : TGIFList(frame ? frame->Image() : nullptr), frame_(frame) {}

TGIFImage* TGIFExtensionList::Image() const {
    return frame_ ? frame_->Image() : TGIFList::Image();
}

// ---------------------------------------------------------------------------
// The picture

void TGIFImage::SetWidth(int w) {
    // The right edge of each frame has to fit: a frame at left 10 with width 30 needs at least 40.
    // All checks come before the header is written, so a refused width changes nothing.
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
    // The picture needs the highest version any frame needs, which relies on the enumerators
    // running from older to newer. Without frames the result is gvUnknown.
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
    // One less than the bits, the form the GIF screen descriptor uses: a table of 8 bits gives 7.
    int resolution = header_->ColorMap().BitsPerPixel() - 1;
    for (int i = 0; i < images_->Count(); ++i)
        resolution = std::max(resolution, images_->SubImages(i).ColorMap().BitsPerPixel() - 1);
    return resolution;
}

int TGIFImage::AddFrame(std::unique_ptr<TGIFSubImage> frame) {
    // A frame may have been built for another picture or for none, so it is attached to this one
    // before the list takes it.
    frame->SetImage(this);
    const int index = images_->Add(std::move(frame));
    FramesChanged();
    return index;
}

// A null source fails the type check as well. The new frame joins the list only after its Assign
// has succeeded, so a failed conversion leaves the picture as it was.
int TGIFImage::AddFrame(const TPersistent* source) {
    if (!dynamic_cast<const TGraphic*>(source) && !dynamic_cast<const TGIFSubImage*>(source))
        Fail(gifmsg::UnsupportedObject);
    auto frame = std::make_unique<TGIFSubImage>(this);
    frame->Assign(source);
    return AddFrame(std::move(frame));
}

// Empties the picture but keeps its drawing and reduction options and sends no change
// notification; callers that need one follow with FramesChanged.
void TGIFImage::Clear() {
    images_->Clear();
    header_->Clear();
    display_->Clear();
}

void TGIFImage::FramesChanged() {
    // Caches go first, since a listener may redraw from within Changed and would otherwise get the
    // old bitmaps.
    DropDisplayCache();
    Changed();
}

void TGIFImage::Warn(TObject* sender, TGIFSeverity severity, const std::string& message) const {
    // A warning without a sender is reported as coming from the picture itself.
    if (OnWarning) OnWarning(sender ? sender : const_cast<TGIFImage*>(this), severity, message);
    // Data that ends early leaves pixels unread: the picture loaded only in part.
    if (message == gifmsg::PrematureEnd) const_cast<TGIFImage*>(this)->LoadWarning(message);
}

void TGIFImage::ReportProgress(TProgressStage stage, std::uint8_t percent, const std::string& message) const {
    const_cast<TGIFImage*>(this)->Progress(stage, percent, false, TRect{}, message);
}

// Takes three kinds of source: null empties the picture, another GIF picture is copied frame by
// frame with its options, and anything else is converted into a single frame.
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
        // Set before the frames are copied, so warnings raised during the copy already reach the
        // source's handler.
        OnWarning = other->OnWarning;
        const int n = other->Images().Count();
        ReportProgress(TProgressStage::psStarting, 0, gifmsg::Copying);
        try {
            for (int i = 0; i < n; ++i) {
                auto frame = std::make_unique<TGIFSubImage>(this);
                frame->Assign(&other->Images().SubImages(i));
                // Added to the list directly rather than through AddFrame, which would send a
                // change notification for every frame; one FramesChanged follows the loop.
                images_->Add(std::move(frame));
                ReportProgress(TProgressStage::psRunning, Percent(i + 1, n), gifmsg::Copying);
            }
        } catch (...) {
            // A progress handler can cancel the copy by raising. The end is still reported, to
            // match the start, and the frames copied so far are removed so that no partial picture
            // remains.
            ReportProgress(TProgressStage::psEnding, 100, gifmsg::Copying);
            Clear();
            throw;
        }
        ReportProgress(TProgressStage::psEnding, 100, gifmsg::Copying);
        FramesChanged();
        return;
    }
    // The old content goes before the conversion is tried, so a source that cannot be converted
    // leaves the picture empty.
    Clear();
    auto frame = std::make_unique<TGIFSubImage>(this);
    try {
        frame->Assign(source);
    } catch (const EConvertError&) {
        // The frame does not know this kind of source, so the base class's Assign gets the last
        // word.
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

namespace {
// Both signatures are six bytes long; any other version text after "GIF" is not recognised.
bool IsGIF(const std::uint8_t* data, std::size_t size) {
    return StartsWith(data, size, "GIF87a", 6) || StartsWith(data, size, "GIF89a", 6);
}
} // namespace

const TPictureFormat& GIFPictureFormat() {
    // Built once on the first call, so the returned reference stays valid for later callers.
    static const TPictureFormat format{
        "GIF",
        {{"gif", "GIF Image", registry_place::kGIF, "image/gif", "Compuserve Graphical"}},
        ClassOf<TGIFImage>("TGIFImage"),
        ClassOf<TGIFImage>("TGIFImage"),
        IsGIF,
        fcAlpha | fcFrames,
    };
    return format;
}



} // namespace corvelane
