/*
 * Adds a block of file extensions to the TPicture registry and takes their classes out again.
 * Registration walks a local table in which several extensions can share one class descriptor,
 * while removal goes by class name. The two sides are therefore tied together by the name strings:
 * a name given to ClassOf has to be spelled the same in the removal list. The pnm and pam entries
 * are added by a separate call but carry the same class name as ppm.
 */
#include "formats/registry/reader_pack.h"

#include "formats/autodesk/autodesk_graphic.h"
#include "formats/cut/cut_graphic.h"
#include "formats/pcd/pcd_graphic.h"
#include "formats/pcx/pcx_graphic.h"
#include "formats/ppm/ppm_graphic.h"
#include "formats/psd/psd_graphic.h"
#include "formats/rla/rla_graphic.h"
#include "formats/sgi/sgi_graphic.h"
#include "formats/tga/targa.h"
#include "formats/tiff/tiff_graphic.h"
#include "platform/graphics.h"

namespace corvelane {

void RegisterReaderPackFormats() {
    // One descriptor per class is made up front and shared by its rows; targa, for example, serves
    // win, vst, vda, tga and icb.
    const TGraphicClass targa = ClassOf<TTargaGraphic>("TTargaGraphic");
    const TGraphicClass tiff = ClassOf<TTIFFGraphic>("TTIFFGraphic");
    const TGraphicClass pcx = ClassOf<TPCXGraphic>("TPCXGraphic");
    const TGraphicClass ppm = ClassOf<TPPMGraphic>("TPPMGraphic");
    const TGraphicClass sgi = ClassOf<TSGIGraphic>("TSGIGraphic");
    const TGraphicClass rla = ClassOf<TRLAGraphic>("TRLAGraphic");
    const TGraphicClass psd = ClassOf<TPSDGraphic>("TPSDGraphic");
    const TGraphicClass autodesk = ClassOf<TAutodeskGraphic>("TAutodeskGraphic");
    const TGraphicClass pcd = ClassOf<TPCDGraphic>("TPCDGraphic");
    const TGraphicClass cut = ClassOf<TCUTGraphic>("TCUTGraphic");
    const TGraphicClass bitmap = ClassOf<TBitmap>("TBitmap");
    // The pack's order, less its own GIF reader's entry: the program's GIF
    // class registers "gif" later and wins, so the pack's would never be used.
    const struct {
        const char* extension;
        const char* description;
        // A reference to one of the locals above, so the table must not outlive this call; making
        // it static would leave the references dangling on the next one.
        const TGraphicClass& graphicClass;
    } entries[] = {
        {"win", "Truevision images", targa},
        {"vst", "Truevision images", targa},
        {"vda", "Truevision images", targa},
        {"tiff", "TIFF images", tiff},
        {"tif", "TIFF images", tiff},
        {"tga", "Truevision images", targa},
        {"sgi", "SGI true color images", sgi},
        {"scr", "Word 5.x screen capture images", pcx},
        {"rpf", "SGI Wavefront images", rla},
        {"rle", "Windows bitmap", bitmap},
        {"rla", "SGI Wavefront images", rla},
        {"rgba", "SGI true color images", sgi},
        {"rgb", "SGI true color images", sgi},
        {"psd", "Photoshop images", psd},
        {"ppm", "Portable pixel map images", ppm},
        {"pgm", "Portable grayscale images", ppm},
        {"pbm", "Portable b&w images", ppm},
        {"pic", "Autodesk images", autodesk},
        {"pcx", "ZSoft PCX images", pcx},
        {"pdd", "Photoshop images", psd},
        {"pcd", "Kodak Photo-CD images", pcd},
        {"pcc", "ZSoft PCC images", pcx},
        {"icb", "Truevision images", targa},
        {"dib", "Windows bitmap", bitmap},
        {"cut", "Dr. Halo images", cut},
        {"cel", "Autodesk images", autodesk},
        {"bw", "SGI black/white images", sgi},
    };
    // Entries are registered from top to bottom, so moving a row in the table changes the
    // registry's order.
    for (const auto& e : entries)
        TPicture::RegisterFileFormat(e.extension, e.description, e.graphicClass);
}

void RegisterNetpbmExtensions() {
    const TGraphicClass ppm = ClassOf<TPPMGraphic>("TPPMGraphic");
    TPicture::RegisterFileFormat("pnm", "Portable any map images", ppm);
    TPicture::RegisterFileFormat("pam", "Portable arbitrary map images", ppm);
}

// A class newly added to the table must be named here as well, or its entries are not asked to be
// removed. TBitmap is left out on purpose, which keeps rle and dib registered.
void UnregisterReaderPackFormats() {
    for (const char* name : {"TTargaGraphic", "TTIFFGraphic", "TPCXGraphic", "TPPMGraphic", "TSGIGraphic",
                             "TRLAGraphic", "TPSDGraphic", "TAutodeskGraphic", "TPCDGraphic", "TCUTGraphic"})
        TPicture::UnregisterGraphicClass(name);
}

} // namespace corvelane
