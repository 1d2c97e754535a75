#pragma once
// corvelane-convert: opens pictures through the format registry, renders
// them with brightness, contrast and saturation as the main window's
// sliders do, and writes each through the export row of its output's
// extension, so that its files are those the window's export commands write
// for the same picture and slider values.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace corvelane {

// Exit statuses: every input converted; at least one input failed (the
// others were still converted); the command line was refused (nothing was
// converted).
inline constexpr int kConvertOk = 0;
inline constexpr int kConvertInputFailed = 1;
inline constexpr int kConvertUsageError = 2;

// Standard input and output as the converter reads and writes pictures and
// lists on them: the process's own in the program, a test's otherwise.
struct ConvertStandardStreams {
    // What the input `-` and `--files-from -` read; null: nothing (empty).
    std::istream* in = nullptr;
    // Writes all the bytes of the picture `-o -` makes, or raises the
    // platform's EWriteError with the system's error number; unset: they
    // go to RunConvert's out.
    std::function<void(const std::uint8_t* data, std::size_t size)> writePicture;
};

// Runs the converter on the arguments that follow the program name. The
// picture formats must be registered. Help goes to out; errors go to err,
// one line each in input order: "INPUT: " and the exception's text for a
// failing input. progress (standard error is a terminal) adds a line that
// counts the inputs done.
int RunConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               bool progress = false, const ConvertStandardStreams& standard = {});

// The text of --help.
std::string ConvertUsage();

} // namespace corvelane
