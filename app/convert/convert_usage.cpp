/*
 * Builds the converter's French help text as a single string and returns it, printing nothing and
 * keeping no state between calls. ConvertUsage joins long stretches of fixed text with two values
 * from elsewhere: the program name and the format list that SupportedExtensions makes from the
 * export table. A row added to that table therefore shows up in the help with no edit here. Option
 * ranges, defaults and exit statuses are plain words in the text, so a change to any of them has
 * to be repeated here by hand.
 */
#include "app/convert/convert_usage.h"

#include "app/convert/convert_command.h"
#include "app/export/export_picture.h"

namespace corvelane {

namespace {
// Taken from the header's constant, so that both command forms at the top of the help follow a
// change of name there.
constexpr const char* kProgram = kConvertProgram;
} // namespace

// Walks AllExportRows, not ExportRows: the latter holds just the first six rows, and the list
// would then stop at tif and lose ico, jpg, webp, avif and jxl. Only the extension of each row is
// read and its entry function is not called, so the list does not depend on the picture formats
// being registered.
std::string SupportedExtensions() {
    std::string list;
    // The right-hand side is complete before it is appended, so list.empty() still describes the
    // list without this row: the first round adds "bmp", the second ", gif". The + 1 steps over
    // the leading dot of ".bmp", as FindExportRow does with substr(1), so an extension in the
    // table has to start with a dot or it would lose its first letter here.
    for (const TExportRow& row : AllExportRows())
        list += (list.empty() ? "" : ", ") + std::string(row.extension + 1);
    // In table order, with no separator at the end: "bmp, gif, pcx, png, tga, tif, ico, jpg, webp,
    // avif, jxl", which is 55 characters.
    return list;
}

// The statuses 0, 1 and 2 in the last lines repeat kConvertOk, kConvertInputFailed and
// kConvertUsageError as text. The other spellings given after the format list (tiff, jpeg, jpe)
// are fixed text too: they are not in the export table, and FindExportRow matches whole extensions
// only.
std::string ConvertUsage() {
    // The first operand must be a std::string, since two character pointers cannot be added;
    // neighbouring literals are joined by the compiler before any + runs. The second command form
    // is indented by 8 spaces, the width of "Usage : ". Descriptions start at column 24, so the
    // format list ends at 24 + 55 = 79 columns; nothing wraps it, and one more extension would
    // pass 80. Backslashes meant for the reader are doubled in the source.
    return std::string("Usage : ") + kProgram +
           " [OPTIONS] ENTRÉE -o SORTIE\n"
           "        " +
           kProgram +
           " [OPTIONS] ENTRÉE... --format EXT --output-dir DOSSIER\n"
           "\n"
           "Ouvre chaque image ENTRÉE (JPEG et tous les autres formats que le programme\n"
           "lit), l'ajuste comme le font les trois curseurs du programme et l'écrit comme\n"
           "ses commandes d'export : les mêmes octets pour la même image et les mêmes\n"
           "valeurs. Les photographies sont tournées selon leur orientation Exif et leurs\n"
           "couleurs ramenées en sRGB depuis leur profil ICC.\n"
           "\n"
           "  --brightness N        luminosité, nombre entier de -255 à 255 (0 par défaut)\n"
           "  --contrast N          contraste, de -255 à 255 (0 par défaut)\n"
           "  --saturation N        saturation, de -255 à 255 (0 par défaut)\n"
           "  -o SORTIE             le fichier à écrire pour l'unique ENTRÉE ; son extension\n"
           "                        choisit le format ; -o - : la sortie standard, qui ne\n"
           "                        reçoit alors que les octets de l'image, au format de\n"
           "                        --format\n"
           "  --format EXT          le format de chaque ENTRÉE :\n"
           "                        " +
           SupportedExtensions() +
           "\n"
           "                        (tiff pour tif, jpeg ou jpe pour jpg ; ico :\n"
           "                        l'enregistrement de la fenêtre d'icône, l'image\n"
           "                        réduite à 32 x 32 pixels)\n"
           "  --output-dir DOSSIER  le dossier qui reçoit le nom de chaque ENTRÉE avec EXT,\n"
           "                        créé s'il manque (avec ses parents) ; deux entrées du\n"
           "                        même nom sont refusées\n"
           "  --files-from LISTE    ajoute aux ENTRÉE de la ligne de commande, après elles,\n"
           "                        celles que nomme le fichier LISTE, une par ligne (une\n"
           "                        ligne vide n'en nomme aucune) ; « - » : la liste est\n"
           "                        lue sur l'entrée standard\n"
           "  -0, --null            les noms de --files-from finissent chacun par un octet\n"
           "                        nul, non par un saut de ligne (find -print0)\n"
           "  --keep-orientation    garde l'ordre des pixels tel qu'il est enregistré, sans\n"
           "                        tourner les photographies\n"
           "  -j, --jobs N          convertit N entrées à la fois, de 1 à 4096 (par défaut :\n"
           "                        une par processeur, dans la limite de la mémoire\n"
           "                        libre) ; les fichiers écrits sont les mêmes\n"
           "  --max-megapixels N    refuse une image de plus de N millions de pixels\n"
           "                        (256 par défaut, ou la variable d'environnement\n"
           "                        CORVELANE_MAX_MEGAPIXELS)\n"
           "  --quality N           JPEG, WebP, AVIF, JPEG XL : la qualité, de 1 à 100\n"
           "                        (90 par défaut ; 100 en JPEG XL : sans perte)\n"
           "  --lossless            WebP, AVIF, JPEG XL : les pixels exacts, sans perte\n"
           "  --chroma 420|444      JPEG : couleurs à demi-taille (420) ou pleine taille\n"
           "                        (444) ; par défaut 420 sous la qualité 90, 444 dès 90\n"
           "  --progressive         JPEG : en passes progressives\n"
           "  --png-level N         PNG : le niveau de compression deflate, de 0 à 9\n"
           "                        (par défaut, celui du programme)\n"
           "  --compression none|lzw|deflate\n"
           "                        TIFF : bandes compressées en LZW ou deflate, avec\n"
           "                        prédicteur horizontal ; none (par défaut) : sans\n"
           "                        compression\n"
           "  --overwrite           accepte qu'une SORTIE soit l'ENTRÉE elle-même, que sa\n"
           "                        conversion remplace alors\n"
           "  --skip-existing       laisse telle quelle une SORTIE qui existe déjà et la\n"
           "                        compte comme faite\n"
           "  --dry-run             n'écrit rien : affiche « ENTRÉE -> SORTIE » sur la\n"
           "                        sortie standard pour chaque fichier qui serait écrit,\n"
           "                        après avoir ouvert l'ENTRÉE comme la conversion le\n"
           "                        ferait\n"
           "  -q, --quiet           n'écrit que les échecs, sans avertissement ni avancement\n"
           "  -v, --verbose         écrit aussi « ENTRÉE -> SORTIE » pour chaque fichier\n"
           "                        écrit, et « ENTRÉE -> SORTIE : déjà là » pour chaque\n"
           "                        SORTIE laissée par --skip-existing\n"
           "  --                    fin des options : ce qui suit est une ENTRÉE, même si\n"
           "                        son nom commence par « - »\n"
           "  -h, --help            affiche ce texte\n"
           "  --version             affiche la version\n"
           "\n"
           "Une ENTRÉE « - » est lue en entier sur l'entrée standard (dans la limite de la\n"
           "mémoire d'une image), son format reconnu à son contenu ; elle se donne avec\n"
           "-o SORTIE, pas avec --output-dir, faute de nom pour sa sortie.\n"
           "Un fichier de sortie existant est remplacé, et seulement une fois le nouveau\n"
           "écrit en entier ; ce qui n'est pas un fichier ordinaire n'est jamais remplacé.\n"
           "Une option qui prend une valeur l'accepte aussi après « = » (--jobs=4), et une\n"
           "option courte juste après elle (-j4). Une option donnée deux fois est refusée,\n"
           "comme une option qui ne s'applique pas au format de sortie (--lossless pour\n"
           "JPEG). Une ENTRÉE en échec est signalée par « ENTRÉE: raison » sur la sortie\n"
           "d'erreur, dans l'ordre des entrées, et les autres sont tout de même converties.\n"
           "Une ENTRÉE lue en partie seulement (un fichier qui s'arrête trop tôt) est\n"
           "convertie telle qu'elle a pu être lue, avec\n"
           "« ENTRÉE: avertissement : … ». Sur un terminal, une ligne montre l'avancement\n"
           "([12/50] photo.jpg). Les caractères de contrôle d'un nom y sont écrits comme\n"
           "des échappements (\\n, \\033, \\\\…), si bien qu'un échec tient sur une ligne.\n"
           "Code de retour : 0 quand toutes les entrées ont été converties, 1 quand l'une a\n"
           "échoué, 2 quand la ligne de commande a été refusée (rien n'est alors converti).\n";
}

} // namespace corvelane
