// libFuzzer harness for the PNG reader: any input either loads or raises one
// of the picture model's exceptions. A loaded picture is also converted to a
// bitmap and written back, so the writer meets every header the reader accepts.
//
// Two ways in, so that mutations reach past the checksums and deflate:
// - an input starting with the PNG signature is a file whose chunk CRCs the
//   harness recomputes (the CRC checks themselves are covered by the tests);
// - any other input is 13 bytes of IHDR data followed by the filtered rows,
//   which the harness deflates into a file of IHDR, IDAT and IEND.
// Seed corpus: the PNG conformance suite (../shared/testdata/pngsuite).

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/png/png_object.h"

using namespace corvelane;

namespace {

std::uint32_t BE32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void PutBE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

void FixCrcs(std::vector<std::uint8_t>& file) {
    std::size_t pos = 8;
    while (pos + 12 <= file.size()) {
        const std::uint32_t length = BE32(&file[pos]);
        if (length > file.size() - pos - 12) break;
        PutBE32(&file[pos + 8 + length], std::uint32_t(crc32(0, &file[pos + 4], 4 + length)));
        pos += 12 + length;
    }
}

void AppendChunk(std::vector<std::uint8_t>& file, const char* type, const std::uint8_t* data,
                 std::size_t size) {
    std::uint8_t head[8];
    PutBE32(head, std::uint32_t(size));
    std::memcpy(head + 4, type, 4);
    file.insert(file.end(), head, head + 8);
    if (size) file.insert(file.end(), data, data + size);
    std::uint8_t crc[4];
    PutBE32(crc, std::uint32_t(crc32(crc32(0, head + 4, 4), data, uInt(size))));
    file.insert(file.end(), crc, crc + 4);
}

std::vector<std::uint8_t> BuildFile(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> file(signature, signature + 8);
    AppendChunk(file, "IHDR", data, 13);
    if ((data[9] & 0x03) == 3) {
        std::uint8_t palette[768];
        for (int i = 0; i < 768; ++i)
            palette[i] = std::uint8_t(i * 7);
        AppendChunk(file, "PLTE", palette, sizeof palette);
    }
    uLongf packedSize = compressBound(uLong(size - 13));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, data + 13, uLong(size - 13), 1) != Z_OK) return {};
    AppendChunk(file, "IDAT", packed.data(), packedSize);
    AppendChunk(file, "IEND", nullptr, 0);
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file;
    const std::uint8_t* header = nullptr;
    if (size >= 8 && data[0] == 0x89 && data[1] == 'P') {
        file.assign(data, data + size);
        FixCrcs(file);
        if (size >= 24) header = data + 16;
    } else if (size >= 13) {
        file = BuildFile(data, size);
        header = data;
    } else {
        return 0;
    }
    // Pictures above four megapixels only measure memory, not the decoder.
    if (header && std::uint64_t(BE32(header)) * BE32(header + 4) > (1u << 22)) return 0;
    try {
        TMemoryStream stream(file);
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
