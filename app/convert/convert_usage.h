#pragma once
// The converter's --help text and what it shares with the option parsing.

#include <string>

namespace corvelane {

inline constexpr const char* kConvertProgram = "corvelane-convert";

// The extensions the converter writes, as --help and the refusals list
// them ("bmp, gif, …"), from the export rows.
std::string SupportedExtensions();

} // namespace corvelane
