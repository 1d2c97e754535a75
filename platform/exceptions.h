#pragma once
// The exception classes of the picture model. Every failure is one of these,
// thrown where it happens and shown once by the application's default handling.
// Each carries a code and its arguments (platform/messages.h), from which the
// user's French reason is made; its message is the class's fixed text.

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/messages.h"

namespace corvelane {

class Exception : public std::exception {
public:
    // A French sentence of the program's own (TMessageCode::OwnText).
    explicit Exception(std::string message, int systemError = 0)
        : message_(std::move(message)), systemError_(systemError) {}
    Exception(TMessageCode code, std::string message, std::vector<std::string> arguments = {},
              int systemError = 0)
        : message_(std::move(message)), code_(code), arguments_(std::move(arguments)),
          systemError_(systemError) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const { return message_; }
    TMessageCode Code() const { return code_; }
    const std::vector<std::string>& Arguments() const { return arguments_; }
    virtual std::string ClassName() const { return "Exception"; }
    // The system's error number (errno) behind a failed file operation, 0
    // when none is known. The message stays the class's fixed one; the
    // window says why in its own words from this number.
    int SystemError() const { return systemError_; }
    void SetSystemError(int error) { systemError_ = error; }

private:
    std::string message_;
    TMessageCode code_ = TMessageCode::OwnText;
    std::vector<std::string> arguments_;
    int systemError_ = 0;
};

#define CORVELANE_EXCEPTION(Name, Base)                                                                      \
    class Name : public Base {                                                                               \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
        std::string ClassName() const override { return #Name; }                                             \
    }

// A class whose failures all mean one thing: a message alone gives it its
// code; the other constructors of its base pass on.
#define CORVELANE_CODED_EXCEPTION(Name, Base, DefaultCode)                                                   \
    class Name : public Base {                                                                               \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
        explicit Name(std::string message, int systemError = 0)                                              \
            : Base(DefaultCode, std::move(message), {}, systemError) {}                                      \
        std::string ClassName() const override { return #Name; }                                             \
    }

// The silent exception: the default handling shows nothing for it.
CORVELANE_EXCEPTION(EAbort, Exception);
CORVELANE_EXCEPTION(EInvalidGraphic, Exception);
CORVELANE_EXCEPTION(EInvalidGraphicOperation, Exception);
CORVELANE_EXCEPTION(EOutOfMemory, Exception);
CORVELANE_EXCEPTION(EConvertError, Exception);
CORVELANE_EXCEPTION(EStreamError, Exception);
CORVELANE_EXCEPTION(EReadError, EStreamError);
CORVELANE_EXCEPTION(EWriteError, EStreamError);
CORVELANE_EXCEPTION(EFCreateError, EStreamError);
CORVELANE_EXCEPTION(EFOpenError, EStreamError);
CORVELANE_EXCEPTION(EInvalidOperation, Exception);
CORVELANE_EXCEPTION(EListError, Exception);
CORVELANE_EXCEPTION(EOSError, Exception);

// Raises the silent EAbort.
[[noreturn]] void Abort();

// Fixed French texts of the platform.
namespace msg {
inline constexpr const char* ScanLineOutOfRange = "Indice ligne hors limites";
inline constexpr const char* ListIndexOutOfBounds = "Index de liste hors limites (%d)";
inline constexpr const char* UnknownExtension = "Extension de fichier image inconnue (.%s)";
inline constexpr const char* CreateFileFailed = "Impossible de créer le fichier %s";
inline constexpr const char* OpenFileFailed = "Impossible d'ouvrir le fichier %s";
inline constexpr const char* NotARegularFileToOpen =
    "Impossible d'ouvrir le fichier %s : ce n'est pas un fichier ordinaire";
inline constexpr const char* NotARegularFileToReplace =
    "Impossible de créer le fichier %s : un élément qui n'est pas un fichier ordinaire porte ce nom";
inline constexpr const char* WriteProtectedFileToReplace =
    "Impossible de remplacer le fichier %s : le fichier est protégé en écriture";
inline constexpr const char* ForeignLinkInSharedFolder =
    "Impossible de créer le fichier %s : le chemin passe par le lien symbolique d'un autre utilisateur "
    "dans un dossier partagé, que le programme ne suit pas";
inline constexpr const char* TooManyLinkLevels =
    "Impossible de créer le fichier %s : trop de niveaux de liens symboliques";
inline constexpr const char* ReadError = "Erreur de lecture du flux";
inline constexpr const char* WriteError = "Erreur d'écriture du flux";
inline constexpr const char* AssignError = "Impossible d'affecter un %s à un %s";
inline constexpr const char* PictureTooLarge =
    "Image trop grande : %s × %s pixels ne tiennent pas dans la mémoire disponible";
inline constexpr const char* PictureTooManyPixels = "Image trop grande : %s × %s pixels (au plus %s mégapixels)";
inline constexpr const char* OutOfMemory = "Mémoire insuffisante";
// The load warning of a file opened by its content, its extension's class
// having refused it: the format's short name.
inline constexpr const char* ActualFormat = "ce fichier est en réalité une image %s";
inline constexpr const char* NoPixelsInFile = "Le fichier %s ne contient aucun pixel";
inline constexpr const char* NoPixelsToSave = "L'image à enregistrer n'a aucun pixel";
inline constexpr const char* InvalidBitmap = "Image bitmap incorrecte";
inline constexpr const char* InvalidIcon = "Image d'icône incorrecte";
// The load warning of a reader that kept what it decoded of a file cut
// short, the rows it did not reach left black.
inline constexpr const char* PictureEndsEarly =
    "les données s'arrêtent avant la fin de l'image (la partie manquante est noire)";
} // namespace msg

} // namespace corvelane
