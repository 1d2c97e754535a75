#include <algorithm>
#include <cctype>
#include <exception>

#include "platform/exceptions.h"
#include "platform/file_names.h"
#include "platform/graphics.h"
#include "platform/icon.h"
#include "platform/load_pipeline.h"
#include "platform/persistent_access.h"
#include "platform/picture_format.h"

namespace corvelane {

namespace {

std::string Lower(std::string s) {
    // The character goes in as unsigned char because std::tolower is undefined for negative
    // values, which bytes above 127 can be where char is signed.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Inserts entry after every entry whose place is not later than its own.
void Enter(std::vector<TPicture::FileFormat>& formats, TPicture::FileFormat entry) {
    const auto at = std::upper_bound(formats.begin(), formats.end(), entry.place,
                                     [](int place, const TPicture::FileFormat& f) { return place < f.place; });
    formats.insert(at, std::move(entry));
}

void EnterFormat(std::vector<TPicture::FileFormat>& formats, const TPictureFormat& format, int fromPlace,
                 int toPlace) {
    for (const TFormatExtension& e : format.extensions) {
        if (e.place < fromPlace || e.place >= toPlace) continue;
        const bool entered = std::any_of(formats.begin(), formats.end(), [&](const TPicture::FileFormat& f) {
            return f.format == &format && f.place == e.place && f.extension == e.extension;
        });
        if (!entered)
            Enter(formats, TPicture::FileFormat{Lower(e.extension), e.description, format.reader, e.mimeType,
                                                e.place, &format});
    }
}

// The registry, made on first use with the platform's own head entries,
// "ico" and "bmp". The metafile entries ("wmf", "emf") take their places
// before them once the metafile format is entered; until then those
// extensions are unknown like any other.
std::vector<TPicture::FileFormat>& Registry() {
    static std::vector<TPicture::FileFormat> formats = [] {
        std::vector<TPicture::FileFormat> head;
        for (const TPictureFormat* format : {&IconPictureFormat(), &BitmapPictureFormat()})
            EnterFormat(head, *format, registry_place::kPlatform, registry_place::kJPEG);
        return head;
    }();
    return formats;
}

// The first bytes of a file, for its signature; empty when it cannot be read.
std::vector<std::uint8_t> FileHead(const std::string& fileName) {
    try {
        TFileStream file(fileName);
        std::vector<std::uint8_t> head(kSignatureBytes);
        head.resize(file.Read(head.data(), head.size()));
        return head;
    } catch (const Exception&) {
        return {};
    }
}

// Whether the reader's refusal of a file may be the file's content being
// another format's: not a cancel, a lack of memory or a file the system
// would not read.
bool RefusedContent(const Exception& e) {
    return dynamic_cast<const EAbort*>(&e) == nullptr && dynamic_cast<const EOutOfMemory*>(&e) == nullptr &&
           dynamic_cast<const EFOpenError*>(&e) == nullptr && e.SystemError() == 0;
}

} // namespace

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  TGraphicClass graphicClass, const std::string& mimeType) {
    Enter(Registry(), FileFormat{Lower(extension), description, std::move(graphicClass), mimeType});
}

void TPicture::RegisterFormat(const TPictureFormat& format, int fromPlace, int toPlace) {
    EnterFormat(Registry(), format, fromPlace, toPlace);
}

void TPicture::UnregisterGraphicClass(const std::string& className) {
    auto& formats = Registry();
    // One class may hold several extensions, and all its entries go together, matched by exact
    // class name.
    formats.erase(std::remove_if(formats.begin(), formats.end(),
                                 [&](const FileFormat& f) { return f.graphicClass.name == className; }),
                  formats.end());
}

void TPicture::UnregisterPlaces(int fromPlace, int toPlace) {
    auto& formats = Registry();
    formats.erase(std::remove_if(formats.begin(), formats.end(),
                                 [&](const FileFormat& f) { return f.place >= fromPlace && f.place < toPlace; }),
                  formats.end());
}

const TPicture::FileFormat* TPicture::FindFileFormat(const std::string& extension) {
    const std::string key = Lower(extension);
    const auto& formats = Registry();
    // Searched from the back so that a later registration overrides an earlier one for the same
    // extension, built-in ones included. The pointer returned points into the registry's vector,
    // so it must not be kept across a registration or removal.
    for (auto it = formats.rbegin(); it != formats.rend(); ++it)
        if (it->extension == key) return &*it;
    return nullptr;
}

const std::vector<TPicture::FileFormat>& TPicture::FileFormats() {
    return Registry();
}

const TPictureFormat* TPicture::FormatOfContent(const std::uint8_t* data, std::size_t size) {
    size = std::min(size, kSignatureBytes);
    for (const FileFormat& f : Registry())
        if (f.format != nullptr && f.format->Accepts(data, size)) return f.format;
    return nullptr;
}

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::Attach() {
    if (!graphic_) return;
    // The handlers hold this picture's address and read its own events only when they fire, so a
    // handler set on the picture later is still called. Listeners receive the picture as sender,
    // not the graphic.
    graphic_->OnChange = [this](TObject* sender) { Changed(sender); };
    graphic_->OnProgress = [this](TObject*, TProgressStage stage, std::uint8_t percent, bool redrawNow,
                                  const TRect& r, const std::string& msg) {
        if (OnProgress) OnProgress(this, stage, percent, redrawNow, r, msg);
    };
}

void TPicture::Changed(TObject*) {
    if (OnChange) OnChange(this);
}

void TPicture::SetGraphic(const TGraphic* graphic) {
    std::unique_ptr<TGraphic> copy;
    if (graphic != nullptr) {
        // The copy is complete before the old graphic is released, so an exception from Assign
        // leaves the picture as it was. It is wired up only afterwards, so that filling it does
        // not reach the picture's OnChange.
        copy = graphic->NewInstance();
        copy->Assign(graphic);
    }
    SetGraphic(std::move(copy));
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) {
    graphic_ = std::move(graphic);
    Attach();
    Changed(this);
}

TBitmap& TPicture::Bitmap() {
    // Asking for a bitmap while the picture holds another kind of graphic, or none, discards that
    // content without converting it and announces the change.
    if (auto* bitmap = dynamic_cast<TBitmap*>(graphic_.get())) return *bitmap;
    auto fresh = std::make_unique<TBitmap>();
    TBitmap& result = *fresh;
    SetGraphic(std::move(fresh));
    return result;
}

void TPicture::Assign(const TPersistent* source) {
    if (source == nullptr) {
        SetGraphic(std::unique_ptr<TGraphic>());
    } else if (const auto* picture = dynamic_cast<const TPicture*>(source)) {
        // Another picture's graphic is copied, not shared; assigning a picture to itself does
        // nothing and raises no change.
        if (picture != this) SetGraphic(picture->Graphic());
    } else if (const auto* graphic = dynamic_cast<const TGraphic*>(source)) {
        if (graphic != graphic_.get()) SetGraphic(graphic);
    } else {
        TPersistent::Assign(source);
    }
}

bool TPicture::AssignTo(TPersistent* dest) const {
    if (graphic_ == nullptr || dynamic_cast<TGraphic*>(dest) == nullptr) return false;
    // The destination is handed the graphic held here instead of the picture, so its Assign deals
    // with a graphic class.
    dest->Assign(graphic_.get());
    return true;
}

std::unique_ptr<TGraphic> TPicture::LoadGraphicFromFile(const std::string& fileName, TProgressEvent progress,
                                                        TLoadWarningEvent warning) {
    std::string extension = ExtractFileExt(fileName);
    if (!extension.empty()) extension.erase(0, 1); // the registry holds extensions without their dot
    const FileFormat* format = FindFileFormat(extension);
    if (format == nullptr) throw EInvalidGraphic(Format(msg::UnknownExtension, {extension}));
    std::unique_ptr<TGraphic> graphic = format->graphicClass.create();
    graphic->OnProgress = progress;
    graphic->OnLoadWarning = warning;
    try {
        graphic->LoadFromFile(fileName);
    } catch (const Exception& refusal) {
        // Content before a wrong extension: a PNG named .jpg opens as the PNG
        // it is. A name without extension has no wrong one to correct: its
        // entry's class reads by content already.
        if (extension.empty() || !RefusedContent(refusal)) throw;
        const std::exception_ptr original = std::current_exception();
        const std::vector<std::uint8_t> head = FileHead(fileName);
        const TPictureFormat* actual = FormatOfContent(head.data(), head.size());
        if (actual == nullptr || actual->reader.name == format->graphicClass.name) throw;
        std::unique_ptr<TGraphic> byContent = actual->reader.create();
        // The reader's own warnings follow the one that says what the file is.
        std::vector<std::string> warnings;
        byContent->OnProgress = progress;
        byContent->OnLoadWarning = [&warnings](TObject*, const std::string& message) {
            warnings.push_back(message);
        };
        try {
            byContent->LoadFromFile(fileName);
        } catch (const Exception& second) {
            // A cancel, a picture too large for the budget or a read error
            // is the answer about this file: a PNG named .jpg that is too
            // large is too large, not "not a JPEG".
            if (!RefusedContent(second)) throw;
            std::rethrow_exception(original);
        }
        graphic = std::move(byContent);
        if (warning) {
            warning(graphic.get(), Format(msg::ActualFormat, {actual->name}));
            for (const std::string& message : warnings)
                warning(graphic.get(), message);
        }
    }
    // A file that holds no pixel (a GIF of a 0 x 0 screen, or a screen
    // without any image block) is no picture: a blank screen-sized picture
    // would be made from nothing.
    if (graphic->Empty() || graphic->Width() <= 0 || graphic->Height() <= 0)
        throw EInvalidGraphic(TMessageCode::NoPixelsInFile, Format(msg::NoPixelsInFile, {fileName}),
                              {fileName});
    graphic->OnProgress = nullptr;
    graphic->OnLoadWarning = nullptr;
    return graphic;
}

void TPicture::LoadFromFile(const std::string& fileName) {
    LoadFromFile(fileName, TLoadOptions());
}

void TPicture::LoadFromFile(const std::string& fileName, const TLoadOptions& choices) {
    TLoadOptions options = choices;
    options.Progress = [this](TObject*, TProgressStage stage, std::uint8_t percent, bool redrawNow,
                              const TRect& r, const std::string& msg) {
        if (OnProgress) OnProgress(this, stage, percent, redrawNow, r, msg);
    };
    options.Warning = [this](TObject*, const std::string& message) {
        if (OnLoadWarning) OnLoadWarning(this, message);
    };
    // A failure here frees the new graphic and keeps the previous one.
    graphic_ = LoadPicture(fileName, options);
    Attach();
    Changed(this);
}

void TPicture::SaveToFile(const std::string& fileName) const {
    // With no graphic, nothing is written and no error is raised.
    if (graphic_) graphic_->SaveToFile(fileName);
}

} // namespace corvelane
