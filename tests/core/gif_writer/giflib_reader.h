/*
 * Decodes GIF bytes held in memory with giflib and hands the result back as plain values. Both
 * entry points open the bytes through a MemorySource, which giflib passes back to the read
 * callback as UserData. Decode lets giflib read the whole file, then copies the screen, tables and
 * frames out before closing it, so the result does not point into giflib's memory. LZWCodes
 * instead walks the records itself and collects raw codes from the first image. Both report
 * failure by throwing std::runtime_error.
 */
#pragma once
// giflib as the independent decoder of what our GIF code writes.

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace giftest {

struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    int localColors = 0;                  // 0: no local table
    std::vector<std::uint8_t> localTable; // r, g, b per entry
    std::vector<std::uint8_t> pixels;     // display order
    // Stays -1 without such a block; giflib also reports -1 for a block whose transparency flag is
    // off.
    int transparentIndex = -1;            // from a graphic control extension
    int graphicControlBlocks = 0;
};

struct File {
    std::string version; // "87a" or "89a"
    int screenWidth = 0, screenHeight = 0;
    int globalColors = 0;
    int colorResolution = 0;
    std::vector<std::uint8_t> globalTable;
    std::vector<Frame> frames;
};

// Borrows the vector, which must outlive the GifFileType reading from it.
struct MemorySource {
    const std::vector<std::uint8_t>* bytes;
    std::size_t pos = 0;
};

inline int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int count) {
    auto* src = static_cast<MemorySource*>(gif->UserData);
    // pos never passes the end, so the subtraction cannot wrap. At the end of the data the count
    // returned is short or 0, which giflib takes as a read error.
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(count), src->bytes->size() - src->pos);
    std::memcpy(buffer, src->bytes->data() + src->pos, n);
    src->pos += n;
    return static_cast<int>(n);
}

// Gives three bytes per entry, so 4 colours make 12 bytes; an absent map gives an empty table.
inline std::vector<std::uint8_t> Table(const ColorMapObject* map) {
    std::vector<std::uint8_t> out;
    if (!map) return out;
    for (int i = 0; i < map->ColorCount; ++i) {
        out.push_back(map->Colors[i].Red);
        out.push_back(map->Colors[i].Green);
        out.push_back(map->Colors[i].Blue);
    }
    return out;
}

// Decodes a whole GIF file; throws std::runtime_error with giflib's message on failure.
inline File Decode(const std::vector<std::uint8_t>& bytes) {
    MemorySource src{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, ReadFromMemory, &error);
    if (!gif) throw std::runtime_error(std::string("DGifOpen: ") + GifErrorString(error));
    if (DGifSlurp(gif) != GIF_OK) {
        // Copied before DGifCloseFile, which frees the structure that holds the error code.
        const std::string message = GifErrorString(gif->Error);
        DGifCloseFile(gif, &error);
        throw std::runtime_error("DGifSlurp: " + message);
    }
    File file;
    // Taken from the input itself; DGifOpen has already read the six signature bytes, so bytes 3
    // to 5 exist.
    file.version = std::string(reinterpret_cast<const char*>(bytes.data()) + 3, 3);
    file.screenWidth = gif->SWidth;
    file.screenHeight = gif->SHeight;
    file.colorResolution = gif->SColorResolution;
    file.globalColors = gif->SColorMap ? gif->SColorMap->ColorCount : 0;
    file.globalTable = Table(gif->SColorMap);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        Frame f;
        f.left = image.ImageDesc.Left;
        f.top = image.ImageDesc.Top;
        f.width = image.ImageDesc.Width;
        f.height = image.ImageDesc.Height;
        f.interlaced = image.ImageDesc.Interlace;
        f.localColors = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap->ColorCount : 0;
        f.localTable = Table(image.ImageDesc.ColorMap);
        // One byte per pixel, with interlaced rows already put in order by DGifSlurp. The cast
        // makes the product a size_t instead of an int.
        f.pixels.assign(image.RasterBits, image.RasterBits + static_cast<std::size_t>(f.width) * f.height);
        for (int e = 0; e < image.ExtensionBlockCount; ++e)
            if (image.ExtensionBlocks[e].Function == GRAPHICS_EXT_FUNC_CODE) {
                ++f.graphicControlBlocks;
                GraphicsControlBlock gcb;
                DGifExtensionToGCB(image.ExtensionBlocks[e].ByteCount, image.ExtensionBlocks[e].Bytes, &gcb);
                // With several control blocks on one image the last one wins, while
                // graphicControlBlocks counts them all.
                f.transparentIndex = gcb.TransparentColor;
            }
        file.frames.push_back(std::move(f));
    }
    DGifCloseFile(gif, &error);
    return file;
}

// The LZW codes of the first frame as the file holds them, clear codes
// included, end code excluded.
inline std::vector<int> LZWCodes(const std::vector<std::uint8_t>& bytes) {
    MemorySource src{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, ReadFromMemory, &error);
    if (!gif) throw std::runtime_error(std::string("DGifOpen: ") + GifErrorString(error));
    std::vector<int> codes;
    GifRecordType type;
    bool ok = false;
    while (DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
        if (type == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType* ext;
            if (DGifGetExtension(gif, &code, &ext) != GIF_OK) break;
            // The extension's sub-blocks must be read up to the terminator, where ext becomes
            // null, before the next record type can be read.
            while (ext && DGifGetExtensionNext(gif, &ext) == GIF_OK) {
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) break;
        // Right after the descriptor the decompressor has read the code size.
        int code = 0;
        // giflib turns the end code into -1, which stops the loop. A data stream of 0x4C 0x01 with
        // code size 2 gives 4 and 1.
        while (DGifGetLZCodes(gif, &code) == GIF_OK && code >= 0)
            codes.push_back(code);
        // A read error leaves code at some other value, so a stream that breaks off is told apart
        // from one that ended properly.
        ok = code == -1;
        break;
    }
    DGifCloseFile(gif, &error);
    // Also reached when the file has no image at all, as ok is then still false.
    if (!ok) throw std::runtime_error("LZW code stream not read to its end code");
    return codes;
}

} // namespace giftest
