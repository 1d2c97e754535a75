#include "app/startup.h"

namespace corvelane {

TProgramForm* ProgramForm = nullptr;
TViewForm* ViewForm = nullptr;
TProposForm* ProposForm = nullptr;
TInformationForm* InformationForm = nullptr;
TQuickReportImage* QuickReportImage = nullptr;
TIconForm* IconForm = nullptr;

void CreateProgramWindows(TApplication& application) {
    application.SetTitle(kProgramTitle);
    application.CreateForm(ProgramForm);
    application.CreateForm(ViewForm);
    application.CreateForm(ProposForm);
    application.CreateForm(InformationForm);
    application.CreateComponent(QuickReportImage);
    application.CreateForm(IconForm);
}

int RunProgram(TApplication& application) {
    // A failure while the windows are made is shown like any other error;
    // the program cannot go on without its windows, so it ends then.
    if (!Dispatch([&] {
            RegisterPictureFormats();
            CreateProgramWindows(application);
        }))
        return 1;
    application.Run();
    return 0;
}

} // namespace corvelane
