/*
 * Decodes PCX data straight into the bitmap this class is, and saves by copying itself into a
 * TPCXImage, whose encoder does the writing.
 */
#include "formats/pcx/pcx_graphic.h"

#include "formats/pcx/pcx_codec.h"
#include "formats/pcx/pcx_image.h"
#include "formats/raster_io/raster_io.h"

namespace corvelane {

namespace {
using namespace pcx_graphic_msg;
// The identification, width and height faults share one text.
constexpr PcxMessages kMessages{NotPcx, NotPcx, NotPcx, NotPcx, WrongPixelFormat, WrongPixelFormat};
} // namespace

void TPCXGraphic::LoadFromStream(TStream& stream) {
    DecodePcx(ReadToEnd(stream), kMessages, *this);
}

void TPCXGraphic::SaveToStream(TStream& stream) const {
    TPCXImage image;
    image.Assign(this);
    image.SaveToStream(stream);
}

} // namespace corvelane
