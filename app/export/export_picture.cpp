#include "app/export/export_picture.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "formats/gif/gif_image.h"
#include "formats/heif/heif_graphic.h"
#include "formats/jxl/jxl_graphic.h"
#include "formats/pcx/pcx_image.h"
#include "formats/png/png_object.h"
#include "formats/tga/targa.h"
#include "formats/tiff/tiff_graphic.h"
#include "formats/tiff/tiff_writer.h"
#include "formats/webp/webp_graphic.h"
#include "icon/icon_builder.h"
#include "platform/exceptions.h"
#include "platform/jpeg.h"

namespace corvelane {

namespace {

constexpr std::array<TExportRow, kExportRowCount> kAllRows{{
    {TExportFormat::efBMP, ".bmp", BitmapPictureFormat},
    {TExportFormat::efGIF, ".gif", GIFPictureFormat},
    {TExportFormat::efPCX, ".pcx", PCXPictureFormat},
    {TExportFormat::efPNG, ".png", PNGPictureFormat},
    {TExportFormat::efTGA, ".tga", TGAPictureFormat},
    {TExportFormat::efTIF, ".tif", TIFFPictureFormat},
    {TExportFormat::efICO, ".ico", IconPictureFormat},
    {TExportFormat::efJPG, ".jpg", JPEGPictureFormat},
    {TExportFormat::efWEBP, ".webp", WebPPictureFormat},
    {TExportFormat::efAVIF, ".avif", AVIFPictureFormat},
    {TExportFormat::efJXL, ".jxl", JXLPictureFormat},
}};
const std::array<TExportRow, 6> kRows = [] {
    std::array<TExportRow, 6> rows{};
    std::copy_n(kAllRows.begin(), rows.size(), rows.begin());
    return rows;
}();

// A new picture object of the row's writer class.
template <class Writer> std::unique_ptr<Writer> MakeWriter(TExportFormat format) {
    std::unique_ptr<TGraphic> graphic = ExportRow(format).entry().writer.create();
    if (dynamic_cast<Writer*>(graphic.get()) == nullptr) throw EInvalidOperation("Unknown export format");
    return std::unique_ptr<Writer>(static_cast<Writer*>(graphic.release()));
}

// The pane's bitmap. The convert command always leaves a bitmap there; any
// other graphic is drawn onto a bitmap of its own, so that the pane itself
// is never turned into a bitmap.
const TBitmap& PaneBitmap(const TPicture& pane, TBitmap& scratch) {
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(pane.Graphic())) return *bitmap;
    scratch.Assign(pane.Graphic());
    return scratch;
}

// The pane's bitmap when drawing it onto a bitmap of the display's format
// would keep its blue, green and red bytes as they are (a true-colour bitmap
// without a transparent colour or straight alpha, which leave the black of
// the new bitmap); else null. Writing its rows gives the bytes of the drawn
// copy without holding that copy.
const TBitmap* TrueColourPaneBitmap(const TPicture& pane) {
    const auto* bitmap = dynamic_cast<const TBitmap*>(pane.Graphic());
    if (bitmap == nullptr || bitmap->Transparent() || bitmap->AlphaKind() != TAlphaKind::akNone)
        return nullptr;
    const TPixelFormat pf = bitmap->PixelFormat();
    return pf == TPixelFormat::pf24bit || pf == TPixelFormat::pf32bit || pf == TPixelFormat::pfDevice
               ? bitmap
               : nullptr;
}

// The writer's progress notification, into progress.
void Follow(TGraphic& object, const TExportProgress& progress) {
    if (progress)
        object.OnProgress = [&progress](TObject*, TProgressStage, std::uint8_t percent, bool, const TRect&,
                                        const std::string&) { progress(percent); };
}

// Where an export's bytes go: a file through the atomic save, as the
// graphics' own SaveToFile does it, or a stream.
using Destination = std::function<void(const std::function<void(TStream&)>& write)>;

// The write, with a last report once all was written and before an old
// file is replaced.
void Save(const Destination& destination, const TExportProgress& progress,
          const std::function<void(TStream&)>& write) {
    destination([&](TStream& stream) {
        write(stream);
        if (progress) progress(100);
    });
}

// The rows of the libraries' writers: the pane's pixels (its alpha where it
// has some) in a picture object that saves with the options.
template <class Writer>
void SaveWithOptions(TExportFormat format, const TPicture& pane, const Destination& destination,
                     const TExportProgress& progress, const TSaveOptions& options) {
    TBitmap scratch;
    auto writer = MakeWriter<Writer>(format);
    writer->Assign(&PaneBitmap(pane, scratch));
    writer->SaveOptions = options;
    Follow(*writer, progress);
    Save(destination, progress, [&](TStream& stream) { writer->SaveToStream(stream); });
}

} // namespace

const std::array<TExportRow, 6>& ExportRows() {
    return kRows;
}

const std::array<TExportRow, kExportRowCount>& AllExportRows() {
    return kAllRows;
}

const TExportRow& ExportRow(TExportFormat format) {
    return kAllRows[static_cast<std::size_t>(format)];
}

const TExportRow* FindExportRow(std::string_view extension) {
    if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
    for (const TExportRow& row : kAllRows) {
        const std::string_view own = std::string_view(row.extension).substr(1);
        if (own.size() == extension.size() &&
            std::equal(own.begin(), own.end(), extension.begin(),
                       [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
            return &row;
    }
    return nullptr;
}

namespace {

void Export(TExportFormat format, const TPicture& pane, const Destination& destination,
            const TExportProgress& progress, const TSaveOptions& options) {
    if (pane.Graphic() == nullptr) throw EInvalidGraphic(TMessageCode::ExportPaneEmpty, kExportPaneEmpty);
    RequirePixels(*pane.Graphic());
    switch (format) {
    case TExportFormat::efBMP: {
        auto bitmap = MakeWriter<TBitmap>(format);
        bitmap->Assign(&pane);
        Follow(*bitmap, progress);
        Save(destination, progress, [&](TStream& stream) { bitmap->SaveToStream(stream); });
        return;
    }
    case TExportFormat::efGIF: {
        auto gif = MakeWriter<TGIFImage>(format);
        gif->PaletteReduction = TPaletteReduction::prOctreeSystem;
        gif->DitherKind = TDitherKind::dkFloydSteinberg;
        // The colour reduction while filling takes most of the time.
        Follow(*gif, progress);
        gif->Assign(&pane);
        Save(destination, progress, [&](TStream& stream) { gif->SaveToStream(stream); });
        return;
    }
    case TExportFormat::efPCX: {
        auto pcx = MakeWriter<TPCXImage>(format);
        // The picture is drawn onto a display-format bitmap, unless that
        // drawing would only copy the pane's colours: then the PCX shares the
        // pane's rows.
        if (const TBitmap* rows = TrueColourPaneBitmap(pane))
            pcx->Assign(rows);
        else
            pcx->Assign(&pane);
        Follow(*pcx, progress);
        Save(destination, progress, [&](TStream& stream) { pcx->SaveToStream(stream); });
        return;
    }
    case TExportFormat::efPNG: {
        TBitmap scratch;
        auto png = MakeWriter<TPNGObject>(format);
        png->Assign(&PaneBitmap(pane, scratch));
        if (options.PngLevel) png->DeflateLevel = std::uint8_t(*options.PngLevel);
        Follow(*png, progress);
        Save(destination, progress, [&](TStream& stream) { png->SaveToStream(stream); });
        return;
    }
    case TExportFormat::efTGA: {
        auto targa = MakeWriter<TTargaGraphic>(format);
        targa->SaveOptions = options;
        targa->Assign(pane.Graphic());
        Follow(*targa, progress);
        Save(destination, progress, [&](TStream& stream) { targa->SaveToStream(stream); });
        return;
    }
    case TExportFormat::efTIF: {
        // The TIFF alone, through the atomic save. Saving a BMP under the
        // chosen name first, only to create the file, would replace the
        // user's old file with that BMP whenever the TIFF step then failed.
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->Assign(&pane);
        Save(destination, progress,
             [&](TStream& stream) { StoreTiffStream(stream, *bitmap, options.TiffCompression); });
        return;
    }
    case TExportFormat::efJPG:
        SaveWithOptions<TJPEGImage>(format, pane, destination, progress, options);
        return;
    case TExportFormat::efWEBP:
        SaveWithOptions<TWebPGraphic>(format, pane, destination, progress, options);
        return;
    case TExportFormat::efAVIF:
        SaveWithOptions<TAVIFGraphic>(format, pane, destination, progress, options);
        return;
    case TExportFormat::efJXL:
        SaveWithOptions<TJXLGraphic>(format, pane, destination, progress, options);
        return;
    case TExportFormat::efICO: {
        // The icon window's picture is a copy of the pane's; its whole
        // bitmap is squeezed into the icon size, never cropped.
        TBitmap scratch;
        const TBitmap& source = PaneBitmap(pane, scratch);
        auto preview = std::make_unique<TBitmap>();
        preview->SetWidth(kExportIconWidth);
        preview->SetHeight(kExportIconHeight);
        preview->Canvas().StretchDraw(Rect(0, 0, kExportIconWidth, kExportIconHeight), source);
        // As SaveGraphicAsIcon does it, without a progress report.
        const TIconBuilder builder(kExportIconWidth, kExportIconHeight);
        RequirePixels(*preview);
        const std::unique_ptr<TIcon> icon = builder.GraphicToIcon(*preview);
        destination([&](TStream& stream) { builder.SaveIconToStream(*icon, stream); });
        return;
    }
    }
    throw EInvalidOperation(TMessageCode::ExportUnknownFormat, "Unknown export format");
}

} // namespace

void ExportPicture(TExportFormat format, const TPicture& pane, const std::string& fileName,
                   const TExportProgress& progress, const TSaveOptions& options) {
    Export(format, pane, [&](const std::function<void(TStream&)>& write) { AtomicSave(fileName, write); },
           progress, options);
}

void ExportPictureToStream(TExportFormat format, const TPicture& pane, TStream& stream,
                           const TExportProgress& progress, const TSaveOptions& options) {
    Export(format, pane, [&](const std::function<void(TStream&)>& write) { write(stream); }, progress, options);
}

} // namespace corvelane
