/*
 * Turns exceptions and load warnings into French sentences for the user. A reason is looked for
 * first in the system error number, then in two tables of known messages, and otherwise the
 * original text is kept. The open, save and partial-load texts put the file's name in front of
 * that reason. ExplainFailures wraps a piece of work so that its failures leave with such a
 * sentence as their message.
 */
#include "app/user_messages.h"

#include <cerrno>
#include <new>
#include <string_view>

#include "platform/exceptions.h"
#include "platform/file_names.h"
#include "platform/jpeg.h"

namespace corvelane {

namespace {

// The JPEG library's common messages, recognised by their fixed start
// (their ends hold numbers).
struct KnownMessage {
    std::string_view start;
    const char* reason;
};
// The first matching start wins, so a more specific start has to stand before a shorter one that
// it begins with.
constexpr KnownMessage kKnownMessages[] = {
    {"Not a JPEG file", "ce n'est pas un fichier JPEG"},
    {"Premature end of", "le fichier est incomplet"},
    {"JPEG datastream contains no image", "le fichier ne contient pas d'image"},
    {"Unsupported JPEG process", "cette sorte de fichier JPEG n'est pas prise en charge"},
    {"Unsupported JPEG data precision", "cette précision de fichier JPEG n'est pas prise en charge"},
    {"Sorry, arithmetic coding", "le codage arithmétique des fichiers JPEG n'est pas pris en charge"},
    {"Requested feature was omitted", "cette sorte de fichier JPEG n'est pas prise en charge"},
    {"Maximum supported image dimension", "l'image est trop grande"},
    {"Image too wide", "l'image est trop grande"},
};

// The platform's sentences that already name the file and say why: the
// window's own sentence names the file, so only their reason is kept.
struct NamingSentence {
    const char* pattern; // one %s, the file's name
    const char* reason;
};
// Each pattern needs its %s, because the lookup splits the text there without checking that it was
// found.
constexpr NamingSentence kNamingSentences[] = {
    {msg::NotARegularFileToOpen, "ce n'est pas un fichier ordinaire"},
    {msg::NotARegularFileToReplace, "un élément qui n'est pas un fichier ordinaire porte ce nom"},
    {msg::NoPixelsInFile, "le fichier ne contient aucun pixel"},
};

// Compares what stands before and after the %s, so the file name between them can be anything.
// With a pattern "File %s is empty", the message must begin with "File " and end with " is empty".
// Returns null when nothing matches.
const char* NamingSentenceReason(std::string_view message) {
    for (const NamingSentence& sentence : kNamingSentences) {
        const std::string_view pattern(sentence.pattern);
        const std::size_t name = pattern.find("%s");
        const std::string_view before = pattern.substr(0, name), after = pattern.substr(name + 2);
        // The length is tested first: it keeps the two parts from overlapping and the subtraction
        // below from wrapping around on a short message.
        if (message.size() >= before.size() + after.size() && message.substr(0, before.size()) == before &&
            message.substr(message.size() - after.size()) == after)
            return sentence.reason;
    }
    return nullptr;
}

// Null means there is no sentence for this number, 0 included, and the callers then go on to the
// message text.
const char* SystemReason(int error) {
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
    default:
        return nullptr;
    }
}

const char* KnownMessageReason(std::string_view message) {
    for (const KnownMessage& known : kKnownMessages)
        if (message.substr(0, known.start.size()) == known.start) return known.reason;
    return nullptr;
}

// The error number goes first because it does not depend on how the message is worded. A message
// that nothing recognises comes back unchanged, so it may not be in French.
std::string Reason(const std::string& message, int systemError) {
    if (const char* reason = SystemReason(systemError)) return reason;
    if (const char* reason = NamingSentenceReason(message)) return reason;
    if (const char* reason = KnownMessageReason(message)) return reason;
    return message;
}

} // namespace

// Rethrowing is how the type behind the pointer is recovered, so the pointer must not be null.
// Exception is caught before std::exception, its base, or its system error would be lost.
std::string FailureReason(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return Reason(e.Message(), e.SystemError());
    } catch (const std::bad_alloc&) {
        return "la mémoire ne suffit pas";
    } catch (const std::exception& e) {
        return Reason(e.what(), 0);
    } catch (...) {
        return "erreur inconnue";
    }
}

// Keeps the whole message and adds the system reason: "Cannot write x." on a full disk gives
// "Cannot write x : le disque est plein". A known JPEG message is replaced by its reason instead.
std::string FailureLineText(const std::exception& error) {
    std::string message = error.what();
    const auto* exception = dynamic_cast<const Exception*>(&error);
    if (const char* reason = exception ? SystemReason(exception->SystemError()) : nullptr) {
        if (!message.empty() && message.back() == '.') message.pop_back();
        return message + " : " + reason;
    }
    if (const char* reason = KnownMessageReason(message)) return reason;
    return message;
}

std::string OpenFailureText(const std::string& fileName, std::exception_ptr error) {
    return "Impossible d'ouvrir « " + ExtractFileName(fileName) + " » : " + FailureReason(error);
}

std::string SaveFailureText(const std::string& fileName, std::exception_ptr error) {
    return "Impossible d'enregistrer « " + ExtractFileName(fileName) + " » : " + FailureReason(error);
}

// The describe argument is a function such as OpenFailureText or SaveFailureText, called only when
// the work fails.
void ExplainFailures(const std::function<void()>& work,
                     std::string (*describe)(const std::string& fileName, std::exception_ptr error),
                     const std::string& fileName) {
    try {
        work();
    } catch (const EAbort&) {
        // An abort passes through unchanged, so it is not reworded as a failure. This clause has
        // to stay ahead of the more general ones.
        throw;
    } catch (const Exception& e) {
        // The system error is carried over, so code further out can still test it after the
        // message has changed.
        throw Exception(describe(fileName, std::current_exception()), e.SystemError());
    } catch (...) {
        throw Exception(describe(fileName, std::current_exception()));
    }
}

std::string LoadWarningReason(const std::string& warning) {
    if (warning == kJPEGIncomplete)
        return "le fichier est incomplet : la partie manquante est remplie de gris";
    return Reason(warning, 0);
}

std::string PartialLoadNotice(const std::string& fileName, const std::string& warning) {
    if (warning == kJPEGIncomplete)
        return "Le fichier « " + ExtractFileName(fileName) +
               " » est incomplet : la partie manquante est affichée en gris.";
    std::string reason = Reason(warning, 0);
    // The sentence adds its own full stop, so one at the end of the reason is removed first. The
    // empty test protects back().
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    return "Le fichier « " + ExtractFileName(fileName) + " » n'a été lu qu'en partie : " + reason + ".";
}

} // namespace corvelane
