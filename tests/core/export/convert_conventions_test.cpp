// corvelane-convert's command-line conventions, as a table of command lines:
// each run in a folder of its own holding a.jpg, b.jpg (photographs),
// partial.jpg (one cut short) and broken.jpg (not a picture), with its exit status, its lines on standard
// output and standard error, and every file it leaves.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/convert/convert_command.h"
#include "app/export/export_picture.h"
#include "formats/registry/picture_formats.h"
#include "platform/exceptions.h"
#include "platform/graphics.h"

namespace corvelane {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Adjacent literals are joined by the compiler, so CORVELANE_TESTDATA_DIR has to expand to a
// string literal.
const std::string kPhoto = CORVELANE_TESTDATA_DIR "/jpeg/baseline.jpg";
// Also serves as a list file: the --files-from row that names {d}/list reads this text as a file
// name, so changing it changes that row's expected message.
const std::string kOld = "old contents";
// Standard error ends with this line in each row that expects kConvertUsageError; a failed input
// does not bring it.
const std::string kHint = "Essayez « corvelane-convert --help ».";

// The tables fill this by position, so the order of the fields is part of every row: a new field
// belongs at the end with a default. A row that wants inputFile must pass {} for before and
// inputText first, as in {"x.png"}, {}, {}, "a.jpg".
struct Case {
    // "{d}" stands for the case's folder in every string below.
    std::vector<std::string> args;
    int status;
    // Compared whole, so an empty list claims that the stream stayed silent, not that its content
    // is ignored.
    std::vector<std::string> out, err; // the lines, in order
    // The files the run writes, relative to the folder.
    std::set<std::string> written;
    // Files there before the run (holding kOld), which it must leave as
    // they are unless they are in written.
    std::set<std::string> before = {};
    // Standard input: the text given ("{d}" expanded), or the bytes of a
    // file of the folder.
    std::string inputText = {};
    // Wins over inputText when both are set. When both are empty, the run gets an empty standard
    // input.
    std::string inputFile = {};
};

// Replaces one placeholder per pass and searches again from the start, so "{d}/a.jpg ->
// {d}/out/a.png" takes two passes. The folder's own path must not contain "{d}", or the loop would
// not end. Lengths are explicit, so text with NUL bytes in it passes through whole.
std::string Expand(std::string text, const std::string& folder) {
    for (std::size_t at; (at = text.find("{d}")) != std::string::npos;)
        text.replace(at, 3, folder);
    return text;
}

// std::getline drops the newline and yields no extra item after a final one: "a\nb" and "a\nb\n"
// both give two lines, and empty text gives none. A blank line inside the text does count, as an
// empty string.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Reads in binary so that pictures compare byte for byte. A file that cannot be opened gives an
// empty string rather than an error, which is why Check rejects empty contents for a written file.
std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives each test a temporary folder of its own and runs its table of cases through Check, one
// subfolder per row.
class ConventionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterPictureFormats();
        // The process id keeps test programs running side by side apart, and the test's name keeps
        // the tests of one program apart.
        root = fs::temp_directory_path() / ("corvelane-conventions-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again. Files left under the same name would turn up in the
        // listing that Check compares, so they go first.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // Runs the rows in order: fill the folder, run the command in this process, then compare
    // status, both streams and the files left. The checks are EXPECTs, so a row with a wrong
    // status still reports its output and files, and the later rows still run.
    void Check(const std::vector<Case>& cases) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            // Named by the row's position from 0. TheOutputFolderIsMadeWhenMissing looks into
            // case3 and case6 afterwards, so a row inserted before those shifts them.
            const fs::path folder = root / ("case" + std::to_string(i));
            const std::string d = folder.string();
            fs::create_directories(folder);
            fs::copy_file(kPhoto, folder / "a.jpg");
            fs::copy_file(kPhoto, folder / "b.jpg");
            // The stream is a temporary, destroyed at the end of the statement, so the file is
            // flushed and closed before the command opens it. The same holds for the other files
            // written here.
            std::ofstream(folder / "broken.jpg") << "not a JPEG";
            const std::string photo = Contents(kPhoto);
            // Keeps the first three quarters, 750 bytes of 1000 for instance: the start of the
            // JPEG is intact and its tail is gone, which the rows expect to give a warning and a
            // picture, not a failure.
            std::ofstream(folder / "partial.jpg", std::ios::binary) << photo.substr(0, photo.size() * 3 / 4);
            for (const std::string& name : c.before) {
                // A name such as "out/a.png" needs its folder made first; for a plain "x.png" the
                // parent is the case's folder, and the call does nothing.
                fs::create_directories((folder / name).parent_path());
                std::ofstream(folder / name) << kOld;
            }

            std::vector<std::string> args;
            std::string shown;
            for (const std::string& arg : c.args) {
                args.push_back(Expand(arg, d));
                // Collects the arguments as the table spells them, with "{d}" left in, so that a
                // failure's trace can be searched for in the source.
                shown += arg + " ";
            }
            SCOPED_TRACE(shown);
            std::ostringstream out, err;
            // The bytes of inputFile go in untouched, since a picture must not have "{d}" replaced
            // in it; inputText is expanded because it may hold a list of paths.
            std::istringstream in(c.inputFile.empty() ? Expand(c.inputText, d) : Contents(folder / c.inputFile));
            // The last argument holds the stream standing in for standard input and an empty
            // writer for the picture. With no writer, a picture sent to "-" lands in out, as
            // DashOutputWritesTheBytesOfTheFile relies on.
            EXPECT_EQ(RunConvert(args, out, err, false, {&in, {}}), c.status) << err.str();
            std::vector<std::string> expectedOut, expectedErr;
            for (const std::string& line : c.out)
                expectedOut.push_back(Expand(line, d));
            for (const std::string& line : c.err)
                expectedErr.push_back(Expand(line, d));
            // Order counts here, so rows that use -j also check that lines come in input order,
            // whichever job ends first.
            EXPECT_EQ(Lines(out.str()), expectedOut);
            EXPECT_EQ(Lines(err.str()), expectedErr);

            // Starts from the four files put in above. Being a set, it counts once a name that is
            // in both before and written, as when an existing output is replaced.
            std::set<std::string> expected = {"a.jpg", "b.jpg", "broken.jpg", "partial.jpg"};
            expected.insert(c.before.begin(), c.before.end());
            expected.insert(c.written.begin(), c.written.end());
            std::set<std::string> found;
            // Lists files at any depth but leaves folders out, so an empty folder left behind does
            // not show here. A test that cares about one has to look for it after Check.
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                if (!entry.is_directory()) found.insert(fs::relative(entry.path(), folder).string());
            EXPECT_EQ(found, expected);
            // Being in the listing is not enough for a file that was there before the run: its
            // contents must differ from kOld to show that it was replaced.
            for (const std::string& name : c.written) {
                const std::string bytes = Contents(folder / name);
                EXPECT_TRUE(!bytes.empty() && bytes != kOld) << name;
            }
            for (const std::string& name : c.before) {
                if (c.written.count(name) == 0) {
                    EXPECT_EQ(Contents(folder / name), kOld) << name;
                }
            }
        }
    }

    fs::path root;
};

TEST_F(ConventionsTest, TheOutputFolderIsMadeWhenMissing) {
    // Longer than the 255 bytes that common Linux file systems allow for one name, so making new
    // and sub can succeed before the last step fails.
    const std::string tooLong(300, 'd');
    Check({
        // The README's own example, the folder named with a slash.
        {{"--contrast", "25", "{d}/a.jpg", "{d}/b.jpg", "--format", "tif", "--output-dir", "{d}/export/"},
         kConvertOk, {}, {}, {"export/a.tif", "export/b.tif"}},
        {{"{d}/a.jpg", "--format", "png", "--output-dir", "{d}/x/y/z"}, kConvertOk, {}, {}, {"x/y/z/a.png"}},
        // A failed input does not undo the folder: the others are in it.
        {{"{d}/broken.jpg", "{d}/a.jpg", "--format", "png", "--output-dir", "{d}/made"},
         kConvertInputFailed,
         {},
         {"{d}/broken.jpg: ce n'est pas un fichier JPEG"},
         {"made/a.png"}},
        // A folder that cannot be made is refused before any work, and the
        // parents made on the way are taken away again.
        {{"{d}/a.jpg", "--format", "png", "--output-dir", "{d}/new/sub/" + tooLong},
         kConvertUsageError,
         {},
         {"corvelane-convert: --output-dir {d}/new/sub/" + tooLong +
              " : impossible de créer le dossier : nom trop long",
          kHint},
         {}},
        {{"{d}/a.jpg", "--format", "png", "--output-dir", "{d}/a.jpg/sub"},
         kConvertUsageError,
         {},
         {"corvelane-convert: --output-dir {d}/a.jpg/sub n'est pas un dossier : un élément du chemin n'est pas "
          "un dossier",
          kHint},
         {}},
        {{"{d}/a.jpg", "--format", "png", "--output-dir", "{d}/b.jpg"},
         kConvertUsageError,
         {},
         {"corvelane-convert: --output-dir {d}/b.jpg n'est pas un dossier", kHint},
         {}},
        // A refused command line makes no folder.
        {{"{d}/a.jpg", "--quality", "80", "--format", "png", "--output-dir", "{d}/never"},
         kConvertUsageError,
         {},
         {"corvelane-convert: --quality ne s'applique pas au format PNG (seulement à JPEG, WebP, AVIF et JPEG XL)",
          kHint},
         {}},
    });
    // The file listing in Check cannot see an empty folder, so the removal of the parents is
    // checked here, on the fourth row.
    EXPECT_FALSE(fs::exists(root / "case3" / "new"));
    EXPECT_FALSE(fs::exists(root / "case6" / "never"));
}

TEST_F(ConventionsTest, ShortAndInlineSpellingsVersionQuietAndVerbose) {
    // Still holds "{d}": Check expands it for each row's own folder, as it does the lines written
    // out in the table.
    const std::string conv = "{d}/a.jpg -> {d}/out/a.png";
    Check({
        {{"--version", "{d}/a.jpg", "-o", "{d}/a.png"}, kConvertOk, {"corvelane-convert 1.2"}, {}, {}},
        {{"-j", "2", "{d}/a.jpg", "{d}/b.jpg", "--format=png", "--output-dir={d}/out"},
         kConvertOk, {}, {}, {"out/a.png", "out/b.png"}},
        {{"-j2", "--jobs=3", "{d}/a.jpg", "-o", "{d}/x.png"},
         kConvertUsageError, {}, {"corvelane-convert: --jobs est donnée deux fois", kHint}, {}},
        {{"--jobs=2", "--quality=80", "--chroma=444", "{d}/a.jpg", "--output={d}/x.jpg"},
         kConvertOk, {}, {}, {"x.jpg"}},
        {{"-j0", "{d}/a.jpg", "-o{d}/x.png"},
         kConvertUsageError, {}, {"corvelane-convert: --jobs prend un nombre entier d'au moins 1, pas « 0 »", kHint},
         {}},
        {{"-v", "{d}/a.jpg", "{d}/broken.jpg", "--format", "png", "--output-dir", "{d}/out"},
         kConvertInputFailed, {}, {conv, "{d}/broken.jpg: ce n'est pas un fichier JPEG"}, {"out/a.png"}},
        {{"--verbose", "{d}/a.jpg", "-o{d}/x.png"}, kConvertOk, {}, {"{d}/a.jpg -> {d}/x.png"}, {"x.png"}},
        // A warning is not a failure: --quiet keeps it to itself.
        {{"-q", "{d}/partial.jpg", "{d}/broken.jpg", "--format", "png", "--output-dir", "{d}/out"},
         kConvertInputFailed, {}, {"{d}/broken.jpg: ce n'est pas un fichier JPEG"}, {"out/partial.png"}},
        {{"{d}/partial.jpg", "-o", "{d}/x.png"}, kConvertOk, {},
         {"{d}/partial.jpg: avertissement : le fichier est incomplet : la partie manquante est remplie de gris"},
         {"x.png"}},
        {{"--quiet", "-v", "{d}/a.jpg", "-o", "{d}/x.png"},
         kConvertUsageError, {}, {"corvelane-convert: --quiet et --verbose s'excluent", kHint}, {}},
        {{"-q=1", "{d}/a.jpg", "-o", "{d}/x.png"},
         kConvertUsageError, {}, {"corvelane-convert: option inconnue -q=1", kHint}, {}},
    });
}

// Broken and missing inputs still fail with their usual messages, so a dry run does look at its
// inputs, and a bad --output-dir is refused as in a real run. With -j 3, the lines for a.jpg and
// b.jpg must keep the input order.
TEST_F(ConventionsTest, ADryRunSaysWhatItWouldWriteAndWritesNothing) {
    Check({
        {{"--dry-run", "{d}/a.jpg", "{d}/b.jpg", "--format", "png", "--output-dir", "{d}/new/out"},
         kConvertOk, {"{d}/a.jpg -> {d}/new/out/a.png", "{d}/b.jpg -> {d}/new/out/b.png"}, {}, {}},
        {{"--dry-run", "-j", "3", "{d}/a.jpg", "{d}/broken.jpg", "{d}/missing.jpg", "{d}/b.jpg", "--format", "png",
          "--output-dir", "{d}"},
         kConvertInputFailed,
         {"{d}/a.jpg -> {d}/a.png", "{d}/b.jpg -> {d}/b.png"},
         {"{d}/broken.jpg: ce n'est pas un fichier JPEG",
          "{d}/missing.jpg: Impossible d'ouvrir le fichier {d}/missing.jpg : le fichier ou son dossier n'existe pas"},
         {}},
        // Nothing is written, so -v has nothing to add.
        {{"--dry-run", "-v", "{d}/a.jpg", "-o", "{d}/x.png"}, kConvertOk, {"{d}/a.jpg -> {d}/x.png"}, {}, {}},
        {{"--dry-run", "{d}/a.jpg", "--format", "png", "--output-dir", "{d}/b.jpg/sub"},
         kConvertUsageError, {},
         {"corvelane-convert: --output-dir {d}/b.jpg/sub n'est pas un dossier : un élément du chemin n'est pas "
          "un dossier",
          kHint},
         {}},
        {{"--dry-run", "{d}/a.jpg", "--format", "png", "--output-dir", "{d}/new/" + std::string(300, 'n')},
         kConvertUsageError, {},
         {"corvelane-convert: --output-dir {d}/new/" + std::string(300, 'n') +
              " : impossible de créer le dossier : nom trop long",
          kHint},
         {}},
        {{"--dry-run=1", "{d}/a.jpg", "-o", "{d}/x.png"},
         kConvertUsageError, {}, {"corvelane-convert: --dry-run ne prend pas de valeur", kHint}, {}},
    });
}

// Files named in before hold kOld, which is not a picture. That makes the last row a real check:
// x.png is both input and output, and reading it would fail the run instead of giving kConvertOk.
TEST_F(ConventionsTest, SkipExistingLeavesOutputsThatAreThereAndCountsThemDone) {
    Check({
        {{"--skip-existing", "{d}/a.jpg", "{d}/b.jpg", "--format", "png", "--output-dir", "{d}/out"},
         kConvertOk, {}, {}, {"out/b.png"}, {"out/a.png"}},
        {{"--skip-existing", "-v", "{d}/a.jpg", "{d}/b.jpg", "--format", "png", "--output-dir", "{d}/out"},
         kConvertOk, {}, {"{d}/a.jpg -> {d}/out/a.png : déjà là", "{d}/b.jpg -> {d}/out/b.png"}, {"out/b.png"},
         {"out/a.png"}},
        // Without it, the same output is replaced.
        {{"{d}/a.jpg", "--format", "png", "--output-dir", "{d}/out"}, kConvertOk, {}, {}, {"out/a.png"},
         {"out/a.png"}},
        // An input whose output is there is not even read.
        {{"--skip-existing", "{d}/broken.jpg", "{d}/a.jpg", "--format", "png", "--output-dir", "{d}/out"},
         kConvertOk, {}, {}, {"out/a.png"}, {"out/broken.png"}},
        {{"--skip-existing", "--dry-run", "{d}/a.jpg", "{d}/b.jpg", "--format", "png", "--output-dir", "{d}/out"},
         kConvertOk, {"{d}/b.jpg -> {d}/out/b.png"}, {}, {}, {"out/a.png"}},
        // An output that is its own input is left, so no --overwrite is needed.
        {{"--skip-existing", "{d}/x.png", "--format", "png", "--output-dir", "{d}"}, kConvertOk, {}, {}, {},
         {"x.png"}},
    });
}

// The rows for NUL-separated names need the s suffix on the literal: without it the string would
// stop at the first NUL and list a.jpg alone. The row reading {d}/list takes kOld as a relative
// path, so no file of that name may exist in the directory the tests run from.
TEST_F(ConventionsTest, FilesFromAddsTheListedNamesAfterTheCommandLine) {
    Check({
        {{"--files-from", "-", "--format", "png", "--output-dir", "{d}/out"}, kConvertOk, {}, {},
         {"out/a.png", "out/b.png"}, {}, "{d}/a.jpg\n{d}/b.jpg"},
        // Empty lines name nothing; a missing file is that input's failure,
        // in input order.
        {{"-v", "{d}/a.jpg", "--files-from=-", "--format", "png", "--output-dir", "{d}/out"},
         kConvertInputFailed, {},
         {"{d}/a.jpg -> {d}/out/a.png",
          "{d}/missing.jpg: Impossible d'ouvrir le fichier {d}/missing.jpg : le fichier ou son dossier n'existe pas",
          "{d}/b.jpg -> {d}/out/b.png"},
         {"out/a.png", "out/b.png"}, {}, "\n{d}/missing.jpg\n\n{d}/b.jpg\n"},
        {{"-0", "--files-from", "-", "--format", "png", "--output-dir", "{d}/out"}, kConvertOk, {}, {},
         {"out/a.png", "out/b.png"}, {}, "{d}/a.jpg\0{d}/b.jpg\0"s},
        // A list file: its one line names a file that is not there.
        {{"--files-from", "{d}/list", "--format", "png", "--output-dir", "{d}"}, kConvertInputFailed, {},
         {"old contents: Impossible d'ouvrir le fichier old contents : le fichier ou son dossier n'existe pas"},
         {}, {"list"}},
        {{"--files-from", "{d}/nolist", "--format", "png", "--output-dir", "{d}/out"}, kConvertUsageError, {},
         {"corvelane-convert: --files-from {d}/nolist : impossible de lire la liste : le fichier ou son dossier "
          "n'existe pas",
          kHint},
         {}},
        {{"--files-from", "{d}", "--format", "png", "--output-dir", "{d}/out"}, kConvertUsageError, {},
         {"corvelane-convert: --files-from {d} : impossible de lire la liste : c'est un dossier", kHint}, {}},
        {{"--files-from", "-", "--format", "png", "--output-dir", "{d}/out"}, kConvertUsageError, {},
         {"corvelane-convert: aucune image d'entrée", kHint}, {}, {}, "\n\n"},
        {{"--files-from", "-", "-", "-o", "{d}/x.png"}, kConvertUsageError, {},
         {"corvelane-convert: --files-from - lit la liste sur l'entrée standard, qui ne peut être aussi l'image "
          "« - »",
          kHint},
         {}},
        {{"--files-from", "-", "-o", "{d}/x.png"}, kConvertUsageError, {},
         {"corvelane-convert: --files-from - lit la liste sur l'entrée standard, qui ne peut être aussi l'image "
          "« - »",
          kHint},
         {}, {}, "-\n"},
        {{"-0", "{d}/a.jpg", "-o", "{d}/x.png"}, kConvertUsageError, {},
         {"corvelane-convert: -0 ne s'emploie qu'avec --files-from", kHint}, {}},
    });
}

// With no file name to go by, broken.jpg is reported here as no known format, where the same bytes
// given by path are "not a JPEG file". The row for empty input sets neither inputText nor
// inputFile.
TEST_F(ConventionsTest, ADashReadsThePictureOnStandardInputByItsContent) {
    Check({
        {{"-", "-o", "{d}/x.png"}, kConvertOk, {}, {}, {"x.png"}, {}, {}, "a.jpg"},
        {{"-v", "-", "-o", "{d}/x.png"}, kConvertOk, {}, {"- -> {d}/x.png"}, {"x.png"}, {}, {}, "a.jpg"},
        {{"-", "-o", "{d}/x.png"}, kConvertOk, {},
         {"-: avertissement : le fichier est incomplet : la partie manquante est remplie de gris"}, {"x.png"}, {}, {},
         "partial.jpg"},
        {{"-", "-o", "{d}/x.png"}, kConvertInputFailed, {},
         {"-: l'entrée standard n'est une image d'aucun format connu"}, {}, {}, {}, "broken.jpg"},
        {{"-", "-o", "{d}/x.png"}, kConvertInputFailed, {}, {"-: l'entrée standard est vide"}, {}},
        {{"--dry-run", "-", "-o", "{d}/x.png"}, kConvertOk, {"- -> {d}/x.png"}, {}, {}, {}, {}, "a.jpg"},
        {{"-", "-", "-o", "{d}/x.png"}, kConvertUsageError, {},
         {"corvelane-convert: « - » est donnée deux fois : l'entrée standard ne se lit qu'une fois", kHint}, {}},
        {{"{d}/a.jpg", "-", "--format", "png", "--output-dir", "{d}/out"}, kConvertUsageError, {},
         {"corvelane-convert: « - » (l'entrée standard) n'a pas de nom pour sa sortie dans --output-dir ; donnez "
          "-o SORTIE",
          kHint},
         {}},
        // After "--" too: a file called "-" is named ./-.
        {{"-o", "{d}/x.png", "--", "-"}, kConvertOk, {}, {}, {"x.png"}, {}, {}, "b.jpg"},
    });
}

TEST_F(ConventionsTest, StandardInputIsHeldWithinThePictureBudget) {
    // The limit is 2^18 = 262144 and the input 2^20 = 1048576 bytes, four times as much. The bytes
    // are no picture either, so the out-of-memory message shows that the limit stops the run
    // before the format is looked for.
    SetPictureSizeLimitForTesting(std::size_t(1) << 18);
    Check({
        {{"-", "-o", "{d}/x.png"}, kConvertInputFailed, {}, {"-: Mémoire insuffisante"}, {}, {},
         std::string(std::size_t(1) << 20, 'x')},
    });
    // The limit is not part of the fixture and TearDown does not touch it, so it has to be changed
    // back here, before another test runs in the same process.
    SetPictureSizeLimitForTesting(0);
}

// Rows here are refusals, dry runs or a failed input, so no picture bytes reach out, where Check
// would split them into lines. The dry run's line is expected in err, unlike in
// ADryRunSaysWhatItWouldWriteAndWritesNothing, because standard output is set aside for the
// picture.
TEST_F(ConventionsTest, DashOutputNeedsAFormatAndOneInputAndWritesOnlyThePicture) {
    const std::string refused = "corvelane-convert: ";
    Check({
        {{"{d}/a.jpg", "-o", "-"}, kConvertUsageError, {},
         {refused + "-o - demande --format EXT, le format à écrire sur la sortie standard", kHint}, {}},
        {{"{d}/a.jpg", "{d}/b.jpg", "-o", "-", "--format", "png"}, kConvertUsageError, {},
         {refused + "-o - prend une seule entrée", kHint}, {}},
        {{"{d}/a.jpg", "-o", "-", "--format", "png", "--output-dir", "{d}/out"}, kConvertUsageError, {},
         {refused + "-o - ne se combine pas avec --output-dir", kHint}, {}},
        {{"{d}/a.jpg", "-o", "-", "--format", "png", "--quality", "80"}, kConvertUsageError, {},
         {refused + "--quality ne s'applique pas au format PNG (seulement à JPEG, WebP, AVIF et JPEG XL)", kHint},
         {}},
        // A dry run's line goes to standard error, which is free.
        {{"--dry-run", "{d}/a.jpg", "-o", "-", "--format", "png"}, kConvertOk, {}, {"{d}/a.jpg -> -"}, {}},
        {{"--dry-run", "{d}/broken.jpg", "-o", "-", "--format", "png"}, kConvertInputFailed, {},
         {"{d}/broken.jpg: ce n'est pas un fichier JPEG"}, {}},
    });
}

// What -o - writes is what -o FILE writes, for every format, from a file or
// from standard input; a failed write is the input's failure, with its reason.
TEST_F(ConventionsTest, DashOutputWritesTheBytesOfTheFile) {
    const std::string photo = Contents(kPhoto);
    for (const TExportRow& row : AllExportRows()) {
        // Skips the leading dot: ".png" becomes "png", the spelling --format takes.
        const std::string format = row.extension + 1;
        SCOPED_TRACE(format);
        const std::string file = (root / ("x" + std::string(row.extension))).string();
        std::ostringstream out, err;
        // An ASSERT, since this file is the reference for the comparisons below; without it they
        // would mean nothing.
        ASSERT_EQ(RunConvert({"--contrast", "20", kPhoto, "-o", file}, out, err), kConvertOk) << err.str();
        ASSERT_TRUE(out.str().empty());
        for (const std::string& input : {kPhoto, std::string("-")}) {
            // Made anew for each input, because a stream that has been read stays at its end. When
            // the input is kPhoto the command has the path to read instead.
            std::istringstream in(photo);
            std::ostringstream picture, errors;
            // The same --contrast as for the file, so both runs do the same work. The comparison
            // is by bytes, so an encoder whose output varied from run to run would fail it.
            EXPECT_EQ(RunConvert({"--contrast", "20", input, "-o", "-", "--format", format}, picture, errors, false,
                                 {&in, {}}),
                      kConvertOk)
                << errors.str();
            EXPECT_EQ(errors.str(), "");
            // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps a mismatch from printing two
            // whole pictures as text.
            EXPECT_TRUE(picture.str() == Contents(file)) << input;
        }
    }
    std::ostringstream out, err;
    // Stands in for a standard output whose reader has gone away: the first write throws, with
    // EPIPE as the error code.
    const auto closed = [](const std::uint8_t*, std::size_t) {
        throw EWriteError("impossible d'écrire sur la sortie standard", EPIPE);
    };
    // No input stream is needed, as the photograph is read by its path.
    EXPECT_EQ(RunConvert({kPhoto, "-o", "-", "--format", "png"}, out, err, false, {nullptr, closed}),
              kConvertInputFailed);
    // With a writer given, the picture goes to it and not to out, so nothing may appear here even
    // though the run got as far as writing.
    EXPECT_EQ(out.str(), "");
    // Compared as one string, final newline included, which Lines would hide. The part after the
    // second colon is the reason for EPIPE, added to the text that the exception carried.
    EXPECT_EQ(err.str(), kPhoto + ": impossible d'écrire sur la sortie standard : le programme qui la lisait l'a "
                                  "fermée\n");
}

} // namespace
} // namespace corvelane
