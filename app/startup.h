#pragma once
// Start-up: the picture formats, the title and the six objects of the
// program, each held in its global reference from start-up to the end.

#include "app/information_form.h"
#include "app/program_form.h"
#include "controls/propos_form.h"
#include "controls/view_form.h"
#include "formats/registry/picture_formats.h"
#include "icon/icon_form.h"
#include "platform/ui/application.h"
#include "print/quick_report_image.h"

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
// The whole start-up on an initialised application, then the message loop.
int RunProgram(TApplication& application);

} // namespace corvelane
