#pragma once
// What the program knows of one picture format, in one entry: its short
// name, its extensions with the registry's descriptions and places, the
// media types, the information window's caption, a test of the first bytes
// of a file, the classes that read and write it and what it carries. Each
// format folder declares its entry beside its parser; formats/registry holds
// the one ordered list of entries, and the registry, the open filters, the
// launcher's media types, content sniffing and the information caption all
// read from it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/graphics.h"

namespace corvelane {

// Whether data, the first bytes of a file (the whole file when it is shorter
// than kSignatureBytes), start as the format's files do.
using TSignatureTest = bool (*)(const std::uint8_t* data, std::size_t size);

// The head of a file the signature tests see: Photo CD's signature lies at
// 800h.
inline constexpr std::size_t kSignatureBytes = 4096;

// Places in the registry's list. The registry keeps its entries ordered by
// place (equal places in the order they were entered) and a lookup takes the
// last entry of an extension, so that where an extension has two entries
// (pcx: the reader pack's, then the program's own PCX class) the later place
// wins. The bands keep the order in which the old program's units entered
// their classes; an entry's place is its band plus its order inside it.
namespace registry_place {
inline constexpr int kPlatform = 0;      // wmf, emf, ico, bmp: the platform's list head
inline constexpr int kJPEG = 100;        // jpeg, jpg
inline constexpr int kReaderPack = 200;  // the pack's 27 entries in its order
inline constexpr int kGIF = 300;
inline constexpr int kPNG = 400;
inline constexpr int kPCX = 500;
inline constexpr int kNoExtension = 600; // the entry of names without extension
// Extensions the old registry never knew. They come after every one of its
// entries, so that none of its extensions changes class.
inline constexpr int kLater = 700;
} // namespace registry_place

struct TFormatExtension {
    const char* extension;   // lower case, without the dot: "jpg"
    const char* description; // the registry's description
    int place;               // see registry_place
    // The shared MIME database's name of files so named, for the launcher
    // and the dialogs; "" when the database has none.
    const char* mimeType = "";
    // The information window's "Format" caption for a file so named (its
    // extension all lower or all upper case); null: no caption.
    const char* caption = nullptr;
};

// What the format can carry beyond opaque pixels.
enum TFormatCarries : unsigned {
    fcAlpha = 1u << 0,       // transparency, a channel or a colour key
    fcOrientation = 1u << 1, // an orientation tag
    fcProfile = 1u << 2,     // an embedded colour profile
    fcFrames = 1u << 3,      // several pictures in one file
};

struct TPictureFormat {
    // The name users know the format by, as in « une image PNG ».
    const char* name;
    std::vector<TFormatExtension> extensions;
    TGraphicClass reader;
    // The class whose SaveToStream writes the format; no factory when the
    // program does not write it.
    TGraphicClass writer;
    // Null when the format has no signature to recognise it by (TGA, CUT).
    TSignatureTest signature = nullptr;
    unsigned carries = 0;

    bool Accepts(const std::uint8_t* data, std::size_t size) const {
        return signature != nullptr && signature(data, size);
    }
};

// The platform's own formats, whose classes live in platform/.
const TPictureFormat& BitmapPictureFormat();
const TPictureFormat& IconPictureFormat();
const TPictureFormat& CursorPictureFormat();
const TPictureFormat& JPEGPictureFormat();

// Whether data starts with the n bytes of magic.
inline bool StartsWith(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t n) {
    if (size < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (data[i] != static_cast<std::uint8_t>(magic[i])) return false;
    return true;
}

} // namespace corvelane
