#include "formats/pcx/pcx_graphic.h"

#include "formats/pcx/pcx_codec.h"
#include "formats/pcx/pcx_image.h"
#include "formats/raster_io/raster_io.h"
#include "platform/exceptions.h"

namespace corvelane {

namespace {
using namespace pcx_graphic_msg;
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

} // namespace corvelane
