// libFuzzer harness for the PNG reader: any input either loads or raises one
// of the picture model's exceptions. A loaded picture is also converted to a
// bitmap and written back, so the writer meets every header the reader accepts.
// Seed corpus: the PNG conformance suite (../shared/testdata/pngsuite).

#include <cstddef>
#include <cstdint>

#include "writers/png/png_object.h"

using namespace corvelane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Pictures above four megapixels only measure memory, not the decoder.
    if (size >= 24) {
        const std::uint64_t w =
            (std::uint64_t(data[16]) << 24) | (data[17] << 16) | (data[18] << 8) | data[19];
        const std::uint64_t h =
            (std::uint64_t(data[20]) << 24) | (data[21] << 16) | (data[22] << 8) | data[23];
        if (w * h > (1u << 22)) return 0;
    }
    try {
        TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
        TPNGObject png;
        png.LoadFromStream(stream);
        TBitmap bitmap;
        png.ToBitmap(bitmap, true);
        png.InterlaceMode = data[size - 1] & 1;
        png.RowFilters = data[size / 2] & 0x1F;
        TMemoryStream out;
        png.SaveToStream(out);
        TPNGObject again;
        out.SetPosition(0);
        again.LoadFromStream(out);
    } catch (const Exception&) {
    }
    return 0;
}
