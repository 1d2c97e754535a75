// corvelane-convert: the command-line converter (see convert_command.h).

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "app/convert/convert_command.h"
#include "formats/registry/picture_formats.h"
#include "platform/exceptions.h"
#include "platform/standard_error.h"

namespace {

// All of a picture's bytes to standard output, or the write error with its
// reason: a reader that went away (EPIPE) is a failed output, not a signal
// that kills the program before it can say so.
void WriteStandardOutput(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw corvelane::EWriteError("impossible d'écrire sur la sortie standard", errno);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Asked before the descriptor moves: the progress line needs a terminal.
    const bool terminal = isatty(STDERR_FILENO) == 1;
    std::signal(SIGPIPE, SIG_IGN);
    corvelane::KeepLibrariesOffStandardError();
    corvelane::RegisterPictureFormats();
    corvelane::ConvertStandardStreams standard;
    standard.in = &std::cin;
    standard.writePicture = WriteStandardOutput;
    return corvelane::RunConvert(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                                 terminal, standard);
}
