#pragma once
// The load pipeline: the one way a picture file comes in, for the window's
// open, TPicture loading and the converter alike. It picks the reader (the
// registry's selection, TPicture::LoadGraphicFromFile), has it decode under
// the job's budget, then applies once, whatever the format, what a reader
// only reports (platform/picture_reader.h): the colour profile to sRGB,
// the alpha kind, the orientation; and passes on its warnings and progress,
// with a cancel.

#include <atomic>
#include <memory>
#include <string>

#include "platform/graphics.h"

namespace corvelane {

// The choices of one load, passed with it: nothing here is process-wide.
struct TLoadOptions {
    // Keep the stored order of the pixels instead of turning them as the
    // orientation tag says (the converter's --keep-orientation).
    bool KeepOrientation = false;
    // Convert colours from an embedded profile to sRGB.
    bool ConvertProfile = true;
    // The budget the load reserves against and whose pixel-count limit
    // the readers' size guard applies; null: the calling thread's.
    std::shared_ptr<TPictureBudget> Budget;
    // The reader's progress; a handler that raises (EAbort) stops the load.
    TProgressEvent Progress;
    // A warning of a load that went on (a file read only in part).
    TLoadWarningEvent Warning;
    // When set and true, the load stops with the silent EAbort at the next
    // progress notification or step.
    const std::atomic<bool>* Cancel = nullptr;
};

// Opens the file with the registry's reader and applies the load steps.
// EInvalidGraphic for an unknown extension or a file without a pixel; what
// the reader raises passes on.
std::unique_ptr<TGraphic> LoadPicture(const std::string& fileName, const TLoadOptions& options = {});

// The same for a stream, decoded by the given graphic's reader.
std::unique_ptr<TGraphic> LoadPictureFromStream(std::unique_ptr<TGraphic> graphic, TStream& stream,
                                                const TLoadOptions& options = {});

// The steps after decoding, on a graphic its reader has just loaded: the
// profile to sRGB (unless options say not), the straight alpha marked on
// its bitmap, the orientation (unless options keep it). Returns the
// graphic, or the bitmap that takes its place when its pixels had to be
// turned out of a storage of its own.
std::unique_ptr<TGraphic> ApplyLoadSteps(std::unique_ptr<TGraphic> graphic, const TLoadOptions& options);
// The same steps on a graphic held elsewhere: applied in place, except
// when its pixels must be turned out of a storage of their own; the bitmap
// that must then take its place is returned (null otherwise).
std::unique_ptr<TBitmap> ApplyLoadStepsTo(TGraphic& graphic, const TLoadOptions& options);

} // namespace corvelane
