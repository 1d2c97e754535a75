/*
 * Runs the steps between opening a picture and handing it to the program: decoding under the job's
 * budget, profile conversion, alpha mark and orientation, with cancel checks in between. Both load
 * functions decode first and end in ApplyLoadSteps, which takes the replacement bitmap from
 * ApplyLoadStepsTo when there is one. TGraphicReader presents an already decoded graphic as a
 * header and rows, and CollectRows copies such rows into a new bitmap; the orientation step needs
 * this for graphics without a bitmap of their own.
 */
#include "platform/load_pipeline.h"

#include <cstring>
#include <optional>

#include "platform/colour_profile.h"
#include "platform/exceptions.h"
#include "platform/orientation.h"
#include "platform/picture_reader.h"

namespace corvelane {

// ---------------------------------------------------------------------------
// The reader over a graphic that decodes whole

const TBitmap* TGraphicReader::Rows() {
    // The graphic's own bitmap is asked for on each call and never cached. Only copies go into
    // copy_, so a second call does not convert again. Null is left for an empty graphic that
    // offers neither bitmap nor copy.
    if (const TBitmap* bitmap = graphic_.DecodedBitmap()) return bitmap;
    if (!copy_) copy_ = graphic_.DecodedBitmapCopy();
    if (!copy_ && !graphic_.Empty()) {
        // A graphic that keeps no bitmap of its own gives the rows it draws.
        copy_ = std::make_unique<TBitmap>();
        copy_->Assign(&graphic_);
    }
    return copy_.get();
}

TPictureHeader TGraphicReader::ReadHeader() {
    TPictureHeader header;
    header.Width = graphic_.Width();
    header.Height = graphic_.Height();
    header.Facts = graphic_.DecodedFacts();
    if (const TBitmap* rows = Rows()) {
        header.PixelFormat = rows->PixelFormat();
        header.ColorTable = rows->ColorTable();
    }
    return header;
}

void TGraphicReader::ReadRows(const TRowSink& sink) {
    const TBitmap* rows = Rows();
    if (rows == nullptr) return;
    for (int y = 0; y < rows->Height(); ++y)
        sink(y, rows->ScanLine(y));
}

// ReadHeader must come first: it gives the size and pixel format the bitmap needs before a row can
// be stored. A width or height of zero or less gives null, not an empty bitmap.
std::unique_ptr<TBitmap> CollectRows(TPictureReader& reader) {
    const TPictureHeader header = reader.ReadHeader();
    if (header.Width <= 0 || header.Height <= 0) return nullptr;
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(header.PixelFormat);
    bitmap->SetSize(header.Width, header.Height);
    if (!header.ColorTable.empty()) bitmap->SetColorTable(header.ColorTable);
    const auto bytes = static_cast<std::size_t>(BytesPerScanline(header.Width, BitsPerPixel(header.PixelFormat)));
    // Each row handed over must hold at least this many bytes in the header's pixel format. Rows
    // outside the picture are dropped: with a height of 10, row 10 is ignored.
    reader.ReadRows([&](int y, const std::uint8_t* row) {
        if (y >= 0 && y < header.Height) std::memcpy(bitmap->ScanLine(y), row, bytes);
    });
    if (header.Facts.Alpha == TAlphaKind::akStraight) bitmap->SetAlphaKind(TAlphaKind::akStraight);
    return bitmap;
}

// ---------------------------------------------------------------------------
// The pipeline

namespace {

void StopIfCancelled(const TLoadOptions& options) {
    if (options.Cancel != nullptr && options.Cancel->load()) Abort();
}

// The reader's progress, checked against the cancel flag first.
TProgressEvent ProgressOf(const TLoadOptions& options) {
    if (!options.Progress && options.Cancel == nullptr) return {};
    // The handler keeps a reference to the options, so they must outlive it. The cancel check
    // raises from inside the reader's own notification, which is how a decode stops halfway.
    return [&options](TObject* sender, TProgressStage stage, std::uint8_t percent, bool redrawNow, const TRect& r,
                      const std::string& msg) {
        StopIfCancelled(options);
        if (options.Progress) options.Progress(sender, stage, percent, redrawNow, r, msg);
    };
}

// The job's budget for the length of the load, when one is given.
struct BudgetScope {
    explicit BudgetScope(const TLoadOptions& options) {
        // Without a budget the scope stays empty and the calling thread's budget remains in force.
        if (options.Budget) scope.emplace(options.Budget);
    }
    std::optional<TPictureMemoryScope> scope;
};

} // namespace

std::unique_ptr<TBitmap> ApplyLoadStepsTo(TGraphic& graphic, const TLoadOptions& options) {
    const BudgetScope budget(options);
    StopIfCancelled(options);
    const TDecodedFacts& facts = graphic.DecodedFacts();
    // Colours as shot, first: the profile describes the stored numbers.
    if (options.ConvertProfile && !facts.ColourProfile.empty())
        if (const auto conversion = TSRGBConversion::Make(facts.ColourProfile.data(), facts.ColourProfile.size()))
            graphic.ConvertDecodedColours(*conversion);
    // A graphic without a bitmap is skipped here; if its pixels are turned below, CollectRows
    // marks the new bitmap instead.
    if (facts.Alpha == TAlphaKind::akStraight)
        if (TBitmap* bitmap = graphic.DecodedBitmap()) bitmap->SetAlphaKind(TAlphaKind::akStraight);
    StopIfCancelled(options);
    // Then the picture the right way up.
    const int orientation = facts.Orientation;
    // Exif orientation 1 is already upright and 0 means no tag, so only 2 to 8 turn anything: 6
    // goes on, while 9 is ignored like a missing tag.
    if (options.KeepOrientation || orientation < 2 || orientation > 8) return nullptr;
    if (TBitmap* bitmap = graphic.DecodedBitmap()) {
        ApplyExifOrientation(*bitmap, orientation);
        return nullptr;
    }
    // Pixels in a storage of their own (PNG's planes) are turned as a bitmap.
    TGraphicReader reader(graphic);
    // CollectRows gives null for an empty graphic, which tells the caller to keep the graphic it
    // has.
    std::unique_ptr<TBitmap> rows = CollectRows(reader);
    if (rows) ApplyExifOrientation(*rows, orientation);
    return rows;
}

std::unique_ptr<TGraphic> ApplyLoadSteps(std::unique_ptr<TGraphic> graphic, const TLoadOptions& options) {
    if (!graphic) return graphic;
    if (std::unique_ptr<TBitmap> replacement = ApplyLoadStepsTo(*graphic, options)) return replacement;
    return graphic;
}

std::unique_ptr<TGraphic> LoadPicture(const std::string& fileName, const TLoadOptions& options) {
    const BudgetScope budget(options);
    StopIfCancelled(options);
    std::unique_ptr<TGraphic> graphic = TPicture::LoadGraphicFromFile(fileName, ProgressOf(options), options.Warning);
    return ApplyLoadSteps(std::move(graphic), options);
}

// The graphic must not be null here, although ApplyLoadSteps accepts null. Handlers it already had
// are replaced, then cleared.
std::unique_ptr<TGraphic> LoadPictureFromStream(std::unique_ptr<TGraphic> graphic, TStream& stream,
                                                const TLoadOptions& options) {
    const BudgetScope budget(options);
    StopIfCancelled(options);
    graphic->OnProgress = ProgressOf(options);
    graphic->OnLoadWarning = options.Warning;
    graphic->LoadFromStream(stream);
    // The progress handler refers to the options, which may be gone once the caller holds the
    // graphic.
    graphic->OnProgress = nullptr;
    graphic->OnLoadWarning = nullptr;
    return ApplyLoadSteps(std::move(graphic), options);
}

} // namespace corvelane
