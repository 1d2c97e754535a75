// corvelane-convert: the command-line converter (see convert_command.h).

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/convert/convert_command.h"
#include "formats/registry/picture_formats.h"
#include "platform/standard_error.h"

int main(int argc, char** argv) {
    // Asked before the descriptor moves: the progress line needs a terminal.
    const bool terminal = isatty(STDERR_FILENO) == 1;
    corvelane::KeepLibrariesOffStandardError();
    corvelane::RegisterPictureFormats();
    return corvelane::RunConvert(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                                 terminal);
}
