/*
 * Turns a message code into the French reason shown to the user. EntryOf is the table: for each
 * code it gives the words, what may follow them in parentheses, and whether the accompanying
 * message already names the file. FrenchReason builds the finished text from that entry, the
 * exception's message and its arguments, while FrenchWords and MessageNamesTheFile expose single
 * parts of the entry. Nothing is kept between calls.
 */
#include "platform/messages.h"

namespace corvelane {

namespace {

// What follows the words in parentheses.
enum class TDetail {
    None,    // the words say it all (or the message is French already)
    Message, // the exception's fixed English message
    Library, // the library's own text, the last argument, when there is one
};

// The defaults carry meaning: an entry with words alone adds no detail, and an entry without words
// makes FrenchReason fall back on the message. The words point to string literals, so copying an
// entry is cheap and the pointer stays valid.
struct TEntry {
    const char* words = nullptr;
    TDetail detail = TDetail::None;
    // The message is a whole French sentence that names the file.
    bool namingSentence = false;
};

// No default case: the compiler names a code left out, and the table test
// fails on its empty words.
TEntry EntryOf(TMessageCode code) {
    using C = TMessageCode;
    using D = TDetail;
    switch (code) {
    // The message is the whole reason: %m is replaced by it, and with no detail set it is not
    // repeated in parentheses.
    case C::OwnText:
        return {"%m"};

    // The messages of these file codes are full sentences with the file's name. FrenchReason does
    // not look at that flag; a caller asks MessageNamesTheFile to choose between the sentence and
    // the short reason.
    case C::OpenFileFailed:
        return {"le fichier ne peut pas être ouvert", D::None, true};
    case C::CreateFileFailed:
        return {"le fichier ne peut pas être créé", D::None, true};
    case C::NotARegularFileToOpen:
        return {"ce n'est pas un fichier ordinaire", D::None, true};
    case C::NotARegularFileToReplace:
        return {"un élément qui n'est pas un fichier ordinaire porte ce nom", D::None, true};
    case C::WriteProtectedFileToReplace:
        return {"le fichier est protégé en écriture", D::None, true};
    case C::ForeignLinkInSharedFolder:
        return {"le chemin passe par le lien symbolique d'un autre utilisateur dans un dossier partagé, que le "
                "programme ne suit pas",
                D::None, true};
    case C::TooManyLinkLevels:
        return {"trop de niveaux de liens symboliques", D::None, true};
    case C::NoPixelsInFile:
        return {"le fichier ne contient aucun pixel", D::None, true};

    // With no detail set, the exception's message and arguments are not shown for these codes,
    // only the words.
    case C::BmpInvalid:
        return {"le fichier BMP est incorrect"};
    case C::IconInvalid:
        return {"le fichier d'icône est incorrect"};
    case C::IconPngEntry:
        return {"les icônes enregistrées au format PNG ne sont pas prises en charge"};
    case C::JpegNotJpeg:
        return {"ce n'est pas un fichier JPEG"};
    case C::JpegIncomplete:
        return {"le fichier est incomplet"};
    case C::JpegNoImage:
        return {"le fichier ne contient pas d'image"};
    case C::JpegUnsupportedProcess:
        return {"cette sorte de fichier JPEG n'est pas prise en charge"};
    case C::JpegUnsupportedPrecision:
        return {"cette précision de fichier JPEG n'est pas prise en charge"};
    case C::JpegArithmetic:
        return {"le codage arithmétique des fichiers JPEG n'est pas pris en charge"};
    case C::JpegTooLarge:
        return {"l'image est trop grande"};
    case C::JpegTooManyScans:
        return {"le fichier JPEG compte trop de passes"};
    // The JPEG reader uses this code for library errors without words of their own, so the
    // library's text is the only clue to the cause. When the library said nothing, the reader
    // passes no arguments and the parentheses are left out.
    case C::JpegInvalid:
        return {"le fichier JPEG est incorrect", D::Library};
    case C::JpegWriteFailed:
        return {"l'image ne peut pas être enregistrée en JPEG", D::Library};

    // The detail here is the exception's message, added as it stands: a message "bad header" gives
    // "ce n'est pas un fichier PNG (bad header)". Unlike a library's text it does not go through
    // OneLine, so it should already be a single line.
    case C::PngNotPng:
        return {"ce n'est pas un fichier PNG", D::Message};
    case C::PngDamaged:
        return {"le fichier PNG est abîmé", D::Message};
    case C::PngInvalid:
        return {"le fichier PNG est incorrect", D::Message};
    case C::PngIncomplete:
        return {"le fichier PNG est incomplet", D::Message};
    case C::PngUnsupportedChunk:
        return {"le fichier PNG contient une partie que le programme ne sait pas lire", D::Message};
    case C::PngNoImage:
        return {"le fichier PNG ne contient pas d'image", D::Message};
    case C::PngWriteFailed:
        return {"l'image ne peut pas être enregistrée en PNG", D::Message};
    case C::PngOperation:
        return {"cette opération n'est pas possible sur l'image PNG", D::Message};

    case C::GifInvalid:
        return {"le fichier GIF est incorrect", D::Message};
    case C::GifIncomplete:
        return {"le fichier GIF est incomplet", D::Message};
    case C::GifWriteFailed:
        return {"l'image ne peut pas être enregistrée en GIF", D::Message};

    case C::TiffInvalid:
        return {"le fichier TIFF est incorrect", D::Message};
    case C::TiffUnknownCompression:
        return {"la compression de ce fichier TIFF n'est pas prise en charge", D::Message};
    case C::TiffLzwData:
        return {"les données compressées du fichier TIFF sont abîmées", D::Message};
    case C::TiffWriteFailed:
        return {"l'image ne peut pas être enregistrée en TIFF", D::Message};
    case C::PcxInvalid:
        return {"le fichier PCX est incorrect", D::Message};
    case C::PcxUnsupported:
        return {"cette sorte de fichier PCX n'est pas prise en charge", D::Message};
    case C::PcxWriteFailed:
        return {"l'image ne peut pas être enregistrée en PCX", D::Message};
    case C::TgaInvalid:
        return {"le fichier TGA est incorrect", D::Message};
    case C::TgaWriteFailed:
        return {"l'image ne peut pas être enregistrée en TGA", D::Message};
    case C::PpmInvalid:
        return {"le fichier Netpbm est incorrect", D::Message};
    case C::PpmIncomplete:
        return {"le fichier Netpbm est incomplet", D::Message};
    case C::SgiInvalid:
        return {"le fichier SGI est incorrect", D::Message};
    case C::RlaInvalid:
        return {"le fichier RLA est incorrect", D::Message};
    case C::RlaNotRgb:
        return {"seules les images RLA en couleurs RVB sont prises en charge", D::Message};
    case C::PsdInvalid:
        return {"le fichier PSD est incorrect", D::Message};
    case C::CutInvalid:
        return {"le fichier CUT est incorrect", D::Message};
    case C::AutodeskUnsupported:
        return {"seules les anciennes images Autodesk sont prises en charge", D::Message};
    case C::PcdInvalid:
        return {"le fichier PCD est incorrect", D::Message};
    case C::PcdSizeUnsupported:
        return {"cette taille d'image PCD n'est pas prise en charge", D::Message};
    case C::WebpInvalid:
        return {"le fichier WebP est incorrect", D::Library};
    case C::WebpWriteFailed:
        return {"l'image ne peut pas être enregistrée en WebP"};
    case C::HeifInvalid:
        return {"le fichier HEIF est incorrect", D::Library};
    case C::HeifNoDecoder:
        return {"aucun décodeur n'est installé pour le codage de cette image HEIF"};
    case C::HeifWriteFailed:
        return {"l'image ne peut pas être enregistrée en HEIF", D::Library};
    case C::AvifWriteFailed:
        return {"l'image ne peut pas être enregistrée en AVIF", D::Library};
    case C::JxlInvalid:
        return {"le fichier JPEG XL est incorrect", D::Library};
    case C::JxlWriteFailed:
        return {"l'image ne peut pas être enregistrée en JPEG XL"};
    case C::MetafileInvalid:
        return {"le métafichier est incorrect"};
    case C::MetafileTooLong:
        return {"le métafichier est trop long à dessiner"};
    // The only words with a %s: the exception must pass the player's name as its first argument,
    // or nothing appears in its place.
    case C::MetafilePlayerMissing:
        return {"le lecteur de métafichiers %s ne démarre pas"};

    case C::ExportPaneEmpty:
        return {"l'image à exporter est vide", D::Message};
    case C::ExportUnknownFormat:
        return {"ce format d'export n'existe pas", D::Message};
    case C::IconBitmapInvalid:
        return {"l'image de l'icône est incorrecte", D::Message};

    // Not a message: it is listed so that the compiler's check for codes left out stays useful
    // without a default case.
    case C::Count:
        break;
    }
    // Reached by Count and by a value outside the enumeration. The null words make FrenchWords
    // return an empty string and FrenchReason return the message unchanged.
    return {};
}

// A library's text on one line, as a reason is one line of the converter's
// output: its line breaks become spaces, its trailing ones go.
std::string OneLine(const std::string& text) {
    // Each break becomes one space and runs are not merged, so "\r\n" inside a text leaves two
    // spaces.
    std::string line;
    for (const char c : text)
        line += c == '\n' || c == '\r' || c == '\t' ? ' ' : c;
    // Trimming after the replacement removes trailing breaks too: "bad data\r\n" first ends in two
    // spaces, then becomes "bad data". A text made only of breaks ends up empty, and FrenchReason
    // then adds no parentheses.
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

} // namespace

// Gives the table's words as they are, with %s and %m not filled in. The test is needed because a
// std::string must not be built from a null pointer.
std::string FrenchWords(TMessageCode code) {
    const TEntry entry = EntryOf(code);
    return entry.words ? entry.words : "";
}

bool MessageNamesTheFile(TMessageCode code) {
    return EntryOf(code).namingSentence;
}

// Fills the placeholders first, then adds the detail. For JpegInvalid with the single argument
// "Bogus marker length" the result is "le fichier JPEG est incorrect (Bogus marker length)".
std::string FrenchReason(TMessageCode code, const std::string& message,
                         const std::vector<std::string>& arguments) {
    const TEntry entry = EntryOf(code);
    if (entry.words == nullptr) return message;
    const std::string words = entry.words;
    std::string reason;
    // Counts the arguments used so far: each %s takes the next one, and one too many adds nothing.
    std::size_t next = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // A % at the very end or before another letter is copied as ordinary text. Inserted text
        // goes straight into the result and is not scanned again, so a % in a file name or message
        // does no harm.
        if (words[i] == '%' && i + 1 < words.size() && (words[i + 1] == 's' || words[i + 1] == 'm')) {
            if (words[i + 1] == 'm')
                reason += message;
            else if (next < arguments.size())
                reason += arguments[next++];
            // Steps over the letter; the loop's own increment steps over the other character of
            // the pair.
            ++i;
            continue;
        }
        reason += words[i];
    }
    // The library's text is the last argument by convention, so an exception with several
    // arguments must put it at the end.
    std::string detail;
    if (entry.detail == TDetail::Message)
        detail = message;
    else if (entry.detail == TDetail::Library && !arguments.empty())
        detail = OneLine(arguments.back());
    // Testing for empty text avoids a bare " ()" after the words.
    if (!detail.empty()) reason += " (" + detail + ")";
    return reason;
}

} // namespace corvelane
