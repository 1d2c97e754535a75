/*
 * Loads a PCX, PCC or SCR stream into a plain bitmap and saves that bitmap as PCX. Loading decodes
 * the whole stream straight into the object, while saving goes through a temporary TPCXImage, so
 * the writing rules stay in one class.
 */
#include "formats/pcx/pcx_graphic.h"

#include "formats/pcx/pcx_codec.h"
#include "formats/pcx/pcx_image.h"
#include "formats/raster_io/raster_io.h"
#include "platform/exceptions.h"
#include "platform/picture_format.h"

namespace corvelane {

namespace {
using namespace pcx_graphic_msg;
// The first four slots share one text here; TPCXImage fills the same slots with four different
// messages.
constexpr PcxMessages kMessages{NotPcx, NotPcx, NotPcx, NotPcx, WrongPixelFormat, WrongPixelFormat};
} // namespace

void TPCXGraphic::LoadFromStream(TStream& stream) {
    bool incomplete = false;
    DecodePcx(ReadToEnd(stream), kMessages, *this, incomplete);
    if (incomplete) LoadWarning(msg::PictureEndsEarly);
}

void TPCXGraphic::SaveToStream(TStream& stream) const {
    TPCXImage image;
    image.Assign(this);
    image.SaveToStream(stream);
}

const TPictureFormat& PCXPackPictureFormat() {
    using namespace registry_place;
    static const TPictureFormat format{
        "PCX",
        {{"scr", "Word 5.x screen capture images", kReaderPack + 7},
         {"pcx", "ZSoft PCX images", kReaderPack + 18, "image/vnd.zbrush.pcx"},
         {"pcc", "ZSoft PCC images", kReaderPack + 21, "image/vnd.zbrush.pcx"}},
        ClassOf<TPCXGraphic>("TPCXGraphic"),
        ClassOf<TPCXImage>("TPCXImage"),
        nullptr,
        0,
    };
    return format;
}

} // namespace corvelane
