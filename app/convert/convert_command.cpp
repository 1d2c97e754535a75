#include "app/convert/convert_command.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "adjust/image_colorizer_engine.h"
#include "app/export/export_picture.h"

namespace corvelane {

namespace {

constexpr const char* kProgram = "corvelane-convert";

// A refused command line: its message, printed after the program's name.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Adjustments {
    std::int32_t brightness = 0;
    std::int32_t contrast = 0;
    std::int32_t saturation = 0;
};

struct Job {
    std::string input;
    std::string output;
    TExportFormat format;
};

// The sliders' range: values outside it are refused, not clamped, so that a
// typing error does not pass unnoticed.
std::int32_t ParseAdjustment(const std::string& option, const std::string& text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < -255 || value > 255)
        throw UsageError(option + " takes a whole number from -255 to 255, not \"" + text + "\"");
    return value;
}

std::string SupportedExtensions() {
    std::string list;
    for (const TExportRow& row : AllExportRows())
        list += (list.empty() ? "" : ", ") + std::string(row.extension + 1);
    return list;
}

const TExportRow& RowForExtension(const std::string& extension, const std::string& what) {
    if (const TExportRow* row = FindExportRow(extension)) return *row;
    throw UsageError(what + ": no export writes \"" + extension + "\" (one of " + SupportedExtensions() +
                     ")");
}

struct CommandLine {
    Adjustments values;
    std::vector<std::string> inputs;
    std::optional<std::string> output;
    std::optional<std::string> format;
    std::optional<std::string> outputDir;
    bool help = false;
};

CommandLine Parse(const std::vector<std::string>& args) {
    CommandLine line;
    bool optionsEnded = false;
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
        // "--name value" or "--name=value".
        std::string name = arg, value;
        bool inlineValue = false;
        if (const auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        const auto takeValue = [&]() -> std::string {
            if (inlineValue) return value;
            if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
            return args[++i];
        };
        const auto once = [&](std::optional<std::string>& slot) {
            if (slot) throw UsageError(name + " is given twice");
            slot = takeValue();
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
        else
            throw UsageError("unknown option " + arg);
    }
    return line;
}

std::string Extension(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::vector<Job> PlanJobs(const CommandLine& line) {
    if (line.inputs.empty()) throw UsageError("no input picture given");
    std::vector<Job> jobs;
    if (line.output) {
        if (line.format || line.outputDir)
            throw UsageError("-o cannot be combined with --format or --output-dir");
        if (line.inputs.size() != 1)
            throw UsageError("-o takes one input; use --format and --output-dir for several");
        const TExportRow& row = RowForExtension(Extension(*line.output), "-o " + *line.output);
        jobs.push_back({line.inputs.front(), *line.output, row.format});
        return jobs;
    }
    if (!line.format || !line.outputDir)
        throw UsageError("give -o OUTPUT, or --format EXT and --output-dir DIR");
    const TExportRow& row = RowForExtension(*line.format, "--format");
    std::error_code ec;
    if (!std::filesystem::is_directory(*line.outputDir, ec))
        throw UsageError("--output-dir " + *line.outputDir + " is not a folder");
    // Each input's name with the format's extension, in the output folder;
    // two inputs of the same name would overwrite each other.
    std::map<std::string, std::string> written; // output -> input
    for (const std::string& input : line.inputs) {
        const std::string name =
            ExportDialogFileName(std::filesystem::path(input).filename().string(), row.extension);
        const std::string output = (std::filesystem::path(*line.outputDir) / name).string();
        const auto [it, fresh] = written.emplace(output, input);
        if (!fresh) throw UsageError(it->second + " and " + input + " would both be written to " + output);
        jobs.push_back({input, output, row.format});
    }
    return jobs;
}

// The window's road: the file loaded into the adjustable picture, rendered
// with the slider values, copied into an export pane by convert, exported.
void Convert(const Job& job, const Adjustments& values) {
    TImageColorizerEngine engine;
    engine.SetPicBrightness(values.brightness);
    engine.SetPicContrast(values.contrast);
    engine.SetPicSaturation(values.saturation);
    engine.PictureOriginal().LoadFromFile(job.input);
    TPicture pane;
    pane.Assign(&engine.PictureAdjusted());
    ExportPicture(job.format, pane, job.output);
}

} // namespace

std::string ConvertUsage() {
    return std::string("Usage: ") + kProgram +
           " [--brightness N] [--contrast N] [--saturation N] INPUT -o OUTPUT\n"
           "       " +
           kProgram +
           " [--brightness N] [--contrast N] [--saturation N] INPUT... --format EXT --output-dir DIR\n"
           "\n"
           "Opens each INPUT picture (JPEG and every other format the program reads),\n"
           "adjusts it as the program's three sliders do and writes it as the program's\n"
           "export commands do: the same bytes for the same picture and values.\n"
           "\n"
           "  --brightness N   brightness, a whole number from -255 to 255 (default 0)\n"
           "  --contrast N     contrast, -255 to 255 (default 0)\n"
           "  --saturation N   saturation, -255 to 255 (default 0)\n"
           "  -o OUTPUT        the file to write for the one INPUT; its extension\n"
           "                   chooses the format\n"
           "  --format EXT     the format for every INPUT: " +
           SupportedExtensions() +
           "\n"
           "                   (ico: the icon window's save, the picture squeezed\n"
           "                   into 32 x 32 pixels)\n"
           "  --output-dir DIR the folder that receives each INPUT's name with EXT;\n"
           "                   two inputs of the same name are refused\n"
           "  -h, --help       shows this text\n"
           "\n"
           "An existing output file is replaced, and only once the new one is whole.\n"
           "A failing INPUT is reported as \"INPUT: reason\" on standard error and the\n"
           "others are still converted.\n"
           "Exit status: 0 when every input was converted, 1 when one failed, 2 when\n"
           "the command line was refused.\n";
}

int RunConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CommandLine line;
    std::vector<Job> jobs;
    try {
        line = Parse(args);
        if (line.help) {
            out << ConvertUsage();
            return kConvertOk;
        }
        jobs = PlanJobs(line);
    } catch (const UsageError& e) {
        err << kProgram << ": " << e.what() << "\n"
            << "Try '" << kProgram << " --help'.\n";
        return kConvertUsageError;
    }
    int status = kConvertOk;
    for (const Job& job : jobs) {
        try {
            Convert(job, line.values);
        } catch (const std::exception& e) {
            err << job.input << ": " << e.what() << "\n";
            status = kConvertInputFailed;
        } catch (...) {
            err << job.input << ": unknown error\n";
            status = kConvertInputFailed;
        }
    }
    return status;
}

} // namespace corvelane
