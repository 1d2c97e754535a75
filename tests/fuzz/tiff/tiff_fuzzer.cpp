// Feeds arbitrary bytes to the TIFF reader and writes again what it reads.
// Pictures of more than a million pixels are passed over: decoding them
// under the sanitizers takes seconds and finds nothing the small ones miss.

#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "../raster_fuzz_roundtrip.h"
#include "formats/tiff/tiff_graphic.h"

namespace {

struct Memory {
    const std::uint8_t* data;
    toff_t size, pos;
};

tmsize_t ReadMemory(thandle_t h, void* buffer, tmsize_t n) {
    auto* m = static_cast<Memory*>(h);
    const toff_t take = std::min<toff_t>(toff_t(n), m->size - std::min(m->pos, m->size));
    std::memcpy(buffer, m->data + m->pos, take);
    m->pos += take;
    return tmsize_t(take);
}
tmsize_t NoWrite(thandle_t, void*, tmsize_t) {
    return -1;
}
toff_t SeekMemory(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<Memory*>(h);
    m->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->pos + off : m->size + off;
    return m->pos;
}
int NoClose(thandle_t) {
    return 0;
}
toff_t SizeOf(thandle_t h) {
    return static_cast<Memory*>(h)->size;
}
int NoMap(thandle_t, void**, toff_t*) {
    return 0;
}
void NoUnmap(thandle_t, void*, toff_t) {}
int Quiet(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

bool SmallPicture(const std::uint8_t* data, std::size_t size) {
    Memory m{data, size, 0};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    TIFF* tif = TIFFClientOpenExt("fuzz", "rm", &m, ReadMemory, NoWrite, SeekMemory, NoClose, SizeOf, NoMap,
                                  NoUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!tif) return true; // let the reader refuse it
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFClose(tif);
    return std::uint64_t(w) * h <= 1000000;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!SmallPicture(data, size)) return 0;
    return FuzzLoadAndRoundTrip<corvelane::TTIFFGraphic>(data, size);
}
