// The French sentences of the window's failure boxes: each exception's code
// and the system's write errors put into words, a sentence of the program's
// own kept as it stands after the window's.

#include <gtest/gtest.h>

#include <cerrno>

#include "app/user_messages.h"
#include "platform/exceptions.h"
#include "platform/jpeg.h"
#include "platform/types.h"

namespace corvelane {
namespace {

// Runs each exception through FailureReason and compares the bare reason, then checks two whole
// sentences in which the save and open texts put the file's name before such a reason.
TEST(UserMessages, SayWhatWasDoneWithWhichFileAndWhy) {
    struct Case {
        // An exception_ptr keeps the exception's own type, so one table can hold the program's
        // classes and std::bad_alloc together.
        std::exception_ptr error;
        const char* reason;
    };
    // In the JPEG rows the exception's English text differs from the expected sentence, so the
    // message code has to decide. In the rows with a system error the errno decides: the same
    // msg::WriteError gives a full disk for ENOSPC and a read-only one for EROFS. EIO has no
    // wording of its own here and falls back to the stream's message.
    const Case cases[] = {
        {std::make_exception_ptr(
             EInvalidGraphic(TMessageCode::JpegNotJpeg, "Not a JPEG file: starts with 0x60 0xe2")),
         "ce n'est pas un fichier JPEG"},
        {std::make_exception_ptr(
             EInvalidGraphic(TMessageCode::JpegIncomplete, "Premature end of input file")),
         "le fichier est incomplet"},
        {std::make_exception_ptr(EInvalidGraphic(TMessageCode::JpegUnsupportedProcess,
                                                 "Unsupported JPEG process: SOF type 0xcb")),
         "cette sorte de fichier JPEG n'est pas prise en charge"},
        {std::make_exception_ptr(
             EInvalidGraphic(TMessageCode::JpegUnsupportedPrecision, "Unsupported JPEG data precision 12")),
         "cette précision de fichier JPEG n'est pas prise en charge"},
        {std::make_exception_ptr(EInvalidGraphic(TMessageCode::JpegTooLarge,
                                                 "Maximum supported image dimension is 65500 pixels")),
         "l'image est trop grande"},
        // The system's error number wins over the stream's fixed message.
        {std::make_exception_ptr(EWriteError(msg::WriteError, ENOSPC)), "le disque est plein"},
        {std::make_exception_ptr(EWriteError(msg::WriteError, EROFS)), "le disque est en lecture seule"},
        {std::make_exception_ptr(EFCreateError("Impossible de créer le fichier x", EACCES)),
         "l'accès est refusé"},
        {std::make_exception_ptr(EFCreateError("Impossible de créer le fichier x", EPERM)),
         "l'accès est refusé"},
        {std::make_exception_ptr(EWriteError(msg::WriteError, EDQUOT)),
         "votre quota d'espace disque est atteint"},
        {std::make_exception_ptr(EFOpenError("Impossible d'ouvrir le fichier x", ENAMETOOLONG)),
         "nom trop long"},
        {std::make_exception_ptr(EFOpenError("Impossible d'ouvrir le fichier x", ELOOP)),
         "trop de niveaux de liens symboliques"},
        {std::make_exception_ptr(EFCreateError("Impossible de créer le fichier a/x", ENOTDIR)),
         "un élément du chemin n'est pas un dossier"},
        // A sentence that names the file already gives only its reason.
        {std::make_exception_ptr(EFOpenError(TMessageCode::NotARegularFileToOpen,
                                             Format(msg::NotARegularFileToOpen, {"/tmp/tube.jpg"}))),
         "ce n'est pas un fichier ordinaire"},
        {std::make_exception_ptr(EFCreateError(TMessageCode::NotARegularFileToReplace,
                                               Format(msg::NotARegularFileToReplace, {"/tmp/x.bmp"}))),
         "un élément qui n'est pas un fichier ordinaire porte ce nom"},
        {std::make_exception_ptr(
             EInvalidGraphic(TMessageCode::NoPixelsInFile, Format(msg::NoPixelsInFile, {"/tmp/vide.gif"}))),
         "le fichier ne contient aucun pixel"},
        // Others as they stand.
        {std::make_exception_ptr(EWriteError(msg::WriteError, EIO)), "Erreur d'écriture du flux"},
        {std::make_exception_ptr(EInvalidGraphic("Targa: invalid image.")), "Targa: invalid image."},
        {std::make_exception_ptr(std::bad_alloc()), "la mémoire ne suffit pas"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(FailureReason(c.error), c.reason);
    }
    // The sentence names the file by the last part of its path, without the directories, and ends
    // with the reason that the table expects for ENOSPC.
    const auto full = std::make_exception_ptr(EWriteError(msg::WriteError, ENOSPC));
    EXPECT_EQ(SaveFailureText("/home/anne/vacances.png", full),
              "Impossible d'enregistrer « vacances.png » : le disque est plein");
    const auto notJpeg = std::make_exception_ptr(
        EInvalidGraphic(TMessageCode::JpegNotJpeg, "Not a JPEG file: starts with 0x60 0xe2"));
    EXPECT_EQ(OpenFailureText("/home/anne/vacances.jpg", notJpeg),
              "Impossible d'ouvrir « vacances.jpg » : ce n'est pas un fichier JPEG");
}

// The escaping works byte by byte on text that may hold anything a file name can, and its result
// has to stay readable on one line.
TEST(UserMessages, ControlCharactersAreEscapedAndTheRestKept) {
    struct Case {
        std::string text, escaped;
    };
    // Newline and tab have short forms, escape is written in octal as \033, and the other control
    // bytes, 0x7f included, become \x with two hex digits; a carriage return is \x0d. Bytes from
    // 0x80 up pass unchanged even where they are not valid UTF-8. The row that starts with a zero
    // byte gives its length of 5, because a plain literal would end at that byte.
    const Case cases[] = {
        {"photo.jpg", "photo.jpg"},
        {"a\nb", "a\\nb"},
        {"a\tb", "a\\tb"},
        {"\x1b[31m", "\\033[31m"},
        {std::string("\0\x01\r\x1f\x7f", 5), "\\x00\\x01\\x0d\\x1f\\x7f"},
        // A backslash is doubled, so a name spelled "\n" is not taken for a newline.
        {"a\\nb", "a\\\\nb"},
        {"\x20~", " ~"},
        {"été \xff\x80", "été \xff\x80"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The trace shows the escaped form, so that a failing row does not send raw control
        // characters to the terminal.
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(EscapeControlCharacters(c.text), c.escaped);
    }
}

// ExplainFailures runs an action and rewords what it throws with the given text function. Two
// things must survive that: an abort stays an EAbort, so that callers can still tell it from a
// failure, and a reworded exception keeps its errno.
TEST(UserMessages, ExplainFailuresKeepsTheSilentAbortAndTheSystemError) {
    EXPECT_THROW(ExplainFailures([] { Abort(); }, SaveFailureText, "a.png"), EAbort);
    try {
        ExplainFailures([] { throw EWriteError(msg::WriteError, ENOSPC); }, SaveFailureText, "/t/a.png");
        // Reached if the exception was swallowed; without this line the test would then pass with
        // nothing checked.
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Impossible d'enregistrer « a.png » : le disque est plein");
        // The message is now a sentence for the user, so the number is what code further up can
        // still test for a full disk.
        EXPECT_EQ(e.SystemError(), ENOSPC);
    }
}

// The same warning serves two texts: PartialLoadNotice makes a whole sentence with the file's
// name, LoadWarningReason gives the reason alone. The JPEG warning adds that the missing part is
// grey, while the GIF one says just that the file was read in part.
TEST(UserMessages, APartialLoadIsNamedAndExplained) {
    EXPECT_EQ(PartialLoadNotice("/p/vacances.jpg", kJPEGIncomplete),
              "Le fichier « vacances.jpg » est incomplet : la partie manquante est affichée en gris.");
    EXPECT_EQ(PartialLoadNotice("/p/anim.gif", "Premature end of GIF data."),
              "Le fichier « anim.gif » n'a été lu qu'en partie : le fichier est incomplet.");
    EXPECT_EQ(LoadWarningReason(kJPEGIncomplete),
              "le fichier est incomplet : la partie manquante est remplie de gris");
}

TEST(UserMessages, AFileOpenedByItsContentIsNamedWithWhatItIs) {
    // The format's name reaches both functions inside the warning text alone, so they have to
    // recover "PNG" from it; the .jpg ending of the path must not influence the answer. A change
    // to the wording of msg::ActualFormat therefore has to keep that name recoverable.
    const std::string warning = Format(msg::ActualFormat, {"PNG"});
    EXPECT_EQ(PartialLoadNotice("/p/telechargement.jpg", warning),
              "Le fichier « telechargement.jpg » est en réalité une image PNG.");
    EXPECT_EQ(LoadWarningReason(warning), "ce fichier est en réalité une image PNG");
}

} // namespace
} // namespace corvelane
