// corvelane-metafile-player: draws one metafile for the program that started
// it, in a process of its own. libwmf and libemf2svg have a poor record on
// hostile files (reads through NULL, drawings that run for hours); here such
// a file ends this process, and the program reports it as that input's
// failure.
//
//   corvelane-metafile-player DATA_BYTES PROCESSOR_SECONDS
//
// Standard input and output are one socket to the program (see
// player_protocol.h). Before it reads anything the player lowers its own
// limits: DATA_BYTES of writable memory (RLIMIT_DATA: heap and anonymous
// mappings, not the libraries' code), PROCESSOR_SECONDS of processor time,
// no file output and no core dump.

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/metafile/player_protocol.h"
#include "formats/metafile/players.h"
#include "platform/exceptions.h"
#include "platform/sanitizers.h"

namespace corvelane::detail {
namespace {

// The program went away or sent less than it announced: nothing to say to it.
[[noreturn]] void Quit() {
    std::_Exit(3);
}

void ReadAll(void* to, std::size_t bytes) {
    auto* p = static_cast<char*>(to);
    while (bytes > 0) {
        const ssize_t n = ::read(0, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Quit();
        p += n, bytes -= std::size_t(n);
    }
}

void WriteAll(const void* from, std::size_t bytes) {
    const auto* p = static_cast<const char*>(from);
    while (bytes > 0) {
        const ssize_t n = ::write(1, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Quit();
        p += n, bytes -= std::size_t(n);
    }
}

void Reply(TPlayStatus status, int width = 0, int height = 0) {
    TPlayReply reply;
    reply.status = status;
    reply.width = width;
    reply.height = height;
    WriteAll(&reply, sizeof reply);
}

class Host final : public TPlayHost {
public:
    void Size(int width, int height) override {
        Reply(TPlayStatus::Size, width, height);
        char go = 0;
        ReadAll(&go, 1);
        if (go != kGo) Quit();
        width_ = width, height_ = height;
    }
    // The pixels are announced with the first row: a drawing refused as it
    // plays is said in their place.
    void Row(const std::uint8_t* bgr) override {
        if (!announced_) Reply(TPlayStatus::Pixels, width_, height_);
        announced_ = true;
        WriteAll(bgr, std::size_t(width_) * 3);
    }

private:
    int width_ = 0, height_ = 0;
    bool announced_ = false;
};

bool Limit(int resource, rlim_t value) {
    const rlimit limit{value, value};
    return ::setrlimit(resource, &limit) == 0;
}

int Run(int argc, char** argv) {
#if defined(__SANITIZE_ADDRESS__)
    // The player lives for one picture: what the libraries keep until its
    // exit is given back by the exit, and is no leak of the program's.
    __lsan_disable();
#endif
    if (argc != 3) return 2;
    const unsigned long long dataBytes = std::strtoull(argv[1], nullptr, 10);
    const unsigned long long seconds = std::strtoull(argv[2], nullptr, 10);
    if (dataBytes == 0 || seconds == 0) return 2;
    // SIGXCPU at the soft limit ends the player; the hard one a second later
    // kills it if that signal is caught by a library.
    const rlimit cpu{rlim_t(seconds), rlim_t(seconds + 1)};
    // A sanitizer's runtime reserves terabytes of writable shadow memory,
    // which RLIMIT_DATA counts: a sanitized player runs without that limit
    // (the sanitizers watch its memory instead).
    const bool limitData = !kBuiltWithSanitizer;
    if (::setrlimit(RLIMIT_CPU, &cpu) != 0 || (limitData && !Limit(RLIMIT_DATA, rlim_t(dataBytes))) ||
        !Limit(RLIMIT_FSIZE, 0) || !Limit(RLIMIT_CORE, 0))
        return 2;
    // A library that tries to write a file gets an error, not SIGXFSZ.
    std::signal(SIGXFSZ, SIG_IGN);
    ::prctl(PR_SET_DUMPABLE, 0);
    // The program's end ends the player too (and, should it come first, the
    // socket's end does: the next read or write fails).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);

    TPlayRequest request;
    ReadAll(&request, sizeof request);
    if (request.magic != kPlayMagic || request.bytes > dataBytes) return 2;
    std::vector<std::uint8_t> data(request.bytes);
    ReadAll(data.data(), data.size());
    Host host;
    try {
        if (request.kind == TPlayKind::Enhanced)
            PlayEnhancedMetafile(data, request.width, request.height, host);
        else
            PlayWindowsMetafile(data, request.width, request.height, host);
    } catch (const EOutOfMemory&) {
        Reply(TPlayStatus::NoMemory);
    } catch (const Exception& e) {
        Reply(e.Code() == TMessageCode::MetafileTooLong ? TPlayStatus::TooLong : TPlayStatus::Invalid);
    } catch (const std::bad_alloc&) {
        Reply(TPlayStatus::Invalid);
    }
    return 0;
}

} // namespace
} // namespace corvelane::detail

int main(int argc, char** argv) {
    return corvelane::detail::Run(argc, argv);
}
