// CORVELANE: a picture converter with a French interface. It reads no
// command line and keeps no settings.

#include "app/startup.h"

int main(int argc, char** argv) {
    corvelane::TApplication application(argc, argv);
    application.Initialize();
    return corvelane::RunProgram(application);
}
