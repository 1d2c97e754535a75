// Windows metafiles and enhanced metafiles, as the bytes lie (little-endian):
//
// Windows metafile (.wmf)
//   optional placeable header, 22 bytes: key 0x9AC6CDD7 (u32), handle (u16),
//     bounding box left, top, right, bottom (4 x s16, logical units),
//     units per inch (u16), reserved (u32), checksum (u16: XOR of the ten
//     words before it)
//   header, 18 bytes: type (u16: 1 memory, 2 disk), header size in words
//     (u16: 9), version (u16: 0x0100 or 0x0300), file size in words (u32),
//     object count (u16), largest record in words (u32), unused (u16)
//   records: size in words (u32, at least 3), function (u16), parameters;
//     the last has function 0 (end of file)
//
// Enhanced metafile (.emf)
//   records: type (u32), size in bytes (u32, a multiple of 4, at least 8),
//     parameters; the first is the header (type 1): bounds in device pixels
//     (4 x s32, inclusive), frame in hundredths of a millimetre (4 x s32,
//     inclusive), signature " EMF" (0x464D4520) at byte 40, version (u32),
//     file size in bytes (u32), record count (u32), handle count (u16),
//     reserved (u16), description length and offset (2 x u32), palette
//     entry count (u32), reference device in pixels (2 x s32) and in
//     millimetres (2 x s32), then, in longer headers, pixel format size and
//     offset (2 x u32), OpenGL flag (u32), reference device in micrometres
//     (2 x u32); the description (UTF-16) and the pixel format lie inside the
//     header record. The last record has type 14 (end of file)
//
// Playing is the libraries' work, done by corvelane-metafile-player in a
// process of its own (see player_process.cpp): libwmf draws Windows metafiles into its
// own true-colour image, libemf2svg turns enhanced metafiles into SVG that
// librsvg renders. Before either sees the bytes, the record chain is walked
// here, so that a record claiming more bytes than the file holds is refused
// as a broken file.

#include "formats/metafile/metafile.h"

#include <algorithm>

#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/picture_format.h"
#include "platform/stream_bytes.h"

namespace corvelane {

namespace {

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::uint32_t kEmfSignature = 0x464D4520;
constexpr std::size_t kPlaceableSize = 22;
constexpr std::size_t kWmfHeaderSize = 18;
constexpr std::size_t kEmfHeaderSize = 88;


// A block of the header record (its description, its pixel format) lies
// inside that record. libemf2svg reads them without looking.
bool InHeader(const std::uint8_t* header, std::uint32_t headerBytes, std::size_t countAt, std::size_t offsetAt,
              std::uint32_t unit) {
    if (headerBytes < offsetAt + 4) return true; // an older, shorter header without the block
    const std::uint64_t count = GetLE32(header + countAt), offset = GetLE32(header + offsetAt);
    // libemf2svg follows an offset even when the count says the block is empty.
    if (count == 0 && offset == 0) return true;
    return offset >= kEmfHeaderSize && offset + std::max<std::uint64_t>(count, 1) * unit <= headerBytes;
}

// The same for an enhanced metafile, whose first record is its header.
bool EmfRecordsFit(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    bool first = true;
    while (size - at >= 8) {
        const std::uint32_t type = GetLE32(data + at), bytes = GetLE32(data + at + 4);
        if (bytes < 8 || bytes % 4 != 0 || bytes > size - at) return false;
        if (first) {
            if (type != 1 || bytes < kEmfHeaderSize || !InHeader(data, bytes, 60, 64, 2)) return false;
            // The fields after the base header are there only when the
            // description, if any, starts after them.
            const std::uint32_t described = GetLE32(data + 60) ? GetLE32(data + 64) : bytes;
            if (!InHeader(data, std::min(bytes, described), 88, 92, 1)) return false;
        }
        if (type == 14) return true;
        first = false;
        at += bytes;
    }
    return false;
}

} // namespace


TMetafileKind MetafileKindOf(const std::uint8_t* data, std::size_t size) {
    if (size >= kEmfHeaderSize && GetLE32(data) == 1 && GetLE32(data + 40) == kEmfSignature) return TMetafileKind::Enhanced;
    if (size >= kPlaceableSize + kWmfHeaderSize && GetLE32(data) == kPlaceableKey &&
        detail::IsWmfHeader(data + kPlaceableSize, size - kPlaceableSize))
        return TMetafileKind::Windows;
    if (detail::IsWmfHeader(data, size)) return TMetafileKind::Windows;
    return TMetafileKind::None;
}

TMetafile::TMetafile() : bitmap_(std::make_unique<TBitmap>()) {
    bitmap_->SetPixelFormat(TPixelFormat::pf24bit);
}

TMetafile::~TMetafile() = default;

int TMetafile::Width() const {
    return bitmap_->Width();
}
int TMetafile::Height() const {
    return bitmap_->Height();
}

void TMetafile::SetWidth(int w) {
    if (Empty() || w == Width() || w <= 0) return;
    Play(w, Height());
    Changed();
}
void TMetafile::SetHeight(int h) {
    if (Empty() || h == Height() || h <= 0) return;
    Play(Width(), h);
    Changed();
}

void TMetafile::Play(int width, int height) {
    auto played = std::make_unique<TBitmap>();
    detail::PlayMetafile(kind_, data_, width, height, *played);
    bitmap_ = std::move(played);
}

void TMetafile::LoadFromStream(TStream& stream) {
    const detail::StreamBytes bytes(stream);
    const TMetafileKind kind = MetafileKindOf(bytes.data(), bytes.size());
    detail::WmfLayout layout;
    const bool fits = kind == TMetafileKind::Enhanced ? EmfRecordsFit(bytes.data(), bytes.size())
                                                      : detail::WalkWmfRecords(bytes.data(), bytes.size(), layout);
    if (kind == TMetafileKind::None || !fits)
        throw EInvalidGraphic(TMessageCode::MetafileInvalid, metafile_msg::Invalid);
    TMetafile loaded;
    loaded.data_.assign(bytes.data(), bytes.data() + bytes.size());
    loaded.kind_ = kind;
    loaded.Play(0, 0);
    data_ = std::move(loaded.data_);
    kind_ = kind;
    bitmap_ = std::move(loaded.bitmap_);
    Changed();
}

void TMetafile::SaveToStream(TStream& stream) const {
    if (!data_.empty()) stream.WriteBuffer(data_.data(), data_.size());
}

void TMetafile::Assign(const TPersistent* source) {
    if (const auto* other = dynamic_cast<const TMetafile*>(source)) {
        if (other == this) return;
        data_ = other->data_;
        kind_ = other->kind_;
        bitmap_ = std::make_unique<TBitmap>(*other->bitmap_);
        Changed();
        return;
    }
    if (source == nullptr) {
        data_.clear();
        kind_ = TMetafileKind::None;
        bitmap_ = std::make_unique<TBitmap>();
        bitmap_->SetPixelFormat(TPixelFormat::pf24bit);
        Changed();
        return;
    }
    TGraphic::Assign(source);
}

bool TMetafile::AssignTo(TPersistent* dest) const {
    // A bitmap takes the played picture.
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        bitmap->Assign(bitmap_.get());
        return true;
    }
    return TGraphic::AssignTo(dest);
}

void TMetafile::Draw(TCanvas& canvas, const TRect& r) const {
    if (bitmap_->Empty()) return;
    canvas.StretchBitmap(r, *bitmap_, Rect(0, 0, bitmap_->Width(), bitmap_->Height()), cmSrcCopy);
}

namespace {
bool IsWMF(const std::uint8_t* data, std::size_t size) {
    return MetafileKindOf(data, size) == TMetafileKind::Windows;
}
bool IsEMF(const std::uint8_t* data, std::size_t size) {
    return MetafileKindOf(data, size) == TMetafileKind::Enhanced;
}
} // namespace

const TPictureFormat& WMFPictureFormat() {
    static const TPictureFormat format{
        "WMF",
        {{"wmf", "Métafichiers", registry_place::kPlatform + 0, "image/wmf", "Windows Metafiles"}},
        ClassOf<TMetafile>("TMetafile"),
        {},
        IsWMF,
        0,
    };
    return format;
}

const TPictureFormat& EMFPictureFormat() {
    static const TPictureFormat format{
        "EMF",
        {{"emf", "Métafichiers évolués", registry_place::kPlatform + 1, "image/emf", "Enhanced Metafiles"}},
        ClassOf<TMetafile>("TMetafile"),
        {},
        IsEMF,
        0,
    };
    return format;
}



} // namespace corvelane
