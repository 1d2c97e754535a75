/*
 * Gathers the entries of the separate format modules into one list and enters them in the picture
 * registry. The start-up call registers the whole range of places once and connects the icon
 * reader to the PNG reader. The ranged call does the registering for it, and can also be used
 * alone to enter a slice of the places.
 */
#include "formats/registry/picture_formats.h"

#include "formats/autodesk/autodesk_graphic.h"
#include "formats/cut/cut_graphic.h"
#include "formats/gif/gif_image.h"
#include "formats/heif/heif_graphic.h"
#include "formats/jxl/jxl_graphic.h"
#include "formats/metafile/metafile.h"
#include "formats/pcd/pcd_graphic.h"
#include "formats/pcx/pcx_graphic.h"
#include "formats/pcx/pcx_image.h"
#include "formats/png/png_object.h"
#include "formats/ppm/ppm_graphic.h"
#include "formats/psd/psd_graphic.h"
#include "formats/registry/ole_graphic.h"
#include "formats/rla/rla_graphic.h"
#include "formats/sgi/sgi_graphic.h"
#include "formats/tga/targa.h"
#include "formats/tiff/tiff_graphic.h"
#include "formats/webp/webp_graphic.h"
#include "platform/icon.h"

namespace corvelane {

const std::vector<const TPictureFormat*>& PictureFormatList() {
    // Holds addresses, not copies, of the entries. Built at the first call, which also builds the
    // entries.
    static const std::vector<const TPictureFormat*> list = {
        &WMFPictureFormat(),
        &EMFPictureFormat(),
        &IconPictureFormat(),
        &BitmapPictureFormat(),
        &JPEGPictureFormat(),
        &TGAPictureFormat(),
        &TIFFPictureFormat(),
        &SGIPictureFormat(),
        &PCXPackPictureFormat(),
        &RLAPictureFormat(),
        &PSDPictureFormat(),
        &NetpbmPictureFormat(),
        &AutodeskPictureFormat(),
        &PCDPictureFormat(),
        &CUTPictureFormat(),
        &GIFPictureFormat(),
        &PNGPictureFormat(),
        &PCXPictureFormat(),
        &OleGraphicPictureFormat(),
        &PSBPictureFormat(),
        &CursorPictureFormat(),
        &WebPPictureFormat(),
        &HEIFPictureFormat(),
        &AVIFPictureFormat(),
        &JXLPictureFormat(),
    };
    return list;
}

// The range selects single extensions, not whole formats: with kReaderPack to kReaderPack + 6, TGA
// enters win, vst, vda and tga (+0, +1, +2, +5) but not icb (+22). Unlike the overload below, it
// runs again at each call.
void RegisterPictureFormats(int fromPlace, int toPlace) {
    for (const TPictureFormat* format : PictureFormatList())
        TPicture::RegisterFormat(*format, fromPlace, toPlace);
}

void RegisterPictureFormats() {
    // The static's initialiser does the work, so later calls skip it and concurrent first calls
    // wait for it to finish.
    static const bool registered = [] {
        RegisterPictureFormats(INT_MIN, INT_MAX);
        // Icons whose entries are stored as PNG open through the PNG reader.
        SetIconPngDecoder(&DecodePngToBitmap32);
        return true;
    }();
    (void)registered;
}

} // namespace corvelane
