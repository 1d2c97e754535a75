// CORVELANE: a picture converter with a French interface. It keeps no
// settings; its command line names a picture to open ("corvelane FILE", as
// the desktop's "open with" starts it).

#include <iostream>
#include <string>
#include <vector>

#include "app/startup.h"

int main(int argc, char** argv) {
    if (corvelane::AnswerWithoutWindow(std::vector<std::string>(argv + 1, argv + argc), std::cout)) return 0;
    corvelane::TApplication application(argc, argv);
    application.Initialize();
    // Qt has taken its own options (-platform, ...) out of argv by now.
    return corvelane::RunProgram(application, std::vector<std::string>(argv + 1, argv + argc));
}
