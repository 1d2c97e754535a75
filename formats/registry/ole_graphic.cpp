/*
 * Loads a picture whose format is known only from its content, then stands in for it. Loading
 * picks a format by the bytes, lets that format's reader do the work and keeps the reader's object
 * in graphic_, to which size, palette, drawing and saving are passed on. While graphic_ is null,
 * sizes read as 0 and drawing, saving or resizing does nothing. Code that replaces graphic_ must
 * also hook its OnChange, or changes in the held picture are no longer passed on.
 */
#include "formats/registry/ole_graphic.h"

#include <vector>

#include "platform/exceptions.h"
#include "platform/picture_format.h"
#include "platform/stream_bytes.h"

namespace corvelane {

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

void TOleGraphic::LoadFromStream(TStream& stream) {
    ClearFacts();
    const detail::StreamBytes bytes(stream);
    const TPictureFormat* format = TPicture::FormatOfContent(bytes.data(), bytes.size());
    if (format == nullptr) throw EInvalidGraphic(ole_msg::Unrecognised);
    // Held locally until the read has succeeded: when the reader raises, graphic_ still holds the
    // picture from before.
    std::unique_ptr<TGraphic> graphic = format->reader.create();
    graphic->OnProgress = [this](TObject*, TProgressStage stage, std::uint8_t percent, bool redrawNow,
                                 const TRect& r, const std::string& msg) {
        Progress(stage, percent, redrawNow, r, msg);
    };
    // A file read only in part says so with an extension or without.
    graphic->OnLoadWarning = [this](TObject*, const std::string& message) {
        if (OnLoadWarning) OnLoadWarning(this, message);
    };
    TMemoryStream content(std::vector<std::uint8_t>(bytes.data(), bytes.data() + bytes.size()));
    graphic->LoadFromStream(content); // its own class's message when it fails
    // These handlers serve this load only; the kept graphic must not go on reporting through them.
    graphic->OnProgress = nullptr;
    graphic->OnLoadWarning = nullptr;
    // The reader's facts are the file's: the load pipeline applies them to
    // what this graphic draws, as it would to the reader's own picture.
    Facts() = graphic->DecodedFacts();
    graphic_ = std::move(graphic);
    // Hooked up after the read, so the reader's own changes while loading are not forwarded; the
    // single Changed() below announces the new picture.
    graphic_->OnChange = [this](TObject*) { Changed(); };
    Changed();
}

void TOleGraphic::SaveToStream(TStream& stream) const {
    if (graphic_) graphic_->SaveToStream(stream);
}

void TOleGraphic::Assign(const TPersistent* source) {
    if (const auto* other = dynamic_cast<const TOleGraphic*>(source)) {
        if (other == this) return;
        std::unique_ptr<TGraphic> copy;
        if (other->graphic_) {
            // A new object of the same class, so the two OLE graphics never share one. Its
            // OnChange must capture this object, not the source. An empty source leaves copy null,
            // which empties this graphic too.
            copy = other->graphic_->NewInstance();
            copy->Assign(other->graphic_.get());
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
        dest->Assign(graphic_.get());
        return true;
    }
    return TGraphic::AssignTo(dest);
}

void TOleGraphic::Draw(TCanvas& canvas, const TRect& r) const {
    if (graphic_) graphic_->Draw(canvas, r);
}

const TPictureFormat& OleGraphicPictureFormat() {
    // The null signature test keeps this entry out of the content search, so LoadFromStream can't
    // pick its own class and recurse.
    static const TPictureFormat format{
        "OLE",
        {{"", "", registry_place::kNoExtension}},
        ClassOf<TOleGraphic>("TOleGraphic"),
        {},
        nullptr,
        0,
    };
    return format;
}

} // namespace corvelane
