#pragma once
// Our help system in place of the old HTML Help: HtmlHelpA opens the help
// viewer on a compiled help file (.chm). Commands:
//   HH_DISPLAY_INDEX  the viewer with the file's index shown, on its default topic;
//   HH_HELP_CONTEXT   the topic of a context number (context 0 and unknown
//                     numbers give the default topic);
//   HH_CLOSE_ALL      closes every help window (file and data unused).
// A bare file name is looked for in the current folder first, then in the
// program's own folder, so help works whatever folder the program started
// from. A missing or unreadable file is reported in a French message box.

#include <cstdint>
#include <string>

class QWidget;

namespace corvelane {

class HelpViewer;

constexpr unsigned HH_DISPLAY_TOPIC = 0;
constexpr unsigned HH_DISPLAY_INDEX = 2;
constexpr unsigned HH_HELP_CONTEXT = 15;
constexpr unsigned HH_CLOSE_ALL = 18;

// Returns the viewer's window, or null when nothing was opened (an unknown
// command, a missing file, HH_CLOSE_ALL).
QWidget* HtmlHelpA(QWidget* owner, const std::string& file, unsigned command, std::uintptr_t data);

// Where HtmlHelpA finds file: a bare name in the current folder, else in the
// program's folder, else in the installed data folder (share/corvelane
// beside the program's bin folder, wherever the whole was installed). A name
// with a folder part stands as it is, except that a file missing from the
// program's folder is looked for in the data folder too (the F1 key names
// the program's folder). The name itself when none exists.
std::string ResolveHelpFile(const std::string& file);

// The installed data folder, from the program's folder.
std::string InstalledDataFolder();

// The help windows open now (for tests).
int OpenHelpWindowCount();

} // namespace corvelane
