#pragma once
// The parts of a file name. The separator is '/' alone: on this system a
// backslash is an ordinary character of a file name, so every part of the
// program splits paths here, by that one rule.

#include <string>

namespace corvelane {

// Where the name part of a path starts: just after its last '/', or 0.
std::string::size_type FileNameStart(const std::string& path);
// The text of a path after its last separator.
std::string ExtractFileName(const std::string& path);
// The folder of a path without its trailing separator, except at the root
// ("/"), which keeps it; empty for a bare name.
std::string ExtractFileDir(const std::string& path);
// From the last period of the name part on, period included; empty when the
// name has none.
std::string ExtractFileExt(const std::string& path);

// What a save dialog proposes from the file the picture came from: its
// folder, as ExtractFileDir gives it (empty when there is no such file), and
// its name without the folder with its extension replaced by `extension`
// (added when it has none). With no file the name is kUntitled and the
// extension: a visible name, where the extension alone would make a file
// hidden from the user.
inline constexpr const char* kUntitled = "Sans titre";
std::string ExportDialogFolder(const std::string& sourceFileName);
std::string ExportDialogFileName(const std::string& sourceFileName, const std::string& extension);

// Whether two names reach the same file: the same device and inode, also
// through another path or a link. False when either does not exist.
bool IsSameFile(const std::string& a, const std::string& b);

} // namespace corvelane
