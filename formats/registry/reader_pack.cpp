#include "formats/registry/reader_pack.h"

#include "formats/pcx/pcx_graphic.h"
#include "formats/ppm/ppm_graphic.h"
#include "formats/tga/targa.h"
#include "formats/tiff/tiff_graphic.h"
#include "platform/graphics.h"

namespace corvelane {

void RegisterReaderPackFormats() {
    const TGraphicClass targa = ClassOf<TTargaGraphic>("TTargaGraphic");
    const TGraphicClass tiff = ClassOf<TTIFFGraphic>("TTIFFGraphic");
    const TGraphicClass pcx = ClassOf<TPCXGraphic>("TPCXGraphic");
    const TGraphicClass ppm = ClassOf<TPPMGraphic>("TPPMGraphic");
    const TGraphicClass bitmap = ClassOf<TBitmap>("TBitmap");
    // The pack's order, less the entries whose classes we do not have
    // (SGI, RLA, Photoshop, Autodesk, Photo-CD, its GIF reader, Dr. Halo).
    const struct {
        const char* extension;
        const char* description;
        const TGraphicClass& graphicClass;
    } entries[] = {
        {"win", "Truevision images", targa},
        {"vst", "Truevision images", targa},
        {"vda", "Truevision images", targa},
        {"tiff", "TIFF images", tiff},
        {"tif", "TIFF images", tiff},
        {"tga", "Truevision images", targa},
        {"scr", "Word 5.x screen capture images", pcx},
        {"rle", "Windows bitmap", bitmap},
        {"ppm", "Portable pixel map images", ppm},
        {"pgm", "Portable grayscale images", ppm},
        {"pbm", "Portable b&w images", ppm},
        {"pcx", "ZSoft PCX images", pcx},
        {"pcc", "ZSoft PCC images", pcx},
        {"icb", "Truevision images", targa},
        {"dib", "Windows bitmap", bitmap},
    };
    for (const auto& e : entries)
        TPicture::RegisterFileFormat(e.extension, e.description, e.graphicClass);
}

void UnregisterReaderPackFormats() {
    for (const char* name : {"TTargaGraphic", "TTIFFGraphic", "TPCXGraphic", "TPPMGraphic"})
        TPicture::UnregisterGraphicClass(name);
}

} // namespace corvelane
