#include "formats/registry/reader_pack.h"

#include "formats/registry/picture_formats.h"

namespace corvelane {

// The pack's own GIF reader has no entry: the program's GIF class enters
// "gif" later and wins, so the pack's would never be used.
void RegisterReaderPackFormats() {
    RegisterPictureFormats(registry_place::kReaderPack, registry_place::kGIF);
}

void UnregisterReaderPackFormats() {
    TPicture::UnregisterPlaces(registry_place::kReaderPack, registry_place::kGIF);
}

} // namespace corvelane
