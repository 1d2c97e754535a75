#include "formats/registry/picture_formats.h"

#include "formats/gif/gif_image.h"
#include "formats/heif/heif_graphic.h"
#include "formats/jxl/jxl_graphic.h"
#include "formats/metafile/metafile.h"
#include "formats/pcx/pcx_image.h"
#include "formats/png/png_object.h"
#include "formats/registry/ole_graphic.h"
#include "formats/registry/reader_pack.h"
#include "formats/webp/webp_graphic.h"
#include "platform/jpeg.h"

namespace corvelane {

void RegisterPictureFormats() {
    static const bool registered = [] {
        // Registration order matters: the latest registration of an
        // extension wins. Only pcx comes twice: the reader pack's TPCXGraphic,
        // then the program's own TPCXImage, which opens .pcx files. The
        // metafile entries take their places at the head, before ico and bmp.
        RegisterMetafileFormats();
        RegisterJPEGFormat();
        RegisterReaderPackFormats();
        RegisterGIFFormat();
        RegisterPNGFormat();
        RegisterPCXFormat();
        RegisterOleGraphicFormat();
        // Formats the old registry never knew come after all of its entries,
        // so that none of its extensions changes class.
        RegisterNetpbmExtensions();
        RegisterWebPFormat();
        RegisterHEIFFormats();
        RegisterJXLFormat();
        return true;
    }();
    (void)registered;
}

} // namespace corvelane
