#pragma once
// What the window and the converter tell a user when a file could not be
// opened or saved, or was read only in part: what was being done, with
// which file, and why, in French. The exception classes keep their own
// fixed messages (callers and tests rely on them); the reason comes from the
// code each carries, through the table of platform/messages.h, or from the
// system's error number for the usual file errors.

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace corvelane {

// The words for a system error number that a user can act on (« le disque
// est plein », « nom trop long », « trop de niveaux de liens symboliques »), or null.
const char* SystemErrorReason(int error);

// Why the operation failed, as the end of a French sentence: "le disque est
// plein", "ce n'est pas un fichier JPEG", or the exception's own message.
std::string FailureReason(std::exception_ptr error);

// For lines that have no sentence of their own, as the converter's do
// ("INPUT: reason"): a sentence of the program's own that names the file,
// followed by why the system refused when the exception carries a system
// error that has words (« Impossible de créer le fichier x.png : le fichier
// ou son dossier n'existe pas »); otherwise the same reason as
// FailureReason (« le fichier PSD est incorrect (Not a valid psd file.) »).
std::string FailureLineText(const std::exception& error);

// « Impossible d'ouvrir « vacances.jpg » : ce n'est pas un fichier JPEG »,
// naming the file without its folder (the default error handling adds the
// final period).
std::string OpenFailureText(const std::string& fileName, std::exception_ptr error);
// « Impossible d'enregistrer « vacances.png » : le disque est plein ».
std::string SaveFailureText(const std::string& fileName, std::exception_ptr error);

// Runs work; an exception other than the silent EAbort is raised again as
// an Exception whose message is describe(fileName, the exception), keeping
// the system error it carried.
void ExplainFailures(const std::function<void()>& work,
                     std::string (*describe)(const std::string& fileName, std::exception_ptr error),
                     const std::string& fileName);

// What a load warning means, as the end of a sentence: for a file that ends
// early, that it is incomplete and its missing part grey.
std::string LoadWarningReason(const std::string& warning);
// The window's notice after a load that kept only part of a file:
// « Le fichier « vacances.jpg » est incomplet : la partie manquante est
// affichée en gris. », or that opened it by its content: « Le fichier
// « vacances.jpg » est en réalité une image PNG. »
std::string PartialLoadNotice(const std::string& fileName, const std::string& warning);

// The text with its control characters written as escapes, so that a file
// name holding a newline or a terminal escape prints as one line and cannot
// pass for another: \n, \t, \033 (escape), \xNN for the other bytes below
// 0x20 and for 0x7F, and \\ for a backslash, which keeps the escapes
// unambiguous. Bytes from 0x80 on (UTF-8) are kept.
std::string EscapeControlCharacters(std::string_view text);

} // namespace corvelane
