/*
 * Turns exceptions and load warnings into French text for the user. ExplainFailures runs a piece
 * of work and, when it fails, hands the exception to a describing function such as OpenFailureText
 * or SaveFailureText, which builds its sentence around FailureReason. That function sorts the
 * exception by type, and for the program's own Exception prefers the words for its system error to
 * those for its message code. Load warnings arrive as plain strings and are recognised by their
 * text alone.
 */
#include "app/user_messages.h"

#include <cerrno>
#include <new>
#include <string_view>

#include "platform/exceptions.h"
#include "platform/file_names.h"
#include "platform/jpeg.h"
#include "platform/messages.h"

namespace corvelane {

// Null means that the number has no words here, and callers then fall back on another text. The
// results are string literals, so the pointer stays valid.
const char* SystemErrorReason(int error) {
    switch (error) {
    case ENOSPC:
        return "le disque est plein";
    case EDQUOT:
        return "votre quota d'espace disque est atteint";
    case EROFS:
        return "le disque est en lecture seule";
    case EACCES:
    case EPERM:
        return "l'accès est refusé";
    case ENOENT:
        return "le fichier ou son dossier n'existe pas";
    case EISDIR:
        return "c'est un dossier";
    case ENOTDIR:
        return "un élément du chemin n'est pas un dossier";
    case ENAMETOOLONG:
        return "nom trop long";
    case ELOOP:
        return "trop de niveaux de liens symboliques";
    case EPIPE:
        return "le programme qui la lisait l'a fermée";
    default:
        return nullptr;
    }
}

namespace {

// The reason from the exception's code; a system error that has words wins,
// since it says why better than the class's fixed message.
std::string CodedReason(const Exception& e) {
    if (const char* reason = SystemErrorReason(e.SystemError())) return reason;
    // Reached also when a system error is set but has no words above, such as EIO.
    return FrenchReason(e.Code(), e.Message(), e.Arguments());
}

// The words that load warnings are made of: a file that ends early. They
// travel as the reader's fixed text.
std::string WarningReason(const std::string& warning) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the same words further on leave the warning unchanged.
    if (warning.rfind("Premature end of", 0) == 0) return "le fichier est incomplet";
    return warning;
}

} // namespace

// Rethrows the exception to sort it by type, so error must not be null. Handlers are tried in
// order: bad_alloc is itself a std::exception and would give its what() if the general handler
// came first.
std::string FailureReason(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return CodedReason(e);
    } catch (const std::bad_alloc&) {
        return "la mémoire ne suffit pas";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "erreur inconnue";
    }
}

std::string FailureLineText(const std::exception& error) {
    const auto* exception = dynamic_cast<const Exception*>(&error);
    if (exception == nullptr) return error.what();
    // The line has no sentence of its own to say what was done with the
    // file: the program's own sentences say it, with the system's reason.
    const TMessageCode code = exception->Code();
    if (code != TMessageCode::OwnText && !MessageNamesTheFile(code)) return CodedReason(*exception);
    std::string message = exception->Message();
    if (const char* reason = SystemErrorReason(exception->SystemError())) {
        // The reason continues the sentence, so its period goes first: "Impossible de créer le
        // fichier x.png." with ENOENT becomes "Impossible de créer le fichier x.png : le fichier
        // ou son dossier n'existe pas". Without a worded system error the message keeps its
        // period.
        if (!message.empty() && message.back() == '.') message.pop_back();
        return message + " : " + reason;
    }
    return message;
}

std::string OpenFailureText(const std::string& fileName, std::exception_ptr error) {
    return "Impossible d'ouvrir « " + ExtractFileName(fileName) + " » : " + FailureReason(error);
}

std::string SaveFailureText(const std::string& fileName, std::exception_ptr error) {
    return "Impossible d'enregistrer « " + ExtractFileName(fileName) + " » : " + FailureReason(error);
}

// EAbort is caught first and rethrown as the same object, since a later handler would turn it into
// a message. Any other failure leaves as a plain Exception, so callers can no longer catch it by
// its original class.
void ExplainFailures(const std::function<void()>& work,
                     std::string (*describe)(const std::string& fileName, std::exception_ptr error),
                     const std::string& fileName) {
    try {
        work();
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        throw Exception(describe(fileName, std::current_exception()), e.SystemError());
    } catch (...) {
        throw Exception(describe(fileName, std::current_exception()));
    }
}

std::string EscapeControlCharacters(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 on are negative: without the cast they would pass
        // the test for values below 0x20 and index kHex out of range.
        const auto byte = static_cast<unsigned char>(ch);
        // Newline, tab and escape are also below 0x20, so their own forms must be tested before
        // the general one. There 0x7F gives kHex[7] and kHex[15], written \x7f.
        if (ch == '\\')
            escaped += "\\\\";
        else if (ch == '\n')
            escaped += "\\n";
        else if (ch == '\t')
            escaped += "\\t";
        else if (byte == 0x1B)
            escaped += "\\033";
        else if (byte < 0x20 || byte == 0x7F)
            escaped += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
        else
            escaped += ch;
    }
    return escaped;
}

std::string LoadWarningReason(const std::string& warning) {
    if (warning == kJPEGIncomplete)
        return "le fichier est incomplet : la partie manquante est remplie de gris";
    return WarningReason(warning);
}

std::string PartialLoadNotice(const std::string& fileName, const std::string& warning) {
    // « ce fichier est en réalité une image PNG » becomes the notice's own
    // sentence about the file.
    const std::string_view actual(msg::ActualFormat);
    // The fixed words ahead of the format name, taken from the message template itself so that the
    // test follows any change in its wording.
    const std::string_view before = actual.substr(0, actual.find("%s"));
    // The strict comparison demands at least one character after the fixed words; what follows
    // them, for example PNG, is the format name put into the notice.
    if (warning.size() > before.size() && std::string_view(warning).substr(0, before.size()) == before)
        return "Le fichier « " + ExtractFileName(fileName) + " » est en réalité une image " +
               warning.substr(before.size()) + ".";
    if (warning == kJPEGIncomplete)
        return "Le fichier « " + ExtractFileName(fileName) +
               " » est incomplet : la partie manquante est affichée en gris.";
    std::string reason = WarningReason(warning);
    // The notice adds its own period, so one already ending the reason is dropped; back() needs
    // the check for an empty string.
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    return "Le fichier « " + ExtractFileName(fileName) + " » n'a été lu qu'en partie : " + reason + ".";
}

} // namespace corvelane
