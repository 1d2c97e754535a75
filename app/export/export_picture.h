#pragma once
// The export rows: for each format the window can export, the picture object
// that writes it, the settings applied to it and the way it is filled from
// the export pane. ExportPicture is what every export command does after its
// save dialog, and what the command-line converter does for each input, so
// that both write the same bytes for the same picture.

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "platform/graphics.h"
#include "platform/picture_format.h"
#include "platform/save_options.h"

namespace corvelane {

// efICO is the icon window's save rather than a button of the export
// column: the picture stretched to the icon size and written by the icon
// builder, as that window saves it with its three sliders at 255. efJPG,
// efWEBP, efAVIF and efJXL write through the libraries of their formats,
// with the quality and the other choices of the save options.
enum class TExportFormat { efBMP, efGIF, efPCX, efPNG, efTGA, efTIF, efICO, efJPG, efWEBP, efAVIF, efJXL };

struct TExportRow {
    TExportFormat format;
    const char* extension; // set on the proposed name: ".bmp"
    // The format entry of what the row writes: its writer class makes the
    // row's picture object (the TIFF and icon rows write through steps of
    // their own).
    const TPictureFormat& (*entry)();
};

// The six rows in the order of the window's export column.
const std::array<TExportRow, 6>& ExportRows();
// Those six, the icon row and the rows of JPEG, WebP, AVIF and JPEG XL.
inline constexpr std::size_t kExportRowCount = 11;
const std::array<TExportRow, kExportRowCount>& AllExportRows();
const TExportRow& ExportRow(TExportFormat format);
// The row whose extension is `extension` ("png", ".PNG": the dot is
// optional and case is ignored), the icon row included; null when no row
// writes it.
const TExportRow* FindExportRow(std::string_view extension);

// The icon size of the icon row: the platform's standard icon size.
inline constexpr int kExportIconWidth = 32;
inline constexpr int kExportIconHeight = 32;

inline constexpr const char* kExportPaneEmpty = "The picture to export is empty";

// Follows a long export: the percentage from the writer's progress
// notification, where it gives one, and 100 once the whole new file is
// written, before it replaces the old one. A report may raise (the silent
// EAbort, to cancel): the old file is then left as it was.
using TExportProgress = std::function<void(int percent)>;

// Creates the row's picture object, applies its settings, fills it from
// pane as the row says and saves it to fileName through the atomic save: an
// existing file is replaced without a question, and only once the whole new
// file was written; on failure it is left as it was and the writer's or the
// platform's exception passes on. pane is not changed. A pane without a
// graphic raises EInvalidGraphic (kExportPaneEmpty), one whose graphic has
// no pixels EInvalidGraphic (msg::NoPixelsToSave); neither writes anything.
// progress, when set, follows the export; the bytes written are the same.
// options holds the answers to the save's questions (TargaSaveQuestion) and
// the choices of the writers that have some (quality, lossless, chroma,
// progressive scans, PNG level).
void ExportPicture(TExportFormat format, const TPicture& pane, const std::string& fileName,
                   const TExportProgress& progress = {}, const TSaveOptions& options = {});
// The same bytes written to stream, from its position on, instead of a file
// (the converter's standard output); a failure may leave part of them there.
void ExportPictureToStream(TExportFormat format, const TPicture& pane, TStream& stream,
                           const TExportProgress& progress = {}, const TSaveOptions& options = {});

} // namespace corvelane
