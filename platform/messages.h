#pragma once
// The codes of the failures the picture model reports, and the one table
// that puts each in French for the user. An exception carries its code and
// arguments from the place it is thrown; its message stays the class's
// fixed text (English where the readers' and writers' texts are fixed, the
// library's own words, or a French sentence of the program's own). Both
// programs say a failure only through this table, so a reason reads the
// same in the window's box and on the converter's standard error.

#include <cstdint>
#include <string>
#include <vector>

namespace corvelane {

enum class TMessageCode : std::uint16_t {
    // A sentence of the program's own, already in French: said as it stands.
    OwnText,

    // Files
    OpenFileFailed,
    CreateFileFailed,
    NotARegularFileToOpen,
    NotARegularFileToReplace,
    WriteProtectedFileToReplace,
    ForeignLinkInSharedFolder,
    TooManyLinkLevels,
    NoPixelsInFile,

    // The platform's readers
    BmpInvalid,
    IconInvalid,
    IconPngEntry,
    JpegNotJpeg,
    JpegIncomplete,
    JpegNoImage,
    JpegUnsupportedProcess,
    JpegUnsupportedPrecision,
    JpegArithmetic,
    JpegTooLarge,
    JpegTooManyScans,
    JpegInvalid, // any other message of the JPEG library, its text as argument
    JpegWriteFailed,

    // PNG
    PngNotPng,
    PngDamaged,
    PngInvalid,
    PngIncomplete,
    PngUnsupportedChunk,
    PngNoImage,
    PngWriteFailed,
    PngOperation,

    // GIF
    GifInvalid,
    GifIncomplete,
    GifWriteFailed,

    // The reader pack and the other readers
    TiffInvalid,
    TiffUnknownCompression,
    TiffLzwData,
    TiffWriteFailed,
    PcxInvalid,
    PcxUnsupported,
    PcxWriteFailed,
    TgaInvalid,
    TgaWriteFailed,
    PpmInvalid,
    PpmIncomplete,
    SgiInvalid,
    RlaInvalid,
    RlaNotRgb,
    PsdInvalid,
    CutInvalid,
    AutodeskUnsupported,
    PcdInvalid,
    PcdSizeUnsupported,
    WebpInvalid,
    WebpWriteFailed,
    HeifInvalid,
    HeifNoDecoder,
    HeifWriteFailed,
    AvifWriteFailed,
    JxlInvalid,
    JxlWriteFailed,
    MetafileInvalid,
    MetafileTooLong,
    MetafilePlayerMissing,

    // The export rows and the icon builder
    ExportPaneEmpty,
    ExportUnknownFormat,
    IconBitmapInvalid,

    // Not a code: the number of codes.
    Count
};

// The French reason for a code, as the end of a sentence (« le fichier PSD
// est incorrect (Not a valid psd file.) »): the table's words with the
// arguments in place of their %s, then, where the table says so, the
// exception's fixed English message or the library's text (the last
// argument) in parentheses. OwnText gives the message itself.
std::string FrenchReason(TMessageCode code, const std::string& message,
                         const std::vector<std::string>& arguments);

// The table's words for a code, before any argument or message is put in;
// empty only for a code the table lacks.
std::string FrenchWords(TMessageCode code);

// Whether the code's message is a whole French sentence that already names
// the file (« Impossible d'ouvrir le fichier /p/x.jpg : ce n'est pas un
// fichier ordinaire »), which a line without a sentence of its own shows.
bool MessageNamesTheFile(TMessageCode code);

} // namespace corvelane
