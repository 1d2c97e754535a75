#include "formats/registry/picture_formats.h"

#include "formats/gif/gif_image.h"
#include "formats/pcx/pcx_image.h"
#include "formats/png/png_object.h"
#include "formats/registry/reader_pack.h"
#include "platform/jpeg.h"

namespace corvelane {

void RegisterPictureFormats() {
    static const bool registered = [] {
        // Registration order matters: the latest registration of an
        // extension wins. Only pcx comes twice: the reader pack's TPCXGraphic,
        // then the program's own TPCXImage, which opens .pcx files.
        RegisterJPEGFormat();
        RegisterReaderPackFormats();
        RegisterGIFFormat();
        RegisterPNGFormat();
        RegisterPCXFormat();
        RegisterNetpbmExtensions();
        return true;
    }();
    (void)registered;
}

} // namespace corvelane
