// Signatures told apart, as each format's first bytes read:
//   BMP   "BM"
//   JPEG  FF D8 FF
//   GIF   "GIF87a" or "GIF89a"
//   PNG   89 "PNG" 0D 0A 1A 0A
//   TIFF  "II" 2A 00 or "MM" 00 2A
//   icon  00 00 01 00, then an entry count other than 0 (u16)
//   Windows and enhanced metafiles: see the metafile reader.

#include "formats/registry/ole_graphic.h"

#include <cstring>
#include <vector>

#include "formats/metafile/metafile.h"
#include "platform/exceptions.h"
#include "platform/stream_bytes.h"

namespace corvelane {

namespace {
// The length is compared first, so content shorter than the signature fails without being read
// past its end. The count is passed in because some signatures contain zero bytes, where a string
// length would stop early.
bool StartsWith(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t n) {
    return size >= n && std::memcmp(data, magic, n) == 0;
}
} // namespace

const char* PictureExtensionOf(const std::uint8_t* data, std::size_t size) {
    if (StartsWith(data, size, "BM", 2)) return "bmp";
    if (StartsWith(data, size, "\xFF\xD8\xFF", 3)) return "jpg";
    if (StartsWith(data, size, "GIF87a", 6) || StartsWith(data, size, "GIF89a", 6)) return "gif";
    if (StartsWith(data, size, "\x89PNG\r\n\x1A\n", 8)) return "png";
    if (StartsWith(data, size, "II*\0", 4) || StartsWith(data, size, "MM\0*", 4)) return "tif";
    // The entry count sits in bytes 4 and 5, hence the extra size check before they are read. The
    // OR is non-zero when either byte is, so 01 00 passes and 00 00 falls through to the metafile
    // test.
    if (StartsWith(data, size, "\0\0\1\0", 4) && size >= 6 && (data[4] | data[5]) != 0) return "ico";
    switch (MetafileKindOf(data, size)) {
    case TMetafileKind::Windows:
        return "wmf";
    case TMetafileKind::Enhanced:
        return "emf";
    case TMetafileKind::None:
        break;
    }
    return nullptr;
}

TOleGraphic::TOleGraphic() = default;
TOleGraphic::~TOleGraphic() = default;

int TOleGraphic::Width() const {
    return graphic_ ? graphic_->Width() : 0;
}
int TOleGraphic::Height() const {
    return graphic_ ? graphic_->Height() : 0;
}
void TOleGraphic::SetWidth(int w) {
    if (graphic_) graphic_->SetWidth(w);
}
void TOleGraphic::SetHeight(int h) {
    if (graphic_) graphic_->SetHeight(h);
}
bool TOleGraphic::Empty() const {
    return !graphic_ || graphic_->Empty();
}
bool TOleGraphic::Transparent() const {
    return graphic_ && graphic_->Transparent();
}
HPALETTE TOleGraphic::Palette() const {
    return graphic_ ? graphic_->Palette() : HPALETTE();
}

// The new picture is built and loaded in a local and replaces graphic_ only once its load has
// returned. If the content is not recognised or the loader raises, the picture held before stays
// in place and no change is reported.
void TOleGraphic::LoadFromStream(TStream& stream) {
    const detail::StreamBytes bytes(stream);
    const char* extension = PictureExtensionOf(bytes.data(), bytes.size());
    // Unknown content and a known kind whose extension has no registry entry both end in a null
    // format, and so in the same exception.
    const TPicture::FileFormat* format = extension ? TPicture::FindFileFormat(extension) : nullptr;
    if (format == nullptr) throw EInvalidGraphic(ole_msg::Unrecognised);
    std::unique_ptr<TGraphic> graphic = format->graphicClass.create();
    graphic->OnProgress = [this](TObject*, TProgressStage stage, std::uint8_t percent, bool redrawNow,
                                 const TRect& r, const std::string& msg) {
        Progress(stage, percent, redrawNow, r, msg);
    };
    // The signature test has already read the source stream, so the loader is given a stream of
    // its own over a copy of those bytes.
    TMemoryStream content(std::vector<std::uint8_t>(bytes.data(), bytes.data() + bytes.size()));
    graphic->LoadFromStream(content); // its own class's message when it fails
    graphic->OnProgress = nullptr;
    graphic_ = std::move(graphic);
    // Hooked up only after loading, so changes the loader signals meanwhile are not passed on; the
    // call below reports the whole load once.
    graphic_->OnChange = [this](TObject*) { Changed(); };
    Changed();
}

void TOleGraphic::SaveToStream(TStream& stream) const {
    if (graphic_) graphic_->SaveToStream(stream);
}

// Another TOleGraphic is copied through a new instance of its inner picture's class, so the two
// never share one object. An empty source empties this one too.
void TOleGraphic::Assign(const TPersistent* source) {
    if (const auto* other = dynamic_cast<const TOleGraphic*>(source)) {
        if (other == this) return;
        std::unique_ptr<TGraphic> copy;
        if (other->graphic_) {
            copy = other->graphic_->NewInstance();
            copy->Assign(other->graphic_.get());
            // The handler captures this object, so the copy needs its own rather than the
            // source's.
            copy->OnChange = [this](TObject*) { Changed(); };
        }
        graphic_ = std::move(copy);
        Changed();
        return;
    }
    TGraphic::Assign(source);
}

bool TOleGraphic::AssignTo(TPersistent* dest) const {
    // Whatever takes the read picture takes it from the class that read it.
    if (graphic_ && dynamic_cast<TGraphic*>(dest) != nullptr) {
        // The destination is given the inner picture, not this wrapper, so it can recognise the
        // concrete class.
        dest->Assign(graphic_.get());
        return true;
    }
    return TGraphic::AssignTo(dest);
}

void TOleGraphic::Draw(TCanvas& canvas, const TRect& r) const {
    if (graphic_) graphic_->Draw(canvas, r);
}

void RegisterOleGraphicFormat() {
    TPicture::RegisterFileFormat(
        "", "", TGraphicClass{"TOleGraphic", [] { return std::unique_ptr<TGraphic>(std::make_unique<TOleGraphic>()); }});
}

} // namespace corvelane
