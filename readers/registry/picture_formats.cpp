#include "readers/registry/picture_formats.h"

#include "platform/jpeg.h"
#include "readers/pack/reader_pack.h"
#include "writers/gif/gif_image.h"
#include "writers/pcx/pcx_image.h"
#include "writers/png/png_object.h"

namespace corvelane {

void RegisterPictureFormats() {
    static const bool registered = [] {
        // Registration order matters: the latest registration of
        // an extension wins (gif, pcx and tga come twice).
        RegisterJPEGFormat();
        RegisterReaderPackFormats();
        RegisterGIFFormat();
        RegisterPNGFormat();
        RegisterPCXFormat();
        return true;
    }();
    (void)registered;
}

} // namespace corvelane
