#include "app/convert/convert_command.h"
#include "app/convert/convert_usage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>

#include <new>
#include <set>

#include "adjust/image_colorizer_engine.h"
#include "app/export/export_picture.h"
#include "app/user_messages.h"
#include "platform/budgets.h"
#include "platform/exceptions.h"
#include "platform/file_names.h"
#include "platform/load_pipeline.h"
#include "platform/picture_format.h"
#include "platform/row_bands.h"
#include "platform/streams.h"

namespace corvelane {

namespace {

constexpr const char* kProgram = kConvertProgram;
// The input and the output that stand for standard input and output.
constexpr const char* kStandardStream = "-";

// A refused command line: its message, printed after the program's name.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Adjustments {
    std::int32_t brightness = 0;
    std::int32_t contrast = 0;
    std::int32_t saturation = 0;
};

// What each job of a run is converted with: passed to it, never set for the
// process, so that side-by-side jobs and later runs see only their own.
enum class Verbosity { quiet, normal, verbose };

struct JobChoices {
    Adjustments values;
    bool keepOrientation = false;
    std::int64_t maxMegapixels = 0; // 0: the environment's or the default limit
    TSaveOptions save;
    Verbosity verbosity = Verbosity::normal;
    bool dryRun = false;       // read the input, write nothing
    bool skipExisting = false; // leave an output file that is there already
    const ConvertStandardStreams* standard = nullptr;
};

struct Job {
    std::string input;
    std::string output;
    TExportFormat format;
    bool fromStandardInput = false;
    bool toStandardOutput = false;
};

// A whole number in [low, high], or nothing.
std::optional<std::int32_t> ParseWhole(const std::string& text, std::int32_t low, std::int32_t high) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) return std::nullopt;
    return value;
}

// The sliders' range: values outside it are refused, not clamped, so that a
// typing error does not pass unnoticed.
std::int32_t ParseAdjustment(const std::string& option, const std::string& text) {
    if (const auto value = ParseWhole(text, -255, 255)) return *value;
    throw UsageError(option + " prend un nombre entier de -255 à 255, pas « " + text + " »");
}

std::int64_t ParseMaxMegapixels(const std::string& text) {
    if (const std::int64_t value = ParseMegapixels(text); value != 0) return value;
    throw UsageError("--max-megapixels prend un nombre entier de 1 à 1000000000, pas « " + text + " »");
}

// More threads than this would only wait on each other and the memory.
constexpr std::int32_t kMostJobs = 4096;

int ParseJobs(const std::string& text) {
    if (const auto value = ParseWhole(text, 1, kMostJobs)) return *value;
    if (const auto value = ParseWhole(text, INT32_MIN, 0))
        throw UsageError("--jobs prend un nombre entier d'au moins 1, pas « " + text + " »");
    throw UsageError("--jobs prend un nombre entier de 1 à " + std::to_string(kMostJobs) + ", pas « " + text +
                     " »");
}

// The long spellings name the same formats as the short ones.
std::string ShortSpelling(std::string extension) {
    std::string lower = extension;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string bare = !lower.empty() && lower.front() == '.' ? lower.substr(1) : lower;
    if (bare == "tiff") return "tif";
    if (bare == "jpeg" || bare == "jpe") return "jpg";
    return extension;
}

const TExportRow& RowForExtension(const std::string& extension, const std::string& what) {
    if (const TExportRow* row = FindExportRow(ShortSpelling(extension))) return *row;
    throw UsageError(what + " : aucun export n'écrit « " + extension + " » (un de " + SupportedExtensions() +
                     ")");
}

struct CommandLine {
    Adjustments values;
    std::vector<std::string> inputs;
    std::optional<std::string> output;
    std::optional<std::string> format;
    std::optional<std::string> outputDir;
    std::optional<int> jobs;
    std::optional<std::int64_t> maxMegapixels;
    bool keepOrientation = false;
    bool overwrite = false;
    bool help = false;
    bool version = false;
    bool quiet = false;
    bool verbose = false;
    bool dryRun = false;
    bool skipExisting = false;
    std::optional<std::string> filesFrom;
    bool nulSeparated = false; // the --files-from list's names end with NUL
    // The writers' choices, and which of their options were given, to
    // refuse those the output's format has no use for.
    TSaveOptions save;
    std::set<std::string> saveOptionsGiven;
};

int ParseQuality(const std::string& text) {
    if (const auto value = ParseWhole(text, kLowestQuality, kHighestQuality)) return *value;
    throw UsageError("--quality prend un nombre entier de " + std::to_string(kLowestQuality) + " à " +
                     std::to_string(kHighestQuality) + ", pas « " + text + " »");
}

TChromaSubsampling ParseChroma(const std::string& text) {
    if (text == "420") return TChromaSubsampling::cs420;
    if (text == "444") return TChromaSubsampling::cs444;
    throw UsageError("--chroma prend 420 ou 444, pas « " + text + " »");
}

int ParsePngLevel(const std::string& text) {
    if (const auto value = ParseWhole(text, kLowestPngLevel, kHighestPngLevel)) return *value;
    throw UsageError("--png-level prend un nombre entier de " + std::to_string(kLowestPngLevel) + " à " +
                     std::to_string(kHighestPngLevel) + ", pas « " + text + " »");
}

TTiffCompression ParseCompression(const std::string& text) {
    if (text == "none") return TTiffCompression::tcNone;
    if (text == "lzw") return TTiffCompression::tcLzw;
    if (text == "deflate") return TTiffCompression::tcDeflate;
    throw UsageError("--compression prend none, lzw ou deflate, pas « " + text + " »");
}

// The writers' options and the formats each applies to.
struct SaveOptionUse {
    const char* name;
    std::vector<TExportFormat> formats;
    const char* formatNames; // as the refusal names them
};
const std::vector<SaveOptionUse>& SaveOptionUses() {
    using F = TExportFormat;
    static const std::vector<SaveOptionUse> uses = {
        {"--quality", {F::efJPG, F::efWEBP, F::efAVIF, F::efJXL}, "JPEG, WebP, AVIF et JPEG XL"},
        {"--lossless", {F::efWEBP, F::efAVIF, F::efJXL}, "WebP, AVIF et JPEG XL"},
        {"--chroma", {F::efJPG}, "JPEG"},
        {"--progressive", {F::efJPG}, "JPEG"},
        {"--png-level", {F::efPNG}, "PNG"},
        {"--compression", {F::efTIF}, "TIFF"},
    };
    return uses;
}

// An option the output's format has no use for is refused, not ignored:
// the user meant something by it.
void CheckSaveOptionsApply(const CommandLine& line, const TExportRow& row) {
    for (const SaveOptionUse& use : SaveOptionUses()) {
        if (line.saveOptionsGiven.count(use.name) == 0) continue;
        if (std::find(use.formats.begin(), use.formats.end(), row.format) == use.formats.end())
            throw UsageError(std::string(use.name) + " ne s'applique pas au format " + row.entry().name +
                             " (seulement à " + use.formatNames + ")");
    }
    if (line.saveOptionsGiven.count("--quality") != 0 && line.save.Lossless)
        throw UsageError("--quality et --lossless s'excluent : une image sans perte n'a pas de qualité");
}

// The short spellings, and the long names they stand for.
std::string LongName(const std::string& name) {
    static const std::map<std::string, std::string> shortNames = {
        {"-o", "--output"}, {"-j", "--jobs"}, {"-q", "--quiet"}, {"-v", "--verbose"}, {"-0", "--null"}};
    const auto it = shortNames.find(name);
    return it != shortNames.end() ? it->second : name;
}

// The short options that take a value, which may follow them at once
// ("-j4", "-oout.png"), as getopt reads them.
bool ShortWithValue(const std::string& arg) {
    return arg.size() > 2 && arg[1] != '-' && (arg.compare(0, 2, "-o") == 0 || arg.compare(0, 2, "-j") == 0);
}

CommandLine Parse(const std::vector<std::string>& args) {
    CommandLine line;
    bool optionsEnded = false;
    // Options given once at most, as their long names: a second value would
    // silently win over the first.
    std::set<std::string> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            line.inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            line.help = true;
            continue;
        }
        if (arg == "--version") {
            line.version = true;
            continue;
        }
        // "--name value" or "--name=value"; "-j N" or "-jN".
        std::string name = arg, value;
        bool inlineValue = false;
        if (const auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        } else if (ShortWithValue(arg)) {
            name = arg.substr(0, 2);
            value = arg.substr(2);
            inlineValue = true;
        }
        const auto takeValue = [&]() -> std::string {
            if (inlineValue) return value;
            if (i + 1 >= args.size()) throw UsageError(name + " demande une valeur");
            return args[++i];
        };
        const std::string longName = LongName(name);
        if (!given.insert(longName).second) throw UsageError(name + " est donnée deux fois");
        const auto once = [&](std::optional<std::string>& slot) { slot = takeValue(); };
        const auto flag = [&] {
            if (inlineValue) throw UsageError(name + " ne prend pas de valeur");
            return true;
        };
        if (name == "--brightness")
            line.values.brightness = ParseAdjustment(name, takeValue());
        else if (name == "--contrast")
            line.values.contrast = ParseAdjustment(name, takeValue());
        else if (name == "--saturation")
            line.values.saturation = ParseAdjustment(name, takeValue());
        else if (name == "-o" || name == "--output")
            once(line.output);
        else if (name == "--format")
            once(line.format);
        else if (name == "--output-dir")
            once(line.outputDir);
        else if (name == "-j" || name == "--jobs")
            line.jobs = ParseJobs(takeValue());
        else if (name == "-q" || name == "--quiet")
            line.quiet = flag();
        else if (name == "-v" || name == "--verbose")
            line.verbose = flag();
        else if (name == "--dry-run")
            line.dryRun = flag();
        else if (name == "--skip-existing")
            line.skipExisting = flag();
        else if (name == "--files-from")
            once(line.filesFrom);
        else if (name == "-0" || name == "--null")
            line.nulSeparated = flag();
        else if (name == "--max-megapixels")
            line.maxMegapixels = ParseMaxMegapixels(takeValue());
        else if (name == "--keep-orientation")
            line.keepOrientation = flag();
        else if (name == "--overwrite")
            line.overwrite = flag();
        else if (name == "--quality")
            line.save.Quality = ParseQuality(takeValue());
        else if (name == "--lossless")
            line.save.Lossless = flag();
        else if (name == "--chroma")
            line.save.Chroma = ParseChroma(takeValue());
        else if (name == "--progressive")
            line.save.Progressive = flag();
        else if (name == "--png-level")
            line.save.PngLevel = ParsePngLevel(takeValue());
        else if (name == "--compression")
            line.save.TiffCompression = ParseCompression(takeValue());
        else
            throw UsageError("option inconnue " + arg);
        for (const SaveOptionUse& use : SaveOptionUses())
            if (longName == use.name) line.saveOptionsGiven.insert(longName);
    }
    if (line.quiet && line.verbose) throw UsageError("--quiet et --verbose s'excluent");
    if (line.nulSeparated && !line.filesFrom) throw UsageError("-0 ne s'emploie qu'avec --files-from");
    return line;
}

// The whole text of a --files-from list: the file, or standard input for
// "-". One that cannot be read is refused with its reason, before any work.
std::string ReadList(const std::string& source, std::istream* in) {
    const auto refuse = [&](int error) {
        const char* reason = error != 0 ? SystemErrorReason(error) : nullptr;
        throw UsageError("--files-from " + source + " : impossible de lire la liste" +
                         (reason != nullptr ? std::string(" : ") + reason : std::string()));
    };
    std::string text;
    if (source == kStandardStream) {
        if (in == nullptr) return text;
        text.assign(std::istreambuf_iterator<char>(*in), std::istreambuf_iterator<char>());
        if (in->bad()) refuse(0);
        return text;
    }
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) refuse(errno);
    const auto fail = [&](int error) {
        ::close(fd);
        refuse(error);
    };
    struct stat status {};
    if (::fstat(fd, &status) != 0) fail(errno);
    // read() on a folder fails with EISDIR on Linux, but not everywhere.
    if (S_ISDIR(status.st_mode)) fail(EISDIR);
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

// Adds the names of the --files-from list after those of the command line:
// one a line (the last line's newline may be missing) or, with -0, each
// ended by NUL; an empty one is no name. Standard input is read once: it
// cannot be both the list and a picture, nor two pictures.
void AddListedInputs(CommandLine& line, std::istream* in) {
    if (line.filesFrom) {
        const std::string text = ReadList(*line.filesFrom, in);
        const char separator = line.nulSeparated ? '\0' : '\n';
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find(separator, start);
            if (end == std::string::npos) end = text.size();
            if (end > start) line.inputs.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }
    const auto standardInputs = std::count(line.inputs.begin(), line.inputs.end(), kStandardStream);
    if (line.filesFrom == kStandardStream && standardInputs > 0)
        throw UsageError("--files-from - lit la liste sur l'entrée standard, qui ne peut être aussi l'image « - »");
    if (standardInputs > 1) throw UsageError("« - » est donnée deux fois : l'entrée standard ne se lit qu'une fois");
}

// An output that is its own input would replace the original with its
// adjusted copy: refused unless --overwrite says it is meant.
void CheckNotOwnInput(const Job& job, bool overwrite) {
    std::error_code ec;
    if (job.fromStandardInput || job.toStandardOutput) return;
    if (overwrite || !std::filesystem::equivalent(job.input, job.output, ec)) return;
    throw UsageError(job.output + " est l'entrée elle-même : la convertir la remplacerait ; "
                                  "donnez --overwrite pour l'accepter");
}

std::vector<Job> PlanOutputs(const CommandLine& line) {
    if (line.inputs.empty()) throw UsageError("aucune image d'entrée");
    std::vector<Job> jobs;
    // The bytes of standard output have no name whose extension would
    // choose their format: --format names it.
    if (line.output == kStandardStream) {
        if (line.outputDir) throw UsageError("-o - ne se combine pas avec --output-dir");
        if (!line.format) throw UsageError("-o - demande --format EXT, le format à écrire sur la sortie standard");
        if (line.inputs.size() != 1) throw UsageError("-o - prend une seule entrée");
        const TExportRow& row = RowForExtension(*line.format, "--format");
        CheckSaveOptionsApply(line, row);
        jobs.push_back({line.inputs.front(), kStandardStream, row.format});
        return jobs;
    }
    if (line.output) {
        if (line.format || line.outputDir)
            throw UsageError("-o ne se combine ni avec --format ni avec --output-dir");
        if (line.inputs.size() != 1)
            throw UsageError("-o prend une seule entrée ; pour plusieurs, --format et --output-dir");
        const TExportRow& row = RowForExtension(ExtractFileExt(*line.output), "-o " + *line.output);
        CheckSaveOptionsApply(line, row);
        jobs.push_back({line.inputs.front(), *line.output, row.format});
        return jobs;
    }
    if (!line.format || !line.outputDir)
        throw UsageError("donnez -o SORTIE, ou --format EXT et --output-dir DOSSIER");
    // Its output would need a name that standard input does not have.
    if (std::find(line.inputs.begin(), line.inputs.end(), kStandardStream) != line.inputs.end())
        throw UsageError("« - » (l'entrée standard) n'a pas de nom pour sa sortie dans --output-dir ; "
                         "donnez -o SORTIE");
    const TExportRow& row = RowForExtension(*line.format, "--format");
    CheckSaveOptionsApply(line, row);
    // The names end as the option spells the format (".tiff" for tiff).
    std::string extension = *line.format;
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension.front() != '.') extension.insert(extension.begin(), '.');
    std::error_code ec;
    if (!std::filesystem::is_directory(*line.outputDir, ec) && ec.value() != ENOENT) {
        const char* reason = ec ? SystemErrorReason(ec.value()) : nullptr;
        throw UsageError("--output-dir " + *line.outputDir + " n'est pas un dossier" +
                         (reason != nullptr ? std::string(" : ") + reason : std::string()));
    }
    // Each input's name with the format's extension, in the output folder;
    // two inputs of the same name would overwrite each other.
    std::map<std::string, std::string> written; // output -> input
    for (const std::string& input : line.inputs) {
        const std::string name = ExportDialogFileName(input, extension);
        const std::string output = (std::filesystem::path(*line.outputDir) / name).string();
        const auto [it, fresh] = written.emplace(output, input);
        if (!fresh)
            throw UsageError(it->second + " et " + input + " seraient tous deux écrits dans " + output);
        jobs.push_back({input, output, row.format});
    }
    return jobs;
}

// Makes the missing folders of --output-dir, parents first, as mkdir -p
// does; one made meanwhile by another run is as good. A failure removes
// those this run made, so that a refused command line leaves nothing.
// A dry run makes none: it asks whether the nearest folder that exists
// would let them be made.
void MakeOutputDir(const std::string& folder, bool dryRun) {
    std::string trimmed = folder;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    std::vector<std::filesystem::path> missing; // deepest first
    std::error_code ec;
    for (std::filesystem::path p = trimmed; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    const auto refuse = [&](int error) {
        const char* reason = SystemErrorReason(error);
        throw UsageError("--output-dir " + folder + " : impossible de créer le dossier" +
                         (reason != nullptr ? std::string(" : ") + reason : std::string()));
    };
    if (dryRun) {
        if (missing.empty()) return;
        const std::filesystem::path nearest = missing.back().parent_path();
        for (const std::filesystem::path& p : missing)
            if (p.filename().string().size() > NAME_MAX) refuse(ENAMETOOLONG);
        if (::access(nearest.empty() ? "." : nearest.c_str(), W_OK | X_OK) != 0) refuse(errno);
        return;
    }
    std::vector<std::filesystem::path> made;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) == 0) {
            made.push_back(*it);
            continue;
        }
        const int error = errno;
        if (error == EEXIST && std::filesystem::is_directory(*it, ec)) continue;
        for (auto back = made.rbegin(); back != made.rend(); ++back)
            ::rmdir(back->c_str());
        refuse(error);
    }
}

std::vector<Job> PlanJobs(const CommandLine& line) {
    std::vector<Job> jobs = PlanOutputs(line);
    for (Job& job : jobs) {
        job.fromStandardInput = job.input == kStandardStream;
        job.toStandardOutput = job.output == kStandardStream;
    }
    // --skip-existing leaves an output that is its own input as it is.
    for (const Job& job : jobs)
        CheckNotOwnInput(job, line.overwrite || line.skipExisting);
    return jobs;
}

// The window's road: the file loaded into the adjustable picture, rendered
// with the slider values, copied into an export pane by convert, exported.
// A file read only in part is converted as the window shows it, with a
// warning line in `lines`.
// One line, as the window shows one notice, however many frames say it;
// none with --quiet.
TLoadWarningEvent WarningLine(const Job& job, const JobChoices& choices, std::vector<std::string>& lines) {
    if (choices.verbosity == Verbosity::quiet) return [](TObject*, const std::string&) {};
    return [&, warned = false](TObject*, const std::string& warning) mutable {
        if (warned) return;
        warned = true;
        lines.push_back(job.input + ": avertissement : " + LoadWarningReason(warning));
    };
}

// The picture on standard input, read whole (a pipe cannot be read twice,
// nor asked its size) and held against the job's picture budget as it
// comes, so that one larger than the budget is refused before it fills the
// memory. The reader is the registered format whose signature its first
// bytes show, since there is no extension.
std::unique_ptr<TGraphic> LoadStandardInput(std::istream* in, const TLoadOptions& options) {
    constexpr std::size_t kChunk = std::size_t(1) << 16;
    std::vector<std::uint8_t> bytes;
    TPictureMemory held;
    while (in != nullptr && in->good()) {
        if (bytes.size() + kChunk > bytes.capacity()) {
            // The new block is reserved while the old one is still held,
            // as both are while the vector moves.
            const std::size_t capacity = std::max(bytes.capacity() * 2, bytes.size() + kChunk);
            TPictureMemory grown(capacity);
            bytes.reserve(capacity);
            held = std::move(grown);
        }
        const std::size_t before = bytes.size();
        bytes.resize(before + kChunk);
        in->read(reinterpret_cast<char*>(bytes.data() + before), static_cast<std::streamsize>(kChunk));
        bytes.resize(before + static_cast<std::size_t>(in->gcount()));
    }
    if (in != nullptr && in->bad()) throw EReadError("l'entrée standard n'a pas pu être lue");
    if (bytes.empty()) throw EInvalidGraphic("l'entrée standard est vide");
    const TPictureFormat* format = TPicture::FormatOfContent(bytes.data(), bytes.size());
    if (format == nullptr) throw EInvalidGraphic("l'entrée standard n'est une image d'aucun format connu");
    TMemoryStream stream(std::move(bytes));
    std::unique_ptr<TGraphic> graphic = LoadPictureFromStream(format->reader.create(), stream, options);
    if (graphic->Empty() || graphic->Width() <= 0 || graphic->Height() <= 0)
        throw EInvalidGraphic(TMessageCode::NoPixelsInFile, Format(msg::NoPixelsInFile, {kStandardStream}),
                              {kStandardStream});
    return graphic;
}

// The picture's bytes, as the export writes them into a file, in one piece
// to standard output once they are whole.
void ExportToStandardOutput(const Job& job, const TPicture& pane, const JobChoices& choices) {
    TMemoryStream bytes;
    ExportPictureToStream(job.format, pane, bytes, {}, choices.save);
    choices.standard->writePicture(bytes.Memory(), bytes.Bytes().size());
}

void Convert(const Job& job, const JobChoices& choices, std::vector<std::string>& lines) {
    const Adjustments& values = choices.values;
    TImageColorizerEngine engine;
    engine.SetPicBrightness(values.brightness);
    engine.SetPicContrast(values.contrast);
    engine.SetPicSaturation(values.saturation);
    engine.PictureOriginal().OnLoadWarning = WarningLine(job, choices, lines);
    TLoadOptions options;
    options.KeepOrientation = choices.keepOrientation;
    if (job.fromStandardInput) {
        options.Warning = WarningLine(job, choices, lines);
        engine.PictureOriginal().SetGraphic(LoadStandardInput(choices.standard->in, options));
    } else {
        engine.PictureOriginal().LoadFromFile(job.input, options);
    }
    TPicture pane;
    pane.Assign(&engine.PictureAdjusted());
    if (job.toStandardOutput)
        ExportToStandardOutput(job, pane, choices);
    else
        ExportPicture(job.format, pane, job.output, {}, choices.save);
    if (choices.verbosity == Verbosity::verbose) lines.push_back(job.input + " -> " + job.output);
}

// A dry run's check of an input: the load a conversion starts with, through
// the same reader, signature test and size guard, so that it fails and
// warns as the conversion would. The readers decode whole: there is no
// cheaper road to "opens as far as its size" that holds for every format.
void CheckInput(const Job& job, const JobChoices& choices, std::vector<std::string>& lines) {
    TLoadOptions options;
    options.KeepOrientation = choices.keepOrientation;
    options.Warning = WarningLine(job, choices, lines);
    if (job.fromStandardInput)
        LoadStandardInput(choices.standard->in, options);
    else
        LoadPicture(job.input, options);
}

// What one input's conversion reports: its warning and error lines, as
// said (the reporter escapes them), and whether it failed.
struct Outcome {
    std::vector<std::string> lines;
    // A dry run's "INPUT -> OUTPUT", for standard output.
    std::optional<std::string> planned;
    bool failed = false;
};

// Hands back the memory one picture freed, once it and its exception are
// gone (see ReturnFreedMemory), in the worker that converted it.
struct FreedMemoryReturned {
    FreedMemoryReturned() = default;
    FreedMemoryReturned(const FreedMemoryReturned&) = delete;
    FreedMemoryReturned& operator=(const FreedMemoryReturned&) = delete;
    ~FreedMemoryReturned() { ReturnFreedMemory(); }
};

Outcome ConvertReporting(const Job& job, const JobChoices& choices, TProcessorBudget processors) {
    // First, so that it runs last.
    const FreedMemoryReturned returned;
    // Each conversion is bounded by what it holds itself, one at a time or
    // side by side, by the run's pixel-count limit, and its row loops by
    // its share of the processors.
    TPictureMemoryScope own(std::make_shared<TPictureBudget>(choices.maxMegapixels), processors);
    Outcome outcome;
    try {
        // Asked when its turn comes, not when the run starts, so that
        // another run's outputs written meanwhile count too.
        std::error_code ec;
        if (choices.skipExisting && !job.toStandardOutput && std::filesystem::is_regular_file(job.output, ec)) {
            if (choices.verbosity == Verbosity::verbose)
                outcome.lines.push_back(job.input + " -> " + job.output + " : déjà là");
            return outcome;
        }
        if (choices.dryRun) {
            CheckInput(job, choices, outcome.lines);
            outcome.planned = job.input + " -> " + job.output;
        } else {
            Convert(job, choices, outcome.lines);
        }
        return outcome;
    } catch (const std::bad_alloc&) {
        outcome.lines.push_back(job.input + ": " + msg::OutOfMemory);
    } catch (const std::exception& e) {
        outcome.lines.push_back(job.input + ": " + FailureLineText(e));
    } catch (...) {
        outcome.lines.push_back(job.input + ": erreur inconnue");
    }
    outcome.failed = true;
    return outcome;
}

// Without --jobs: one input a processor of the process's budget, but never
// more at once than free memory holds the picture budget of each (a
// conversion may use all of its own budget), so that running side by side
// never fails an input that one at a time would have converted.
int DefaultJobs() {
    const int jobs = ProcessProcessorBudget().processors;
    if (const std::optional<std::uint64_t> available = FreeMemoryNow())
        return static_cast<int>(std::clamp<std::uint64_t>(*available / PictureSizeLimit(), 1, std::uint64_t(jobs)));
    return jobs;
}

// The batch's error lines in input order and, on a terminal, a line that
// counts the inputs done ("[12/50] photo.jpg"), rewritten in place and
// cleared before each error so that the errors read as the plain output.
// Every line is printed here, its names' control characters escaped, so
// that one failure is one line whatever its file is called.
class Reporter {
public:
    Reporter(std::ostream& out, std::ostream& err, std::size_t total, bool progress)
        : out_(out), err_(err), total_(total), progress_(progress && total > 1) {}

    void Done(std::size_t index, const Job& job, const Outcome& outcome) {
        // Standard output holds only the picture's bytes when it receives them.
        if (outcome.planned)
            (job.toStandardOutput ? err_ : out_) << EscapeControlCharacters(*outcome.planned) << "\n" << std::flush;
        if (progress_) err_ << "\r\x1b[K";
        for (const std::string& line : outcome.lines)
            err_ << EscapeControlCharacters(line) << "\n";
        if (progress_) {
            err_ << "[" << index + 1 << "/" << total_ << "] "
                 << EscapeControlCharacters(ExtractFileName(job.input));
            if (index + 1 == total_) err_ << "\n";
        }
        err_.flush();
    }

private:
    std::ostream& out_;
    std::ostream& err_;
    std::size_t total_;
    bool progress_;
};

// Converts every job, `jobs` at a time; reports each in input order as soon
// as it and those before it are done. Returns whether one failed.
bool ConvertAll(const std::vector<Job>& batch, const JobChoices& choices, int jobs, Reporter& reporter) {
    bool failed = false;
    const auto report = [&](std::size_t i, const Outcome& outcome) {
        failed |= outcome.failed;
        reporter.Done(i, batch[i], outcome);
    };
    const int workers = static_cast<int>(std::min<std::size_t>(std::size_t(std::max(jobs, 1)), batch.size()));
    // The processors are shared out once: by the inputs converted side by
    // side, not again by each picture's own row loops.
    const TProcessorBudget share = ProcessProcessorBudget().Shared(workers);
    if (workers <= 1) {
        for (std::size_t i = 0; i < batch.size(); ++i)
            report(i, ConvertReporting(batch[i], choices, share));
        return failed;
    }
    std::vector<std::optional<Outcome>> results(batch.size());
    std::mutex mutex;
    std::condition_variable finished;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < batch.size();) {
            Outcome outcome = ConvertReporting(batch[i], choices, share);
            const std::lock_guard lock(mutex);
            results[i] = std::move(outcome);
            finished.notify_all();
        }
    };
    {
        // Fewer threads than asked for: those that started do it all.
        const TWorkerThreads pool(workers, work);
        if (pool.Started() == 0) work();
        for (std::size_t i = 0; i < batch.size(); ++i) {
            std::unique_lock lock(mutex);
            finished.wait(lock, [&] { return results[i].has_value(); });
            const Outcome outcome = std::move(*results[i]);
            lock.unlock();
            report(i, outcome);
        }
    }
    return failed;
}

} // namespace

int RunConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress,
               const ConvertStandardStreams& standard) {
    CommandLine line;
    std::vector<Job> jobs;
    try {
        line = Parse(args);
        if (line.help) {
            out << ConvertUsage();
            return kConvertOk;
        }
        if (line.version) {
            out << kProgram << " " << CORVELANE_VERSION << "\n";
            return kConvertOk;
        }
        AddListedInputs(line, standard.in);
        jobs = PlanJobs(line);
        if (line.outputDir) MakeOutputDir(*line.outputDir, line.dryRun);
    } catch (const UsageError& e) {
        err << kProgram << ": " << EscapeControlCharacters(e.what()) << "\n"
            << "Essayez « " << kProgram << " --help ».\n";
        return kConvertUsageError;
    }
    JobChoices choices{line.values, line.keepOrientation, line.maxMegapixels.value_or(0), line.save};
    choices.verbosity = line.quiet ? Verbosity::quiet : line.verbose ? Verbosity::verbose : Verbosity::normal;
    choices.dryRun = line.dryRun;
    choices.skipExisting = line.skipExisting;
    ConvertStandardStreams streams = standard;
    if (!streams.writePicture)
        streams.writePicture = [&out](const std::uint8_t* data, std::size_t size) {
            if (!out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size)).flush())
                throw EWriteError(msg::WriteError);
        };
    choices.standard = &streams;
    Reporter reporter(out, err, jobs.size(), progress && !line.quiet);
    const bool failed = ConvertAll(jobs, choices, line.jobs.value_or(DefaultJobs()), reporter);
    return failed ? kConvertInputFailed : kConvertOk;
}

} // namespace corvelane
