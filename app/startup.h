#pragma once
// Start-up: the picture formats, the title and the six objects of the
// program, each held in its global reference from start-up to the end.

#include <iosfwd>
#include <string>
#include <vector>

#include "app/information_form.h"
#include "app/program_form.h"
#include "controls/propos_form.h"
#include "controls/view_form.h"
#include "formats/registry/picture_formats.h"
#include "icon/icon_form.h"
#include "print/quick_report_image.h"
#include "toolkit/application.h"

namespace corvelane {

extern TProgramForm* ProgramForm;
extern TViewForm* ViewForm;
extern TProposForm* ProposForm;
extern TInformationForm* InformationForm;
extern TQuickReportImage* QuickReportImage;
extern TIconForm* IconForm;

inline constexpr const char* kProgramTitle = "CORVELANE 1.2";

// Sets the title and creates the six objects in their order; the first,
// ProgramForm, becomes the main form.
void CreateProgramWindows(TApplication& application);
// What the program's command line asks for: the picture to open (the first
// argument that is not an option; a file: URL gives its local path, a
// relative path is taken from the current folder) and a line for standard
// error for each argument ignored (options, and every argument after the
// picture). "--" ends the options.
struct TCommandLine {
    std::string fileName;
    std::vector<std::string> ignored;
};
TCommandLine ReadCommandLine(const std::vector<std::string>& arguments);

// --help or --version among the arguments before "--": writes the usage or
// "corvelane 1.2" to out and returns true. Called before the application
// object exists, so that asking never needs a display or opens a window.
bool AnswerWithoutWindow(const std::vector<std::string>& arguments, std::ostream& out);

// Opens the command line's picture once the message loop runs, through the
// open command, so that a failure shows the usual error over the window.
void OpenCommandLineFile(const TCommandLine& line);

// A line for standard error for each font of the layouts that resolves to
// another family and for a help file found nowhere it is looked for: what
// an installation lacks, told at start-up rather than when a window looks
// wrong or the help key does nothing. The program still runs.
std::vector<std::string> MissingResources();

// The whole start-up on an initialised application, then the message loop.
// arguments: the program's command line without the program name and
// without the options Qt took for itself.
int RunProgram(TApplication& application, const std::vector<std::string>& arguments = {});

} // namespace corvelane
